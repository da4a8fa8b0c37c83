#pragma once
// The plain types through which the unit logic asks its platform for bus,
// memory and registry services. Handles are opaque to the core: a platform may
// hand out null as a valid handle, so the core tracks what it holds itself.

#include <cstdint>

namespace core {

using RequestHandle = void*;
using IsochStream = void*;
using AddressRange = void*;

// Platform results besides 0 (success) and 99 (failure).
inline constexpr uint32_t kResultOk = 0;
inline constexpr uint32_t kResultFailed = 99;
inline constexpr uint32_t kResultNoMemory = 2;
// The bus refused the bandwidth an isochronous stream asks for.
inline constexpr uint32_t kResultBandwidthRefused = 1;

// The completion of an asynchronous write; status 0 when the bus took it.
using WriteCompletion = void (*)(void* context, uint32_t status);

// One page of packet memory; an empty record is a page not granted.
struct PacketPage {
    void* mHandle;
    uint8_t* mAddress;
};

enum class StreamDirection : uint32_t { Input = 0, Output = 1 };

// Which packet memory a page comes from.
enum class PacketMemory : uint32_t { Input = 0, Output = 1 };

// One request handle per purpose.
enum class RequestPurpose : uint32_t {
    RegisterAccess,
    BlockWrite,
    EnableRecord,
    DisableRecord,
    EnablePlayback,
    DisablePlayback,
    Spare,
    Led,
    Fader,
    MidiOutBlock,
    Settings,
    AddressPump,
    Count,
};
inline constexpr uint32_t kRequestPurposes = uint32_t(RequestPurpose::Count);
static_assert(kRequestPurposes == 12);

} // namespace core
