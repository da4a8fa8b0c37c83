// The audio child device's replies, asked of it directly as Plug and Play and
// the WDM audio driver ask: identity, bus information, capabilities, the two
// interfaces, the minimal DMA adapter, and a request passed to its parent.
#include "busdriver/windows/AudioChildDevice.h"
#include "busdriver/windows/StubDmaAdapter.h"
#include "tests/windows/driver/DriverMachine.h"

#include "platform/kernel/BusInterface.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/SystemRequest.h"
#include "protocol/WdmAudioInterface.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using windows::AudioChildDevice;
using wintest::DriverMachine;

using wintest::kMainGuid;
// Preset into every request's Information so a reply that never writes Information still shows
// this marker, and the tests can tell "left alone" from "set to zero".
constexpr uintptr_t kSentinel = 0x5EA7;

// Builds a request for the device, presets Information, and lets the caller fill the next stack
// location, which is the one the device's dispatch reads. It then sends the request and returns
// the final status block.
kernel::IO_STATUS_BLOCK Ask(kernel::DeviceObject* device, uint8_t major, uint8_t minor,
                            const std::function<void(kernel::IO_STACK_LOCATION&)>& fill)
{
    kernel::Irp* irp = kernel::AllocateSystemRequest(device, major, minor);
    irp->IoStatus.Information = kSentinel;
    fill(*kernel::IoGetNextIrpStackLocation(irp));
    return kernel::SendSystemRequest(device, irp);
}

// The default fill leaves the stack location as allocated, for minor codes that carry no
// parameters.
kernel::IO_STATUS_BLOCK AskPnp(kernel::DeviceObject* device, uint8_t minor,
                               const std::function<void(kernel::IO_STACK_LOCATION&)>& fill = [](kernel::IO_STACK_LOCATION&) {})
{
    return Ask(device, kernel::IRP_MJ_PNP, minor, fill);
}

// Each test gets one plugged main unit, its functional device and the audio child device object.
// Teardown unplugs the unit and expects UnloadBalanced to report true.
class AudioChild : public testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body, so the tests never run with a null device
        // or child.
        ASSERT_NE(mDm.mMachine.PlugUnit(mUnit), nullptr);
        mDevice = mDm.Device(mUnit);
        ASSERT_NE(mDevice, nullptr);
        mChild = mDevice->AudioChild();
        ASSERT_NE(mChild, nullptr);
    }
    void TearDown() override
    {
        // The unit is unplugged before the balance check, so the devices it created are gone when
        // the check runs.
        mDm.mMachine.UnplugUnit(mUnit);
        EXPECT_TRUE(mDm.UnloadBalanced());
    }
    kernel::Pool& Pool() { return mDm.mMachine.Kernel().GetPool(); }

    // mUnit is declared before mDm, so it is constructed first and destroyed after the machine
    // that uses it.
    sim::Unit mUnit{sim::MainUnitIdentity(kMainGuid)};
    DriverMachine mDm;
    windows::VexaDevice* mDevice = nullptr;
    kernel::DeviceObject* mChild = nullptr;
};

