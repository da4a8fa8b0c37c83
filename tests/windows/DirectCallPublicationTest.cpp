// Publication and withdrawal of a main unit's direct-call interface on the
// machine: the values written before the link is enabled, an entry that
// answers only for published devices, the failures, and the client told at
// removal while the values still stand.
#include "rig/directcall/DirectCallClient.h"
#include "tests/windows/driver/DriverMachine.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/ProcessTable.h"
#include "platform/kernel/Registry.h"
#include "protocol/DirectCall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

namespace {

using wintest::DriverMachine;
using wintest::kMainGuid;

using wintest::kBrioGuid;
// The protocol's identifier reinterpreted as a kernel GUID, used to look up and watch the
// interface class.
const kernel::GUID kDirectCallClass = std::bit_cast<kernel::GUID>(protocol::GUID_DirectCallInterface);
// The four values published per link; the removal tests expect each to be nonzero while the client
// is told and zero after.
const char16_t* const kValues[] = {protocol::kValueEntryLow, protocol::kValueEntryHigh, protocol::kValueDeviceLow,
                                   protocol::kValueDeviceHigh};

// Yields a value only when it exists as a 4-byte DWORD; a missing value or any other type gives
// nullopt.
std::optional<uint32_t> ValueAt(kernel::Kernel& k, const std::u16string& keyPath, const char16_t* name)
{
    const auto value = k.GetRegistry().Read(keyPath, name);
    if (!value || value->type != kernel::REG_DWORD || value->data.size() != 4) {
        return std::nullopt;
    }
    uint32_t word;
    std::memcpy(&word, value->data.data(), 4);
    return word;
}

std::optional<uint32_t> ValueOf(kernel::Kernel& k, const std::u16string& link, const char16_t* name)
{
    return ValueAt(k, k.GetDeviceInterfaces().KeyPath(link), name);
}

uint64_t Joined(kernel::Kernel& k, const std::u16string& link, const char16_t* low, const char16_t* high)
{
    // Builds one 64-bit address from two DWORD halves, the high half shifted up 32; a missing half
    // counts as 0, so a link with no values joins to 0.
    return uint64_t(ValueOf(k, link, high).value_or(0)) << 32 | ValueOf(k, link, low).value_or(0);
}

std::vector<std::u16string> DirectCallLinks(kernel::Kernel& k)
{
    return k.GetDeviceInterfaces().Enabled(kDirectCallClass, nullptr);
}

uint64_t Published(windows::VexaDevice* device)
{
    // The published address is the device seen as its AudioClientInterface base; the static_cast
    // applies any base offset, so it can differ from the device pointer itself.
    return reinterpret_cast<uint64_t>(static_cast<windows::AudioClientInterface*>(device));
}

protocol::IDirectCallInterface* HandedOut(uint64_t address)
{
    protocol::DirectCallInfo info{};
    // Calls the published entry as a client would. It returns 0 with the file name and version
    // filled in even when it hands out no interface, so the null cases below still pass these
    // checks.
    EXPECT_EQ(windows::VexaDevice::GetDirectCallInterface(reinterpret_cast<void*>(address), &info), 0u);
    EXPECT_STREQ(info.mFileName, "vexa.sys");
    EXPECT_EQ(info.mVersion, 1u);
    return reinterpret_cast<protocol::IDirectCallInterface*>(info.mInterface);
}

TEST(DirectCallPublication, AMainUnitWritesTheValuesBeforeItEnablesTheLink)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::Kernel& k = dm.mMachine.Kernel();
    uint64_t entryAtArrival = 0;
    uint64_t deviceAtArrival = 0;
    // The values are read inside the arrival callback, so a value written only after the link is
    // enabled would read as 0 here.
    const uint64_t watch = k.GetDeviceInterfaces().RegisterNotification(
        kDirectCallClass, [&](kernel::InterfaceChange change, const kernel::GUID&, const std::u16string& link) {
            if (change == kernel::InterfaceChange::Arrival) {
                entryAtArrival = Joined(k, link, protocol::kValueEntryLow, protocol::kValueEntryHigh);
                deviceAtArrival = Joined(k, link, protocol::kValueDeviceLow, protocol::kValueDeviceHigh);
            }
        });
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    k.GetDeviceInterfaces().UnregisterNotification(watch);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    // The entry half holds the address of the static GetDirectCallInterface, and the device half
    // holds the base pointer.
    EXPECT_EQ(entryAtArrival, reinterpret_cast<uint64_t>(&windows::VexaDevice::GetDirectCallInterface));
    EXPECT_EQ(deviceAtArrival, Published(device));
    EXPECT_EQ(k.GetDeviceInterfaces().Enabled(kDirectCallClass, physical).size(), 1u);

