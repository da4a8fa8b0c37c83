#pragma once
// What the unit counts of the host's misbehaviour on its streams. A sound
// driver leaves every count at zero.

#include <cstdint>

namespace sim {

struct UnitStreamFaults {
    // The host's playback packets.
    uint64_t mBadHeader = 0;    // shorter than the CIP header, or a CIP field the unit does not take
    uint64_t mWrongDbs = 0;     // a data packet whose DBS is not the number of enabled outputs
    uint64_t mBadLength = 0;    // not the CIP header plus whole data blocks
    uint64_t mOversize = 0;     // longer than the unit takes
    uint64_t mDbcJumps = 0;     // a data packet whose DBC does not continue the last one
    uint64_t mMissedCycles = 0; // cycles without a host packet between two of its packets
    // The host's register writes.
    uint64_t mSettingsWhileStreaming = 0; // mask, rate class or rate written while the record stream runs
    uint64_t mBadStreamSettings = 0;      // streaming started with an unknown rate, or 0x21C not its class

    uint64_t Total() const
    {
        return mBadHeader + mWrongDbs + mBadLength + mOversize + mDbcJumps + mMissedCycles + mSettingsWhileStreaming +
               mBadStreamSettings;
    }
};

} // namespace sim
