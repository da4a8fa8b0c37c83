#pragma once
// The libraries a process loaded. Each process gets an instance of its own
// of a library it loads (a copy of the file, loaded once per process), with
// its own globals and counts; a library the program itself already holds
// (the platform's user-mode library the drivers link against) stays the one
// instance every process shares.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

// Thrown by FreeLibraryAndExitThread and caught where the thread began: the
// thread unwinds out of the module's code before its reference goes back.
struct ExitWithModule {
    void* mModule;
    uint32_t mExitCode;
};

class ProcessModules {
public:
    ProcessModules() = default;
    ~ProcessModules();
    ProcessModules(const ProcessModules&) = delete;
    ProcessModules& operator=(const ProcessModules&) = delete;

    // The process's instance of the library at `path` (a second load counts
    // a reference); nullptr when it cannot be loaded.
    void* Load(const char* path);
    // False for a module this process did not load.
    bool Free(void* module);
    // The module whose code or data holds `address`, with one more
    // reference; nullptr when this process did not load it.
    void* Reference(const void* address);
    // Whether the process holds its instance of the file at `path`.
    bool Holds(const char* path);
    // The process ended: its instances stay mapped, unreachable and never
    // run or unloaded again, so nothing of them is reused by another process.
    void Drop();

private:
    struct Module {
        std::filesystem::path mSource;
        std::filesystem::path mCopy; // empty for a library the program holds
        void* mHandle = nullptr;
        uint32_t mReferences = 0;
    };
    void* LoadInstance(const std::filesystem::path& source, std::filesystem::path* copy);

    std::mutex mLock;
    std::vector<Module> mModules;
};

} // namespace win32
