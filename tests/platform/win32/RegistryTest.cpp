// The registry from user mode: the roots over the machine's registry, queries
// that never write past the buffer, strings as stored, injected failures.
#include "platform/kernel/Registry.h"
#include "platform/win32/Registry.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

#include <array>

using namespace win32;
using win32test::TestMachine;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // A value written from the kernel's side, as a driver or setup would.
    void KernelWrite(const std::u16string& keyPath, const std::u16string& name, uint32_t type, const void* data, uint32_t size)
    {
        kernel::HANDLE key = 0;
        uint32_t disposition = 0;
        kernel::Registry& registry = mMachine.mKernel.GetRegistry();
        // Creates the key, or opens it if it exists, through the kernel registry using a full path
        // under \Registry\Machine.
        ASSERT_EQ(registry.CreateKey(0, keyPath, kernel::KEY_ALL_ACCESS, kernel::REG_OPTION_NON_VOLATILE, &key, &disposition),
                  kernel::STATUS_SUCCESS);
        // The handle is closed at once, so open-handle counts see only what the process leaves
        // open.
        registry.SetValue(key, name, type, data, size);
        registry.Close(key);
    }

    TestMachine mMachine;
    UserProcess mProcess{mMachine.mKernel};
};

// The same key relative to HKEY_LOCAL_MACHINE, which the tests read from the \Registry\Machine
// tree.
constexpr const char* kParams = "SOFTWARE\\Quorel\\TarroCPL\\Params";

} // namespace

TEST_F(RegistryTest, AQueryAnswersTheTypeOrMoreDataAndTheSizeAndNeverWritesPastTheBuffer)
{
    const uint32_t debug = 0x11223344;
    KernelWrite(u"\\Registry\\Machine\\SOFTWARE\\Quorel\\TarroCPL\\Params", u"DebugOnEntry", kernel::REG_BINARY, &debug, 4);
    mProcess.Run([&] {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParams, 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
        DWORD type = 0;
        DWORD size = 0;
        // A null buffer asks only for the type and the size.
        EXPECT_EQ(RegQueryValueEx(key, "DebugOnEntry", nullptr, &type, nullptr, &size), LSTATUS(ERROR_SUCCESS));
        EXPECT_EQ(type, REG_BINARY);
        EXPECT_EQ(size, 4u);
        std::array<BYTE, 6> buffer{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
        size = 3;
        // With 3 bytes for a 4-byte value the call returns ERROR_MORE_DATA and sets size to 4. All
        // six bytes stay 0xEE.
        EXPECT_EQ(RegQueryValueEx(key, "DebugOnEntry", nullptr, &type, buffer.data(), &size), LSTATUS(ERROR_MORE_DATA));
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(buffer, (std::array<BYTE, 6>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}));
        size = 100;
        std::array<BYTE, 100> large{};
        // A larger buffer receives the value, and size shrinks to the 4 bytes it holds.
        EXPECT_EQ(RegQueryValueEx(key, "DebugOnEntry", nullptr, &type, large.data(), &size), LSTATUS(ERROR_SUCCESS));
        EXPECT_EQ(size, 4u);
        EXPECT_EQ(std::memcmp(large.data(), &debug, 4), 0);
        EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &size), LSTATUS(ERROR_FILE_NOT_FOUND));
        EXPECT_EQ(RegCloseKey(key), LSTATUS(ERROR_SUCCESS));
        // A key that does not exist fails to open with ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nobody", 0, KEY_READ, &key), LSTATUS(ERROR_FILE_NOT_FOUND));
    });
}

