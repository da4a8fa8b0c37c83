#pragma once
// The reference-counted unknown every Port Class object and every miniport
// derives from, with the identifier of its own interface.

#include "platform/kernel/Guid.h"
#include "platform/kernel/Status.h"

#include <cstdint>

namespace portcls {

// {00000000-0000-0000-C000-000000000046}
inline constexpr kernel::GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

class IUnknown {
public:
    // STATUS_SUCCESS with a referenced interface, or a failure with *out null.
    virtual kernel::NTSTATUS QueryInterface(const kernel::GUID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Releases and clears a held interface; nothing when none is held.
template <typename T>
void ReleaseAndClear(T*& held)
{
    T* const gone = held;
    held = nullptr;
    if (gone != nullptr) {
        gone->Release();
    }
}

} // namespace portcls
