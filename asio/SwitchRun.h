#pragma once
// What one run shares between the driver object and its buffer-switch thread.
// Whichever lets go last closes the run's event and thread handles and frees
// it, so a thread whose object was destroyed inside a host callback (the
// host's last Release) ends without touching that object.

#include "platform/win32/Library.h"
#include "platform/win32/Types.h"

#include <atomic>
#include <cstdint>

namespace tarroasio {

class TarroAsio;

struct SwitchRun {
    SwitchRun(TarroAsio* owner, uint8_t* index, win32::HANDLE event) : mOwner(owner), mIndex(index), mEvent(event) {}

    // Null once the object is gone.
    std::atomic<TarroAsio*> mOwner;
    uint8_t* const mIndex;
    const win32::HANDLE mEvent;
    std::atomic<win32::HANDLE> mThread{nullptr};
    std::atomic<win32::DWORD> mThreadId{0};
    std::atomic<uint32_t> mHolders{2};
    // The thread's own reference to this library, which it gives back on
    // leaving: a host may unload the library as soon as its last object goes.
    win32::HMODULE mModule = nullptr;
};

void LetGo(SwitchRun* run);

} // namespace tarroasio
