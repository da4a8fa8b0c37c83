// The ten WdmAudioInterface entries' engine operations with arbitrary
// indices, states, formats and ring sizes, and periods between them. The
// rings and halves are exactly their size, so a stray access is caught; once
// every slot is stopped, every channel's use count is back at its base.
#include "busdriver/windows/ClientStreamEngine.h"
#include "fuzz/FuzzInput.h"
#include "tests/windows/support/StreamEngineDevice.h"

#include <memory>
#include <cstdint>
#include <vector>

namespace {

using namespace protocol;

NtStatus OnPeriod(void*, uint32_t, uint32_t) { return kStatusSuccess; }
NtStatus OnMidi(void*, uint32_t*) { return kStatusSuccess; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::Input input(data, size);
    wintest::StreamEngineDevice device;
    windows::ClientStreamEngine engine(device);
    engine.Init();
    int context = 0;
    engine.RegisterCallbacks(&context, OnMidi, OnPeriod);
    // Every ring lives to the end: the engine may still hold one the WDM driver registered earlier.
    std::vector<std::unique_ptr<std::vector<uint8_t>>> rings;
    const uint32_t periods[] = {32, 64, 256, 512, 2048, 0, 4096, 1};

    for (int step = 0; step < 256 && !input.Empty(); ++step) {
        const uint8_t op = input.Byte() % 6;
        const uint32_t index = input.Byte() % 40; // some past the 34 indices
        const bool capture = (input.Byte() & 1) != 0;
        switch (op) {
        case 0:
            engine.SetStreamFormat(index, input.Word());
            break;
        case 1: {
            const uint32_t size = input.Half() % 8193;
            rings.push_back(std::make_unique<std::vector<uint8_t>>(size, 0x5A));
            engine.SetStreamBuffer(index, capture, size != 0 ? rings.back()->data() : nullptr, size);
            break;
        }
        case 2:
            engine.SetStreamState(index, capture, input.Byte() % 8);
            break;
        case 3:
            device.mPeriod = periods[input.Byte() % std::size(periods)];
            break;
        case 4:
            engine.DeliverMidiInput(input.Word());
            break;
        default: {
            const uint64_t exclusive = uint64_t(input.Word()) | uint64_t(input.Byte()) << 32;
            const uint64_t shared = uint64_t(input.Word()) | uint64_t(input.Byte()) << 32;
            engine.ProcessWdmPeriod(input.Byte() % 3, exclusive, shared);
            (void)engine.GetStreamPosition(index, capture);
            break;
        }
        }
    }
    for (uint32_t index = 0; index < protocol::kWdmDeviceIndices; ++index) {
        engine.SetStreamState(index, false, STREAM_STOP);
        engine.SetStreamState(index, true, STREAM_STOP);
    }
    fuzzing::Check(device.UsesAtBase());
    fuzzing::Check(engine.OutputChannels() == 0 && engine.InputChannels() == 0 && !engine.Active());
    return 0;
}
