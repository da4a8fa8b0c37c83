// Feeds the surface what a unit on the bus may send: an expansion unit's
// status writes of any length and bytes, and a main unit's status pairs of
// any index and value, in every protocol mode and layout, with scans at any
// gate and with or without the LED and fader sweeps. The surface must keep its own state in range and send the host
// nothing but whole messages on its cable.
#include "fuzz/FuzzInput.h"

#include "busdriver/core/DriverContext.h"
#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/TarroBaseDevice.h"
#include "protocol/ValueCodes.h"

#include <cstdint>
#include <cstring>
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
        core::SetSurfaceMode(mSurface, mode);
    }
    void StatusWrite(const uint8_t* bytes, uint32_t copied, uint32_t count)
    {
        if (copied != 0) {
            std::memcpy(mAsyncStatusBuffer, bytes, copied);
        }
        OnAsyncStatusReceived(count);
    }
    void StatusPairs(Input& input, uint32_t frames, uint32_t rate, uint32_t enableFlags)
    {
        mEnableFlags = enableFlags;
        mEngineFrames = frames;
        mMeasuredRate = rate;
        for (uint32_t f = 0; f < frames; ++f) {
            mStatusIndex[f] = input.Word();
            mStatusValue[f] = input.Word();
        }
        DecodeUnitStatus();
    }
    void CheckState() const
    {
        Check(mSurface.mHuiWheelRemainder >= 0 && mSurface.mHuiWheelRemainder <= 15);
        Check(mSurface.mModeIndicator >= 0 && mSurface.mModeIndicator <= 5);
        Check(mSurface.mShift == (mSurface.mShift & (1 | 2 | 4 | 16 | 32)));
        for (uint32_t i = 0; i < kFaders; ++i) {
            Check(mFaderWanted[i] <= 1023);
        }
    }

    void DeliverMIDIToHost(core::MIDIEvent event) override { Check(core::MidiCable(event) == 4); }
};

constexpr uint8_t kModes[] = {0, core::kModeNative, core::kModeMackie, core::kModeHui, core::kModeHostVariantA,
                              core::kModeHostVariantB};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static core::DriverContext driver;
    static FuzzDevice device(driver);
    Input input(data, size);
    const uint8_t setup = input.Byte();
    device.Reset((setup & 1) ? core::SurfaceLayout::B : core::SurfaceLayout::A, kModes[(setup >> 1) % sizeof kModes]);
    for (int step = 0; step < 16 && !input.Empty(); ++step) {
        const uint8_t how = input.Byte();
        if (how & 1) {
            // The unit's write: its length as it gives it, what fits landing.
            const uint32_t count = input.Half() % 320;
            const uint32_t copied = count < 256 ? count : 256;
            const std::vector<uint8_t> bytes = input.Bytes(copied);
            device.StatusWrite(bytes.data(), copied, count);
        } else {
            const uint32_t frames = 1 + input.Byte() % 96;
            const uint32_t rate = (how & 2) ? 0 : 48000;
            const uint32_t sweeps = ((how & 4) ? protocol::kEnableLedTest : 0) | ((how & 8) ? protocol::kEnableFaderTest : 0);
            device.StatusPairs(input, frames, rate, sweeps);
        }
        device.CheckState();
    }
    return 0;
}
