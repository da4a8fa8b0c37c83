// MIDI streams of one miniport: how many each direction allows, which
// operations each direction refuses, the group handed to capture streams
// only, a miniport without a holder, and the capture path through the FIFO.
#include "tests/wdm/MidiMiniportFixture.h"

#include "wdm/MidiStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One row of the open-count table: the direction, how many streams of that direction are opened
// first, and the status the next Open of that direction must give.
struct OpenCase {
    bool capture;
    int open; // streams of that direction already open
    kernel::NTSTATUS status;
};

class MidiStreamOpen : public testing::TestWithParam<OpenCase> {};

// After the first streams are open, one more Open reports its status and group. A stream must come
// back only on success, and the fixture's group only for a successful capture open. Once every
// stream is released, the count for that direction is zero again, so each Release gives its slot
// back.
TEST_P(MidiStreamOpen, AllowsTwoRenderStreamsAndOneCaptureStream)
{
    const OpenCase& c = GetParam();
    wdmtest::MidiMiniportFixture f(0);
    std::vector<portcls::IMiniportMidiStream*> open;
    for (int i = 0; i < c.open; ++i) {
        open.push_back(f.Open(c.capture));
        ASSERT_NE(open.back(), nullptr);
    }
    kernel::NTSTATUS status = 0;
    portcls::IServiceGroup* group = nullptr;
    portcls::IMiniportMidiStream* stream = f.Open(c.capture, &status, &group);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(stream != nullptr, status == kernel::STATUS_SUCCESS);
    // The ternary binds after the &&, so a render stream gets a null group even when its Open
    // succeeds.
    EXPECT_EQ(group, status == kernel::STATUS_SUCCESS && c.capture ? f.mGroup : nullptr);
    if (group != nullptr) {
        group->Release();
    }
    if (stream != nullptr) {
        stream->Release();
    }
    for (auto* s : open) {
        s->Release();
    }
    EXPECT_EQ(f.mMiniport->StreamCount(c.capture), 0u);
}

// Render succeeds with zero or one already open and is refused with two, so it allows two at once.
// Capture succeeds only with none open. The case name joins direction and count, for example
// "Render2Open".
INSTANTIATE_TEST_SUITE_P(Counts, MidiStreamOpen,
                         testing::Values(OpenCase{false, 0, kernel::STATUS_SUCCESS}, OpenCase{false, 1, kernel::STATUS_SUCCESS},
                                         OpenCase{false, 2, kernel::STATUS_INVALID_DEVICE_REQUEST},
                                         OpenCase{true, 0, kernel::STATUS_SUCCESS},
                                         OpenCase{true, 1, kernel::STATUS_INVALID_DEVICE_REQUEST}),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                             return std::string(info.param.capture ? "Capture" : "Render") + std::to_string(info.param.open) + "Open";
                         });

