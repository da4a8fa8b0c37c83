// Bandwidth, channel, resource and descriptor lists of one stream direction:
// what a granted allocation holds, and that each refusal on the way gives
// back exactly what was taken before it.
#include "busdriver/windows/IsochStreamResource.h"
#include "tests/windows/support/IsochSetup.h"

#include "platform/ieee1394/IsochDescriptor.h"
#include "platform/kernel/Mdl.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using core::StreamDirection;
using ieee1394::IrbFunction;
using wintest::IsochSetup;

// Tag under which the machine counts MDL allocations, so the difference before and after an
// allocation gives the number of MDLs it made.
constexpr kernel::PoolTag kMdlTag = kernel::PoolTagOf("Mdl ");

// What the bus and the pool hold, to compare before and after.
struct Holdings {
    // What the pool holds under each tag, as HeldByTag reports it; a tag left behind or missing
    // makes two snapshots unequal.
    std::map<kernel::PoolTag, uint64_t> pool;
    // Bandwidth the bus still has free, which goes down while an allocation holds some.
    uint32_t bandwidth;
    // Free channels as the bus reports them, so a channel kept after a refusal shows up here.
    uint64_t channels;
    // Count of isoch resources the bus driver holds for the device.
    size_t resources;

    // Takes one snapshot; comparing two of them finds anything that was taken and not given back.
    static Holdings Of(IsochSetup& s)
    {
        return {s.HeldByTag(), s.mMachine.mBus.IsochResources().AvailableBandwidth(),
                s.mMachine.mBus.IsochResources().AvailableChannels(), s.mMachine.mBusDriver.Isoch().ResourceCount()};
    }
    // Member-wise comparison, so a change in any one field, including one map entry, fails the
    // equality.
    bool operator==(const Holdings&) const = default;
};

TEST(IsochAllocation, HoldsEverythingTheStreamNeeds)
{
    // Per direction: the packet size that must go into both Length and MaxBytesPerFrame, the
    // resource handle's flags, the first descriptor's flags, and the unit register that must
    // receive the granted channel.
    struct Case {
        StreamDirection direction;
        uint32_t maxBytes;
        uint32_t flags;
        uint32_t firstFlags;
        uint32_t channelRegister;
    };
    const Case cases[] = {
        {StreamDirection::Input, 1220, 0x61, 0x12, protocol::kRegRecordIsoChannel},
        {StreamDirection::Output, 1088, 0x62, 0x0, protocol::kRegPlaybackIsoChannel},
    };
    // Each case gets a fresh setup, so the output case does not see what the input case allocated.
    for (const Case& c : cases) {
        IsochSetup s;
        const bool input = c.direction == StreamDirection::Input;
        core::IsochStream stream = input ? s.mDevice.InputStream() : s.mDevice.OutputStream();
        windows::IsochStreamResource& resource = *(input ? s.mDevice.InputResource() : s.mDevice.OutputResource());
        const uint64_t mdlsBefore = s.mMachine.Held(kMdlTag);

        ASSERT_EQ(s.mDevice.AllocateIsochResources(stream, c.direction), 0u);
        EXPECT_TRUE(resource.mAllocated);
        // A granted channel lies in 0..63; 64 stands for none, as the freed state and the
        // refused-channel case below show.
        EXPECT_LT(resource.mChannel, 64u);
        EXPECT_EQ(resource.mResourceHandle.mFlags, c.flags);
        EXPECT_NE(resource.mBandwidthHandle, 0u);
        // The granted channel must also reach the unit, through the register for this direction.
        EXPECT_EQ(s.mMachine.mUnit.Register(c.channelRegister), resource.mChannel);
        // Two lists of kDescriptorsPerList descriptors each, with one MDL per descriptor.
        EXPECT_EQ(s.mMachine.Held(kMdlTag) - mdlsBefore, 2 * windows::kDescriptorsPerList);
        for (uint32_t half = 0; half < 2; ++half) {
            const windows::IsochList& list = half == 0 ? resource.mListA : resource.mListB;
            // Half 0 is list A and half 1 is list B; each descriptor's MDL must map the matching
            // slot of that half's device buffer.
            uint8_t* const* slots = input ? s.mDevice.ReceiveSlots(half) : s.mDevice.TransmitSlots(half);
            for (uint32_t j = 0; j < windows::kDescriptorsPerList; ++j) {
                const ieee1394::IsochDescriptor& d = list.mDescriptors[j];
                ASSERT_NE(d.Mdl, nullptr);
                EXPECT_EQ(kernel::MmGetMdlVirtualAddress(d.Mdl), slots[j]);
                EXPECT_EQ(d.Length, c.maxBytes);
                EXPECT_EQ(d.MaxBytesPerFrame, c.maxBytes);
                // Only the first descriptor takes the case's firstFlags; every later one has 0x2
                // for input and 0 for output.
                EXPECT_EQ(d.Flags, j == 0 ? c.firstFlags : (input ? 0x2u : 0x0u));
                EXPECT_EQ(d.Tag, 1u);
                EXPECT_EQ(d.Synch, 0u);
            }
        }

        // Allocated already: nothing more is asked of the bus.
        s.mFilter.ClearRequests();
        // A second allocation of the same direction must return 0, send the bus no request and
        // leave every holding as it was.
        const Holdings held = Holdings::Of(s);
        EXPECT_EQ(s.mDevice.AllocateIsochResources(stream, c.direction), 0u);
        EXPECT_TRUE(s.mFilter.Requests().empty());
        EXPECT_EQ(Holdings::Of(s), held);
    }
}

