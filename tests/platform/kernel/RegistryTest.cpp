/*
 * Tests the simulated registry reached through the Zw key calls, and its optional on-disk store.
 * Key and value names match without regard to case but keep the spelling they were created with.
 * Queries fill a caller buffer up to its length and always report the size needed. Handles carry
 * their own access rights and go stale once their key is deleted. The RegistryStore tests attach a
 * temporary folder, write settings, destroy the kernel, and check what a new kernel reads back
 * from that folder.
 */
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Registry.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace kernel;

namespace {

// Every fixture test works under this one service key.
const std::u16string kParameters = u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa\\Parameters";

class RegistryTest : public ::testing::Test {
protected:
    // A failed create is recorded through EXPECT_EQ, and the handle returned then stays 0.
    HANDLE Create(const std::u16string& path, uint32_t* disposition = nullptr)
    {
        HANDLE key = 0;
        EXPECT_EQ(ZwCreateKey(mKernel, &key, KEY_ALL_ACCESS, 0, path, REG_OPTION_NON_VOLATILE, disposition), STATUS_SUCCESS);
        return key;
    }

    sim::VirtualClock mClock;
    Kernel mKernel{mClock};
};

struct TempFolder {
    TempFolder()
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable array.
        char pattern[] = "/tmp/vexa-registry-XXXXXX";
        path = mkdtemp(pattern);
    }
    // Removes the folder and everything the store wrote into it.
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

} // namespace

TEST_F(RegistryTest, KeyNamesAreCaseInsensitiveAndKeepTheirSpelling)
{
    uint32_t disposition = 0;
    HANDLE key = Create(kParameters, &disposition);
    EXPECT_EQ(disposition, uint32_t(REG_CREATED_NEW_KEY));
    ZwClose(mKernel, key);
    // The same path in other letter case opens the existing key and does not make a new one.
    key = Create(u"\\REGISTRY\\machine\\SYSTEM\\currentcontrolset\\services\\VEXA\\parameters", &disposition);
    EXPECT_EQ(disposition, uint32_t(REG_OPENED_EXISTING_KEY));
    const uint32_t value = 7;
    ZwSetValueKey(mKernel, key, u"BreakOnEntry", 0, REG_DWORD, &value, 4);
    ZwClose(mKernel, key);
    // The lookup in lower case finds the value, and its name comes back as first spelled.
    const auto read = mKernel.GetRegistry().Read(kParameters, u"breakonentry");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, u"BreakOnEntry");
    HANDLE missing = 0;
    EXPECT_EQ(ZwOpenKey(mKernel, &missing, KEY_READ, 0, kParameters + u"\\Nothing"), STATUS_OBJECT_NAME_NOT_FOUND);
    // Every handle opened above was closed, so the registry reports none open.
    EXPECT_EQ(mKernel.GetRegistry().OpenHandles(), 0u);
}

TEST_F(RegistryTest, QueryIntoACallerBuffer)
{
    HANDLE key = Create(kParameters);
    const uint8_t preferences[6] = {1, 2, 3, 4, 5, 6};
    ZwSetValueKey(mKernel, key, u"Preferences", 0, REG_BINARY, preferences, sizeof preferences);
    struct Case {
        uint32_t length;
        NTSTATUS status;
        bool headerWritten;
    };
    // The data is 6 bytes. An exact fit succeeds; one byte short gives BUFFER_OVERFLOW with the
    // header filled in; a buffer smaller than the header gives BUFFER_TOO_SMALL with nothing
    // written.
    const Case cases[] = {
        {kKeyValuePartialHeader + 6, STATUS_SUCCESS, true},
        {kKeyValuePartialHeader + 5, STATUS_BUFFER_OVERFLOW, true},
        {kKeyValuePartialHeader - 1, STATUS_BUFFER_TOO_SMALL, false},
    };
    for (const Case& c : cases) {
        // The 4 extra bytes keep the 0xEE pattern, so a write past the caller's length would show.
        std::vector<uint8_t> buffer(c.length + 4, 0xEE);
        uint32_t result = 0;
        EXPECT_EQ(ZwQueryValueKey(mKernel, key, u"PREFERENCES", KeyValuePartialInformation, buffer.data(), c.length, &result), c.status);
        // Whatever the outcome, the result length is the full size needed: header plus 6.
        EXPECT_EQ(result, kKeyValuePartialHeader + 6);
        KEY_VALUE_PARTIAL_INFORMATION info{};
        // Copies only the bytes the call may have written, up to the header size.
        std::memcpy(&info, buffer.data(), std::min<size_t>(c.length, kKeyValuePartialHeader));
        if (c.headerWritten) {
            EXPECT_EQ(info.Type, REG_BINARY);
            EXPECT_EQ(info.DataLength, 6u);
        }
        if (c.status == STATUS_SUCCESS) {
            EXPECT_EQ(std::memcmp(buffer.data() + kKeyValuePartialHeader, preferences, 6), 0);
        }
        EXPECT_EQ(buffer[c.length], 0xEE) << "nothing past the caller's length";
    }
    uint32_t result = 0;
    uint8_t small[16];
    EXPECT_EQ(ZwQueryValueKey(mKernel, key, u"Missing", KeyValuePartialInformation, small, sizeof small, &result), STATUS_OBJECT_NAME_NOT_FOUND);
    ZwClose(mKernel, key);
}