TEST_F(RegistryTest, StringsComeBackAsTheyWereStored)
{
    // A driver's name without a terminator; a program's with one.
    const std::u16string driverName = u"Midi1";
    // 10 bytes are the five UTF-16 characters with no terminator.
    KernelWrite(u"\\Registry\\Machine\\SOFTWARE\\Quorel\\Names", u"Port", kernel::REG_SZ, driverName.data(), 10);
    mProcess.Run([&] {
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Quorel\\Glimmer", 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_ALL_ACCESS, nullptr, &key, &disposition),
                  LSTATUS(ERROR_SUCCESS));
        // The key did not exist under HKEY_CURRENT_USER, so the disposition reports a new key.
        EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
        const char face[] = "MS Gothic";
        // sizeof face counts the terminator, so 10 bytes are stored.
        EXPECT_EQ(RegSetValueEx(key, "Font", 0, REG_SZ, reinterpret_cast<const BYTE*>(face), sizeof face), LSTATUS(ERROR_SUCCESS));
        char read[32] = {};
        DWORD size = sizeof read;
        DWORD type = 0;
        EXPECT_EQ(RegQueryValueEx(key, "Font", nullptr, &type, reinterpret_cast<BYTE*>(read), &size), LSTATUS(ERROR_SUCCESS));
        EXPECT_EQ(type, REG_SZ);
        // The size read back is the same 10 bytes, terminator included.
        EXPECT_EQ(size, sizeof face);
        EXPECT_STREQ(read, "MS Gothic");
        RegCloseKey(key);

        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Quorel\\Names", 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
        // The buffer is filled with x so the test can see how many bytes the query writes.
        char port[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        size = sizeof port;
        EXPECT_EQ(RegQueryValueEx(key, "Port", nullptr, &type, reinterpret_cast<BYTE*>(port), &size), LSTATUS(ERROR_SUCCESS));
        // The narrow read of the unterminated driver string returns 5 bytes and adds no
        // terminator, so port[5] keeps its x.
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(std::string(port, 6), "Midi1x");
        RegCloseKey(key);
    });
    // The per-user root lies in the machine's registry.
    const auto stored = mMachine.mKernel.GetRegistry().Read(u"\\Registry\\User\\Current\\Software\\Quorel\\Glimmer", u"Font");
    // The value written through HKEY_CURRENT_USER is found under \Registry\User\Current.
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->type, kernel::REG_SZ);
}

TEST_F(RegistryTest, FailuresCanBeInjectedAndKeysLeftOpenCloseWithTheProcess)
{
    const uint32_t debug = 1;
    KernelWrite(u"\\Registry\\Machine\\SOFTWARE\\Quorel\\TarroCPL\\Params", u"DebugOnEntry", kernel::REG_DWORD, &debug, 4);
    const size_t before = mMachine.mKernel.GetRegistry().OpenHandles();
    // Open faults are keyed by the lower-case root and subkey. An open of that path returns the
    // listed status.
    mProcess.RegistryFaultsOf().mOpenFails["hkey_local_machine\\software\\quorel\\tarrocpl\\params"] = LSTATUS(ERROR_ACCESS_DENIED);
    mProcess.Run([&] {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParams, 0, KEY_READ, &key), LSTATUS(ERROR_ACCESS_DENIED));
        // A failed open leaves key null.
        EXPECT_EQ(key, nullptr);
    });
    mProcess.RegistryFaultsOf().mOpenFails.clear();
    // Query faults are keyed by the lower-case value name.
    mProcess.RegistryFaultsOf().mQueryFails["debugonentry"] = LSTATUS(ERROR_GEN_FAILURE);
    mProcess.Run([&] {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, kParams, 0, KEY_READ, &key), LSTATUS(ERROR_SUCCESS));
        DWORD size = 4;
        BYTE data[4] = {};
        EXPECT_EQ(RegQueryValueEx(key, "DebugOnEntry", nullptr, nullptr, data, &size), LSTATUS(ERROR_GEN_FAILURE));
        // A handle value the process never received is refused.
        EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(uintptr_t(0x1234))), LSTATUS(ERROR_INVALID_HANDLE));
    });
    // The key opened in the second run is never closed, so one more handle stays open.
    EXPECT_EQ(mMachine.mKernel.GetRegistry().OpenHandles(), before + 1);
    mProcess.Exit();
    // Exit closes the key left open, bringing the count back.
    EXPECT_EQ(mMachine.mKernel.GetRegistry().OpenHandles(), before);
}
