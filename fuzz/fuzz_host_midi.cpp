// Feeds the surface what a host may send on cable 4, any word in every mode,
// interleaved with scans of any status the unit may write. Nothing outside
// the record may be touched (the sanitizers watch), no fader may be wanted
// beyond its travel, and the two cells past the display stay spaces.
#include "fuzz/FuzzInput.h"

#include "busdriver/core/DriverContext.h"
#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/TarroBaseDevice.h"

#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using fuzzing::Check;
using fuzzing::Input;

class FuzzDevice : public core::TarroBaseDevice {
public:
    explicit FuzzDevice(core::DriverContext& driver) : TarroBaseDevice(driver) {}

    void Reset(core::SurfaceLayout layout, uint8_t mode)
    {
        ResetSurface(layout);
        FillSurfaceCallbacks();
        SetMode(mode);
    }
    void SetMode(uint8_t mode) { core::SetSurfaceMode(mSurface, mode); }
    void HostEvent(core::MIDIEvent event) { HandleHostMidi(event); }
    void StatusWrite(const uint8_t* bytes, uint32_t count)
    {
        if (count != 0) {
            std::memcpy(mAsyncStatusBuffer, bytes, count);
        }
        OnAsyncStatusReceived(count);
    }
    void CheckState() const
    {
        for (uint32_t i = 0; i < kFaders; ++i) {
            Check(mFaderWanted[i] <= 1023);
            Check(mSurface.mHostFader[i] >= 0 && mSurface.mHostFader[i] <= 1023);
        }
        Check(mSurface.mDisplay[110] == 0x20 && mSurface.mDisplay[111] == 0x20);
        Check(mSurface.mNativeState <= 6 && mSurface.mNativeParamCount <= 10);
    }

    void DeliverMIDIToHost(core::MIDIEvent event) override { Check(core::MidiCable(event) == 4); }
};

constexpr uint8_t kModes[] = {0, core::kModeNative, core::kModeMackie, core::kModeHui, core::kModeHostVariantA,
                              core::kModeHostVariantB};

// The native head, the Mackie family's (the host variants share it) and HUI's.
std::vector<uint8_t> SysExHead(uint8_t which)
{
    std::vector<uint8_t> head{0xF0};
    switch (which % 3) {
    case 0: head.insert(head.end(), std::begin(core::kNativeHeader), std::end(core::kNativeHeader)); break;
    case 1: head.insert(head.end(), std::begin(core::kMackieHeader), std::end(core::kMackieHeader)); break;
    default:
        head.insert(head.end(), std::begin(core::kMackieHeader), std::end(core::kMackieHeader));
        head.insert(head.end(), std::begin(core::kHuiSubId), std::end(core::kHuiSubId));
        break;
    }
    return head;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static core::DriverContext driver;
    static FuzzDevice device(driver);
    Input input(data, size);
    const uint8_t setup = input.Byte();
    device.Reset((setup & 1) ? core::SurfaceLayout::B : core::SurfaceLayout::A, kModes[(setup >> 1) % sizeof kModes]);
    for (int step = 0; step < 256 && !input.Empty(); ++step) {
        const uint8_t how = input.Byte();
        switch (how % 8) {
        case 0:
            device.SetMode(kModes[input.Byte() % sizeof kModes]);
            break;
        case 1: {
            // A whole status table's worth of halves, as an expansion unit writes them.
            const uint32_t count = 4 * (input.Byte() % 65);
            const std::vector<uint8_t> bytes = input.Bytes(count);
            device.StatusWrite(bytes.data(), count);
            break;
        }
        case 2: {
            // A frame head of one of the protocols and at least two bytes after
            // it, in whole SysEx events, so the fuzzer reaches the commands quickly.
            std::vector<uint8_t> bytes = SysExHead(input.Byte());
            bytes.push_back(input.Byte());
            bytes.push_back(input.Byte());
            while (bytes.size() % 3 != 0) {
                bytes.push_back(input.Byte());
            }
            for (size_t at = 0; at < bytes.size(); at += 3) {
                device.HostEvent(core::MakeMIDIEvent(4, 4, bytes[at], bytes[at + 1], bytes[at + 2]));
            }
            break;
        }
        default:
            device.HostEvent((input.Word() & 0x0FFFFFFFu) | 0x40000000u);
            break;
        }
        device.CheckState();
    }
    return 0;
}
