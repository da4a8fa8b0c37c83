#pragma once
// A Vexa unit on the simulated bus: a main unit or an expansion unit. It
// answers register reads and writes as the hardware does (quadlets big-endian
// on the wire), keeps a log of every access in order, and can vanish from the
// bus while staying attached (reads answer nothing, writes are dropped).
// It plays the MIDI it is sent and shows the LED and fader states written to
// it; once the host has given it receive addresses and enabled them, it sends
// MIDI (and an expansion unit status) records into the host's address space.
// A main unit streams audio as the clock master: one record packet every cycle
// on the channel in 0x200 while 0x208 is 1 (frames once the streaming bit of
// 0x22C is set), and it takes the host's playback packet of each cycle on the
// channel in 0x20C while 0x210 is 1, checking each and counting its faults.
// Its flash takes images through the window at 0x8000 and the flash-control
// registers; at power-on (joining a bus after being off it) it reports the
// versions its flash holds.

#include "sim/Bus.h"
#include "sim/IsochCycles.h"
#include "sim/UnitFlash.h"
#include "sim/UnitMidi.h"
#include "sim/UnitPanel.h"
#include "sim/UnitPlaybackStream.h"
#include "sim/UnitRecordStream.h"
#include "sim/UnitStreamFaults.h"
#include "sim/UnitSurface.h"
#include "sim/VirtualClock.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

struct UnitIdentity {
    uint32_t mRegisterVersion; // upper half 1: an expansion unit
    uint32_t mFpgaVersion;
    uint32_t mArmVersion;
    uint32_t mHardwareVersion; // byte 2 non-zero: surface layout B
    uint64_t mGuid;
};

// Identities of the two kinds as they leave the factory.
UnitIdentity MainUnitIdentity(uint64_t guid);
UnitIdentity ExpansionUnitIdentity(uint64_t guid);

struct UnitAccess {
    enum class Kind : uint8_t { Read, Write, BlockWrite };
    Kind mKind;
    uint32_t mOffset;            // low 32 bits of the address
    uint32_t mValue;             // quadlet read or written, host order; a block's first quadlet
    std::vector<uint8_t> mBytes; // a block as it came off the wire
    bool mAnswered;              // false while the unit is gone or the address is not the unit's
    Cycles mCycle;               // when it reached the unit (0 for a unit with no bus)

    bool IsWriteOf(uint32_t offset) const { return mKind == Kind::Write && mOffset == offset; }
};

// How far the unit's streams have run.
struct UnitStreamCounts {
    bool mStreaming = false;      // the streaming bit is set
    uint64_t mRecordFrames = 0;   // frames sent in record packets
    uint64_t mRecordPackets = 0;  // record packets that carried frames
    uint64_t mPlaybackFrames = 0; // frames taken from sound playback packets
    uint64_t mPlaybackPackets = 0;
};

class Unit : public BusNode, public IsochPort {
public:
    explicit Unit(const UnitIdentity& identity);
    ~Unit() override;

    uint64_t Guid() const override { return mIdentity.mGuid; }
    BusStatus Read(uint64_t offset, uint8_t* data, size_t length) override;
    BusStatus Write(uint64_t offset, const uint8_t* data, size_t length) override;
    void OnBusReset(uint32_t generation, uint16_t nodeNumber) override;

    const UnitIdentity& Identity() const { return mIdentity; }
    bool IsExpansion() const { return (mIdentity.mRegisterVersion >> 16) == 1; }

    // The test's and the rig's side: no log entry. For the control register the
    // value is the control bits themselves.
    uint32_t Register(uint32_t offset) const;
    void SetRegister(uint32_t offset, uint32_t value);

    void SetGone(bool gone);
    bool IsGone() const;

    std::vector<UnitAccess> Accesses() const;
    void ClearAccesses();
    // Forgets every access, MIDI-out word and flash opcode logged so far
    // (a long run's logs would otherwise grow without end).
    void ClearLogs();
    // The quadlets written to one register, in order (answered writes only).
    std::vector<uint32_t> WritesTo(uint32_t offset) const;

    uint32_t Generation() const;
    std::optional<uint16_t> NodeNumber() const;

    // What the host sent through the MIDI-out window, and the panel's state.
    MidiOutputLog MidiOutput() const;
    UnitPanel Panel() const;
    // The flash data window as the host's block writes left it.
    std::vector<uint8_t> FlashBuffer() const;
    // The guarded flash opcodes the unit took, known ones only, in order,
    // whether they could run or were refused.
    std::vector<uint32_t> FlashOpcodes() const;
    // The flash as of now: a partition (1 or 2), the status word of 0x188.
    FlashPartition FlashPartitionOf(uint32_t partition) const;
    uint32_t FlashStatus() const;
    void SetFlashTimings(const FlashTimings& timings);
    void InjectFlashFault(const FlashFault& fault);

    // The bus the unit sends its own writes on (none: it sends nothing), and
    // whose clock stamps its accesses.
    void ConnectBus(Bus* bus);
    // The unit's MIDI inputs received these events: one write of their
    // records to the address in 0x304/0x308 while 0x300 is 1. Nothing (no
    // write) while MIDI is off, the unit is gone or has no bus.
    std::optional<BusStatus> SendMidi(const std::vector<uint32_t>& events);
    // An expansion unit's status reports: one write of their records to the
    // address in 0x314/0x318 while 0x310 is 1; a main unit never sends them.
    std::optional<BusStatus> SendStatus(const std::vector<StatusReport>& reports);

