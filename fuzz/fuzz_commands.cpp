// Feeds the command entry of a plugged main unit and a plugged expansion unit
// arbitrary I/O control codes, lengths and bytes, from 64- and 32-bit callers,
// through the buffered-I/O model: the system buffer is exactly max(in, out)
// bytes, so AddressSanitizer sees any access past it. After every request the
// reply must fit the caller's output buffer and the result must be one of the
// two the entry gives.
#include "fuzz/FuzzInput.h"
#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/CoreMachine.h"

#include "protocol/DeviceCommands.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using fuzzing::Check;
using fuzzing::Input;

// The flash window is the longest request a command takes.
constexpr uint32_t kLongestLength = 8192 + 64;

struct Machine {
    Machine() : main(machine.AddMainUnit()), brio(machine.AddExpansionUnit(0x1234))
    {
        for (uint32_t i = 0; i < protocol::kDisplayCells; ++i) {
            cells[i] = uint16_t(0x4100 + i);
        }
        Check(main.HandlePlugIn() == 0);
        Check(brio.HandlePlugIn() == 0);
        main.OnDisplayChanged(cells);
    }
    // What the units and the platform log for tests, a long run does not keep.
    void ForgetRecords()
    {
        for (coretest::TestPlatformDevice* device : {&main, &brio}) {
            device->ClearHostRecords();
            device->SimUnit().ClearLogs();
        }
    }

    coretest::CoreMachine machine;
    coretest::TestPlatformDevice& main;
    coretest::TestPlatformDevice& brio;
    uint16_t cells[protocol::kDisplayCells];
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Machine machine;
    Input input(data, size);
    for (int request = 0; request < 8 && !input.Empty(); ++request) {
        const uint8_t how = input.Byte();
        // Mostly the commands' own codes, sometimes any code at all.
        const uint32_t code = (how & 0x80) ? input.Word() : protocol::CommandCode(input.Byte() % 32);
        const uint32_t inLength = input.Half() % kLongestLength;
        const uint32_t outLength = input.Half() % kLongestLength;
        const std::vector<uint8_t> in = input.Bytes(inLength);
        coretest::TestPlatformDevice& unit = (how & 1) ? machine.brio : machine.main;

        const coretest::IoctlReply reply =
            coretest::SendIoctl(unit, code, in.data(), inLength, outLength, (how & 2) != 0);

        Check(reply.mStatus == protocol::kStatusSuccess || reply.mStatus == protocol::kStatusInvalidParameter);
        Check(reply.mInformation <= outLength);
        Check(reply.mStatus == protocol::kStatusSuccess || reply.mInformation == 0);
        unit.SettleWrites();
    }
    machine.ForgetRecords();
    return 0;
}
