#pragma once
// One MIDI stream of a miniport. A render stream parses the bytes an
// application writes into 4-byte cable events for the bus driver; an event
// the bus driver's full queue refuses stays pending and goes out first at
// the next write, and the bytes already parsed are skipped when the port
// offers them again. A capture stream reads the miniport's FIFO.

#include "platform/portcls/PortCls.h"
#include "wdm/WdmObject.h"

namespace wdm {

class MidiMiniport;

class MidiStream final : public portcls::IMiniportMidiStream, public WdmObject {
public:
    // Takes a reference on the miniport; the caller has counted the stream in.
    MidiStream(kernel::Kernel& kernel, MidiMiniport* miniport, bool capture);
    ~MidiStream() override;

    WDM_DELEGATING_UNKNOWN
    kernel::NTSTATUS NonDelegatingQueryInterface(const kernel::GUID& iid, void** out);

    kernel::NTSTATUS SetFormat(const portcls::KSDATAFORMAT* format) override;
    kernel::NTSTATUS SetState(portcls::KSSTATE state) override;
    kernel::NTSTATUS Read(void* buffer, uint32_t length, uint32_t* count) override;
    kernel::NTSTATUS Write(const void* buffer, uint32_t length, uint32_t* count) override;

    uint32_t Skip() const { return mSkip; }
    bool HasPending() const { return mPending != 0; }

private:
    enum class Step : uint8_t { Parsed, Refused, RefusedUnparsed };
    enum : uint8_t { kIdle = 0, kOneData = 1, kFirstOfTwo = 2, kSecondOfTwo = 3, kSysEx = 4 };

    Step ParseByte(uint8_t b);
    Step HandleStatus(uint8_t b);
    void AfterMessage();
    bool Send(uint8_t codeIndex, uint8_t b1, uint8_t b2, uint8_t b3);

    MidiMiniport* const mMiniport;
    const uint16_t mCable;
    const uint8_t mCapture;
    uint8_t mState = kIdle;
    uint8_t mStatus = 0;
    uint8_t mData = 0;
    uint8_t mRunningStatus = 0;
    uint8_t mSysExCount = 0;
    uint32_t mSkip = 0;
    uint8_t mPendingEvent[4] = {};
    uint8_t mPending = 0;
};

} // namespace wdm