    // The surface, as a hand moves it. A main unit's record stream carries
    // its words 0-15, 52, 53 and 56; an expansion unit, once 0x310 is 1,
    // writes the records of all 32 halves of words 0-15, then those that
    // changed, each time on the clock after the change. Word 52 follows the
    // rate-and-clock register; setting it here is the unit switching by itself.
    void ActOnSurface(const std::function<void(UnitSurface&)>& act);
    void Press(uint32_t byte, uint32_t bit) { ActOnSurface([&](UnitSurface& s) { s.Press(byte, bit); }); }
    void Release(uint32_t byte, uint32_t bit) { ActOnSurface([&](UnitSurface& s) { s.Release(byte, bit); }); }
    void Touch(uint32_t fader, bool on) { ActOnSurface([&](UnitSurface& s) { s.Touch(fader, on); }); }
    void MoveFader(uint32_t fader, uint16_t position)
    {
        ActOnSurface([&](UnitSurface& s) { s.MoveFader(fader, position); });
    }
    void Turn(uint32_t encoder, int32_t delta) { ActOnSurface([&](UnitSurface& s) { s.Turn(encoder, delta); }); }
    void SetStatusWord(uint32_t index, uint32_t value)
    {
        ActOnSurface([&](UnitSurface& s) { s.SetStatusWord(index, value); });
    }
    UnitSurface Surface() const;
    // Ways an expansion unit's status writes can be told to misbehave, once.
    enum class StatusWriteFault : uint8_t {
        PartialFirstWrite, // the first write after enabling carries the position halves only
        IndexOutOfRange,   // the next write carries a record for half 0x80
        RaggedLength,      // the next write has two bytes more than whole records
        EmptyWrite,        // the next send is preceded by a write of no bytes
    };
    void InjectStatusWriteFault(StatusWriteFault fault);

    // The isochronous streams (they need a connected bus). The sample clock
    // runs at nominal rate times (1 + ppm); a change while streaming is a step.
    void SetStreamPpm(int32_t ppm);
    int32_t StreamPpm() const;
    // Streaming starts this many cycles after the streaming bit is set.
    void SetStreamStartDelay(uint32_t cycles);
    void InjectRecordFault(RecordFault fault, uint32_t packets = 1);
    // The 64-word status table the record stream carries, one word a frame.
    void SetUnitStatusWord(uint32_t index, uint32_t value);
    uint32_t UnitStatusWord(uint32_t index) const;
    // False for a word that carries filler.
    bool UnitStatusWordIsLive(uint32_t index) const;
    UnitStreamFaults StreamFaults() const;
    UnitStreamCounts StreamCounts() const;
    // The host's samples per output channel since the last call.
    UnitPlaybackStream::ChannelSamples TakePlaybackSamples();

    void OnCycleTalk(IsochCycle& cycle) override;
    void OnCyclePacket(const IsochCycle& cycle, const IsochPacket& packet) override;

private:
    enum class Region { Register, Rom, MidiOutWindow, FlashWindow, None };
    static Region RegionOf(uint64_t offset, size_t length, bool write);
    uint32_t ReadLocked(uint32_t offset) const;
    Cycles NowLocked() const;
    void WriteLocked(uint32_t offset, uint32_t value);
    std::optional<BusStatus> SendToHost(uint32_t enable, uint32_t high, uint32_t low,
                                        const std::vector<uint8_t>& bytes, bool allowEmpty = false);
    // After the surface changed: the stream's words, or a status send.
    void SurfaceChangedLocked();
    void ScheduleStatusSendLocked();
    void SendStatusHalves();
    // After a register changed, by the host (`byHost`) or the test.
    void StreamRegisterWrittenLocked(uint32_t offset, uint32_t before, bool byHost);
    bool RecordEnabledLocked() const;
    bool PlaybackEnabledLocked() const;
    void StartRecordLocked();
    void JoinCyclesLocked();
    void PowerOnLocked();

    const UnitIdentity mIdentity;
    mutable std::mutex mLock;
    std::map<uint32_t, uint32_t> mRegisters; // plain stored registers
    uint32_t mControlBits = 0;
    bool mGone = false;
    std::vector<UnitAccess> mAccesses;
    uint32_t mGeneration = 0;
    std::optional<uint16_t> mNodeNumber;
    MidiOutputLog mMidiOutput;
    // mutable: looking at the flash lets a step that is due end.
    mutable UnitFlash mFlash;
    // The versions read from the flash at the last power-on.
    uint32_t mPoweredFpgaVersion;
    uint32_t mPoweredArmVersion;
    UnitPanel mPanel;
    Bus* mBus = nullptr;

    UnitRecordStream mRecord;
    UnitPlaybackStream mPlayback;
    UnitStreamFaults mStreamFaults;
    bool mInCycles = false; // taking part in the bus's isochronous cycles

    UnitSurface mSurface;
    VirtualClock::EventId mStatusSendEvent = 0;
    bool mStatusSentAll = false; // since 0x310 last became 1
    uint32_t mStatusFaults = 0;  // bit per StatusWriteFault
};

} // namespace sim
