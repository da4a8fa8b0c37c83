// "Preferences" and "SampleRate" under the driver's "Parameters" subkey.
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Registry.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using wintest::TestVexaDevice;
using wintest::WinMachine;

// Path of the driver's Parameters key; the tests write and read values here directly, so they can
// check the device's stored form without going through LoadSettings.
const std::u16string kParameters = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa\\Parameters";

// Creates the key if it is absent and writes bytes as the "Preferences" value with the given type.
// An ASSERT failure here returns only from this helper, not from the test. The handle is closed so
// that the later OpenHandles() check counts only handles the device leaves open.
void StorePreferences(WinMachine& m, const std::vector<uint8_t>& bytes, uint32_t type = kernel::REG_BINARY)
{
    kernel::HANDLE key = 0;
    ASSERT_EQ(kernel::ZwCreateKey(m.mKernel, &key, kernel::KEY_ALL_ACCESS, 0, kParameters,
                                  kernel::REG_OPTION_NON_VOLATILE, nullptr),
              kernel::STATUS_SUCCESS);
    ASSERT_EQ(kernel::ZwSetValueKey(m.mKernel, key, u"Preferences", 0, type, bytes.data(),
                                    uint32_t(bytes.size())),
              kernel::STATUS_SUCCESS);
    kernel::ZwClose(m.mKernel, key);
}

