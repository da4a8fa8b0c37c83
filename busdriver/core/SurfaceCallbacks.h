#pragma once
// The table through which the surface emulation calls back into its device.
// The device fills it at plug-in; each entry forwards to the device operation
// of that name. The surface stands alone: it sees the device only as a context
// pointer.

#include <cstdint>

namespace core {

struct SurfaceCallbacks {
    void* mDevice;
    void (*mOnDisplayChanged)(void* device, const uint16_t* cells);
    void (*mSendToHost)(void* device, uint8_t b1, uint8_t b2, uint8_t b3);
    void (*mSetLed)(void* device, uint16_t led, uint8_t state);
    void (*mSetFader)(void* device, uint32_t index, uint32_t position);
    void (*mOnUnitEvent)(void* device, uint16_t kind, uint16_t value);
    void (*mLogText)(void* device, const char* text);
    void (*mLogValue)(void* device, uint32_t value);
};

// The two surface layouts; B for units whose hardware version has a non-zero
// byte 2.
enum class SurfaceLayout : uint32_t { A = 0, B = 1 };

// Surface events the device acts on.
inline constexpr uint16_t kUnitEventPanelKey = 3; // value 1: pressed
inline constexpr uint16_t kUnitEventSelect = 4;

} // namespace core
