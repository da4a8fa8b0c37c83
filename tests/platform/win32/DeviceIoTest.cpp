// Opening a device from a user-mode process, buffered requests, and what the
// driver sees when handles close and when the process ends.
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

#include <thread>

using namespace win32;
using win32test::TestMachine;

namespace {

class DeviceIoTest : public ::testing::Test {
protected:
    // Opens for reading and writing with shared access and OPEN_EXISTING, so only a path the
    // machine already has can open. On failure it returns INVALID_HANDLE_VALUE, which later tests
    // check.
    HANDLE Open(const std::u16string& path)
    {
        return CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    TestMachine mMachine;
    // Members initialise in declaration order, so this runs after mMachine exists. The device's
    // interface is added enabled, so this path opens.
    const std::u16string mPath = mMachine.AddDevice(win32test::kUnitClass, true);
};

// One echo request: in is the input length and out is the output length passed to the driver.
struct CopyCase {
    DWORD in;
    DWORD out;
};

} // namespace

TEST_F(DeviceIoTest, BufferedRequestsCopyBothWaysThroughASystemBufferOfTheLargerLength)
{
    // The cases cover equal lengths, a short input, a short output and each length zero. For
    // example, {3, 16} must reply with 3 bytes while the system buffer holds 16.
    const CopyCase cases[] = {{8, 8}, {3, 16}, {16, 3}, {0, 4}, {5, 0}, {0, 0}};
    UserProcess process(mMachine.mKernel);
    process.Run([&] {
        const HANDLE device = Open(mPath);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        for (const CopyCase& c : cases) {
            std::vector<uint8_t> input(c.in);
            for (DWORD i = 0; i < c.in; ++i) {
                input[i] = uint8_t(i + 1);
            }
            // Four spare bytes of 0xEE past the output length reveal any write beyond the length
            // the call was given.
            std::vector<uint8_t> output(c.out + 4, 0xEE);
            // returned starts at 99, so a call that leaves it untouched is caught.
            DWORD returned = 99;
            ASSERT_TRUE(DeviceIoControl(device, win32test::kEcho, input.data(), c.in, output.data(), c.out, &returned, nullptr));
            // The echo returns the input reversed and cut to the shorter length. For {16, 3} it
            // returns 3 bytes: input[15], input[14] and input[13].
            const DWORD reply = std::min(c.in, c.out);
            EXPECT_EQ(returned, reply) << c.in << " in, " << c.out << " out";
            // The single system buffer is sized to the larger length, so {0, 4} gives 4 bytes and
            // {0, 0} gives 0.
            EXPECT_EQ(mMachine.LastSystemBufferBytes(), std::max(c.in, c.out));
            for (DWORD i = 0; i < reply; ++i) {
                EXPECT_EQ(output[i], input[c.in - 1 - i]);
            }
            for (size_t i = reply; i < output.size(); ++i) {
                EXPECT_EQ(output[i], 0xEE) << "byte " << i << " lies past the reply";
            }
        }
        // One buffer as input and output, as the client library sends its commands.
        uint8_t both[4] = {1, 2, 3, 4};
        DWORD returned = 0;
        // Input and output are the same memory, yet the reversal must still come out whole.
        ASSERT_TRUE(DeviceIoControl(device, win32test::kEcho, both, 4, both, 4, &returned, nullptr));
        EXPECT_EQ(std::vector<uint8_t>(both, both + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
        CloseHandle(device);
    });
}

TEST_F(DeviceIoTest, FailuresReturnFalseWithTheLastError)
{
    UserProcess process(mMachine.mKernel);
    process.Run([&] {
        const HANDLE device = Open(mPath);
        const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        uint8_t buffer[8] = {};
        // Each failure holds its handle, code and input, so one loop can check the result, the
        // last error and returned.
        struct Failure {
            const char* what;
            HANDLE handle;
            DWORD code;
            void* in;
            DWORD inLength;
            DWORD error;
        } failures[] = {
            {.what = "unknown code", .handle = device, .code = 0x222FFC, .in = buffer, .inLength = 4,
             .error = ERROR_INVALID_FUNCTION},
            {.what = "invalid handle", .handle = INVALID_HANDLE_VALUE, .code = win32test::kEcho, .in = buffer, .inLength = 4,
             .error = ERROR_INVALID_HANDLE},
            {.what = "an event, not a device", .handle = event, .code = win32test::kEcho, .in = buffer, .inLength = 4,
             .error = ERROR_INVALID_HANDLE},
            {.what = "a length without a buffer", .handle = device, .code = win32test::kEcho, .in = nullptr, .inLength = 4,
             .error = ERROR_NOACCESS},
        };
        for (const Failure& f : failures) {
            DWORD returned = 77;
            // The last error is cleared first, so the check sees what this call set rather than an
            // earlier value.
            SetLastError(0);
            EXPECT_FALSE(DeviceIoControl(f.handle, f.code, f.in, f.inLength, buffer, sizeof buffer, &returned, nullptr)) << f.what;
            EXPECT_EQ(GetLastError(), f.error) << f.what;
            // On failure returned must be zeroed, not left at 77.
            EXPECT_EQ(returned, 0u) << f.what;
        }
        CloseHandle(event);
        CloseHandle(device);
    });
}

TEST_F(DeviceIoTest, OnlyAnEnabledInterfacePathOpens)
{
    // A second device of the same class with its interface disabled, which must not open.
    const std::u16string disabled = mMachine.AddDevice(win32test::kUnitClass, false);
    UserProcess process(mMachine.mKernel);
    process.Run([&] {
        // LinkOf gives the kernel's form of the same path, and the user-mode open must reject it
        // like an unknown path.
        const std::u16string kernelForm = *LinkOf(mPath);
        for (const std::u16string& path : {disabled, std::u16string(u"\\\\?\\NOTHING#HERE"), kernelForm}) {
            SetLastError(0);
            EXPECT_EQ(Open(path), INVALID_HANDLE_VALUE) << Narrow(path);
            EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND) << Narrow(path);
        }
        const HANDLE narrow = CreateFile(Narrow(mPath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(narrow, INVALID_HANDLE_VALUE) << "the narrow form opens the same path";
        CloseHandle(narrow);
    });
    // Only the narrow open succeeded, so the journal holds exactly one create, cleanup and close,
    // each marked with the 64-bit width.
    EXPECT_EQ(mMachine.Journal(), (std::vector<std::string>{"create/64", "cleanup/64", "close/64"}));
}

TEST_F(DeviceIoTest, CloseHandleSendsCleanupAndClose)
{
    UserProcess process(mMachine.mKernel);
    process.Run([&] {
        const HANDLE device = Open(mPath);
        // The driver sees the create as soon as the open returns.
        EXPECT_EQ(mMachine.Journal(), std::vector<std::string>{"create/64"});
        EXPECT_TRUE(CloseHandle(device));
        EXPECT_EQ(mMachine.Journal(), (std::vector<std::string>{"create/64", "cleanup/64", "close/64"}));
        uint8_t byte = 0;
        // After the close, both calls refuse the same handle value with ERROR_INVALID_HANDLE.
        EXPECT_FALSE(DeviceIoControl(device, win32test::kEcho, &byte, 1, &byte, 1, nullptr, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(CloseHandle(device));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
}

TEST_F(DeviceIoTest, ProcessExitClosesWhatIsLeft)
{
    UserProcess process(mMachine.mKernel);
    process.Run([&] {
        // Both device handles and the event are left open for Exit to close.
        Open(mPath);
        Open(mPath);
        CreateEvent(nullptr, FALSE, FALSE, nullptr);
    });
    // The journal is cleared so it holds only what Exit causes: a cleanup and a close for each
    // device handle, and nothing for the event.
    mMachine.ClearJournal();
    process.Exit();
    EXPECT_EQ(mMachine.Journal(), (std::vector<std::string>{"cleanup/64", "close/64", "cleanup/64", "close/64"}));
    EXPECT_EQ(mMachine.mKernel.GetProcesses().Count(), 0u);
    EXPECT_EQ(process.KernelProcess(), nullptr);
    // Calls made through an ended process fail, so the open returns INVALID_HANDLE_VALUE.
    process.Run([&] {
        EXPECT_EQ(Open(mPath), INVALID_HANDLE_VALUE) << "an ended process makes no more calls";
    });
}

TEST_F(DeviceIoTest, TheDriverSeesTheCallersWidth)
{
    for (const auto width : {UserProcess::Width::Bits64, UserProcess::Width::Bits32}) {
        mMachine.ClearJournal();
        UserProcess process(mMachine.mKernel, width);
        // Journal entries end in /32 or /64 according to the caller's width.
        const std::string suffix = width == UserProcess::Width::Bits32 ? "/32" : "/64";
        EXPECT_EQ(process.Is32Bit(), width == UserProcess::Width::Bits32);
        process.Run([&] {
            const HANDLE device = Open(mPath);
            uint8_t byte = 0;
            DeviceIoControl(device, win32test::kEcho, &byte, 1, &byte, 1, nullptr, nullptr);
            CloseHandle(device);
        });
        // Every step the driver sees carries the width: create, echo, cleanup and close.
        EXPECT_EQ(mMachine.Journal(), (std::vector<std::string>{"create" + suffix, "echo" + suffix, "cleanup" + suffix, "close" + suffix}));
    }
}

TEST_F(DeviceIoTest, RequestsOnOneHandleAreSerialisedAndOtherHandlesGoOn)
{
    UserProcess process(mMachine.mKernel);
    HANDLE first = nullptr;
    HANDLE second = nullptr;
    process.Run([&] {
        first = Open(mPath);
        second = Open(mPath);
    });
    // Each request runs on its own thread inside the process. handle and code are copied into the
    // thread because it outlives this call.
    const auto send = [&](HANDLE handle, DWORD code) {
        return std::thread([&process, handle, code] {
            process.Run([&] { DeviceIoControl(handle, code, nullptr, 0, nullptr, 0, nullptr, nullptr); });
        });
    };
    mMachine.ClearJournal();
    std::thread holding = send(first, win32test::kHold);
    // Waits until the driver is holding the first handle's request, so the next two are sent while
    // it is busy.
    mMachine.AwaitEntry("hold 1/64");
    std::thread behind = send(first, win32test::kMark);
    std::thread beside = send(second, win32test::kMark);
    // The request on the second handle finishes while the first is still held, so only the first
    // handle is blocked.
    beside.join();
    mMachine.Release();
    holding.join();
    behind.join();
    // The mark on the second handle lands before held. The mark queued behind the hold on the
    // first handle comes only after Release.
    EXPECT_EQ(mMachine.Journal(), (std::vector<std::string>{"hold 1/64", "mark 2/64", "held 1/64", "mark 1/64"}));
    process.Run([&] {
        CloseHandle(first);
        CloseHandle(second);
    });
}

TEST_F(DeviceIoTest, APathOpensInAnyLetterCase)
{
    UserProcess process(mMachine.mKernel);
    process.Run([&] {
        // Upper-case and lower-case copies of the path, built by folding ASCII letters in the
        // UTF-16 string.
        std::u16string shouted = mPath;
        for (char16_t& c : shouted) {
            if (c >= u'a' && c <= u'z') {
                c = char16_t(c - u'a' + u'A');
            }
        }
        std::u16string quiet = mPath;
        for (char16_t& c : quiet) {
            if (c >= u'A' && c <= u'Z') {
                c = char16_t(c - u'A' + u'a');
            }
        }
        // Both spellings must open, so path matching ignores case.
        for (const std::u16string& path : {shouted, quiet}) {
            const HANDLE device = Open(path);
            EXPECT_NE(device, INVALID_HANDLE_VALUE);
            CloseHandle(device);
        }
    });
}