TEST_F(AudioChild, AnswersItsIdentity)
{
    // Each id type comes with its expected status and its whole reply. The device ID is 14
    // characters plus two NULs, 16 char16_t or 32 bytes. An empty text means no buffer is
    // expected.
    const struct Case {
        kernel::BUS_QUERY_ID_TYPE type;
        kernel::NTSTATUS status;
        std::u16string text; // the whole block, NULs included
    } cases[] = {
        {kernel::BusQueryDeviceID, kernel::STATUS_SUCCESS, std::u16string(u"Tarro\\*ZVK0010\0\0", 16)},
        {kernel::BusQueryHardwareIDs, kernel::STATUS_SUCCESS, std::u16string(u"*ZVK0010\0\0", 10)},
        {kernel::BusQueryInstanceID, kernel::STATUS_SUCCESS, std::u16string(u"00000000\0\0\0\0", 12)},
        {kernel::BusQueryCompatibleIDs, kernel::STATUS_NOT_SUPPORTED, u""},
        {kernel::BusQueryContainerID, kernel::STATUS_NOT_SUPPORTED, u""},
    };
    for (const Case& c : cases) {
        const kernel::IO_STATUS_BLOCK reply =
            AskPnp(mChild, kernel::IRP_MN_QUERY_ID, [&](kernel::IO_STACK_LOCATION& l) { l.Parameters.QueryId.IdType = c.type; });
        EXPECT_EQ(reply.Status, c.status) << c.type;
        // Unsupported ids must not touch Information, so the sentinel is still there.
        if (c.text.empty()) {
            EXPECT_EQ(reply.Information, kSentinel) << c.type;
            continue;
        }
        auto* text = reinterpret_cast<char16_t*>(reply.Information);
        // The pool block must be exactly the reply's size, for example 16 × 2 = 32 bytes for the
        // device ID, with no padding or extra terminator.
        ASSERT_EQ(Pool().BlockSize(text), c.text.size() * sizeof(char16_t)) << c.type;
        EXPECT_EQ(std::u16string(text, c.text.size()), c.text) << c.type;
        // The reply buffer is the asker's to free. Freeing it under the tag the device allocated
        // with keeps that tag's outstanding count balanced for teardown.
        kernel::ExFreePoolWithTag(mDm.mMachine.Kernel(), text, AudioChildDevice::kReplyTag);
    }
}

TEST_F(AudioChild, AnswersItsBusTypeAndRefusesUsageNotifications)
{
    const kernel::IO_STATUS_BLOCK bus = AskPnp(mChild, kernel::IRP_MN_QUERY_BUS_INFORMATION);
    ASSERT_EQ(bus.Status, kernel::STATUS_SUCCESS);
    auto* information = reinterpret_cast<kernel::PNP_BUS_INFORMATION*>(bus.Information);
    // The 24 bytes are a 16-byte GUID plus the 4-byte LegacyBusType and the 4-byte BusNumber.
    EXPECT_EQ(Pool().BlockSize(information), 24u);
    EXPECT_EQ(information->BusTypeGuid, std::bit_cast<kernel::GUID>(protocol::GUID_AudioChildBusType));
    EXPECT_EQ(information->LegacyBusType, kernel::PNPBus);
    EXPECT_EQ(information->BusNumber, 0u);
    kernel::ExFreePoolWithTag(mDm.mMachine.Kernel(), information, AudioChildDevice::kReplyTag);

    // A paging usage notification is refused outright rather than passed on.
    const kernel::IO_STATUS_BLOCK usage = AskPnp(mChild, kernel::IRP_MN_DEVICE_USAGE_NOTIFICATION, [](kernel::IO_STACK_LOCATION& l) {
        l.Parameters.UsageNotification.Type = kernel::DeviceUsageTypePaging;
    });
    EXPECT_EQ(usage.Status, kernel::STATUS_UNSUCCESSFUL);
    // Requests it has no answer of its own for keep what they came with.
    EXPECT_EQ(AskPnp(mChild, kernel::IRP_MN_QUERY_RESOURCES).Status, kernel::STATUS_NOT_SUPPORTED);
    // A fresh request is sent, because the first one's status block was already consumed. This one
    // checks that Information kept the sentinel.
    EXPECT_EQ(AskPnp(mChild, kernel::IRP_MN_QUERY_RESOURCES).Information, kSentinel);
}

TEST_F(AudioChild, RepliesThatCannotBeAllocatedFailAndLeakNothing)
{
    // The count before failing the tag is used rather than zero, because blocks under the tag may
    // already be outstanding from setup.
    const uint64_t before = Pool().Usage(AudioChildDevice::kReplyTag).outstandingBlocks;
    // Every allocation under the reply tag now fails. Each of the four replies must report
    // insufficient resources instead of a partial answer.
    Pool().FailTag(AudioChildDevice::kReplyTag);
    for (kernel::BUS_QUERY_ID_TYPE type : {kernel::BusQueryDeviceID, kernel::BusQueryHardwareIDs, kernel::BusQueryInstanceID}) {
        EXPECT_EQ(AskPnp(mChild, kernel::IRP_MN_QUERY_ID, [&](kernel::IO_STACK_LOCATION& l) { l.Parameters.QueryId.IdType = type; }).Status,
                  kernel::STATUS_INSUFFICIENT_RESOURCES)
            << type;
    }
    EXPECT_EQ(AskPnp(mChild, kernel::IRP_MN_QUERY_BUS_INFORMATION).Status, kernel::STATUS_INSUFFICIENT_RESOURCES);
    // Failures are cleared before the count check, so teardown runs with allocation working again.
    // An unchanged count shows that no failed reply left a block behind.
    Pool().ClearFailures();
    EXPECT_EQ(Pool().Usage(AudioChildDevice::kReplyTag).outstandingBlocks, before);
}

