/*
 * Reads a file of the machine's file system through an std::ifstream on the host path that
 * MachineFiles maps the machine path to. The machine path and a position kept alongside the stream
 * let the caller's desktop decide, per byte range, whether a read fails. Failures on Open are
 * returned through CFileException's cause, while read and seek failures throw it.
 */
#include "platform/mfc/File.h"

#include "platform/ui/Desktop.h"
#include "platform/win32/MachineFiles.h"

#include <filesystem>

namespace mfc {

BOOL CFile::Open(const char* fileName, UINT, CFileException* error)
{
    // Opening again first closes any file already open.
    Close();
    const win32::MachineFiles& files = ui::CallerDesktop("CFile::Open").Files();
    // A null name yields an empty host path, which reports fileNotFound.
    const std::filesystem::path host = fileName == nullptr ? std::filesystem::path() : files.HostPath(fileName);
    if (host.empty() || !files.Exists(fileName)) {
        if (error != nullptr) {
            error->m_cause = CFileException::fileNotFound;
        }
        return ui::FALSE;
    }
    mStream.open(host, std::ios::binary);
    if (!mStream) {
        if (error != nullptr) {
            error->m_cause = CFileException::accessDenied;
        }
        return ui::FALSE;
    }
    std::error_code ignored;
    mLength = std::filesystem::file_size(host, ignored);
    mPath = fileName;
    mPosition = 0;
    return ui::TRUE;
}

UINT CFile::Read(void* buffer, UINT count)
{
    if (!mStream.is_open()) {
        throw CFileException(CFileException::generic);
    }
    // A position at or past the length leaves 0 to read. With length 10, position 8 and count 5,
    // wanted is 2.
    const uint64_t left = mLength > mPosition ? mLength - mPosition : 0;
    const uint64_t wanted = count < left ? count : left;
    // The check runs before the read, so a failing range throws hardIO with the position
    // unchanged.
    if (ui::CallerDesktop("CFile::Read").Files().ReadFails(mPath, mPosition, wanted)) {
        throw CFileException(CFileException::hardIO);
    }
    mStream.read(static_cast<char*>(buffer), std::streamsize(wanted));
    const UINT got = UINT(mStream.gcount());
    mPosition += got;
    // A short read sets eof and fail on the stream. Clearing them lets later reads and seeks work.
    mStream.clear();
    return got;
}

uint64_t CFile::SeekToBegin()
{
    if (!mStream.is_open()) {
        throw CFileException(CFileException::generic);
    }
    mStream.clear();
    mStream.seekg(0);
    mPosition = 0;
    return 0;
}

void CFile::Close()
{
    if (mStream.is_open()) {
        mStream.close();
    }
    mPath.clear();
    // Resetting the length and position leaves GetLength at 0 after Close.
    mLength = 0;
    mPosition = 0;
}

} // namespace mfc
