#pragma once
// Named mutexes of the desktop's processes. A name lives until its last
// handle closes; a second create of a live name answers a handle and
// "already exists". A test can make a name refuse access, as a name created
// by another user does.

#include "platform/ui/Types.h"

#include <map>
#include <set>
#include <string>

namespace ui {

class NamedMutexes {
public:
    // nullptr with the last error when refused.
    HANDLE Create(uint32_t process, const char* name);
    // False when the handle is none of this process's mutex handles.
    bool Close(uint32_t process, HANDLE handle);
    void CloseAllOf(uint32_t process);

    bool Exists(const std::string& name) const { return mHandles.count(name) != 0; }
    void DenyAccess(const std::string& name, bool deny);

private:
    struct Handle {
        uint32_t process;
        std::string name;
    };
    std::map<uintptr_t, Handle> mOpen;
    // Open handles per name.
    std::map<std::string, size_t> mHandles;
    std::set<std::string> mDenied;
    uintptr_t mNext = 0x7E000004;
};

} // namespace ui