TEST_F(AudioChild, TakesItsPowerMappingFromTheUnitAndClearsUniqueId)
{
    // Version 1 with sizes 64 and 80 is accepted. A size of 60, or version 0 or 2, is refused.
    const struct Case {
        uint16_t version;
        uint16_t size;
        kernel::NTSTATUS status;
    } cases[] = {
        {1, 64, kernel::STATUS_SUCCESS},
        {1, 80, kernel::STATUS_SUCCESS},
        {1, 60, kernel::STATUS_UNSUCCESSFUL},
        {2, 64, kernel::STATUS_UNSUCCESSFUL},
        {0, 64, kernel::STATUS_UNSUCCESSFUL},
    };
    for (const Case& c : cases) {
        kernel::DEVICE_CAPABILITIES capabilities;
        // The 0xCD fill makes any field the device writes show up in the byte comparison below.
        std::memset(&capabilities, 0xCD, sizeof capabilities);
        capabilities.Version = c.version;
        capabilities.Size = c.size;
        // On failure the whole struct must stay byte-identical. On success only DeviceState,
        // copied from the unit's functional device, and a zeroed UniqueID may differ.
        kernel::DEVICE_CAPABILITIES before = capabilities;
        const kernel::IO_STATUS_BLOCK reply = AskPnp(mChild, kernel::IRP_MN_QUERY_CAPABILITIES, [&](kernel::IO_STACK_LOCATION& l) {
            l.Parameters.DeviceCapabilities.Capabilities = &capabilities;
        });
        EXPECT_EQ(reply.Status, c.status) << c.version << "/" << c.size;
        if (c.status == kernel::STATUS_SUCCESS) {
            // The expected power mapping is whatever the functional device holds. The check that
            // follows pins the working state to D0.
            std::memcpy(before.DeviceState, mDevice->Capabilities().DeviceState, sizeof before.DeviceState);
            before.UniqueID = 0;
            EXPECT_EQ(capabilities.DeviceState[kernel::PowerSystemWorking], kernel::PowerDeviceD0);
        }
        EXPECT_EQ(std::memcmp(&capabilities, &before, sizeof capabilities), 0) << c.version << "/" << c.size;
    }
}

// Fills the four query-interface parameters. The lambda captures the caller's GUID by reference,
// which holds because AskPnp returns only once the reply is in.
kernel::IO_STATUS_BLOCK QueryInterface(kernel::DeviceObject* child, const kernel::GUID& type, uint16_t size, uint16_t version,
                                       void* into)
{
    return AskPnp(child, kernel::IRP_MN_QUERY_INTERFACE, [&](kernel::IO_STACK_LOCATION& l) {
        l.Parameters.QueryInterface.InterfaceType = &type;
        l.Parameters.QueryInterface.Size = size;
        l.Parameters.QueryInterface.Version = version;
        l.Parameters.QueryInterface.Interface = static_cast<kernel::INTERFACE*>(into);
    });
}