TEST(MidiStreams, EachDirectionRefusesTheOthersOperation)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* render = f.Open(false);
    portcls::IMiniportMidiStream* capture = f.Open(true);
    uint8_t buffer[4] = {0x90, 0x3C, 0x40, 0};
    // Count starts at 9 so that a refused call can be seen to write 0 instead of leaving the value
    // as it was.
    uint32_t count = 9;
    EXPECT_EQ(render->Read(buffer, 4, &count), kernel::STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(count, 0u);
    count = 9;
    EXPECT_EQ(capture->Write(buffer, 3, &count), kernel::STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(count, 0u);
    // SetFormat with a null format and SetState to RUN both succeed on a render stream, and
    // neither puts anything on the bus.
    EXPECT_EQ(render->SetFormat(nullptr), kernel::STATUS_SUCCESS);
    EXPECT_EQ(render->SetState(portcls::KSSTATE_RUN), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(f.mBus.events.empty());
    render->Release();
    capture->Release();
}

TEST(MidiStreams, WithoutAHolderAWriteKeepsItsEventPending)
{
    wdmtest::MidiMiniportFixture f(0);
    // Clearing the holder's SendMIDIEvent makes a Write succeed while reporting 0 bytes written,
    // and it keeps the event pending on the stream. The miniport's own SendEvent then gives
    // STATUS_DEVICE_NOT_CONNECTED.
    f.mHolder.mAudioInterface.SendMIDIEvent = nullptr;
    portcls::IMiniportMidiStream* render = f.Open(false);
    const uint8_t bytes[] = {0x90, 0x3C, 0x40};
    uint32_t written = 9;
    EXPECT_EQ(render->Write(bytes, 3, &written), kernel::STATUS_SUCCESS);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(static_cast<wdm::MidiStream*>(render)->HasPending());
    EXPECT_EQ(f.mMiniport->SendEvent(0x09, 0x90, 0x3C, 0x40), portcls::STATUS_DEVICE_NOT_CONNECTED);
    render->Release();
}

TEST(MidiInit, WithoutResourcesTakesNothing)
{
    // The fixture is built with false as its second argument. Init with no resource list then
    // fails with a configuration error and writes null over the group, which starts as the
    // non-null value 1. Afterwards an Open is refused with STATUS_INVALID_DEVICE_REQUEST.
    wdmtest::MidiMiniportFixture f(0, false);
    portcls::IServiceGroup* group = reinterpret_cast<portcls::IServiceGroup*>(1);
    EXPECT_EQ(f.mMiniport->Init(nullptr, nullptr, f.mPort, &group), portcls::STATUS_DEVICE_CONFIGURATION_ERROR);
    EXPECT_EQ(group, nullptr);
    kernel::NTSTATUS status = 0;
    EXPECT_EQ(f.Open(false, &status), nullptr);
    EXPECT_EQ(status, kernel::STATUS_INVALID_DEVICE_REQUEST);
}

// Reads up to chunk bytes at a time and appends only the count each read reports, stopping at the
// first read that returns 0. It returns the number of reads, counting the empty one. For example,
// 6 bytes read with a chunk of 4 take reads of 4, 2 and 0, so it returns 3.
uint32_t ReadAll(portcls::IMiniportMidiStream* stream, std::vector<uint8_t>* into, uint32_t chunk)
{
    uint32_t reads = 0;
    for (;;) {
        std::vector<uint8_t> buffer(chunk);
        uint32_t count = 0;
        EXPECT_EQ(stream->Read(buffer.data(), chunk, &count), kernel::STATUS_SUCCESS);
        ++reads;
        if (count == 0) {
            return reads;
        }
        into->insert(into->end(), buffer.begin(), buffer.begin() + count);
    }
}

TEST(MidiCapture, ReadsTheFifoInOrderInSmallPieces)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* capture = f.Open(true);
    const uint8_t bytes[] = {0x90, 0x3C, 0x40, 0xF8, 0xC0, 0x05};
    // PutInput returns false while the capture stream has only been opened, and again at PAUSE. It
    // accepts bytes only at RUN.
    EXPECT_FALSE(f.mMiniport->PutInput(bytes, 6));
    capture->SetState(portcls::KSSTATE_PAUSE);
    EXPECT_FALSE(f.mMiniport->PutInput(bytes, 6));
    capture->SetState(portcls::KSSTATE_RUN);
    EXPECT_TRUE(f.mMiniport->PutInput(bytes, 6));
    std::vector<uint8_t> read;
    // Reading in 4-byte pieces splits the six bytes across reads, yet they must come out whole and
    // in order.
    ReadAll(capture, &read, 4);
    EXPECT_EQ(read, std::vector<uint8_t>(bytes, bytes + 6));
    // STOP empties what arrived before it.
    EXPECT_TRUE(f.mMiniport->PutInput(bytes, 6));
    // A STOP followed by RUN leaves nothing readable, even one byte at a time.
    capture->SetState(portcls::KSSTATE_STOP);
    capture->SetState(portcls::KSSTATE_RUN);
    read.clear();
    ReadAll(capture, &read, 1);
    EXPECT_TRUE(read.empty());
    capture->Release();
}

TEST(MidiCapture, AFullFifoDropsTheRest)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* capture = f.Open(true);
    capture->SetState(portcls::KSSTATE_RUN);
    // The bytes hold i modulo 256, so their positions can be checked in what is read back.
    std::vector<uint8_t> bytes(600);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = uint8_t(i);
    }
    f.mMiniport->PutInput(bytes.data(), uint32_t(bytes.size()));
    std::vector<uint8_t> read;
    ReadAll(capture, &read, 100);
    // The read holds exactly the first kCapacity bytes, so input arriving at a full FIFO is
    // dropped and never overwrites older bytes.
    EXPECT_EQ(read, std::vector<uint8_t>(bytes.begin(), bytes.begin() + wdm::MidiFifo::kCapacity));
    capture->Release();
}

TEST(MidiCapture, ServiceEmptiesTheFifoOnlyWithoutACaptureStream)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* capture = f.Open(true);
    capture->SetState(portcls::KSSTATE_RUN);
    const uint8_t bytes[] = {0xF8, 0xFA};
    f.mMiniport->PutInput(bytes, 2);
    // While a capture stream is open, Service leaves the FIFO alone and both bytes stay for the
    // stream.
    f.mMiniport->Service();
    EXPECT_EQ(f.mMiniport->FifoCount(), 2u);
    // The capture state stays RUN after the stream went without a STOP.
    capture->Release();
    f.mMiniport->PutInput(bytes, 2);
    EXPECT_EQ(f.mMiniport->FifoCount(), 4u);
    // With no capture stream open, input is still accepted, because the state stayed RUN. Service
    // then drains all four bytes.
    f.mMiniport->Service();
    EXPECT_EQ(f.mMiniport->FifoCount(), 0u);
}

} // namespace
