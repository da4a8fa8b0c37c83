#include "rig/UnitReport.h"

#include "protocol/ValueCodes.h"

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

} // namespace

void PrintUnitReport(std::FILE* out, coretest::TestPlatformDevice& device)
{
    const protocol::StatusBlock& status = device.Status();
    const protocol::SettingsBlock& settings = device.WorkingSettings();
    const sim::UnitIdentity& identity = device.SimUnit().Identity();
    const bool expansion = device.UnitKind() == protocol::kUnitKindExpansion;

    std::fprintf(out, "%s, GUID %08X:%08X, node %u\n", expansion ? "expansion unit" : "main unit",
                 uint32_t(identity.mGuid >> 32), uint32_t(identity.mGuid), device.SimUnit().NodeNumber().value_or(0xFFFF));
    std::fprintf(out, "  serial %u, table index %u of %u, selected %s, plugged %s\n", status.mSerial, status.mUnitIndex,
                 status.mUnitCount, YesNo(status.mSelected), YesNo(device.IsPlugged()));
    std::fprintf(out,
                 "  adopted from the unit: clock %u (%s), rate %u Hz, parameter16 %u, master fader %u, "
                 "parameter48 %u, coax source %u, parameter56 %u, overload index %u\n",
                 settings.mClockSource, ClockName(settings.mClockSource), settings.mSampleRate, settings.mParameter16,
                 settings.mMasterFaderMode, settings.mParameter48, settings.mCoaxSource, settings.mParameter56,
                 settings.mOverloadThreshold);
    std::fprintf(out, "  buffer %u frames (latency index %u), control protocol %u\n", device.BufferFrames(),
                 settings.mLatency, settings.mControlProtocol);
    std::fprintf(out,
                 "  status: kind %u, present %u, audio %u, MIDI %u, active clock %u, rate %u, enable flags 0x%X, "
                 "sync lock %u\n",
                 status.mUnitKind, status.mPresent, status.mAudioRunning, status.mMidiRunning, status.mActiveClock,
                 status.mSampleRate, status.mEnableFlags, status.mSyncLock);
    std::fprintf(out, "          versions: register 0x%08X, FPGA 0x%08X, ARM 0x%08X, hardware 0x%08X\n",
                 status.mRegisterVersion, status.mFpgaVersion, status.mArmVersion, status.mHardwareVersion);
    std::fprintf(out, "          indicators %u %u %u %u, changes %u, list changes %u, display revision %u\n",
                 status.mIndicator52, status.mIndicator53, status.mIndicator54, status.mIndicator55,
                 device.StatusChangeCount(), device.BrioListChangeCount(), device.UnitDisplayRevision());
    if (expansion) {
        std::fprintf(out, "          own record: serial %u, name \"%.*s\"\n", status.mOwnRecord.mSerial,
                     int(protocol::BrioNameLength(status.mOwnRecord)), status.mOwnRecord.mName);
    }
    const coretest::Held held = device.HeldNow();
    std::fprintf(out, "  holds: %u request handles, %u stream objects, %u address ranges, %u packet pages, %u isochronous resources\n",
                 held.mRequestHandles, held.mIsochStreams, held.mAddressRanges, held.mPacketPages, held.mIsochResources);
}

} // namespace rig
