/*
 * Validates a firmware image by reading its whole file into memory in 64 KiB chunks. It then
 * checks, in order, that the image is not empty, fits the capacity, matches the declared size and
 * matches the declared SHA-256. The checked copy is cleared first and filled only on success, so a
 * refused image never keeps bytes from an earlier pass. Sha256Of hashes through OpenSSL's one-shot
 * EVP digest.
 */
#include "panel/FirmwareImageCheck.h"

#include <openssl/evp.h>

#include <vector>

namespace panel {

std::array<uint8_t, 32> Sha256Of(const void* bytes, size_t length)
{
    std::array<uint8_t, 32> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes, length, digest.data(), &size, EVP_sha256(), nullptr);
    return digest;
}

const char* FirmwareImageRefusal(FirmwareImage& image, uint32_t capacity)
{
    image.mChecked.clear();
    if (image.mFile == nullptr) {
        return "unreadable";
    }
    // One byte past the partition is enough to know the image is too large.
    std::vector<uint8_t> bytes;
    try {
        image.mFile->SeekToBegin();
        constexpr uint32_t kChunk = 65536;
        for (;;) {
            const size_t at = bytes.size();
            bytes.resize(at + kChunk);
            const uint32_t got = image.mFile->Read(bytes.data() + at, kChunk);
            // Shrinking to what was actually read keeps bytes.size() equal to the file length read
            // so far.
            bytes.resize(at + got);
            // Reading stops at end of file or as soon as the buffer passes capacity, so an
            // oversized file is read no further than the chunk that crossed it.
            if (got == 0 || bytes.size() > capacity) {
                break;
            }
        }
    } catch (const mfc::CFileException&) {
        return "unreadable";
    }
    if (bytes.empty()) {
        return "empty";
    }
    if (bytes.size() > capacity) {
        return "too large";
    }
    if (bytes.size() != image.mDeclaredSize) {
        return "wrong size";
    }
    if (Sha256Of(bytes.data(), bytes.size()) != image.mSha256) {
        return "bad checksum";
    }
    image.mChecked = std::move(bytes);
    return nullptr;
}

} // namespace panel