// Size 112 or larger with version 1 is accepted. Size 104, version 0 or version 2 gets invalid
// parameter.
TEST_F(AudioChild, HandsOutWdmAudioInterfaceOnlyOfItsSizeAndVersion)
{
    const kernel::GUID type = std::bit_cast<kernel::GUID>(protocol::GUID_WdmAudioInterface);
    const struct Case {
        uint16_t size;
        uint16_t version;
        kernel::NTSTATUS status;
    } cases[] = {
        {112, 1, kernel::STATUS_SUCCESS},
        {120, 1, kernel::STATUS_SUCCESS},
        {104, 1, kernel::STATUS_INVALID_PARAMETER},
        {112, 2, kernel::STATUS_INVALID_PARAMETER},
        {112, 0, kernel::STATUS_INVALID_PARAMETER},
    };
    AudioChildDevice* child = AudioChildDevice::Of(mChild);
    // Each successful query adds one reference that the test never drops, so the expected count
    // rises by one per accepted case.
    int32_t references = child->ReferenceCount();
    for (const Case& c : cases) {
        // The 128-byte buffer fits the 120-byte request and leaves room to check the bytes past
        // 112.
        uint8_t memory[128];
        std::memset(memory, 0xCD, sizeof memory);
        const std::vector<uint8_t> before(memory, memory + sizeof memory);
        EXPECT_EQ(QueryInterface(mChild, type, c.size, c.version, memory).Status, c.status) << c.size << "/" << c.version;
        if (c.status != kernel::STATUS_SUCCESS) {
            // A refused query must not write a single byte of the caller's buffer.
            EXPECT_EQ(std::vector<uint8_t>(memory, memory + sizeof memory), before) << c.size << "/" << c.version;
            continue;
        }
        EXPECT_EQ(child->ReferenceCount(), ++references);
        protocol::WdmAudioInterface table;
        std::memcpy(&table, memory, sizeof table);
        EXPECT_EQ(table.Size, 112);
        EXPECT_EQ(table.Version, 1);
        // Context is the functional device seen through its TarroWinDevice base, so the comparison
        // uses that pointer.
        EXPECT_EQ(table.Context, static_cast<windows::TarroWinDevice*>(mDevice));
        // Bytes 112 to 127 keep the 0xCD fill, so the device writes only its own 112 bytes even
        // when the caller offers 120.
        EXPECT_EQ(std::vector<uint8_t>(memory + 112, memory + 128), std::vector<uint8_t>(16, 0xCD));
        // The reference and dereference entries move the child's count up by one and back, checked
        // after each call.
        table.InterfaceReference(table.Context);
        EXPECT_EQ(child->ReferenceCount(), references + 1);
        table.InterfaceDereference(table.Context);
        EXPECT_EQ(child->ReferenceCount(), references);
        // A few entries as the WDM driver calls them.
        uint32_t frames = 0;
        EXPECT_EQ(table.GetPeriodFrames(table.Context, &frames), protocol::kStatusSuccess);
        EXPECT_EQ(frames, mDevice->BufferFramesInUse());
        // The preset of 7 shows that GetConfiguration writes zero. A null second argument is
        // passed and accepted.
        uint32_t config = 7;
        EXPECT_EQ(table.GetConfiguration(table.Context, nullptr, &config), 0u);
        EXPECT_EQ(config, 0u);
        // QueryReserved reports success yet leaves both outputs as preset: 11 and 22 come back
        // unchanged.
        uint32_t reserved[2] = {11, 22};
        EXPECT_EQ(table.QueryReserved(table.Context, 0, &reserved[0], &reserved[1]), protocol::kStatusSuccess);
        EXPECT_EQ(reserved[0], 11u);
        EXPECT_EQ(reserved[1], 22u);
    }
    uint8_t other[64] = {};
    const kernel::GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    // An interface type the child does not know gets not supported.
    EXPECT_EQ(QueryInterface(mChild, unknown, sizeof other, 1, other).Status, kernel::STATUS_NOT_SUPPORTED);
}

TEST_F(AudioChild, WritesOnlyTheBusInterfacesThreeEntriesAndOnlyIntoOneThatHoldsThem)
{
    // The full struct size is accepted. Eight bytes less is refused with invalid parameter and
    // leaves the struct untouched.
    for (uint16_t size : {uint16_t(sizeof(kernel::BUS_INTERFACE_STANDARD)), uint16_t(sizeof(kernel::BUS_INTERFACE_STANDARD) - 8)}) {
        kernel::BUS_INTERFACE_STANDARD bus;
        std::memset(&bus, 0xCD, sizeof bus);
        const kernel::BUS_INTERFACE_STANDARD before = bus;
        const kernel::IO_STATUS_BLOCK reply = QueryInterface(mChild, kernel::GUID_BUS_INTERFACE_STANDARD, size, 1, &bus);
        if (size < sizeof bus) {
            EXPECT_EQ(reply.Status, kernel::STATUS_INVALID_PARAMETER);
            EXPECT_EQ(std::memcmp(&bus, &before, sizeof bus), 0);
            continue;
        }
        ASSERT_EQ(reply.Status, kernel::STATUS_SUCCESS);
        EXPECT_EQ(bus.GetDmaAdapter, windows::StubDmaAdapter);
        EXPECT_NE(bus.InterfaceReference, before.InterfaceReference);
        EXPECT_NE(bus.InterfaceDereference, before.InterfaceDereference);
        // After the three written entries are restored to the fill, the rest must match it byte
        // for byte, so Size, Version and Context stay unset.
        kernel::BUS_INTERFACE_STANDARD rest = bus;
        rest.InterfaceReference = before.InterfaceReference;
        rest.InterfaceDereference = before.InterfaceDereference;
        rest.GetDmaAdapter = before.GetDmaAdapter;
        EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0);
        // These are called with a null context because the interface leaves Context as the caller
        // filled it.
        bus.InterfaceReference(nullptr);
        bus.InterfaceDereference(nullptr);
    }
}

