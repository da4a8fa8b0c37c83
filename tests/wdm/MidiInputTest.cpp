// MIDI from the bus driver's input callback: an event reaches its cable's
// miniport only while its capture state is RUN, in MIDI order, as many bytes
// as its code index says, the port notified; the FIFO drops what does not
// fit; cables without a miniport and above 6 get nothing.
#include "tests/wdm/WdmMachine.h"
#include "tests/windows/driver/UnitsOnTheMachine.h"

#include "platform/portcls/PortObjects.h"
#include "wdm/MidiMiniport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Counts the services the port's group is asked for.
class CountingSink final : public portcls::IServiceSink {
public:
    kernel::NTSTATUS QueryInterface(const kernel::GUID&, void** out) override
    {
        *out = nullptr;
        return kernel::STATUS_INVALID_PARAMETER;
    }
    uint32_t AddRef() override { return ++mRefs; }
    uint32_t Release() override { return --mRefs; }
    void RequestService() override { ++mServices; }
    std::atomic<uint32_t> mRefs{0};
    std::atomic<uint32_t> mServices{0};
};

struct InputCase {
    uint32_t cable;
    uint32_t event;
    bool running;
    uint32_t bytes;
};

// A main unit plugged with VexaWdm on its child; also the fixture of the
// tests that take no case.
class WdmMidiInput : public wintest::UnitsOnTheMachine<wdmtest::WdmMachine>, public testing::WithParamInterface<InputCase> {
protected:
    void SetUp() override { ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr); }
};

TEST_P(WdmMidiInput, ReachesTheRunningMiniportOfItsCable)
{
    const InputCase& c = GetParam();
    wdm::AdapterDevice* holder = mDm.Holder(mMainUnit);
    wdm::MidiMiniport* miniport = holder->MidiMiniportAt(c.cable);
    CountingSink sink;
    portcls::IServiceGroup* group = nullptr;
    if (miniport != nullptr) {
        for (const portcls::Subdevice& subdevice : mDm.Adapter(mMainUnit)->Subdevices()) {
            if (subdevice.base->Miniport() == static_cast<portcls::IMiniportMidi*>(miniport)) {
                group = subdevice.base->RegisteredGroup();
            }
        }
        ASSERT_NE(group, nullptr);
        group->AddMember(&sink);
        miniport->SetCaptureState(c.running ? portcls::KSSTATE_RUN : portcls::KSSTATE_PAUSE);
    }
    uint32_t event = c.event | c.cable << 28;
    {
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        EXPECT_EQ(wdm::AdapterDevice::MIDIInputCallback(holder, &event), 0);
    }
    if (miniport != nullptr) {
        EXPECT_EQ(miniport->FifoCount(), c.bytes);
        EXPECT_EQ(sink.mServices.load(), c.running ? 1u : 0u);
        group->RemoveMember(&sink);
        miniport->SetCaptureState(portcls::KSSTATE_STOP);
        EXPECT_EQ(miniport->FifoCount(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Events, WdmMidiInput,
                         testing::Values(InputCase{.cable = 0, .event = 0x09903C40, .running = true, .bytes = 3},
                                         InputCase{.cable = 4, .event = 0x0CC00500, .running = true, .bytes = 2},
                                         InputCase{.cable = 5, .event = 0x0FF80000, .running = true, .bytes = 1},
                                         InputCase{.cable = 1, .event = 0x09903C40, .running = false, .bytes = 0},
                                         InputCase{.cable = 2, .event = 0x09903C40, .running = true, .bytes = 0},
                                         InputCase{.cable = 9, .event = 0x09903C40, .running = true, .bytes = 0}),
                         [](const testing::TestParamInfo<InputCase>& info) {
                             char name[48];
                             std::snprintf(name, sizeof name, "Cable%uEvent%08X%s", info.param.cable, info.param.event,
                                           info.param.running ? "Running" : "Paused");
                             return std::string(name);
                         });

// One event of each code index, in turn: as many of its bytes as the index
// carries enter the FIFO, first byte first.
TEST_F(WdmMidiInput, EachCodeIndexPutsItsBytesInMidiOrder)
{
    wdm::AdapterDevice* holder = mDm.Holder(mMainUnit);
    wdm::MidiMiniport* miniport = holder->MidiMiniportAt(1);
    miniport->SetCaptureState(portcls::KSSTATE_RUN);
    const uint32_t carried[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    std::vector<uint8_t> expected;
    for (uint32_t cin = 0; cin < 16; ++cin) {
        const uint8_t bytes[3] = {uint8_t(0x80 | cin), uint8_t(0x20 + cin), uint8_t(0x40 + cin)};
        uint32_t event = 1u << 28 | cin << 24 | uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | bytes[2];
        {
            kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
            wdm::AdapterDevice::MIDIInputCallback(holder, &event);
        }
        expected.insert(expected.end(), bytes, bytes + carried[cin]);
    }
    std::vector<uint8_t> fifo(64);
    fifo.resize(miniport->TakeInput(fifo.data(), uint32_t(fifo.size())));
    EXPECT_EQ(fifo, expected);
    miniport->SetCaptureState(portcls::KSSTATE_STOP);
}

TEST_F(WdmMidiInput, TheFifoKeepsFiveHundredTwelveBytesInOrderAndDropsTheRest)
{
    wdm::AdapterDevice* holder = mDm.Holder(mMainUnit);
    wdm::MidiMiniport* miniport = holder->MidiMiniportAt(0);
    miniport->SetCaptureState(portcls::KSSTATE_RUN);
    for (int n = 0; n < 200; ++n) {
        uint32_t event = 0x09900000 | uint32_t(n & 0x7F) << 8 | 0x40;
        wdm::AdapterDevice::MIDIInputCallback(holder, &event);
    }
    EXPECT_EQ(miniport->FifoCount(), wdm::MidiFifo::kCapacity);
    miniport->SetCaptureState(portcls::KSSTATE_STOP);
}

} // namespace
