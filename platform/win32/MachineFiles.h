#pragma once
// The file system of one machine: a host folder of its own, seen by the
// machine's processes under absolute paths ("C:\Windows\System32\x.exe").
// The system folder, the program folders and the working directory lie
// inside it; real files are placed there by copying.

#include <filesystem>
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

private:
    std::filesystem::path mRoot;
};

} // namespace win32
