// MIDI between the unit and the direct-call client: the unit's bytes parsed
// per cable into four-byte packets, and the client's packets coded into
// events for the unit.
#include "busdriver/windows/AudioClientInterface.h"

#include "busdriver/core/MidiEvent.h"

namespace windows {

namespace {

// Parser states.
constexpr uint8_t kIdle = 0;
// kOneDataByte and kFirstOfTwo wait for the data of a status already seen, kSecondOfTwo holds the
// first data byte in mSecondByte until the second arrives, and kSysEx collects SysEx bytes three
// to a packet in mPacket.
constexpr uint8_t kOneDataByte = 1;
constexpr uint8_t kFirstOfTwo = 2;
constexpr uint8_t kSecondOfTwo = 3;
constexpr uint8_t kSysEx = 4;

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kTuneRequest = 0xF6;
constexpr uint8_t kFirstRealTime = 0xF8;

// Codes put on each packet. A channel message takes the high nibble of its status instead, such as
// 9 for 0x93, and two- and three-byte system common messages take the values 2 and 3 written
// inline.
constexpr uint8_t kCodeSysExData = 4;
constexpr uint8_t kCodeOneByte = 5;
constexpr uint8_t kCodeEndsWithTwo = 6;
constexpr uint8_t kCodeEndsWithThree = 7;
constexpr uint8_t kCodeRealTime = 0xF;

bool IsChannelWithTwoDataBytes(uint8_t status) { return (status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF); }
bool IsChannelWithOneDataByte(uint8_t status) { return status >= 0xC0 && status <= 0xDF; }

// Sets where a finished message leaves the parser. A channel status stays as running status, so
// after 0x90 0x3C 0x40 the next two data bytes make a second note packet with no new status;
// system messages leave the parser idle.
uint8_t StateAfterMessage(uint8_t runningStatus)
{
    if (IsChannelWithTwoDataBytes(runningStatus)) {
        return kFirstOfTwo;
    }
    return IsChannelWithOneDataByte(runningStatus) ? kOneDataByte : kIdle;
}

// Appends one packet and counts it. No byte makes more than two packets, the size of out: a SysEx
// flush followed by a tune request is the most.
void Emit(MidiInPacket out[2], uint32_t& made, uint8_t code, uint8_t b1, uint8_t b2, uint8_t b3)
{
    out[made++] = {code, {b1, b2, b3}};
}

// Handles a status byte below 0xF8. A channel status becomes running status, and any system status
// clears it. A SysEx start is held as mPacket[0] with mSysExCount 1, so two more data bytes fill
// the first packet. A tune request has no data and is emitted here.
void NewStatus(MidiInParser& parser, uint8_t status, MidiInPacket out[2], uint32_t& made)
{
    parser.mFirstByte = status;
    if (IsChannelWithTwoDataBytes(status) || IsChannelWithOneDataByte(status)) {
        parser.mRunningStatus = status;
        parser.mState = IsChannelWithTwoDataBytes(status) ? kFirstOfTwo : kOneDataByte;
        return;
    }
    parser.mRunningStatus = 0;
    switch (status) {
    case kSysExStart:
        parser.mPacket[0] = kSysExStart;
        parser.mSysExCount = 1;
        parser.mState = kSysEx;
        break;
    case 0xF1:
    case 0xF3:
        parser.mState = kOneDataByte;
        break;
    case 0xF2:
        parser.mState = kFirstOfTwo;
        break;
    case kTuneRequest:
        Emit(out, made, kCodeOneByte, kTuneRequest, 0, 0);
        parser.mState = kIdle;
        break;
    default: // F4, F5, F7
        parser.mState = kIdle;
        break;
    }
}

} // namespace

uint32_t AudioClientInterface::ParseMidiByte(MidiInParser& parser, uint8_t byte, MidiInPacket out[2])
{
    uint32_t made = 0;
    if (byte >= kFirstRealTime) {
        // Real-time bytes pass anything in progress untouched.
        Emit(out, made, kCodeRealTime, byte, 0, 0);
    } else if (byte >= 0x80) {
        // Any status byte ends an open SysEx, and the held bytes go out with it, coded by how many
        // are held. For example, F0 41 F7 holds F0 and 41 (count 2), so F7 emits
        // kCodeEndsWithThree with F0 41 F7.
        if (parser.mState == kSysEx) {
            const uint8_t* held = parser.mPacket;
            switch (parser.mSysExCount) {
            case 0:
                Emit(out, made, kCodeOneByte, byte, 0, 0);
                break;
            case 1:
                Emit(out, made, kCodeEndsWithTwo, held[0], byte, 0);
                break;
            default:
                Emit(out, made, kCodeEndsWithThree, held[0], held[1], byte);
                break;
            }
            parser.mSysExCount = 0;
        }
        NewStatus(parser, byte, out, made);
    } else {
        // mFirstByte is the status of the message being built. Real-time bytes never reach
        // NewStatus, so they leave it and mState as they were.
        const bool system = parser.mFirstByte >= 0xF0;
        switch (parser.mState) {
        case kOneDataByte:
            // For example, 0xC5 then 0x10 gives code 0xC with bytes C5 10 00, and the running
            // status returns the state to kOneDataByte.
            Emit(out, made, system ? 2 : uint8_t(parser.mFirstByte >> 4), parser.mFirstByte, byte, 0);
            parser.mState = StateAfterMessage(parser.mRunningStatus);
            break;
        case kFirstOfTwo:
            parser.mSecondByte = byte;
            parser.mState = kSecondOfTwo;
            break;
        case kSecondOfTwo:
            Emit(out, made, system ? 3 : uint8_t(parser.mFirstByte >> 4), parser.mFirstByte, parser.mSecondByte, byte);
            parser.mState = StateAfterMessage(parser.mRunningStatus);
            break;
        case kSysEx:
            parser.mPacket[parser.mSysExCount++] = byte;
            // When a packet fills, the count restarts at 0, so a status right after a full packet
            // is sent alone with kCodeOneByte.
            if (parser.mSysExCount == 3) {
                Emit(out, made, kCodeSysExData, parser.mPacket[0], parser.mPacket[1], parser.mPacket[2]);
                parser.mSysExCount = 0;
            }
            break;
        default: // a data byte with no status is dropped
            break;
        }
    }
    // mPacketCode keeps the last packet's code, and a byte that made nothing clears mPacketReady.
    if (made != 0) {
        parser.mPacketCode = out[made - 1].mCode;
    }
    parser.mPacketReady = made != 0;
    return made;
}

void AudioClientInterface::DeliverToDirectCallClient(uint32_t event)
{
    // The event gives a cable and up to three bytes. A cable at or past kMidiCables is dropped
    // before any parser is touched.
    const core::MidiBytes split = core::SplitMIDIEvent(event);
    if (split.cable >= kMidiCables) {
        return;
    }
    // Three bytes make at most two packets each.
    MidiInPacket packets[6];
    uint32_t count = 0;
    {
        // The lock keeps each cable's parser fed one byte at a time; the callbacks run only after
        // it is released.
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mMidiInLock, &previous);
        for (uint8_t i = 0; i < split.count; ++i) {
            // packets + count makes each byte's packets follow the previous ones, and three bytes
            // at two packets each fit the six slots.
            count += ParseMidiByte(mMidiInParsers[split.cable], split.bytes[i], packets + count);
        }
        kernel::KeReleaseSpinLock(&mMidiInLock, previous);
    }
    if (count == 0) {
        return;
    }
    // The scope is entered before the callback and context are read, so code changing them can
    // wait in WaitForIdle for this delivery. Parsed packets are dropped when MIDI is not started,
    // the cable's bit in mMidiInCables is clear, or no callback is set.
    InFlightCount::Scope running(mDirectInFlight);
    void* context = nullptr;
    const DirectMidiCallback callback = LoadCallbackPair(mMidiCallback, mMidiContext, context);
    if (!mMidiStarted || (mMidiInCables.load() >> split.cable & 1) == 0 || callback == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The cable goes in the high nibble of the first byte, followed by the three MIDI bytes.
        const uint8_t packet[4] = {uint8_t(split.cable << 4), packets[i].mBytes[0], packets[i].mBytes[1],
                                   packets[i].mBytes[2]};
        callback(protocol::kMidiCallbackKind, packet, context);
    }
}

