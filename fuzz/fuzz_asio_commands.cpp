// Feeds commands 256-266 to the Windows layer from two host processes (a
// 64-bit and a 32-bit one, two handles each) through the buffered
// device-control path, with arbitrary lengths, counts, channels, sizes and
// handles, interleaved with periods of the unit streaming on the simulated
// bus, handle closes and process ends. After every request the reply fits the
// caller's buffer; after every input each process holds exactly the mappings
// the driver accounts for, and once both processes end nothing is mapped and
// no claim is left.
#include "fuzz/FuzzInput.h"
#include "tests/windows/support/AsioHost.h"

#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using fuzzing::Check;
using fuzzing::Input;

constexpr uint32_t kSlots = 2 * windows::AudioClientInterface::kDeviceChannels;

struct Host {
    Host(wintest::WinMachine& m, bool is32Bit) : process(m, is32Bit)
    {
        files = {process.Open(), process.Open()};
        event = process.CreateEvent();
    }
    wintest::HostProcess process;
    std::array<kernel::HANDLE, 2> files;
    kernel::HANDLE event;
};

struct Machine {
    Machine()
    {
        wintest::RouteFileRequests(m);
        Check(d.AllocatePacketMemory() == 0);
        d.AllocateChannelHalves();
        Check(d.HandlePlugIn() == 0);
        d.SetBufferFrames(64);
        d.SetUnitSampleRate(48000);
        Check(d.StartAudio() == 0);
    }
    // At the fuzzer's exit: the removal, so that the unload finds the pool clean.
    ~Machine()
    {
        d.HandleUnPlug();
        d.FreeChannelHalves();
        d.FreePacketMemory();
    }

    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
};

// A length near the one the command wants, or any.
uint32_t LengthFrom(Input& input, uint32_t wanted)
{
    const uint8_t how = input.Byte();
    switch (how & 3) {
    case 0: return wanted;
    case 1: {
        const int64_t near = int64_t(wanted) + int64_t((how >> 2) % 9) - 4;
        return near < 0 ? 0 : uint32_t(near);
    }
    case 2: return input.Half() % 2048;
    default: return 0;
    }
}

std::vector<uint8_t> BufferRequest(Input& input, bool caller32Bit)
{
    wintest::BufferRequestSpec spec;
    const uint8_t how = input.Byte();
    spec.mSampleWidth = (how & 1) ? 16 : input.Word();
    spec.mBufferFrames = (how & 2) ? input.Half() % 2100 : input.Word();
    spec.mOutputCount = (how & 4) ? input.Byte() % 20 : input.Word();
    spec.mInputCount = (how & 8) ? input.Byte() % 20 : input.Word();
    for (uint32_t i = 0; i < protocol::kAsioRequestEntries; ++i) {
        spec.mOutputs.push_back((how & 16) ? input.Byte() % 19 : input.Word());
        spec.mInputs.push_back((how & 32) ? input.Byte() % 19 : input.Word());
    }
    return spec.Bytes(caller32Bit);
}

} // namespace

// The kernel stand-in keeps driver memory in pages of a memory file, which the
// leak checker does not scan; the pool's own accounting checks for leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Machine machine;
    wintest::WinMachine& m = machine.m;
    wintest::TestVexaDevice& d = machine.d;
    std::array<std::unique_ptr<Host>, 2> hosts = {std::make_unique<Host>(m, false), std::make_unique<Host>(m, true)};

    Input input(data, size);
    for (int step = 0; step < 24 && !input.Empty(); ++step) {
        const uint8_t how = input.Byte();
        std::unique_ptr<Host>& host = hosts[how & 1];
        if ((how & 0xE0) == 0xE0) {
            m.mClock.RunFor(input.Byte()); // a few periods at most
            continue;
        }
        if ((how & 0xE0) == 0xC0) {
            host->process.Close(host->files[(how >> 1) & 1]);
            continue;
        }
        if ((how & 0xE0) == 0xA0) {
            host->process.End();
            host = std::make_unique<Host>(m, (how & 1) != 0);
            continue;
        }
        const bool caller32Bit = host->process.Is32Bit();
        const kernel::HANDLE file = host->files[(how >> 1) & 1];
        const uint32_t command = protocol::CmdAsioGetInfo + input.Byte() % 12;
        std::vector<uint8_t> in;
        uint32_t outLength = 0;
        switch (command) {
        case protocol::CmdAsioStart: {
            const uint8_t which = input.Byte();
            const uint64_t handle = which < 128   ? host->event
                                    : which < 160 ? hosts[1 - (how & 1)]->event
                                    : which < 192 ? file
                                                  : uint64_t(input.Word()) << 32 | input.Word();
            const uint32_t bytes = host->process.HandleBytes();
            in.assign(reinterpret_cast<const uint8_t*>(&handle), reinterpret_cast<const uint8_t*>(&handle) + bytes);
            in.resize(LengthFrom(input, bytes));
            outLength = LengthFrom(input, bytes);
            break;
        }
        case protocol::CmdAsioCreateBuffers:
            in = BufferRequest(input, caller32Bit);
            in.resize(LengthFrom(input, uint32_t(in.size())));
            outLength = LengthFrom(input, caller32Bit ? 544 : 1088);
            break;
        default:
            in = input.Bytes(LengthFrom(input, 4));
            outLength = LengthFrom(input, 16);
            break;
        }
        const wintest::CommandResult result =
            host->process.Command(file, command, in.data(), uint32_t(in.size()), outLength);
        Check(result.mReturned <= outLength);
        Check(kernel::NT_SUCCESS(result.mStatus) || result.mReturned == 0);
    }

    // Every mapping in a process is one the driver accounts for.
    for (const std::unique_ptr<Host>& host : hosts) {
        const bool owner = d.SessionProcess() == &host->process.Process();
        Check(host->process.Mappings() == (owner ? d.AccountedMappings() : 0));
    }
    for (std::unique_ptr<Host>& host : hosts) {
        host.reset();
    }
    Check(d.AccountedMappings() == 0);
    Check(d.SessionProcess() == nullptr);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        Check(d.UseCount(slot) == 0);
    }
    return 0;
}
