#include "panel/FirmwareImageCheck.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace panel {

namespace {

struct DigestContext {
    DigestContext() : mContext(EVP_MD_CTX_new()) {}
    ~DigestContext() { EVP_MD_CTX_free(mContext); }
    DigestContext(const DigestContext&) = delete;
    DigestContext& operator=(const DigestContext&) = delete;
    EVP_MD_CTX* mContext;
};

} // namespace

std::array<uint8_t, 32> Sha256Of(const void* bytes, size_t length)
{
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes, length, digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

const char* FirmwareImageRefusal(FirmwareImage& image, uint32_t capacity)
{
    DigestContext digest;
    if (image.mFile == nullptr || digest.mContext == nullptr ||
        EVP_DigestInit_ex(digest.mContext, EVP_sha256(), nullptr) != 1) {
        return "unreadable";
    }
    uint64_t total = 0;
    std::vector<uint8_t> buffer(65536);
    try {
        image.mFile->SeekToBegin();
        for (;;) {
            const uint32_t got = image.mFile->Read(buffer.data(), uint32_t(buffer.size()));
            if (got == 0) {
                break;
            }
            total += got;
            EVP_DigestUpdate(digest.mContext, buffer.data(), got);
        }
        image.mFile->SeekToBegin();
    } catch (const mfc::CFileException&) {
        return "unreadable";
    }
    std::array<uint8_t, 32> sum{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(digest.mContext, sum.data(), &size);
    if (total == 0) {
        return "empty";
    }
    if (total > capacity) {
        return "too large";
    }
    if (total != image.mDeclaredSize) {
        return "wrong size";
    }
    if (sum != image.mSha256) {
        return "bad checksum";
    }
    return nullptr;
}

} // namespace panel
