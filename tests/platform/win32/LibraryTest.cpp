// A library loaded by several processes of the machine: each has an instance
// of its own, freed only by itself; the platform's library stays shared; a
// process that ends leaves its instance behind without unloading it.
#include "platform/win32/LastError.h"
#include "platform/win32/Library.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

using namespace win32;
using win32test::TestMachine;

namespace {

int gUnloads = 0;
void CountUnload()
{
    ++gUnloads;
}

// The counter library's entry points in one process.
struct Counter {
    explicit Counter(UserProcess& process) : mProcess(process)
    {
        mProcess.Run([&] {
            mModule = LoadLibraryA(VEXA_COUNTER_LIBRARY);
            ASSERT_NE(mModule, nullptr);
            mCount = reinterpret_cast<uint32_t (*)()>(GetProcAddress(mModule, "CountOnce"));
            mAddress = reinterpret_cast<const uint32_t* (*)()>(GetProcAddress(mModule, "CounterAddress"));
            mCaller = reinterpret_cast<void* (*)()>(GetProcAddress(mModule, "LibraryCaller"));
            reinterpret_cast<void (*)(void (*)())>(GetProcAddress(mModule, "NoticeUnload"))(CountUnload);
        });
    }
    uint32_t Count() { return mProcess.Run([&] { return mCount(); }); }

    UserProcess& mProcess;
    HMODULE mModule = nullptr;
    uint32_t (*mCount)() = nullptr;
    const uint32_t* (*mAddress)() = nullptr;
    void* (*mCaller)() = nullptr;
};

TEST(Libraries, EachProcessHasAnInstanceOfItsOwn)
{
    TestMachine machine;
    UserProcess first(machine.mKernel);
    UserProcess second(machine.mKernel);
    Counter a(first);
    Counter b(second);
    EXPECT_EQ(a.Count(), 1u);
    EXPECT_EQ(a.Count(), 2u);
    EXPECT_EQ(b.Count(), 1u);
    EXPECT_NE(a.mAddress(), b.mAddress());
    // The platform's library it links against is the one every process shares.
    EXPECT_EQ(first.Run([&] { return a.mCaller(); }), &first);
    EXPECT_EQ(second.Run([&] { return b.mCaller(); }), &second);
    // A second load in one process is the same instance.
    first.Run([&] { EXPECT_EQ(LoadLibraryA(VEXA_COUNTER_LIBRARY), a.mModule); });
    EXPECT_EQ(a.Count(), 3u);
    first.Run([&] { EXPECT_TRUE(FreeLibrary(a.mModule)); });
    EXPECT_EQ(a.Count(), 4u);
    // A process frees only what it loaded itself.
    second.Run([&] {
        EXPECT_FALSE(FreeLibrary(a.mModule));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
    EXPECT_EQ(a.Count(), 5u);
    gUnloads = 0;
    first.Run([&] { EXPECT_TRUE(FreeLibrary(a.mModule)); });
    EXPECT_EQ(gUnloads, 1);
    EXPECT_EQ(b.Count(), 2u);
    second.Run([&] { EXPECT_TRUE(FreeLibrary(b.mModule)); });
}

TEST(Libraries, AProcessThatEndsDropsItsInstanceWithoutUnloadingIt)
{
    TestMachine machine;
    UserProcess survivor(machine.mKernel);
    Counter kept(survivor);
    EXPECT_EQ(kept.Count(), 1u);
    gUnloads = 0;
    const uint32_t* ended = nullptr;
    {
        UserProcess ending(machine.mKernel);
        Counter dropped(ending);
        EXPECT_EQ(dropped.Count(), 1u);
        ended = dropped.mAddress();
        ending.Exit();
    }
    EXPECT_EQ(gUnloads, 0);
    EXPECT_EQ(kept.Count(), 2u);
    // The next process gets a fresh instance, never the ended one's memory.
    UserProcess next(machine.mKernel);
    Counter fresh(next);
    EXPECT_EQ(fresh.Count(), 1u);
    EXPECT_NE(fresh.mAddress(), ended);
    EXPECT_EQ(*ended, 1u);
    next.Run([&] { EXPECT_TRUE(FreeLibrary(fresh.mModule)); });
    survivor.Run([&] { EXPECT_TRUE(FreeLibrary(kept.mModule)); });
    EXPECT_EQ(gUnloads, 2);
}

} // namespace