TEST_F(RegistryTest, WritesAreCountedPerValueAndDeleteRemoves)
{
    HANDLE key = Create(kParameters);
    const uint32_t rate = 48000;
    ZwSetValueKey(mKernel, key, u"SampleRate", 0, REG_DWORD, &rate, 4);
    ZwSetValueKey(mKernel, key, u"SampleRate", 0, REG_DWORD, &rate, 4);
    const char16_t name[] = u"Brio";
    ZwSetValueKey(mKernel, key, u"FriendlyName", 0, REG_SZ, name, sizeof name);
    // Every set is counted, even one that writes the same value again.
    EXPECT_EQ(mKernel.GetRegistry().WriteCount(kParameters, u"SampleRate"), 2u);
    EXPECT_EQ(mKernel.GetRegistry().WriteCount(kParameters, u"FriendlyName"), 1u);
    // Deleting a value matches its name without regard to case; a second delete finds nothing.
    EXPECT_EQ(ZwDeleteValueKey(mKernel, key, u"samplerate"), STATUS_SUCCESS);
    EXPECT_FALSE(mKernel.GetRegistry().Read(kParameters, u"SampleRate").has_value());
    EXPECT_EQ(ZwDeleteValueKey(mKernel, key, u"SampleRate"), STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(ZwDeleteKey(mKernel, key), STATUS_SUCCESS);
    // The handle is still open after its key is deleted, but writes through it fail with
    // KEY_DELETED.
    EXPECT_EQ(ZwSetValueKey(mKernel, key, u"After", 0, REG_DWORD, &rate, 4), STATUS_KEY_DELETED);
    // A handle to a deleted key still has to be closed.
    ZwClose(mKernel, key);
}

TEST_F(RegistryTest, AccessIsCheckedPerHandle)
{
    HANDLE writable = Create(kParameters);
    ZwClose(mKernel, writable);
    HANDLE readOnly = 0;
    ASSERT_EQ(ZwOpenKey(mKernel, &readOnly, KEY_READ, 0, kParameters), STATUS_SUCCESS);
    const uint32_t value = 1;
    // Rights belong to the handle: the key was created with full access, but this handle asked
    // only to read.
    EXPECT_EQ(ZwSetValueKey(mKernel, readOnly, u"X", 0, REG_DWORD, &value, 4), STATUS_ACCESS_DENIED);
    ZwClose(mKernel, readOnly);
    // A second close of the same handle is refused as invalid.
    EXPECT_EQ(ZwClose(mKernel, readOnly), STATUS_INVALID_HANDLE);
}

TEST_F(RegistryTest, AccessAtDispatchIsReported)
{
    kerneltest::VerifierCapture verifier;
    IrqlScope dispatch(Irql::Dispatch);
    HANDLE key = 0;
    // The call is reported at dispatch even though the key does not exist.
    ZwOpenKey(mKernel, &key, KEY_READ, 0, kParameters);
    EXPECT_TRUE(verifier.Saw("ZwOpenKey called at DISPATCH_LEVEL"));
}

TEST(RegistryStore, SettingsSurviveARestartAndVolatileKeysDoNot)
{
    TempFolder folder;
    const uint8_t preferences[4] = {9, 8, 7, 6};
    {
        sim::VirtualClock clock;
        Kernel machine(clock);
        // Attaching the empty folder succeeds and from then on backs this kernel's registry.
        ASSERT_TRUE(machine.GetRegistry().AttachStore(folder.path));
        HANDLE key = 0;
        ZwCreateKey(machine, &key, KEY_ALL_ACCESS, 0, kParameters, REG_OPTION_NON_VOLATILE, nullptr);
        ZwSetValueKey(machine, key, u"Preferences", 0, REG_BINARY, preferences, 4);
        HANDLE scratch = 0;
        // This subkey is volatile, so neither it nor its value should outlast the kernel.
        ZwCreateKey(machine, &scratch, KEY_ALL_ACCESS, key, u"Scratch", REG_OPTION_VOLATILE, nullptr);
        ZwSetValueKey(machine, scratch, u"Gone", 0, REG_BINARY, preferences, 4);
        ZwClose(machine, scratch);
        ZwClose(machine, key);
    }
    // The store was written by the time the first kernel was destroyed, and no temporary ".new"
    // file is left.
    EXPECT_TRUE(std::filesystem::exists(folder.path / Registry::kStoreFile));
    EXPECT_FALSE(std::filesystem::exists(folder.path / (std::string(Registry::kStoreFile) + ".new")));
    // A half-written new file from a crash is not what a restart reads.
    std::ofstream(folder.path / (std::string(Registry::kStoreFile) + ".new")) << "garbage";

    sim::VirtualClock clock;
    // A fresh kernel on the same folder acts as a restart.
    Kernel restarted(clock);
    ASSERT_TRUE(restarted.GetRegistry().AttachStore(folder.path));
    const auto value = restarted.GetRegistry().Read(kParameters, u"Preferences");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->type, REG_BINARY);
    EXPECT_EQ(value->data, std::vector<uint8_t>(preferences, preferences + 4));
    // Write counts start at zero in each run; they are not stored.
    EXPECT_EQ(value->writes, 0u) << "write counts are this run's";
    EXPECT_FALSE(restarted.GetRegistry().Read(kParameters + u"\\Scratch", u"Gone").has_value());
}

TEST(RegistryStore, AnUnreadableStoreIsRefused)
{
    TempFolder folder;
    std::ofstream(folder.path / Registry::kStoreFile) << "not a registry";
    sim::VirtualClock clock;
    Kernel machine(clock);
    // A store file that cannot be parsed makes the attach fail.
    EXPECT_FALSE(machine.GetRegistry().AttachStore(folder.path));
}
