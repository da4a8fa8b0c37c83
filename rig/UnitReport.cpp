/*
 * Prints one unit's state as the test platform device holds it: its identity and node, its place
 * in the unit table, the settings the core adopted, and the buffer size against what the latency
 * index asks. It also prints the status block and the resources the driver holds. The helpers in
 * the anonymous namespace turn codes and flags into words, and values outside the known codes
 * print as "unknown" or "none" beside their numbers.
 */
#include "rig/UnitReport.h"

#include "protocol/BufferSize.h"
#include "protocol/ValueCodes.h"

#include <string>
#include <utility>

namespace rig {

namespace {

const char* ClockName(uint32_t code)
{
    switch (code) {
    case protocol::kClockInternal: return "internal";
    case protocol::kClockWordClock: return "word clock";
    case protocol::kClockSpdif: return "S/PDIF";
    case protocol::kClockAdat: return "ADAT";
    default: return "unknown";
    }
}

const char* YesNo(uint32_t flag) { return flag ? "yes" : "no"; }

const char* KindName(uint32_t kind)
{
    // Any kind other than main or expansion reads as "none".
    return kind == protocol::kUnitKindMain ? "main unit" : kind == protocol::kUnitKindExpansion ? "expansion unit" : "none";
}

std::string EnableFlagNames(uint32_t flags)
{
    // Zero prints as "none". A value with only bits outside the table below gives an empty string,
    // though the hex value printed beside it still shows those bits.
    if (flags == 0) {
        return "none";
    }
    std::string names;
    const std::pair<uint32_t, const char*> known[] = {{protocol::kEnableAudio, "audio"},
                                                     {protocol::kEnableMidi, "MIDI"},
                                                     {protocol::kEnableLedTest, "LED test"},
                                                     {protocol::kEnableFaderTest, "fader test"},
                                                     {protocol::kEnableAudioOnly, "audio only"}};
    // Names are joined in table order with ", ", so kEnableAudio | kEnableLedTest gives "audio,
    // LED test".
    for (const auto& [bit, name] : known) {
        if (flags & bit) {
            names += names.empty() ? name : std::string(", ") + name;
        }
    }
    return names;
}

} // namespace

void PrintUnitReport(std::FILE* out, coretest::TestPlatformDevice& device)
{
    const protocol::StatusBlock& status = device.Status();
    const protocol::SettingsBlock& settings = device.WorkingSettings();
    const sim::UnitIdentity& identity = device.SimUnit().Identity();
    const bool expansion = device.UnitKind() == protocol::kUnitKindExpansion;

    // The 64-bit GUID prints as its high and low 32 bits. A unit with no node number shows node
    // 65535 (0xFFFF).
    std::fprintf(out, "%s, GUID %08X:%08X, node %u\n", expansion ? "expansion unit" : "main unit",
                 uint32_t(identity.mGuid >> 32), uint32_t(identity.mGuid), device.SimUnit().NodeNumber().value_or(0xFFFF));
    // Only a plugged unit's table slot and unit count mean anything, so the unplugged branch
    // prints just the serial.
    if (device.IsPlugged()) {
        std::fprintf(out, "  serial %u, unit table slot %u, %u units present, selected %s, plugged yes\n", status.mSerial,
                     status.mUnitIndex, status.mUnitCount, YesNo(status.mSelected));
    } else {
        // Its status block keeps the index it last had; it is in no table now.
        std::fprintf(out, "  serial %u, unplugged: out of the unit table\n", status.mSerial);
    }
    std::fprintf(out,
                 "  adopted from the unit: clock %u (%s), rate %u Hz, parameter16 %u, master fader %u, "
                 "parameter48 %u, coax source %u, parameter56 %u, overload index %u\n",
                 settings.mClockSource, ClockName(settings.mClockSource), settings.mSampleRate, settings.mParameter16,
                 settings.mMasterFaderMode, settings.mParameter48, settings.mCoaxSource, settings.mParameter56,
                 settings.mOverloadThreshold);
    // The latency index is converted to frames. When that differs from the frames in use, the
    // change is still pending, and the second form reports it with the count of size changes that
    // came while audio ran.
    const uint32_t asked = protocol::BufferFramesForLatency(settings.mLatency);
    if (asked == device.BufferFrames()) {
        std::fprintf(out, "  buffer %u frames (latency index %u), control protocol %u\n", device.BufferFrames(),
                     settings.mLatency, settings.mControlProtocol);
    } else {
        // A size change while audio runs is the Windows layer's to apply,
        // once its host clients let it; this test platform only notes it.
        std::fprintf(out,
                     "  buffer %u frames in use; latency index %u asks for %u, which waits for a restart of audio "
                     "(%u size changes came while audio ran), control protocol %u\n",
                     device.BufferFrames(), settings.mLatency, asked, device.BufferSizeChanges(),
                     settings.mControlProtocol);
    }
    std::fprintf(out,
                 "  status: kind %u (%s), present %s, audio %s, MIDI %s, active clock %u (%s), rate %u Hz, "
                 "enable flags 0x%X (%s), sync lock %u (%s)\n",
                 status.mUnitKind, KindName(status.mUnitKind), YesNo(status.mPresent),
                 status.mAudioRunning ? "running" : "off", status.mMidiRunning ? "running" : "off", status.mActiveClock,
                 ClockName(status.mActiveClock), status.mSampleRate, status.mEnableFlags,
                 EnableFlagNames(status.mEnableFlags).c_str(), status.mSyncLock,
                 status.mSyncLock ? "locked to its clock" : "not locked");
    std::fprintf(out, "          versions: register 0x%08X, FPGA 0x%08X, ARM 0x%08X, hardware 0x%08X\n",
                 status.mRegisterVersion, status.mFpgaVersion, status.mArmVersion, status.mHardwareVersion);
    std::fprintf(out,
                 "          routing indicators 52-55: %u %u %u %u, status changes %u, expansion-list changes %u, "
                 "display revision %u\n",
                 status.mIndicator52, status.mIndicator53, status.mIndicator54, status.mIndicator55,
                 device.StatusChangeCount(), device.BrioListChangeCount(), device.UnitDisplayRevision());
    // Only an expansion unit's status carries its own record. The name prints with the length
    // BrioNameLength gives, so printf reads no further than that.
    if (expansion) {
        std::fprintf(out, "          own record: serial %u, name \"%.*s\"\n", status.mOwnRecord.mSerial,
                     int(protocol::BrioNameLength(status.mOwnRecord)), status.mOwnRecord.mName);
    }
    // One snapshot of what the driver holds now, taken once for the whole line.
    const coretest::Held held = device.HeldNow();
    std::fprintf(out, "  holds: %u request handles, %u stream objects, %u address ranges, %u packet pages, %u isochronous resources\n",
                 held.mRequestHandles, held.mIsochStreams, held.mAddressRanges, held.mPacketPages, held.mIsochResources);
}

} // namespace rig
