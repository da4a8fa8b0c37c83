#pragma once
// CFile over the machine's file system, for reading: open, length, read up
// to n bytes, back to the start, close. A failed read throws CFileException,
// as the class library does.

#include "platform/mfc/Runtime.h"
#include "platform/ui/Types.h"

#include <cstdint>
#include <fstream>
#include <string>

namespace mfc {

using ui::BOOL;
using ui::UINT;

class CFileException {
public:
    enum Cause : int { none = 0, generic = 1, fileNotFound = 2, accessDenied = 5, endOfFile = 14, hardIO = 11 };
    explicit CFileException(int cause) : m_cause(cause) {}
    int m_cause;
};

class CFile : public CObject {
public:
    enum OpenFlags : UINT { modeRead = 0x0000, shareDenyWrite = 0x0020, typeBinary = 0x8000 };

    CFile() = default;
    ~CFile() override { Close(); }
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // Read access only; FALSE (with the cause) when the file cannot be opened.
    BOOL Open(const char* fileName, UINT flags, CFileException* error = nullptr);
    bool IsOpen() const { return mStream.is_open(); }
    uint64_t GetLength() const { return mLength; }
    // Up to `count` bytes from the current position; fewer only at the end.
    UINT Read(void* buffer, UINT count);
    uint64_t SeekToBegin();
    void Close();
    const std::string& GetFilePath() const { return mPath; }

private:
    std::ifstream mStream;
    std::string mPath;
    uint64_t mLength = 0;
    uint64_t mPosition = 0;
};

} // namespace mfc