// Copies the whole object representation, so comparisons between blocks are byte for byte across
// all sizeof bytes.
std::vector<uint8_t> BytesOf(const protocol::SettingsBlock& block)
{
    std::vector<uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

// Starts from the defaults and changes the sample rate to 96000 and the latency to 3, so a block
// that really loaded can be told apart from one left at the defaults.
protocol::SettingsBlock Customised()
{
    protocol::SettingsBlock block = protocol::DefaultSettings();
    block.mSampleRate = 96000;
    block.mLatency = 3;
    return block;
}

// Truncates a copy or pads it with zero bytes; for example Resized(current, 1169) is the whole
// block plus one zero byte.
std::vector<uint8_t> Resized(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

TEST(SettingsRegistry, LoadTakesOnlyAWholeBinaryBlockOfTheCurrentVersion)
{
    // One registry state and the result LoadSettings must return for it; when stored is empty, no
    // value is written at all.
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> stored; // nothing: no value
        uint32_t type;
        uint32_t result;
    };
    const std::vector<uint8_t> current = BytesOf(Customised());
    std::vector<uint8_t> version8 = current;
    // Byte 4 is changed to 8 and every other byte is left as it is, so the only difference is in
    // that byte.
    version8[4] = 8;
    const uint32_t binary = kernel::REG_BINARY;
    // Every value but a whole one keeps its tag and version 9.
    const Case cases[] = {
        {"missing", std::nullopt, binary, core::kResultFailed},
        {"1168 bytes, version 9", current, binary, core::kResultOk},
        {"1168 bytes, version 8", version8, binary, core::kResultFailed},
        {"0 bytes", std::vector<uint8_t>{}, binary, core::kResultFailed},
        {"8 bytes", Resized(current, 8), binary, core::kResultFailed},
        {"100 bytes", Resized(current, 100), binary, core::kResultFailed},
        {"1167 bytes", Resized(current, 1167), binary, core::kResultFailed},
        {"1169 bytes", Resized(current, 1169), binary, core::kResultFailed},
        {"1172 bytes", Resized(current, 1172), binary, core::kResultFailed},
        {"a DWORD", Resized(current, 4), kernel::REG_DWORD, core::kResultFailed},
        {"1168 bytes of no type", current, kernel::REG_NONE, core::kResultFailed},
    };
    // Each case gets a fresh machine, so no value written by an earlier case is still in the
    // registry.
    for (const Case& c : cases) {
        WinMachine m;
        if (c.stored) {
            StorePreferences(m, *c.stored, c.type);
        }
        // Zero-initialised; its content is compared only when the load is expected to succeed.
        protocol::SettingsBlock block{};
        EXPECT_EQ(m.Device().LoadSettings(block), c.result) << c.name;
        if (c.result == core::kResultOk) {
            EXPECT_EQ(BytesOf(block), *c.stored) << c.name;
        }
        // These checks run for every case, failing ones too: each path through LoadSettings must
        // close its key and return every kTagWdm allocation.
        EXPECT_EQ(m.mKernel.GetRegistry().OpenHandles(), 0u) << c.name;
        EXPECT_EQ(m.Held(wintest::kTagWdm), 0u) << c.name;
    }
}

TEST(SettingsRegistry, PlugInStartsFromTheDefaultsUnlessTheValueIsAWholeBlock)
{
    protocol::SettingsBlock whole = Customised();
    // Non-default values, one of them at the end of the block, so the 1168-byte case shows that
    // the whole block was taken and not just a prefix.
    whole.mControlProtocol = 3;
    whole.mConverterDelay = 1; // the block's last word
    const std::vector<uint8_t> stored = BytesOf(whole);
    const struct {
        const char* name;
        std::vector<uint8_t> value;
        protocol::SettingsBlock expected;
    } cases[] = {
        {"8 bytes", Resized(stored, 8), protocol::DefaultSettings()},
        {"100 bytes", Resized(stored, 100), protocol::DefaultSettings()},
        {"1168 bytes", stored, whole},
    };
    for (const auto& c : cases) {
        WinMachine m(sim::ExpansionUnitIdentity(0x0001F20000000042ull));
        StorePreferences(m, c.value);
        TestVexaDevice& device = m.StartedDevice();
        ASSERT_EQ(device.HandlePlugIn(), core::kResultOk) << c.name;
        // The unit reports these itself, and its report wins; the plug-in
        // puts the unit's own record into the list.
        protocol::SettingsBlock expected = c.expected;
        const protocol::SettingsBlock& taken = device.StoredSettings();
        // The fields the unit reports are copied from what the device took, so the comparison
        // covers only what came from the registry value or from the defaults.
        std::memcpy(expected.mBrioRecords, taken.mBrioRecords, sizeof expected.mBrioRecords);
        expected.mClockSource = taken.mClockSource;
        expected.mSampleRate = taken.mSampleRate;
        expected.mParameter16 = taken.mParameter16;
        expected.mMasterFaderMode = taken.mMasterFaderMode;
        expected.mOverloadThreshold = taken.mOverloadThreshold;
        expected.mParameter48 = taken.mParameter48;
        expected.mCoaxSource = taken.mCoaxSource;
        expected.mParameter56 = taken.mParameter56;
        EXPECT_EQ(BytesOf(taken), BytesOf(expected)) << c.name;
        m.mClock.RunFor(100); // the settings pump's writes complete
        device.HandleUnPlug();
    }
}

TEST(SettingsRegistry, SaveAndLoadRoundTrip)
{
    WinMachine m;
    const protocol::SettingsBlock saved = Customised();
    ASSERT_EQ(m.Device().SaveSettings(saved), core::kResultOk);
    // Reads the raw value to check its stored form: REG_BINARY, holding exactly the saved block's
    // bytes.
    const auto value = m.mKernel.GetRegistry().Read(kParameters, u"Preferences");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, kernel::REG_BINARY);
    EXPECT_EQ(value->data, BytesOf(saved));

    protocol::SettingsBlock loaded{};
    ASSERT_EQ(m.Device().LoadSettings(loaded), core::kResultOk);
    EXPECT_EQ(BytesOf(loaded), BytesOf(saved));
    // After a save and a load, no registry handle is left open.
    EXPECT_EQ(m.mKernel.GetRegistry().OpenHandles(), 0u);
}

TEST(SettingsRegistry, SampleRateIsADword)
{
    WinMachine m;
    m.Device().SaveSampleRate(88200);
    const auto value = m.mKernel.GetRegistry().Read(kParameters, u"SampleRate");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, kernel::REG_DWORD);
    uint32_t hz = 0;
    // The value must be exactly 4 bytes before it is copied into hz, so a shorter value cannot be
    // read past its end.
    ASSERT_EQ(value->data.size(), sizeof hz);
    std::memcpy(&hz, value->data.data(), sizeof hz);
    EXPECT_EQ(hz, 88200u);
}

} // namespace
