// "Preferences" and "SampleRate" under the driver's "Parameters" subkey.
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Registry.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using wintest::WinMachine;

const std::u16string kParameters = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa\\Parameters";

void StorePreferences(WinMachine& m, const std::vector<uint8_t>& bytes)
{
    kernel::HANDLE key = 0;
    ASSERT_EQ(kernel::ZwCreateKey(m.mKernel, &key, kernel::KEY_ALL_ACCESS, 0, kParameters,
                                  kernel::REG_OPTION_NON_VOLATILE, nullptr),
              kernel::STATUS_SUCCESS);
    ASSERT_EQ(kernel::ZwSetValueKey(m.mKernel, key, u"Preferences", 0, kernel::REG_BINARY, bytes.data(),
                                    uint32_t(bytes.size())),
              kernel::STATUS_SUCCESS);
    kernel::ZwClose(m.mKernel, key);
}

std::vector<uint8_t> BytesOf(const protocol::SettingsBlock& block)
{
    std::vector<uint8_t> bytes(sizeof block);
    std::memcpy(bytes.data(), &block, sizeof block);
    return bytes;
}

protocol::SettingsBlock Customised()
{
    protocol::SettingsBlock block = protocol::DefaultSettings();
    block.mSampleRate = 96000;
    block.mLatency = 3;
    return block;
}

TEST(SettingsRegistry, LoadTakesOnlyAWholeBlockOfTheCurrentVersion)
{
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> stored; // nothing: no value
        uint32_t result;
    };
    std::vector<uint8_t> current = BytesOf(Customised());
    std::vector<uint8_t> version8 = current;
    version8[4] = 8;
    std::vector<uint8_t> tooLong = current;
    tooLong.resize(current.size() + 4);
    std::vector<uint8_t> head(current.begin(), current.begin() + 8); // tag and version only
    const Case cases[] = {
        {"missing", std::nullopt, core::kResultFailed},
        {"1168 bytes, version 9", current, core::kResultOk},
        {"1168 bytes, version 8", version8, core::kResultFailed},
        {"1172 bytes", tooLong, core::kResultFailed},
        {"8 bytes, version 9", head, core::kResultOk},
    };
    for (const Case& c : cases) {
        WinMachine m;
        if (c.stored) {
            StorePreferences(m, *c.stored);
        }
        protocol::SettingsBlock block{};
        std::memset(&block, 0xEE, sizeof block);
        EXPECT_EQ(m.Device().LoadSettings(block), c.result) << c.name;
        if (c.result == core::kResultOk) {
            // A shorter value fills only its own length.
            std::vector<uint8_t> expected(sizeof block, 0xEE);
            std::memcpy(expected.data(), c.stored->data(), c.stored->size());
            EXPECT_EQ(BytesOf(block), expected) << c.name;
        }
        EXPECT_EQ(m.mKernel.GetRegistry().OpenHandles(), 0u) << c.name;
        EXPECT_EQ(m.Held(wintest::kTagWdm), 0u) << c.name;
    }
}

TEST(SettingsRegistry, SaveAndLoadRoundTrip)
{
    WinMachine m;
    const protocol::SettingsBlock saved = Customised();
    ASSERT_EQ(m.Device().SaveSettings(saved), core::kResultOk);
    const auto value = m.mKernel.GetRegistry().Read(kParameters, u"Preferences");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, kernel::REG_BINARY);
    EXPECT_EQ(value->data, BytesOf(saved));

    protocol::SettingsBlock loaded{};
    ASSERT_EQ(m.Device().LoadSettings(loaded), core::kResultOk);
    EXPECT_EQ(BytesOf(loaded), BytesOf(saved));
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
    ASSERT_EQ(value->data.size(), sizeof hz);
    std::memcpy(&hz, value->data.data(), sizeof hz);
    EXPECT_EQ(hz, 88200u);
}

} // namespace