TEST_F(AudioChild, TheMinimalDmaAdapterServesVersionsZeroAndOneWithPoolBuffers)
{
    kernel::DriverScope scope(mDm.mDriver);
    kernel::Pool& pool = Pool();
    // Outstanding stub DMA blocks are counted once. Each version's PutDmaAdapter must bring the
    // count back to this value.
    const uint64_t held = pool.Usage(windows::kStubDmaTag).outstandingBlocks;
    for (uint32_t version : {0u, 1u, 2u, 3u}) {
        kernel::DEVICE_DESCRIPTION description{};
        description.Version = version;
        uint32_t mapRegisters = 0xCDCD;
        kernel::DMA_ADAPTER* adapter = windows::StubDmaAdapter(nullptr, &description, &mapRegisters);
        // Versions 2 and 3 get no adapter, and mapRegisters keeps its 0xCDCD preset.
        if (version > 1) {
            EXPECT_EQ(adapter, nullptr) << version;
            EXPECT_EQ(mapRegisters, 0xCDCDu) << version;
            continue;
        }
        ASSERT_NE(adapter, nullptr) << version;
        // The adapter reports 8 map registers and an adapter Version of 1 whether the description
        // asked for version 0 or 1.
        EXPECT_EQ(mapRegisters, 8u);
        EXPECT_EQ(adapter->Version, 1);
        EXPECT_EQ(adapter->Size, 16);
        kernel::DMA_OPERATIONS* ops = adapter->DmaOperations;
        EXPECT_EQ(ops->Size, 128u);
        kernel::PHYSICAL_ADDRESS logical{};
        std::memset(&logical, 0xCD, sizeof logical);
        const kernel::PHYSICAL_ADDRESS untouched = logical;
        // A zero-length common buffer returns null.
        EXPECT_EQ(ops->AllocateCommonBuffer(adapter, 0, &logical, false), nullptr);
        void* ring = ops->AllocateCommonBuffer(adapter, 65536, &logical, false);
        ASSERT_NE(ring, nullptr);
        // A real buffer comes from the pool, and the logical address is not written.
        EXPECT_EQ(std::memcmp(&logical, &untouched, sizeof logical), 0);
        EXPECT_EQ(pool.BlockSize(ring), 65536u);
        ops->FreeCommonBuffer(adapter, 65536, logical, ring, false);
        // Freeing a null buffer of length 0 must be tolerated.
        ops->FreeCommonBuffer(adapter, 0, logical, nullptr, false);
        EXPECT_EQ(ops->GetDmaAlignment(adapter), 4u);
        EXPECT_EQ(ops->ReadDmaCounter(adapter), 0u);
        EXPECT_EQ(ops->AllocateAdapterChannel(adapter, nullptr, 0, nullptr, nullptr), kernel::STATUS_SUCCESS);
        EXPECT_TRUE(ops->FlushAdapterBuffers(adapter, nullptr, nullptr, nullptr, 0, false));
        EXPECT_EQ(ops->GetScatterGatherList(adapter, nullptr, nullptr, nullptr, 0, nullptr, nullptr, false), kernel::STATUS_SUCCESS);
        // The three scatter-gather builders are left null, while GetScatterGatherList returns
        // success without doing work.
        EXPECT_EQ(ops->CalculateScatterGatherList, nullptr);
        EXPECT_EQ(ops->BuildScatterGatherList, nullptr);
        EXPECT_EQ(ops->BuildMdlFromScatterGatherList, nullptr);
        // Putting it back frees it.
        ops->PutDmaAdapter(adapter);
        EXPECT_EQ(pool.Usage(windows::kStubDmaTag).outstandingBlocks, held) << version;
    }
}

