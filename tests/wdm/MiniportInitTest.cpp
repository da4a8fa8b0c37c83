// The MIDI and topology miniports' Init against counting doubles of their
// port and adapter: each failure hands out no group and leaves every
// reference it took released once and the pool as it was; a success holds
// one reference on each until the miniport goes. An adapter without the
// adapter-common interface is no failure for MIDI, and fails the topology.
#include "tests/support/CaseName.h"
#include "tests/wdm/MidiMiniportFixture.h"

#include "platform/kernel/Mutex.h"
#include "platform/portcls/Faults.h"
#include "wdm/AdapterCommon.h"
#include "wdm/TopologyMiniport.h"

#include <gtest/gtest.h>

namespace {

// The test holds the first reference of each double.
template <class Port>
class CountingPort : public Port {
public:
    // Refuses every interface and nulls the out pointer, so the miniport cannot reach the port
    // through anything else.
    kernel::NTSTATUS QueryInterface(const kernel::GUID&, void** out) override
    {
        *out = nullptr;
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // AddRef and Release only count and never delete. The doubles live on the test's stack, so
    // their counts can still be read after the miniport is gone.
    uint32_t AddRef() override { return ++mRefs; }
    uint32_t Release() override { return --mRefs; }
    kernel::NTSTATUS Init(kernel::DeviceObject*, kernel::Irp*, portcls::IUnknown*, portcls::IUnknown*,
                          portcls::IResourceList*) override
    {
        return kernel::STATUS_SUCCESS;
    }

    // Starts at 1 for the test's own reference, so a value of 2 means the miniport holds exactly
    // one.
    uint32_t mRefs = 1;
};

class CountingMidiPort final : public CountingPort<portcls::IPortMidi> {
public:
    // Drops the reference RegisterServiceGroup took, so a registered group is freed no later than
    // the port.
    ~CountingMidiPort()
    {
        if (mRegistered != nullptr) {
            mRegistered->Release();
        }
    }
    // Takes its own reference on the group, so the group stays valid after the test releases the
    // one Init handed out.
    void RegisterServiceGroup(portcls::IServiceGroup* group) override
    {
        group->AddRef();
        mRegistered = group;
    }
    void Notify(portcls::IServiceGroup*) override {}

    portcls::IServiceGroup* mRegistered = nullptr;
};

class CountingTopologyPort final : public CountingPort<portcls::IPortTopology> {};

class CountingAdapter final : public wdm::IAdapterCommon {
public:
    CountingAdapter(kernel::Kernel& kernel, bool answers) : mMutex(kernel, 0), mAnswers(answers) {}
    // Hands out IID_IAdapterCommon, with an AddRef, only when mAnswers is set. Otherwise it writes
    // null and fails, which models an adapter without the adapter-common interface.
    kernel::NTSTATUS QueryInterface(const kernel::GUID& iid, void** out) override
    {
        if (mAnswers && iid == wdm::IID_IAdapterCommon) {
            *out = static_cast<wdm::IAdapterCommon*>(this);
            AddRef();
            return kernel::STATUS_SUCCESS;
        }
        *out = nullptr;
        return kernel::STATUS_INVALID_PARAMETER;
    }
    uint32_t AddRef() override { return ++mRefs; }
    uint32_t Release() override { return --mRefs; }
    kernel::NTSTATUS Init(portcls::IResourceList*, wdm::AdapterDevice*) override { return kernel::STATUS_SUCCESS; }
    kernel::Mutex& StreamStateMutex() override { return mMutex; }
    // No holder is ever returned, so Init cannot reach a device through the adapter.
    wdm::AdapterDevice* Holder() override { return nullptr; }

