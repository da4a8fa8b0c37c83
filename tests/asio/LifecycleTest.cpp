// The driver object's life: creation with and without a unit, its
// interfaces, and what its end sends and closes.
#include "tests/asio/support/DriverFixture.h"

#include "protocol/DeviceCommands.h"

#include <cstring>

using namespace asio;
using namespace asiotest;

namespace {

// A fixture that adds nothing to DriverFixture, so each test starts from the fixture's driver
// object, mDriver, already created on the unit mUnit.
class Lifecycle : public DriverFixture {};

// Creating the object reads the unit's status at least twice and never sends the panel-attach
// command. It leaves exactly one handle open on the unit and puts itself in the process-wide
// instance pointer.
TEST_F(Lifecycle, ConstructionOpensTheMainUnitWithoutAttachingAPanel)
{
    const std::vector<uint32_t> commands = mMachine.CommandsOn(mUnit);
    EXPECT_GE(std::count(commands.begin(), commands.end(), protocol::CmdReadStatus), 2);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), protocol::CmdSetPanelAttached), 0);
    EXPECT_EQ(mMachine.OpenHandles(mUnit), 1u);
    EXPECT_EQ(tarroasio::gAsioInstance.load(), mDriver);
}

// ClearRequests drops the traffic from creation, so the close count covers only what Release
// sends. After it, no handle, no instance pointer and no live object may remain.
TEST_F(Lifecycle, ReleaseSendsCloseOnceAndClosesEveryHandle)
{
    mMachine.ClearRequests();
    Release(mDriver);
    const std::vector<uint32_t> commands = mMachine.CommandsOn(mUnit);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), protocol::CmdAsioClose), 1);
    EXPECT_EQ(mMachine.OpenHandles(mUnit), 0u);
    EXPECT_EQ(tarroasio::gAsioInstance.load(), nullptr);
    EXPECT_EQ(com::CUnknown::ObjectsActive(), 0);
}

// A query with the driver's own class id hands back the IASIO pointer itself. An interface the
// object lacks must answer E_NOINTERFACE and also null the out pointer, which is why other starts
// as the non-null value 1. Each query that succeeds adds a reference, and both are given back at
// the end.
TEST_F(Lifecycle, TheClassIdAnswersTheDriverInterfaceAndIUnknownTheObjectsUnknown)
{
    In([&] {
        IASIO* driver = nullptr;
        ASSERT_EQ(mDriver->QueryInterface(tarroasio::CLSID_TarroAsio, reinterpret_cast<void**>(&driver)), com::S_OK);
        EXPECT_EQ(driver, static_cast<IASIO*>(mDriver));
        com::IUnknown* unknown = nullptr;
        ASSERT_EQ(mDriver->QueryInterface(com::IID_IUnknown, reinterpret_cast<void**>(&unknown)), com::S_OK);
        ASSERT_NE(unknown, nullptr);
        void* other = reinterpret_cast<void*>(1);
        EXPECT_EQ(mDriver->QueryInterface(com::IID_IClassFactory, &other), com::E_NOINTERFACE);
        EXPECT_EQ(other, nullptr);
        unknown->Release();
        driver->Release();
    });
}

// With the unit's interface switched off, a second object is created. Its init fails and its error
// text says the unit could not be found, while the name and version still answer. Each call in the
// table must answer ASE_NotPresent; outputReady, future and controlPanel answer without a unit.
TEST_F(Lifecycle, WithoutAUnitOnlyTheUngatedCallsAnswer)
{
    mMachine.SetInterface(mUnit, false);
    tarroasio::TarroAsio* lone = Create();
    In([&] {
        EXPECT_EQ(lone->init(nullptr), ASIOFalse);
        char text[kErrorMessageBytes];
        lone->getErrorMessage(text);
        EXPECT_STREQ(text, "Couldn't locate Vexa driver");
        char name[kNameBytes];
        lone->getDriverName(name);
        EXPECT_STREQ(name, "Tarro 24-bit");
        EXPECT_EQ(lone->getDriverVersion(), 2);
        int32_t a = 0;
        int32_t b = 0;
        int32_t c = 0;
        int32_t d = 0;
        double rate = 0;
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        ASIOChannelInfo info{};
        ASIOClockSource clocks[4];
        const std::vector<std::pair<const char*, std::function<ASIOError()>>> gated = {
            {"start", [&] { return lone->start(); }},
            {"stop", [&] { return lone->stop(); }},
            {"getChannels", [&] { return lone->getChannels(&a, &b); }},
            {"getLatencies", [&] { return lone->getLatencies(&a, &b); }},
            {"getBufferSize", [&] { return lone->getBufferSize(&a, &b, &c, &d); }},
            {"canSampleRate", [&] { return lone->canSampleRate(48000); }},
            {"getSampleRate", [&] { return lone->getSampleRate(&rate); }},
            {"setSampleRate", [&] { return lone->setSampleRate(48000); }},
            {"getClockSources", [&] { return lone->getClockSources(clocks, &a); }},
            {"setClockSource", [&] { return lone->setClockSource(0); }},
            {"getSamplePosition", [&] { return lone->getSamplePosition(&position, &stamp); }},
            {"getChannelInfo", [&] { return lone->getChannelInfo(&info); }},
            {"createBuffers", [&] { return lone->createBuffers(nullptr, 0, 256, &gCallbacks); }},
            {"disposeBuffers", [&] { return lone->disposeBuffers(); }},
        };
        for (const auto& [call, run] : gated) {
            EXPECT_EQ(run(), ASE_NotPresent) << call;
        }
        EXPECT_EQ(lone->outputReady(), ASE_OK);
        EXPECT_EQ(lone->future(kAsioCanTimeInfo, nullptr), ASE_SUCCESS);
        EXPECT_EQ(lone->controlPanel(), ASE_OK);
    });
    // The first object keeps the process's instance.
    EXPECT_EQ(tarroasio::gAsioInstance.load(), mDriver);
}

// Two periods are scheduled and the test waits for their two buffer switches, so Release lands
// while the stream runs. It must send stop, dispose and close in that order, end the worker thread
// and close that thread's handle.
TEST_F(Lifecycle, ReleaseWhileRunningStopsDisposesAndLeavesNoThreadOrHandle)
{
    auto infos = Channels({0, 1}, {0});
    ASSERT_EQ(CreateBuffers(infos), ASE_OK);
    ASSERT_EQ(In([&] { return mDriver->start(); }), ASE_OK);
    mMachine.SchedulePeriods(mUnit, 2, 40);
    ASSERT_TRUE(RunUntil([&] { return mHost.mSwitches.size() == 2; }));
    TakeAsioCommands();
    Release(mDriver);
    EXPECT_EQ(TakeAsioCommands(), (std::vector<uint32_t>{protocol::CmdAsioStop, protocol::CmdAsioDisposeBuffers,
                                                         protocol::CmdAsioClose}));
    EXPECT_EQ(mProcess.Threads().Running(), 0u);
    EXPECT_EQ(mProcess.Threads().OpenHandles(), 0u);
    EXPECT_EQ(mMachine.OpenHandles(mUnit), 0u);
    // No callback after Release returned.
    mMachine.SchedulePeriods(mUnit, 2, 40);
    // The predicate is never true, so this only lets 200 units of time pass; any period that still
    // called back would raise the switch count above 2.
    RunUntil([] { return false; }, 200);
    EXPECT_EQ(mHost.mSwitches.size(), 2u);
}

} // namespace
