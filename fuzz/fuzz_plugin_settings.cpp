// Plugs a main or an expansion unit in on the Windows layer's test machine
// with whatever the registry holds as "Preferences" (a value of any length,
// type and bytes, or the defaults with chosen words changed) and whatever the
// unit's rate/clock, control, overload and hardware-version registers say;
// optionally starts audio and lets it run, then unplugs. The buffer size in
// use is always one of the table's, and once the unit is gone nothing is
// outstanding and the driver holds no pool.
#include "fuzz/FuzzInput.h"
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Registry.h"
#include "protocol/BufferSize.h"
#include "protocol/SettingsBlock.h"
#include "protocol/UnitRegisters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using fuzzing::Check;
using fuzzing::Input;

constexpr uint64_t kGuid = 0x0001F20000000042ull;
constexpr sim::Cycles kWritesDone = sim::kCyclesPerSecond / 10;
constexpr uint32_t kSettingsWords = sizeof(protocol::SettingsBlock) / 4;
constexpr uint32_t kValueTypes[] = {kernel::REG_BINARY, kernel::REG_DWORD, kernel::REG_SZ, kernel::REG_MULTI_SZ,
                                    kernel::REG_NONE};

std::vector<uint8_t> DefaultsWithWordsChanged(Input& input)
{
    protocol::SettingsBlock block = protocol::DefaultSettings();
    auto* words = reinterpret_cast<uint8_t*>(&block);
    for (uint32_t changes = input.Byte() % 8; changes != 0; --changes) {
        const uint32_t at = 4 * (input.Half() % kSettingsWords);
        const uint8_t how = input.Byte();
        // Small values reach the tables' edges; any word reaches the rest.
        const uint32_t value = (how & 1) ? how >> 1 : input.Word();
        std::memcpy(words + at, &value, sizeof value);
    }
    return std::vector<uint8_t>(words, words + sizeof block);
}

void StorePreferences(wintest::WinMachine& m, Input& input)
{
    const uint8_t how = input.Byte();
    if (how & 1) {
        return; // no value at all
    }
    const uint8_t kind = input.Byte();
    const uint32_t type = kind < 128 ? kernel::REG_BINARY
                          : kind < 248 ? kValueTypes[kind % std::size(kValueTypes)]
                                       : input.Word();
    const std::vector<uint8_t> bytes =
        (how & 2) ? DefaultsWithWordsChanged(input) : input.Bytes(input.Half() % (sizeof(protocol::SettingsBlock) + 16));
    kernel::HANDLE key = 0;
    Check(kernel::ZwCreateKey(m.mKernel, &key, kernel::KEY_ALL_ACCESS, 0, m.mDriver.RegistryPath() + u"\\Parameters",
                              kernel::REG_OPTION_NON_VOLATILE, nullptr) == kernel::STATUS_SUCCESS);
    Check(kernel::ZwSetValueKey(m.mKernel, key, u"Preferences", 0, type, bytes.data(), uint32_t(bytes.size())) ==
          kernel::STATUS_SUCCESS);
    kernel::ZwClose(m.mKernel, key);
}

bool IsTableEntry(uint32_t frames)
{
    return frames != 0 && std::find(std::begin(protocol::kBufferFramesTable), std::end(protocol::kBufferFramesTable),
                                     frames) != std::end(protocol::kBufferFramesTable);
}

void CheckBufferSize(wintest::TestVexaDevice& d)
{
    Check(IsTableEntry(d.BufferFramesRequested()));
    Check(IsTableEntry(d.BufferFramesInUse()));
}

} // namespace

// The kernel stand-in keeps driver memory in pages of a memory file, which the
// leak checker does not scan; the pool's own accounting checks for leaks.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);
    const uint8_t how = input.Byte();
    const bool expansion = (how & 1) != 0;
    sim::UnitIdentity identity = expansion ? sim::ExpansionUnitIdentity(kGuid) : sim::MainUnitIdentity(kGuid);
    if (how & 2) {
        identity.mHardwareVersion = input.Word();
    }
    wintest::WinMachine m(identity);
    if (how & 4) {
        m.mUnit.SetRegister(protocol::kRegRateClock, input.Word());
        m.mUnit.SetRegister(protocol::kRegControl, input.Word());
        m.mUnit.SetRegister(protocol::kRegOverload, input.Word());
    }
    StorePreferences(m, input);

    wintest::TestVexaDevice& d = m.StartedDevice();
    if (!expansion) {
        Check(d.AllocatePacketMemory() == 0);
    }
    d.HandlePlugIn();
    CheckBufferSize(d);
    if ((how & 8) && !expansion && d.IsPlugged()) {
        d.StartAudio();
        m.mClock.RunFor(2 * uint32_t(input.Byte()));
        CheckBufferSize(d);
    }
    d.HandleUnPlug();
    // The writes still on the bus complete as the bus runs on.
    Check(m.mClock.RunUntil([&] { return d.Outstanding() == 0; }, kWritesDone));
    if (!expansion) {
        d.FreePacketMemory();
    }
    Check(m.Held(wintest::kTagWdm) == 0);
    return 0;
}
