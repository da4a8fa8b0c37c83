#pragma once
// A Vexa unit on the simulated bus: a main unit or an expansion unit. It
// answers register reads and writes as the hardware does (quadlets big-endian
// on the wire), keeps a log of every access in order, and can vanish from the
// bus while staying attached (reads answer nothing, writes are dropped).
// It plays the MIDI it is sent and shows the LED and fader states written to
// it; once the host has given it receive addresses and enabled them, it sends
// MIDI (and an expansion unit status) records into the host's address space.

#include "sim/Bus.h"
#include "sim/UnitMidi.h"
#include "sim/UnitPanel.h"

#include <cstddef>
#include <cstdint>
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

class Unit : public BusNode {
public:
    explicit Unit(const UnitIdentity& identity);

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
    // The quadlets written to one register, in order (answered writes only).
    std::vector<uint32_t> WritesTo(uint32_t offset) const;

    uint32_t Generation() const;
    std::optional<uint16_t> NodeNumber() const;

    // What the host sent through the MIDI-out window, and the panel's state.
    MidiOutputLog MidiOutput() const;
    UnitPanel Panel() const;
    // The flash data window as the host's block writes left it.
    std::vector<uint8_t> FlashBuffer() const;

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

private:
    enum class Region { Register, Rom, MidiOutWindow, FlashWindow, None };
    static Region RegionOf(uint64_t offset, size_t length, bool write);
    uint32_t ReadLocked(uint32_t offset) const;
    Cycles NowLocked() const;
    void WriteLocked(uint32_t offset, uint32_t value);
    std::optional<BusStatus> SendToHost(uint32_t enable, uint32_t high, uint32_t low, const std::vector<uint8_t>& bytes);

    const UnitIdentity mIdentity;
    mutable std::mutex mLock;
    std::map<uint32_t, uint32_t> mRegisters; // plain stored registers
    uint32_t mControlBits = 0;
    bool mGone = false;
    std::vector<UnitAccess> mAccesses;
    uint32_t mGeneration = 0;
    std::optional<uint16_t> mNodeNumber;
    MidiOutputLog mMidiOutput;
    std::vector<uint8_t> mFlashBuffer;
    UnitPanel mPanel;
    Bus* mBus = nullptr;
};

} // namespace sim