TEST(IsochAllocation, FreeingGivesEverythingBack)
{
    IsochSetup s;
    const Holdings before = Holdings::Of(s);
    // AllocateBoth allocates input and output, so the two frees below must together return the bus
    // and the pool to their state before.
    ASSERT_EQ(s.AllocateBoth(), 0u);
    s.mDevice.FreeIsochResources(s.mDevice.InputStream(), StreamDirection::Input);
    s.mDevice.FreeIsochResources(s.mDevice.OutputStream(), StreamDirection::Output);
    EXPECT_EQ(Holdings::Of(s), before);
    EXPECT_FALSE(s.mDevice.InputResource()->mAllocated);
    // After a free the channel goes back to 64 (none), and the descriptor and MDL tables are null
    // again.
    EXPECT_EQ(s.mDevice.InputResource()->mChannel, 64u);
    EXPECT_EQ(s.mDevice.InputResource()->mListA.mDescriptors, nullptr);
    EXPECT_EQ(s.mDevice.OutputResource()->mMdlsB, nullptr);
    // And it can be had again.
    EXPECT_EQ(s.AllocateBoth(), 0u);
}

// Each case makes one step of an allocation fail. It then checks the result code, the logged line,
// that the holdings equal those from before, and that a later allocation succeeds.
TEST(IsochAllocation, EachRefusalReleasesWhatWasTaken)
{
    struct Case {
        const char* name;
        std::function<void(IsochSetup&)> refuse;
        uint32_t result;
        std::string log;
    };
    // Builds a refusal that arms the bus driver to fail one IRB function.
    auto failRequest = [](IrbFunction function) {
        return [function](IsochSetup& s) { s.mMachine.mBusDriver.Faults().Arm(function); };
    };
    // Only the bandwidth refusal returns 1; every other refusal returns 99. FailNthAllocation(1 +
    // 4 + 201) fails the 206th pool allocation, which is the 201st MDL.
    const Case cases[] = {
        {"speed query", failRequest(IrbFunction::GetSpeedBetweenDevices), 99, ""},
        {"descriptor memory", [](IsochSetup& s) { s.mMachine.mKernel.GetPool().FailTag(wintest::kTagWdm); }, 99,
         "   *** Failed isoch memory allocation \n"},
        // The speed query's request, the two lists and two tables, then 200 MDLs.
        {"an MDL half-way", [](IsochSetup& s) { s.mMachine.mKernel.GetPool().FailNthAllocation(1 + 4 + 201); }, 99,
         "   *** Failed isoch memory allocation \n"},
        {"bandwidth", failRequest(IrbFunction::IsochAllocateBandwidth), 1,
         "   *** Failed bandwidth allocation 0xC0000001\n"},
        {"channel", failRequest(IrbFunction::IsochAllocateChannel), 99,
         "   *** Failed isoch channel allocation 0xC0000001\n"},
        {"channel 64 granted",
         [](IsochSetup& s) {
             // Hooks the bus's answer to the channel request, so the allocation sees a success
             // status that carries channel 64.
             s.mFilter.OnAnswer(IrbFunction::IsochAllocateChannel, [&s](ieee1394::Irb& irb, kernel::NTSTATUS&) {
                 // The bus keeps no channel for an answer of none.
                 s.mMachine.mBusDriver.Isoch().FreeChannel({irb.u.IsochAllocateChannel.Channel});
                 // Although the status is success, the allocation must treat 64 as a refusal; the
                 // log line carries status 0x00000000.
                 irb.u.IsochAllocateChannel.Channel = 64;
             });
         },
         99, "   *** Failed isoch channel allocation 0x00000000\n"},
        {"resource", failRequest(IrbFunction::IsochAllocateResources), 99,
         "   *** Failed isoch transfer allocation 0xC0000001\n"},
    };
    // Every case runs for both directions, each time on a fresh setup.
    for (const Case& c : cases) {
        for (StreamDirection direction : {StreamDirection::Input, StreamDirection::Output}) {
            IsochSetup s;
            const bool input = direction == StreamDirection::Input;
            core::IsochStream stream = input ? s.mDevice.InputStream() : s.mDevice.OutputStream();
            // Empties the log so that only the allocation's own lines are compared.
            s.mMachine.TakeLog();
            const Holdings before = Holdings::Of(s);

            c.refuse(s);
            EXPECT_EQ(s.mDevice.AllocateIsochResources(stream, direction), c.result) << c.name;
            // Faults and the channel hook are cleared before the checks, so the retry below runs
            // against a working bus. The empty handler on the next lines removes the hook.
            s.mMachine.mKernel.GetPool().ClearFailures();
            s.mMachine.mBusDriver.Faults().ClearAll();
            s.mFilter.OnAnswer(IrbFunction::IsochAllocateChannel, {});

            EXPECT_EQ(s.mMachine.TakeLog(), c.log) << c.name;
            EXPECT_EQ(Holdings::Of(s), before) << c.name;
            // The stream handle is the resource object itself, as this cast shows.
            const windows::IsochStreamResource& resource = *static_cast<windows::IsochStreamResource*>(stream);
            EXPECT_FALSE(resource.mAllocated) << c.name;
            EXPECT_EQ(resource.mListA.mDescriptors, nullptr) << c.name;
            EXPECT_EQ(resource.mMdlsA, nullptr) << c.name;
            // A clean retry shows that no partial state is left that would block a later
            // allocation.
            EXPECT_EQ(s.mDevice.AllocateIsochResources(stream, direction), 0u) << c.name;
        }
    }
}

} // namespace
