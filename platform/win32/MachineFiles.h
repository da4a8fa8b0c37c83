#pragma once
// The file system of one machine: a host folder of its own, seen by the
// machine's processes under absolute paths ("C:\Windows\System32\x.exe").
// The system folder, the program folders and the working directory lie
// inside it; real files are placed there by copying.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace win32 {

class MachineFiles {
public:
    // A fresh folder under the host's temporary folder, removed at the end.
    MachineFiles();
    ~MachineFiles();
    MachineFiles(const MachineFiles&) = delete;
    MachineFiles& operator=(const MachineFiles&) = delete;

    static constexpr const char* kSystemFolder = "C:\\Windows\\System32";
    static constexpr const char* kWorkingFolder = "C:\\Users\\Vexa";

    const std::filesystem::path& Root() const { return mRoot; }
    // The host file behind a machine path; letter case plays no part. Empty
    // for a path that is not absolute.
    std::filesystem::path HostPath(const std::string& machinePath) const;
    bool Exists(const std::string& machinePath) const;
    // Writes a file (folders made as needed); false when it cannot.
    bool Write(const std::string& machinePath, const std::string& contents);
    bool Read(const std::string& machinePath, std::string& contents) const;
    // Copies a real host file onto the machine.
    bool Place(const std::string& machinePath, const std::filesystem::path& hostFile);

    // A read of the file that takes in the byte at `offset` fails, except
    // the first `spared` such reads (a file that goes bad after it was checked).
    void SetReadFault(const std::string& machinePath, uint64_t offset, uint32_t spared = 0);
    // Whether a read of [offset, offset + length) of the file fails (and
    // counts it when it reaches a fault).
    bool ReadFails(const std::string& machinePath, uint64_t offset, uint64_t length) const;

private:
    struct ReadFault {
        uint64_t offset;
        uint32_t spared;
    };
    std::filesystem::path mRoot;
    mutable std::mutex mLock;
    mutable std::map<std::filesystem::path, ReadFault> mReadFaults;
};

} // namespace win32