// Codes the client's four-byte packets as MIDI events for the unit and returns how many were
// taken. It stops at the first packet PutMIDIEvent refuses, so the caller can resend from that one
// on.
uint32_t AudioClientInterface::SendPackets(uint32_t count, const uint8_t* packets)
{
    uint32_t taken = 0;
    // mSysExOut[cable] is true while a SysEx on that cable is open, and it decides how the next
    // packet is read.
    const uint32_t enabled = mMidiOutCables;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* packet = packets + size_t(i) * protocol::kMidiPacketBytes;
        const uint8_t cable = packet[0] >> 4;
        const uint8_t type = packet[0] & 0x0F;
        const uint8_t b1 = packet[1];
        const uint8_t b2 = packet[2];
        const uint8_t b3 = packet[3];
        if (cable >= kMidiCables || (enabled >> cable & 1) == 0) {
            continue;
        }
        // Only packets whose low nibble is 0 or 1 are coded; the others are counted as taken and
        // not sent.
        if (type > 1) {
            ++taken;
            continue;
        }
        uint8_t code = 0;
        bool sysExAfter = mSysExOut[cable];
        if (b1 >= kFirstRealTime) {
            // Also inside a SysEx: the unit plays it out at once.
            code = kCodeOneByte;
        } else if (mSysExOut[cable]) {
            sysExAfter = false;
            if (b1 == kSysExEnd) {
                code = kCodeOneByte;
            } else if (b2 == kSysExEnd) {
                code = kCodeEndsWithTwo;
            } else if (b3 == kSysExEnd) {
                code = kCodeEndsWithThree;
            } else {
                sysExAfter = true;
                code = kCodeSysExData;
            }
        } else if (b1 >= 0x80 && b1 <= 0xEF) {
            code = b1 >> 4;
        } else if (b1 == 0xF1 || b1 == 0xF3) {
            code = 2;
        } else if (b1 == 0xF2) {
            code = 3;
        } else if (b1 == kTuneRequest) {
            code = kCodeOneByte;
        } else if (b1 == kSysExStart) {
            if (b2 == kSysExEnd) {
                code = kCodeEndsWithTwo;
            } else if (b3 == kSysExEnd) {
                code = kCodeEndsWithThree;
            } else {
                code = kCodeSysExData;
                sysExAfter = true;
            }
        }
        // Code 0 marks bytes that form no message here, such as a data byte with no open SysEx;
        // these are taken but not sent.
        if (code != 0) {
            const uint32_t event = core::MakeMIDIEvent(cable, code, b1, b2, b3);
            // A full ring ends the call; the packet can be sent again as it was.
            if (PutMIDIEvent(&event) != 0) {
                return taken;
            }
            // The SysEx state moves on only after the event is queued, so a refused packet sent
            // again is coded the same way.
            mSysExOut[cable] = sysExAfter;
        }
        ++taken;
    }
    return taken;
}

} // namespace windows
