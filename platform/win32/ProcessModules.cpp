/*
 * Loads libraries for one process. A library the program already has open is shared by its handle;
 * any other is copied to a uniquely named temporary file and opened from there, so the process
 * gets its own instance. Each module keeps its source, its copy and a reference count. Load and
 * Reference add references, Free unloads at zero, and Drop forgets everything when the process
 * ends, all under one lock.
 */
#include "platform/win32/ProcessModules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>

namespace win32 {

namespace {
// Numbers copies across every process of the program, so two copies of one library never share a
// file name, even under one process id.
std::atomic<uint64_t> gNextCopy{0};
}

ProcessModules::~ProcessModules()
{
    Drop();
}

void* ProcessModules::LoadInstance(const std::filesystem::path& source, std::filesystem::path* copy)
{
    // Held by the program already: one instance for everyone.
    if (void* held = dlopen(source.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        return held;
    }
    // The loader opens a file once per program: a copy is a module of its own.
    std::error_code error;
    *copy = std::filesystem::temp_directory_path(error) /
            ("vexa-module-" + std::to_string(getpid()) + "-" + std::to_string(gNextCopy.fetch_add(1)) + "-" +
             source.filename().string());
    if (error || !std::filesystem::copy_file(source, *copy, std::filesystem::copy_options::overwrite_existing, error)) {
        copy->clear();
        return nullptr;
    }
    // Local: two libraries exporting the same entry names stay apart.
    void* module = dlopen(copy->c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        std::filesystem::remove(*copy, error);
        copy->clear();
    }
    return module;
}

void* ProcessModules::Load(const char* path)
{
    std::error_code error;
    // Paths are compared after canonicalising, so two spellings of one file reach the same record
    // and count references together.
    const std::filesystem::path source = std::filesystem::weakly_canonical(path, error);
    if (error || !std::filesystem::is_regular_file(source, error)) {
        return nullptr;
    }
    std::lock_guard guard(mLock);
    for (Module& module : mModules) {
        if (module.mSource == source) {
            ++module.mReferences;
            return module.mHandle;
        }
    }
    Module module{source, {}, nullptr, 1};
    module.mHandle = LoadInstance(source, &module.mCopy);
    if (module.mHandle == nullptr) {
        return nullptr;
    }
    mModules.push_back(module);
    return module.mHandle;
}

bool ProcessModules::Free(void* handle)
{
    std::lock_guard guard(mLock);
    for (auto it = mModules.begin(); it != mModules.end(); ++it) {
        if (it->mHandle != handle) {
            continue;
        }
        // Only the last reference unloads the module and deletes its copy; earlier frees just
        // count down.
        if (--it->mReferences == 0) {
            dlclose(it->mHandle);
            std::error_code error;
            if (!it->mCopy.empty()) {
                std::filesystem::remove(it->mCopy, error);
            }
            mModules.erase(it);
        }
        return true;
    }
    return false;
}

void* ProcessModules::Reference(const void* address)
{
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return nullptr;
    }
    std::error_code error;
    const std::filesystem::path file = std::filesystem::weakly_canonical(info.dli_fname, error);
    std::lock_guard guard(mLock);
    for (Module& module : mModules) {
        // dladdr names the file the code was loaded from, which for a copied module is its
        // temporary copy, not the source.
        const std::filesystem::path& loaded = module.mCopy.empty() ? module.mSource : module.mCopy;
        if (!error && loaded == file) {
            ++module.mReferences;
            return module.mHandle;
        }
    }
    return nullptr;
}

bool ProcessModules::Holds(const char* path)
{
    std::error_code error;
    const std::filesystem::path source = std::filesystem::weakly_canonical(path, error);
    std::lock_guard guard(mLock);
    for (const Module& module : mModules) {
        if (!error && module.mSource == source) {
            return true;
        }
    }
    return false;
}

void ProcessModules::Drop()
{
    std::lock_guard guard(mLock);
    for (Module& module : mModules) {
        std::error_code error;
        // A copied instance stays mapped and only loses its file; a library shared with the
        // program gets back the reference this process took.
        if (module.mCopy.empty()) {
            dlclose(module.mHandle);
        } else {
            std::filesystem::remove(module.mCopy, error);
        }
    }
    mModules.clear();
}

} // namespace win32