    // The entry answers for the published address only.
    protocol::IDirectCallInterface* object = HandedOut(deviceAtArrival);
    ASSERT_NE(object, nullptr);
    int elsewhere = 0;
    // An address the device never published yields no interface.
    EXPECT_EQ(HandedOut(reinterpret_cast<uint64_t>(&elsewhere)), nullptr);

    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    // After removal, the same address yields nothing.
    EXPECT_EQ(HandedOut(deviceAtArrival), nullptr) << "a stale address";
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(DirectCallPublication, AnExpansionUnitAndARestartPublishNothingNew)
{
    sim::Unit main(sim::MainUnitIdentity(kMainGuid));
    sim::Unit brio(sim::ExpansionUnitIdentity(kBrioGuid));
    DriverMachine dm;
    kernel::Kernel& k = dm.mMachine.Kernel();
    ASSERT_NE(dm.mMachine.PlugUnit(brio), nullptr);
    // An expansion unit plugged alone enables no direct-call link.
    EXPECT_TRUE(DirectCallLinks(k).empty());
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    const std::vector<std::u16string> links = DirectCallLinks(k);
    ASSERT_EQ(links.size(), 1u);
    protocol::IDirectCallInterface* object = HandedOut(Published(dm.Device(main)));
    // The write count of the device half, taken before the stop and start, shows below that the
    // restart wrote no value again.
    const uint64_t writes = k.GetRegistry().WriteCount(k.GetDeviceInterfaces().KeyPath(links[0]), protocol::kValueDeviceLow);

    ASSERT_EQ(dm.mMachine.StopUnit(main), kernel::STATUS_SUCCESS);
    ASSERT_EQ(dm.mMachine.StartUnit(main), kernel::STATUS_SUCCESS);
    EXPECT_EQ(DirectCallLinks(k), links);
    // The restarted device hands out the same object pointer, so it kept its object.
    EXPECT_EQ(HandedOut(Published(dm.Device(main))), object);
    EXPECT_EQ(k.GetRegistry().WriteCount(k.GetDeviceInterfaces().KeyPath(links[0]), protocol::kValueDeviceLow), writes);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(DirectCallPublication, AFailedRegistrationPublishesNothingAndTheStartGoesOn)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::Kernel& k = dm.mMachine.Kernel();
    // Only the direct-call class is refused, with STATUS_INSUFFICIENT_RESOURCES; every other
    // registration passes, so the rest of the start goes on.
    k.GetDeviceInterfaces().SetRegistrationHook([](const kernel::GUID& interfaceClass) {
        return interfaceClass == kDirectCallClass ? kernel::STATUS_INSUFFICIENT_RESOURCES : kernel::STATUS_SUCCESS;
    });
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    k.GetDeviceInterfaces().SetRegistrationHook(nullptr);
    EXPECT_EQ(dm.mMachine.StateOf(unit), kernel::PnpState::Started);
    // Either running or started is accepted as proof that the start went on.
    EXPECT_TRUE(dm.Device(unit)->IsAudioRunning() || dm.Device(unit)->IsStarted());
    EXPECT_TRUE(DirectCallLinks(k).empty());
    // With no registration the entry still answers, but it hands out no interface.
    EXPECT_EQ(HandedOut(Published(dm.Device(unit))), nullptr);
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(DirectCallPublication, AnObjectThatCannotBeMadeStillPublishesAndHandsOutNull)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::Kernel& k = dm.mMachine.Kernel();
    // The object is the first allocation after the registration.
    k.GetDeviceInterfaces().SetRegistrationHook([&k](const kernel::GUID& interfaceClass) {
        if (interfaceClass == kDirectCallClass) {
            // Armed inside the hook, so the count starts after this registration and earlier
            // allocations of the start are unaffected.
            k.GetPool().FailNthAllocation(1);
        }
        return kernel::STATUS_SUCCESS;
    });
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    k.GetDeviceInterfaces().SetRegistrationHook(nullptr);
    // Cleared once the plug is done, so later allocations, including those of the unload, are not
    // failed.
    k.GetPool().ClearFailures();
    const std::vector<std::u16string> links = DirectCallLinks(k);
    ASSERT_EQ(links.size(), 1u);
    // The link and its device value are published even though the object could not be made.
    EXPECT_EQ(Joined(k, links[0], protocol::kValueDeviceLow, protocol::kValueDeviceHigh), Published(dm.Device(unit)));
    EXPECT_EQ(HandedOut(Published(dm.Device(unit))), nullptr);
    directcall::DirectCallClient client(k);
    // The client cannot attach when the entry hands out null.
    EXPECT_FALSE(client.Attach());
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// A main unit whose direct-call client streams; the parameter: whether the
// client stops and closes when told, from inside the event.
class RemovalWithAClient : public testing::TestWithParam<bool> {
protected:
    void Stream()
    {
        // Plugs, attaches, opens with a default plan and runs 8000 cycles. The ASSERTs end this
        // helper early when streaming did not begin, and callers stop on that through
        // ASSERT_NO_FATAL_FAILURE.
        kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
        ASSERT_NE(physical, nullptr);
        ASSERT_TRUE(client.Attach(physical));
        ASSERT_TRUE(client.Open({}));
        client.Start();
        dm.mMachine.Clock().RunFor(8000);
        ASSERT_NE(client.Periods(), 0u);
        // Set only after streaming has begun, so the parameter shapes just the client's reaction
        // to the removal's event.
        client.mStopWhenTold = GetParam();
    }

    sim::Unit unit{sim::MainUnitIdentity(kMainGuid)};
    DriverMachine dm;
    // Bound to dm's kernel, which the earlier members must already have built; it is valid only
    // while dm lives.
    kernel::Kernel& k = dm.mMachine.Kernel();
    directcall::DirectCallClient client{k};
};

TEST_P(RemovalWithAClient, TellsItWhileTheValuesStandThenWithdrawsAndFreesEverything)
{
    ASSERT_NO_FATAL_FAILURE(Stream());
    // The key outlives the device; its path does not.
    const std::u16string keyPath = k.GetDeviceInterfaces().KeyPath(client.Link());
    // A client that does not stop when told leaves its rings to the removal.
    bool valuesStood = false;
    // Runs inside the event: each of the four values must still be present and nonzero at that
    // moment.
    client.mOnEvent = [&](const directcall::ClientEvent&) {
        valuesStood = true;
        for (const char16_t* name : kValues) {
            valuesStood = valuesStood && ValueAt(k, keyPath, name).value_or(0) != 0;
        }
    };
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    // Exactly one event, the stop-using-device code with a first word of 0.
    ASSERT_EQ(client.Events().size(), 1u);
    EXPECT_EQ(client.Events()[0].mCode, protocol::kEventStopUsingDevice);
    EXPECT_EQ(client.Events()[0].mFirstWord, 0u);
    EXPECT_TRUE(valuesStood);
    // Comparing the optional with 0 also requires each value to exist, so removal leaves zero
    // DWORDs rather than deleting them.
    for (const char16_t* name : kValues) {
        EXPECT_EQ(ValueAt(k, keyPath, name), 0u);
    }
    EXPECT_TRUE(DirectCallLinks(k).empty());

    // The client's own reference keeps the object, which now does nothing.
    uint8_t frames[protocol::kBufferFramesBytes] = {};
    // The client's reference keeps the object alive after the device is gone; it returns 0 and
    // leaves the buffer untouched.
    EXPECT_EQ(client.Interface()->ExecuteCommand(protocol::DCI_GET_BUFFER_FRAMES, 0, frames), 0u);
    EXPECT_EQ(frames[4], 0u);
    client.Release();
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST_P(RemovalWithAClient, AnUnregisterFromAnotherThreadReturnsOnlyOnceTheEventHasRun)
{
    ASSERT_NO_FATAL_FAILURE(Stream());
    std::atomic<bool> unregistering{false};
    std::atomic<bool> unregistered{false};
    std::thread other;
    bool returnedDuringEvent = false;
    // Inside the event another thread unregisters. The handler waits until that thread has begun,
    // then yields up to 100000 times so that a call which does not wait has the chance to return.
    client.mOnEvent = [&](const directcall::ClientEvent&) {
        other = std::thread([&] {
            unregistering = true;
            client.Interface()->SetCallbacks(nullptr, nullptr, nullptr);
            unregistered = true;
        });
        while (!unregistering) {
            std::this_thread::yield();
        }
        // Long enough for an unregister that does not wait to come back.
        for (uint32_t spin = 0; spin < 100000 && !unregistered; ++spin) {
            std::this_thread::yield();
        }
        // Recorded while the event still runs; true would mean SetCallbacks returned before the
        // event ended.
        returnedDuringEvent = unregistered;
    };
    // The withdrawal follows the event, and the device is freed after it:
    // the other thread is done with the device by then.
    const uint64_t watch = k.GetDeviceInterfaces().RegisterNotification(
        kDirectCallClass, [&](kernel::InterfaceChange change, const kernel::GUID&, const std::u16string&) {
            // Joining when the link is withdrawn keeps the thread from running past the point
            // where the device is freed.
            if (change == kernel::InterfaceChange::Removal && other.joinable()) {
                other.join();
            }
        });
    const kernel::NTSTATUS removed = dm.mMachine.RemoveUnit(unit);
    k.GetDeviceInterfaces().UnregisterNotification(watch);
    // Joins here if no removal notification joined the thread.
    if (other.joinable()) {
        other.join();
    }
    ASSERT_EQ(removed, kernel::STATUS_SUCCESS);
    EXPECT_FALSE(returnedDuringEvent) << "SetCallbacks came back while the event still ran";
    EXPECT_TRUE(unregistered);
    ASSERT_EQ(client.Events().size(), 1u);
    EXPECT_EQ(client.Events()[0].mCode, protocol::kEventStopUsingDevice);
    client.Release();
    EXPECT_TRUE(dm.UnloadBalanced());
}

// Runs each removal test twice, with a client that stops when told and with one that leaves its
// rings open.
INSTANTIATE_TEST_SUITE_P(Clients, RemovalWithAClient, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "StopsWhenTold" : "LeavesItsRingsOpen"; });

// Another thread's call while the removal's event runs: it waits for the
// event, and the device stays until it has returned. Many rounds, since the
// device would go at any moment of the call.
TEST(DirectCallRemoval, ACallFromAnotherThreadDuringTheEventEndsBeforeTheDeviceGoes)
{
    const struct LateCall {
        const char* name;
        void (*call)(protocol::IDirectCallInterface& object);
    } calls[] = {
        {"SetCallbacks", [](protocol::IDirectCallInterface& o) { o.SetCallbacks(nullptr, nullptr, nullptr); }},
        {"DCI_STOP", [](protocol::IDirectCallInterface& o) { o.ExecuteCommand(protocol::DCI_STOP, 0, nullptr); }},
    };
    for (const LateCall& c : calls) {
        for (int round = 0; round < 50; ++round) {
            SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
            sim::Unit unit{sim::MainUnitIdentity(kMainGuid)};
            DriverMachine dm;
            directcall::DirectCallClient client{dm.mMachine.Kernel()};
            ASSERT_TRUE(client.Attach(dm.mMachine.PlugUnit(unit)));
            std::thread other;
            std::atomic<bool> calling{false};
            std::atomic<bool> returned{false};
            bool returnedDuringEvent = false;
            // Unlike the unregister test there is no spin: the handler only samples whether the
            // call has already returned once the thread is seen to have begun.
            client.mOnEvent = [&](const directcall::ClientEvent&) {
                other = std::thread([&] {
                    calling = true;
                    c.call(*client.Interface());
                    returned = true;
                });
                while (!calling) {
                    std::this_thread::yield();
                }
                returnedDuringEvent = returned;
            };
            const kernel::NTSTATUS removed = dm.mMachine.RemoveUnit(unit);
            if (other.joinable()) {
                other.join();
            }
            ASSERT_EQ(removed, kernel::STATUS_SUCCESS);
            EXPECT_FALSE(returnedDuringEvent) << "the call came back while the event still ran";
            client.Release();
            // ASSERT rather than EXPECT, so a leak ends the rounds at the first failure.
            ASSERT_TRUE(dm.UnloadBalanced());
        }
    }
}

TEST(DirectCallPublication, SurpriseRemovalZeroesTheValuesWhileTheObjectStillAnswers)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::Kernel& k = dm.mMachine.Kernel();
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    directcall::DirectCallClient client(k);
    ASSERT_TRUE(client.Attach(physical));
    const std::u16string link = client.Link();
    // A handle keeps the device from its removal.
    kernel::Process* process = k.GetProcesses().Create();
    kernel::HANDLE handle = 0;
    // The process opens the device through its own interface link, not the direct-call one.
    ASSERT_EQ(process->OpenDevice(device->DeviceInterfaceLink(), &handle), kernel::STATUS_SUCCESS);

    dm.mMachine.UnplugUnit(unit);
    // Unplugging removes the unit by surprise; running the work items lets the driver act on that
    // while the handle still holds the device.
    dm.mMachine.RunWorkItems();
    for (const char16_t* name : kValues) {
        EXPECT_EQ(ValueOf(k, link, name), 0u);
    }
    EXPECT_TRUE(DirectCallLinks(k).empty());
    // No event yet, because the client is told only when the device actually goes.
    EXPECT_TRUE(client.Events().empty());
    uint8_t frames[protocol::kBufferFramesBytes] = {};
    client.Interface()->ExecuteCommand(protocol::DCI_GET_BUFFER_FRAMES, 0, frames);
    // A nonzero byte in either position shows that the object still reports a buffer size.
    EXPECT_NE(frames[4] | frames[5], 0u) << "the object still answers";

    EXPECT_EQ(process->CloseHandle(handle), kernel::STATUS_SUCCESS);
    // Closing the last handle lets the removal finish, and the event arrives then.
    EXPECT_EQ(client.Events().size(), 1u);
    k.GetProcesses().End(process);
    client.Release();
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
