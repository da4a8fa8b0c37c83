#pragma once
// The fields the change poll watches, in the order it compares them and
// fires their callbacks: the settings, then what any polled unit reports,
// then what only the main unit reports. Byte fields are compared and passed
// as bytes, so that a neighbour's change never fires them.

#include <cstdint>
#include <span>

namespace client {

class TarroBaseDriverInterface;

enum class FieldGroup : uint8_t {
    Settings, // SettingsBlock
    AnyUnit,  // StatusBlock, whichever unit is polled
    MainUnit, // StatusBlock, only while the main unit is polled
};

struct WatchedField {
    FieldGroup mGroup;
    uint32_t mOffset;
    uint32_t mWidth; // 4 or 1
    void (*mFire)(TarroBaseDriverInterface& client, uint32_t value);
};

std::span<const WatchedField> WatchedFields();

} // namespace client
