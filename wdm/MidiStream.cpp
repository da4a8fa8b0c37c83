/*
 * Turns bytes written to a render stream into four-byte cable events, and passes capture reads to
 * the miniport. Write first resends any event the miniport refused, then feeds new bytes one at a
 * time to ParseByte. ParseByte tracks the message being built in mState, mStatus, mData,
 * mRunningStatus and mSysExCount, and calls Send each time an event is complete. A refused Send
 * keeps the event pending and stops the write, and mSkip counts how many bytes of the next offer
 * were already parsed.
 */
#include "wdm/MidiStream.h"

#include "wdm/MidiMiniport.h"

namespace wdm {

using namespace portcls;

MidiStream::MidiStream(kernel::Kernel& kernel, MidiMiniport* miniport, bool capture)
    : WdmObject(kernel), mMiniport(miniport), mCable(miniport->Cable()), mCapture(capture ? 1 : 0)
{
    // This reference is dropped in the destructor, so the miniport outlives the stream.
    mMiniport->AddRef();
}

MidiStream::~MidiStream()
{
    // StreamGone runs before Release, so the miniport is still referenced when it learns which
    // kind of stream went away.
    mMiniport->StreamGone(mCapture != 0);
    mMiniport->Release();
}

kernel::NTSTATUS MidiStream::NonDelegatingQueryInterface(const kernel::GUID& iid, void** out)
{
    if (iid == IID_IUnknown || iid == IID_IMiniportMidiStream) {
        *out = static_cast<IMiniportMidiStream*>(this);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *out = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

kernel::NTSTATUS MidiStream::SetFormat(const KSDATAFORMAT*) { return kernel::STATUS_SUCCESS; }

kernel::NTSTATUS MidiStream::SetState(KSSTATE state)
{
    if (mCapture != 0) {
        mMiniport->SetCaptureState(state);
    }
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS MidiStream::Read(void* buffer, uint32_t length, uint32_t* count)
{
    *count = 0;
    // The count was zeroed first, so every early return reports zero bytes.
    if (mCapture == 0) {
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    if (buffer == nullptr) {
        return kernel::STATUS_SUCCESS;
    }
    *count = mMiniport->TakeInput(static_cast<uint8_t*>(buffer), length);
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS MidiStream::Write(const void* buffer, uint32_t length, uint32_t* written)
{
    *written = 0;
    if (mCapture != 0) {
        return kernel::STATUS_INVALID_DEVICE_REQUEST;
    }
    // A null buffer counts as an empty offer, which still lets the pending event be resent below.
    if (buffer == nullptr) {
        length = 0;
    }
    // The pending event must go out before any new byte. If it is refused again, nothing of this
    // offer is taken, so the port offers the same bytes again.
    if (mPending != 0) {
        if (!Send(mPendingEvent[0], mPendingEvent[1], mPendingEvent[2], mPendingEvent[3])) {
            return kernel::STATUS_SUCCESS;
        }
    }
    if (length == 0) {
        return kernel::STATUS_SUCCESS;
    }
    // Every byte of an offer no longer than skip was parsed before.
    if (mSkip >= length) {
        // Example: mSkip 3 with a 2-byte offer leaves mSkip 1 and reports 2 written.
        mSkip -= length;
        *written = length;
        return kernel::STATUS_SUCCESS;
    }
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // p counts from the start of the offer: the skipped bytes were parsed.
    uint32_t p = mSkip;
    bool refused = false;
    for (; p < length; ++p) {
        const Step step = ParseByte(bytes[p]);
        if (step == Step::Refused) {
            // Refused means this byte was parsed and its event is pending, so it counts as
            // consumed.
            ++p;
            refused = true;
            break;
        }
        // RefusedUnparsed leaves p on this byte, so the byte is parsed again after the resend.
        if (step == Step::RefusedUnparsed) {
            refused = true;
            break;
        }
    }
    if (!refused) {
        mSkip = 0;
        *written = length;
    } else {
        // Written is reported in whole multiples of four, and the other parsed bytes carry into
        // mSkip. Example: a refusal on byte 5 gives p 6, written 4 and mSkip 2, so the next
        // offer's first two bytes (old bytes 4 and 5) are skipped.
        mSkip = p % 4;
        *written = p - p % 4;
    }
    return kernel::STATUS_SUCCESS;
}

bool MidiStream::Send(uint8_t codeIndex, uint8_t b1, uint8_t b2, uint8_t b3)
{
    // The cable fills the high nibble and the code index the low one: cable 5 with code 9 gives
    // 0x59.
    const uint8_t header = uint8_t(mCable * 16 + codeIndex);
    if (kernel::NT_SUCCESS(mMiniport->SendEvent(header, b1, b2, b3))) {
        mPending = 0;
        return true;
    }
    mPendingEvent[0] = codeIndex;
    mPendingEvent[1] = b1;
    mPendingEvent[2] = b2;
    mPendingEvent[3] = b3;
    mPending = 1;
    return false;
}

void MidiStream::AfterMessage()
{
    // 0x80 to 0xBF and 0xE0 to 0xEF wait for two data bytes under running status, and 0xC0 to 0xDF
    // for one. Anything else, including the 0 left by system messages, goes idle.
    if ((mRunningStatus >= 0x80 && mRunningStatus <= 0xBF) || (mRunningStatus >= 0xE0 && mRunningStatus <= 0xEF)) {
        mState = kFirstOfTwo;
    } else if (mRunningStatus >= 0xC0 && mRunningStatus <= 0xDF) {
        mState = kOneData;
    } else {
        mState = kIdle;
    }
}

MidiStream::Step MidiStream::HandleStatus(uint8_t b)
{
    mStatus = b;
    mPending = 0;
    if (b < 0xF0) {
        mRunningStatus = b;
        mState = b >= 0xC0 && b <= 0xDF ? kOneData : kFirstOfTwo;
        return Step::Parsed;
    }
    mRunningStatus = 0;
    switch (b) {
    case 0xF0:
        mState = kSysEx;
        // mStatus holds 0xF0 as the first byte of the first SysEx packet.
        mSysExCount = 1;
        return Step::Parsed;
    case 0xF1:
    case 0xF3:
        mState = kOneData;
        return Step::Parsed;
    case 0xF2:
        mState = kFirstOfTwo;
        return Step::Parsed;
    case 0xF6:
        mState = kIdle;
        return Send(5, 0xF6, 0, 0) ? Step::Parsed : Step::Refused;
    default:
        mState = kIdle;
        return Step::Parsed;
    }
}

MidiStream::Step MidiStream::ParseByte(uint8_t b)
{
    // Real-time bytes go out at once and leave the parser state untouched, so they may fall inside
    // any message.
    if (b >= 0xF8) {
        return Send(0xF, b, 0, 0) ? Step::Parsed : Step::Refused;
    }
    if (b >= 0x80) {
        // A status byte inside a SysEx closes it. The packet holds the buffered bytes plus this
        // one, with code 5, 6 or 7 for one, two or three bytes.
        if (mState == kSysEx) {
            bool sent = false;
            if (mSysExCount == 0) {
                sent = Send(5, b, 0, 0);
            } else if (mSysExCount == 1) {
                sent = Send(6, mStatus, b, 0);
            } else {
                sent = Send(7, mStatus, mData, b);
            }
            mSysExCount = 0;
            if (!sent) {
                // The message is closed and its end pending; the status byte comes
                // again after the resend so that its own message follows in order.
                mState = kIdle;
                mRunningStatus = 0;
                return Step::RefusedUnparsed;
            }
        }
        // After the SysEx end is sent, the same byte starts its own message; for 0xF7 that only
        // means going idle.
        return HandleStatus(b);
    }
    switch (mState) {
    case kOneData: {
        // The code index is the status high nibble for channel messages (0xC3 gives 0xC) and 2 for
        // system messages with one data byte.
        const bool sent = Send(mStatus < 0xF0 ? uint8_t(mStatus >> 4) : 2, mStatus, b, 0);
        // The parser is reset even when the event is refused, because the event already sits in
        // the pending buffer.
        AfterMessage();
        return sent ? Step::Parsed : Step::Refused;
    }
    case kFirstOfTwo:
        mData = b;
        mState = kSecondOfTwo;
        mPending = 0;
        return Step::Parsed;
    case kSecondOfTwo: {
        const bool sent = Send(mStatus < 0xF0 ? uint8_t(mStatus >> 4) : 3, mStatus, mData, b);
        AfterMessage();
        return sent ? Step::Parsed : Step::Refused;
    }
    case kSysEx:
        // Data bytes are packed three to an event with code 4, and mStatus and mData hold the
        // first two bytes of the packet.
        if (mSysExCount == 0) {
            mStatus = b;
            mSysExCount = 1;
        } else if (mSysExCount == 1) {
            mData = b;
            mSysExCount = 2;
        } else {
            mSysExCount = 0;
            return Send(4, mStatus, mData, b) ? Step::Parsed : Step::Refused;
        }
        mPending = 0;
        return Step::Parsed;
    // In the idle state a data byte has no message to join and is dropped.
    default:
        mPending = 0;
        return Step::Parsed;
    }
}

} // namespace wdm