    uint32_t mRefs = 1;
    kernel::Mutex mMutex;
    bool mAnswers;
};

// One Init scenario: whether a resource list is passed, whether the adapter answers, which
// injected failure applies, and the status Init must give.
struct InitCase {
    const char* name;
    bool resources;
    bool adapterAnswers;
    bool groupFails;
    bool fifoFails;
    kernel::NTSTATUS status;
};

class MidiInitFailures : public testing::TestWithParam<InitCase> {};

TEST_P(MidiInitFailures, ReleaseWhatTheyTookOnce)
{
    const InitCase& c = GetParam();
    wdmtest::MidiMiniportFixture f(0, false);
    CountingMidiPort port;
    CountingAdapter adapter(f.mKernel, c.adapterAnswers);
    kernel::Pool& pool = f.mKernel.GetPool();
    // Taken before the miniport is created, so the final check covers every block the miniport
    // allocates, its own included.
    const uint64_t blocks = pool.OutstandingBlocks();
    wdm::MidiMiniport* miniport = wdm::WdmObject::Create<wdm::MidiMiniport>(f.mKernel, nullptr);
    miniport->SetCable(&f.mHolder, 0);
    if (c.groupFails) {
        portcls::FailCall(portcls::PcCall::NewServiceGroup, 1, kernel::STATUS_INSUFFICIENT_RESOURCES);
    }
    if (c.fifoFails) {
        // Makes the next pool allocation fail; the case names this the FIFO's allocation.
        pool.FailNthAllocation(1);
    }
    // The non-null value 1 shows whether Init writes the group on failure as well as on success.
    portcls::IServiceGroup* group = reinterpret_cast<portcls::IServiceGroup*>(1);
    const kernel::NTSTATUS status = miniport->Init(&adapter, c.resources ? f.mResources : nullptr, &port, &group);
    // Faults are cleared right after Init, so the checks and the miniport's Release run without
    // injected failures.
    portcls::ClearFaults();
    pool.ClearFailures();
    EXPECT_EQ(status, c.status) << c.name;
    const bool ok = kernel::NT_SUCCESS(status);
    EXPECT_EQ(group != nullptr, ok) << c.name;
    // On success the miniport holds one port reference. The adapter reference is held only when
    // the adapter answered for adapter common.
    EXPECT_EQ(port.mRefs, ok ? 2u : 1u) << c.name;
    EXPECT_EQ(adapter.mRefs, ok && c.adapterAnswers ? 2u : 1u) << c.name;
    EXPECT_EQ(port.mRegistered != nullptr, ok) << c.name;
    if (group != nullptr) {
        // The group handed to the caller is the same one registered with the port.
        EXPECT_EQ(group, port.mRegistered) << c.name;
        group->Release();
    }
    miniport->Release();
    // After the miniport's last Release, each double is back to the test's single reference and
    // the pool to its starting block count. This holds on success and failure alike.
    EXPECT_EQ(port.mRefs, 1u) << c.name;
    EXPECT_EQ(adapter.mRefs, 1u) << c.name;
    EXPECT_EQ(pool.OutstandingBlocks(), blocks) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MidiInitFailures,
    testing::Values(
        InitCase{.name = "no resource list", .resources = false, .adapterAnswers = true, .groupFails = false, .fifoFails = false,
                 .status = portcls::STATUS_DEVICE_CONFIGURATION_ERROR},
        InitCase{.name = "no service group", .resources = true, .adapterAnswers = true, .groupFails = true, .fifoFails = false,
                 .status = kernel::STATUS_INSUFFICIENT_RESOURCES},
        InitCase{.name = "no memory for the FIFO", .resources = true, .adapterAnswers = true, .groupFails = false,
                 .fifoFails = true, .status = kernel::STATUS_INSUFFICIENT_RESOURCES},
        InitCase{.name = "started", .resources = true, .adapterAnswers = true, .groupFails = false, .fifoFails = false,
                 .status = kernel::STATUS_SUCCESS},
        InitCase{.name = "an adapter without adapter common", .resources = true, .adapterAnswers = false, .groupFails = false,
                 .fifoFails = false, .status = kernel::STATUS_SUCCESS}),
    [](const testing::TestParamInfo<InitCase>& info) { return testsupport::CaseName(info.param.name); });

TEST(TopologyInit, HoldsPortAndAdapterOnceOrReleasesThePort)
{
    // Each pass builds its own clock and kernel, so the pool count and reference counts start
    // fresh for each adapter behaviour.
    for (const bool answers : {true, false}) {
        sim::VirtualClock clock;
        kernel::Kernel k(clock);
        CountingTopologyPort port;
        CountingAdapter adapter(k, answers);
        const uint64_t blocks = k.GetPool().OutstandingBlocks();
        wdm::TopologyMiniport* miniport = wdm::WdmObject::Create<wdm::TopologyMiniport>(k, nullptr);
        const kernel::NTSTATUS status = miniport->Init(&adapter, nullptr, &port);
        // Without adapter common, the topology Init fails with STATUS_INVALID_PARAMETER and leaves
        // both port and adapter at one reference, so it releases what it took.
        EXPECT_EQ(status, answers ? kernel::STATUS_SUCCESS : kernel::STATUS_INVALID_PARAMETER) << answers;
        EXPECT_EQ(port.mRefs, answers ? 2u : 1u) << answers;
        EXPECT_EQ(adapter.mRefs, answers ? 2u : 1u) << answers;
        miniport->Release();
        EXPECT_EQ(port.mRefs, 1u) << answers;
        EXPECT_EQ(adapter.mRefs, 1u) << answers;
        EXPECT_EQ(k.GetPool().OutstandingBlocks(), blocks) << answers;
    }
}

} // namespace
