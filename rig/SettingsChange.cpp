/*
 * Sends a fixed list of settings changes to a main unit as set-parameter device commands. It then
 * reports the register writes the simulated unit received, whether the unit now runs the values it
 * was asked for, and the contents of its log ring.
 */
#include "rig/SettingsChange.h"

#include "rig/RegisterNames.h"

#include "tests/core/support/BufferedIoctl.h"

#include "protocol/ControlWord.h"
#include "protocol/DeviceCommands.h"
#include "protocol/OverloadGain.h"
#include "protocol/ParameterRecord.h"
#include "protocol/UnitRegisters.h"

#include <cstddef>
#include <string>

namespace rig {

namespace {

using coretest::TestPlatformDevice;
using protocol::SettingsBlock;

struct Change {
    const char* mName;
    uint32_t mId;
    uint32_t mValue;
};

// Each id is the field's byte offset within protocol::SettingsBlock, which is how a set-parameter
// record names a parameter. The latency entry is sent and reported but not checked afterwards.
const Change kChanges[] = {
    {"overload threshold -4.0 dB", offsetof(SettingsBlock, mOverloadThreshold), 40},
    {"coaxial output from S/PDIF 1:2", offsetof(SettingsBlock, mCoaxSource), 1},
    {"master fader leaves analog 1-2 alone", offsetof(SettingsBlock, mMasterFaderMode), 1},
    {"Mackie Control emulation", offsetof(SettingsBlock, mControlProtocol), 2},
    {"latency 512 frames", offsetof(SettingsBlock, mLatency), 5},
};

void PrintLog(std::FILE* out, TestPlatformDevice& device)
{
    std::string text;
    // Reads up to 512 bytes per command until a reply carries none (mInformation 0), keeping only
    // the first mInformation bytes of each reply.
    for (;;) {
        const coretest::IoctlReply reply = coretest::SendCommand(device, protocol::CmdReadLog, nullptr, 0, 512);
        if (reply.mInformation == 0) {
            break;
        }
        text.append(reply.mOut.begin(), reply.mOut.begin() + reply.mInformation);
    }
    std::fprintf(out, "\nlog ring of the main unit (%zu bytes):\n", text.size());
    // Prints one line per newline-separated piece: "a\nb\n" gives "a" and "b" with no empty last
    // line, because start then equals the size.
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const size_t stop = end == std::string::npos ? text.size() : end;
        std::fprintf(out, "  | %.*s\n", int(stop - start), text.c_str() + start);
        start = stop + 1;
    }
}

} // namespace

int ChangeSettings(std::FILE* out, TestPlatformDevice& main)
{
    std::fprintf(out, "\nsettings changed through the device commands:\n");
    // Cleared first so the list printed below holds only the writes these commands caused.
    main.SimUnit().ClearAccesses();
    int failed = 0;
    for (const Change& change : kChanges) {
        const protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion, change.mId, change.mValue};
        const coretest::IoctlReply reply = coretest::SendCommand(main, protocol::CmdSetParameter, record);
        // Lets the unit finish the register writes this change started before the next command is
        // sent.
        main.SettleWrites();
        std::fprintf(out, "  %-40s id %4u value %5u: %s\n", change.mName, change.mId, change.mValue,
                     reply.mStatus == protocol::kStatusSuccess ? "accepted" : "refused");
        failed |= reply.mStatus != protocol::kStatusSuccess;
    }

    std::fprintf(out, "register writes the main unit received:\n");
    for (const sim::UnitAccess& access : main.SimUnit().Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write) {
            std::fprintf(out, "  0x%03X <- 0x%08X  %s\n", access.mOffset, access.mValue, RegisterName(access.mOffset));
        }
    }
    const protocol::ControlFields fields = protocol::DecodeControlFields(main.SimUnit().Register(protocol::kRegControl));
    // Checks the values of the first three entries and the control-protocol entry (surface mode
    // bit 2), and that the settings pump has no write still pending.
    const bool inLine = fields.mCoaxSource == 1 && fields.mMasterFaderMode == 1 &&
                        main.SimUnit().Register(protocol::kRegOverload) == protocol::OverloadRegisterValue(40) &&
                        main.SurfaceModeBit() == 2 && !main.SettingsPumpBusy();
    std::fprintf(out, "unit now runs: coax source %u, master fader %u, overload register 0x%08X; surface mode %u: %s\n",
                 fields.mCoaxSource, fields.mMasterFaderMode, main.SimUnit().Register(protocol::kRegOverload),
                 main.SurfaceModeBit(), inLine ? "as asked" : "NOT as asked");
    failed |= !inLine;
    PrintLog(out, main);
    return failed;
}

} // namespace rig