// A device of a driver of its own that hands each request to the child's ForwardToParent.
AudioChildDevice* gForwardingChild = nullptr;

// Hands every request sent to the forwarder to the child's ForwardToParent. gForwardingChild must
// be set before the first request arrives.
kernel::NTSTATUS ForwardingDispatch(kernel::DeviceObject*, kernel::Irp* irp) { return gForwardingChild->ForwardToParent(irp); }

// Installs the same dispatch in every major-function slot, so any request type reaches
// ForwardToParent.
kernel::NTSTATUS ForwardingEntry(kernel::DriverObject* driver, const std::u16string&)
{
    for (auto& entry : driver->MajorFunction) {
        entry = ForwardingDispatch;
    }
    return kernel::STATUS_SUCCESS;
}

TEST_F(AudioChild, ForwardsARequestToItsParentsStackAndTakesItsAnswer)
{
    kernel::Kernel& kernel = mDm.mMachine.Kernel();
    kernel::DriverObject* driver = kernel.GetIo().LoadDriver(u"forwarder", u"\\Registry\\Machine\\System\\forwarder", ForwardingEntry);
    kernel::DeviceObject* forwarder = nullptr;
    ASSERT_EQ(kernel::IoCreateDevice(driver, 0, u"", kernel::FILE_DEVICE_UNKNOWN, kernel::FILE_AUTOGENERATED_DEVICE_NAME, false, &forwarder),
              kernel::STATUS_SUCCESS);
    // Set after the forwarder device exists and before the first request, then cleared before the
    // device is deleted.
    gForwardingChild = AudioChildDevice::Of(mChild);

    // The numeric case is 0x19, which is 25, one past the highest minor code named here. Like a
    // configuration read, it fails when unanswered, while device text keeps its own not-supported
    // status.
    const struct Case {
        const char* name;
        uint8_t minor;
        kernel::NTSTATUS status;
    } cases[] = {
        {"the parent's stack answers", kernel::IRP_MN_QUERY_CAPABILITIES, kernel::STATUS_SUCCESS},
        {"unanswered, the request's own status stays", kernel::IRP_MN_QUERY_DEVICE_TEXT, kernel::STATUS_NOT_SUPPORTED},
        {"unanswered, a configuration read fails", kernel::IRP_MN_READ_CONFIG, kernel::STATUS_UNSUCCESSFUL},
        {"unanswered, a code past 24 fails", 0x19, kernel::STATUS_UNSUCCESSFUL},
    };
    for (const Case& c : cases) {
        // Every case carries a version-1 capabilities struct, though only the capabilities query
        // reads it.
        kernel::DEVICE_CAPABILITIES capabilities{};
        capabilities.Size = sizeof capabilities;
        capabilities.Version = 1;
        const kernel::IO_STATUS_BLOCK reply = AskPnp(forwarder, c.minor, [&](kernel::IO_STACK_LOCATION& l) {
            l.Parameters.DeviceCapabilities.Capabilities = &capabilities;
        });
        EXPECT_EQ(reply.Status, c.status) << c.name;
        if (c.minor == kernel::IRP_MN_QUERY_CAPABILITIES) {
            // SurpriseRemovalOK set to 1 shows that the parent's stack answered and filled the
            // asker's struct.
            EXPECT_EQ(capabilities.SurpriseRemovalOK, 1u) << c.name;
        } else {
            // The information is the parent's answer's in every case.
            EXPECT_EQ(reply.Information, 0u) << c.name;
        }
    }
    // Cleared first so no dispatch can reach a stale child while the forwarder is torn down in the
    // reverse of its setup order.
    gForwardingChild = nullptr;
    kernel::IoDeleteDevice(forwarder);
    kernel.GetIo().UnloadDriver(driver);
}

} // namespace
