/*
 * Gives the emulated machine a file system of drive-letter paths, kept under a temporary host
 * directory that is removed with the object. HostPath maps "X:\..." to root/X/..., matching each
 * existing component without regard to case. Read, Write, Place and Exists all resolve through
 * HostPath. SetReadFault and ReadFails, guarded by mLock, let a chosen file offset fail reads
 * after a given number of them are spared.
 */
#include "platform/win32/MachineFiles.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

namespace win32 {

namespace {

bool SameLetters(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Letters are compared byte by byte through tolower, which folds ASCII letters only in the
        // default C locale.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        // Both slash kinds separate components, and empty pieces are dropped, so "a\\\\b" and
        // "a/b" give the same parts.
        if (c == '\\' || c == '/') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

} // namespace

MachineFiles::MachineFiles()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vexa-machine-XXXXXX").string();
    // If mkdtemp fails, mRoot stays empty, and the destructor then removes nothing.
    if (char* made = ::mkdtemp(pattern.data())) {
        mRoot = made;
    }
}

MachineFiles::~MachineFiles()
{
    std::error_code ignored;
    if (!mRoot.empty()) {
        std::filesystem::remove_all(mRoot, ignored);
    }
}

std::filesystem::path MachineFiles::HostPath(const std::string& machinePath) const
{
    // Only a drive path is accepted, a letter followed by ":" and a slash, so "C:file" and
    // relative paths map to an empty path.
    if (machinePath.size() < 3 || machinePath[1] != ':' || (machinePath[2] != '\\' && machinePath[2] != '/')) {
        return {};
    }
    // The drive letter is uppercased, so "c:\Windows\win.ini" maps to root/C/Windows/win.ini.
    std::filesystem::path host = mRoot / std::string(1, char(std::toupper(static_cast<unsigned char>(machinePath[0]))));
    for (const std::string& part : Components(machinePath.substr(3))) {
        // "." and ".." are refused, so no mapped path climbs out of its drive directory.
        if (part == "." || part == "..") {
            return {};
        }
        std::filesystem::path next = host / part;
        std::error_code error;
        // When the exact spelling is missing, the first entry that matches without regard to case
        // is taken. With no match, the given spelling is kept, so a Write creates the file under
        // that name.
        if (!std::filesystem::exists(next, error) && std::filesystem::is_directory(host, error)) {
            for (const auto& entry : std::filesystem::directory_iterator(host, error)) {
                if (SameLetters(entry.path().filename().string(), part)) {
                    next = entry.path();
                    break;
                }
            }
        }
        host = next;
    }
    return host;
}

bool MachineFiles::Exists(const std::string& machinePath) const
{
    const std::filesystem::path host = HostPath(machinePath);
    std::error_code error;
    return !host.empty() && std::filesystem::is_regular_file(host, error);
}

bool MachineFiles::Write(const std::string& machinePath, const std::string& contents)
{
    const std::filesystem::path host = HostPath(machinePath);
    if (host.empty()) {
        return false;
    }
    std::error_code error;
    // A failure to create the directories is not checked here; it shows up as the stream failing
    // to open.
    std::filesystem::create_directories(host.parent_path(), error);
    std::ofstream out(host, std::ios::binary | std::ios::trunc);
    out << contents;
    return bool(out);
}

bool MachineFiles::Read(const std::string& machinePath, std::string& contents) const
{
    const std::filesystem::path host = HostPath(machinePath);
    std::ifstream in(host, std::ios::binary);
    if (host.empty() || !in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    contents = text.str();
    return true;
}

bool MachineFiles::Place(const std::string& machinePath, const std::filesystem::path& hostFile)
{
    const std::filesystem::path host = HostPath(machinePath);
    if (host.empty()) {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(host.parent_path(), error);
    return std::filesystem::copy_file(hostFile, host, std::filesystem::copy_options::overwrite_existing, error);
}

void MachineFiles::SetReadFault(const std::string& machinePath, uint64_t offset, uint32_t spared)
{
    std::lock_guard guard(mLock);
    // The key is the resolved host path, so it depends on which files exist when the fault is set.
    mReadFaults[HostPath(machinePath)] = ReadFault{offset, spared};
}

bool MachineFiles::ReadFails(const std::string& machinePath, uint64_t offset, uint64_t length) const
{
    std::lock_guard guard(mLock);
    auto found = mReadFaults.find(HostPath(machinePath));
    // A read is hit only when the fault offset lies in [offset, offset + length), and an empty
    // read is never hit. For example, with a fault at 4096 and spared 1, the first read of 0..8192
    // passes and every later one fails.
    if (found == mReadFaults.end() || length == 0 || found->second.offset < offset ||
        found->second.offset >= offset + length) {
        return false;
    }
    if (found->second.spared > 0) {
        --found->second.spared;
        return false;
    }
    return true;
}

} // namespace win32
