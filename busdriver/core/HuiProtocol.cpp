// The HUI emulation (mode 4): the host's zone display and version request,
// the ping, and the zone, port and fader controllers.
#include "busdriver/core/HostFaderAssembly.h"
#include "busdriver/core/HostProtocolHooks.h"
#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceDisplay.h"
#include "busdriver/core/SurfaceLeds.h"
#include "busdriver/core/SysExReply.h"

#include <optional>
#include <span>

namespace core {

namespace {

// Parser position inside a SysEx message; ParseHuiByte moves it one byte at a time and any
// unexpected byte returns it to kIdle.
enum HuiState : uint32_t {
    kIdle = 0,
    kHeader = 1,
    kSubId = 2,
    kSubIdEnd = 3,
    kCommandByte = 4,
    kZoneByte = 5,
    kZoneText = 6,
    kVersion = 7,
};

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kDisplayCommand = 0x12;
constexpr uint8_t kVersionCommand = 0x1A;
constexpr uint8_t kVersionRequest[2] = {0x00, kSysExEnd};
constexpr uint8_t kDisplayZones = 8;
constexpr uint8_t kZoneCharacters = 10;
constexpr uint8_t kLastCell = 110;
constexpr uint8_t kZoneController = 0x0C;
constexpr uint8_t kPortController = 0x2C;

// One zone/port pair of the host's LED addressing and the surface LED it drives.
struct ZonePortLed {
    uint8_t mZone;
    uint8_t mPort;
    uint8_t mLed;
};

// The LEDs of the zones past the strips; the strips' rows are in StripLed.
constexpr ZonePortLed kZonePortLeds[] = {
    {10, 1, 14}, {10, 4, 17}, {13, 5, 8},  {13, 6, 8},  {14, 1, 6},  {14, 2, 7},  {14, 3, 4},  {14, 4, 3},
    {14, 5, 5},  {24, 0, 68}, {24, 1, 73}, {24, 2, 70}, {24, 3, 69}, {24, 4, 71}, {24, 5, 72}, {27, 6, 66},
    {27, 7, 67}, {28, 2, 11}, {28, 3, 12}, {28, 4, 13},
};

// Zone and port come from the host: any byte and any nibble.
std::optional<uint16_t> ZonePortLedOf(uint8_t zone, uint8_t port)
{
    // Strip zones 0-7 use a formula per port, so zone 3 port 2 gives LED 45; their other ports
    // have no LED.
    if (zone < 8) {
        switch (port) {
        case 1: return uint16_t(58 + zone);
        case 2: return uint16_t(42 + zone);
        case 3: return uint16_t(34 + zone);
        case 7: return uint16_t(50 + zone);
        default: return std::nullopt;
        }
    }
    // Other zones are looked up, and pairs not listed give no LED.
    for (const ZonePortLed& entry : kZonePortLeds) {
        if (entry.mZone == zone && entry.mPort == port) {
            return entry.mLed;
        }
    }
    return std::nullopt;
}

// The first cell of a zone: four zones of ten on each line.
uint8_t ZoneCell(uint8_t zone)
{
    // Zones 0-3 start at cells 0-30 and zones 4-7 at 55-85, leaving cells 40-54 between the lines;
    // zone 5 starts at 65.
    return zone < 4 ? uint8_t(10 * zone) : uint8_t(55 + 10 * (zone - 4));
}

void EndDisplay(SurfaceEmulator& surface)
{
    DisplayWritten(surface);
    surface.mHuiState = kIdle;
}

void ZoneByte(SurfaceEmulator& surface, uint8_t byte)
{
    // A status byte ends the whole display message and reports it; a zone above 7 drops the rest
    // of the message without reporting it.
    if (byte >= 0x80) {
        EndDisplay(surface);
    } else if (byte >= kDisplayZones) {
        surface.mHuiState = kIdle;
    } else {
        surface.mHuiCounters.mDisplayPos = ZoneCell(byte);
        surface.mHuiCounters.mDataCount = 0;
        surface.mHuiState = kZoneText;
    }
}

void ZoneCharacter(SurfaceEmulator& surface, uint8_t byte)
{
    SysExCounters& counters = surface.mHuiCounters;
    if (byte >= 0x80) {
        EndDisplay(surface);
        return;
    }
    const uint8_t cell = counters.mDisplayPos;
    // The gap between the lines and past the end take nothing, and the
    // zone's count stays too.
    if (cell > kLastCell || (cell >= 40 && cell < 55)) {
        return;
    }
    surface.mDisplay[cell] = byte;
    ++counters.mDisplayPos;
    // After ten characters the next byte is read as another zone number, so one message can fill
    // several zones.
    if (++counters.mDataCount == kZoneCharacters) {
        surface.mHuiState = kZoneByte;
    }
}

} // namespace

void ParseHuiByte(SurfaceEmulator& surface, uint8_t byte)
{
    SysExCounters& counters = surface.mHuiCounters;
    // Moves to next on a match and back to kIdle otherwise.
    const auto expect = [&](bool match, uint32_t next) { surface.mHuiState = match ? next : uint32_t(kIdle); };
    switch (surface.mHuiState) {
    case kIdle:
        if (byte == kSysExStart) {
            surface.mHuiState = kHeader;
            counters.mHeaderIndex = 0;
        }
        return;
    case kHeader:
        // Each byte must equal the next header byte; the index check keeps the read inside the
        // header.
        if (counters.mHeaderIndex >= sizeof kMackieHeader || byte != kMackieHeader[counters.mHeaderIndex]) {
            surface.mHuiState = kIdle;
        } else if (++counters.mHeaderIndex == sizeof kMackieHeader) {
            surface.mHuiState = kSubId;
        }
        return;
    case kSubId: expect(byte == kHuiSubId[0], kSubIdEnd); return;
    case kSubIdEnd: expect(byte == kHuiSubId[1], kCommandByte); return;
    case kCommandByte:
        if (byte == kDisplayCommand) {
            surface.mHuiState = kZoneByte;
        } else if (byte == kVersionCommand) {
            surface.mHuiState = kVersion;
            counters.mVersionIndex = 0;
        } else {
            surface.mHuiState = kIdle;
        }
        return;
    case kZoneByte: ZoneByte(surface, byte); return;
    case kZoneText: ZoneCharacter(surface, byte); return;
    case kVersion:
        // The version command must be followed by exactly 0x00 and the SysEx end before the reply
        // goes out.
        if (counters.mVersionIndex >= sizeof kVersionRequest || byte != kVersionRequest[counters.mVersionIndex]) {
            surface.mHuiState = kIdle;
        } else if (++counters.mVersionIndex == sizeof kVersionRequest) {
            SendSysExReply(surface, kHostVersionReply);
            surface.mHuiState = kIdle;
        }
        return;
    default: surface.mHuiState = kIdle; return;
    }
}

void HandleHuiNote(SurfaceEmulator& surface, uint8_t status, uint8_t note, uint8_t velocity)
{
    // The host's ping, a note-on of note 0 at velocity 0, is answered with note 0 at 0x7F.
    if (status == 0x90 && note == 0 && velocity == 0) {
        SendSurfaceMidi(surface, 0x90, 0x00, 0x7F);
    }
}

void HandleHuiController(SurfaceEmulator& surface, uint8_t status, uint8_t controller, uint8_t value)
{
    if (status != 0xB0) {
        return;
    }
    // Controllers 0-7 carry the upper part of a fader value and 0x20-0x27 the lower part, both by
    // fader index 0-7.
    if (controller <= 0x07) {
        TakeHostFaderUpper(surface, kHuiFaderPair, controller, value);
    } else if (controller >= 0x20 && controller <= 0x27) {
        TakeHostFaderLower(surface, kHuiFaderPair, controller - 0x20u, value);
    } else if (controller == kZoneController) {
        // Stored for the port message that follows.
        surface.mHuiZone = value;
    } else if (controller == kPortController) {
        // The low nibble picks the port and bit 0x40 the state: after zone 24, 0x42 lights LED 70
        // and 0x02 turns it off. A pair with no LED passes an empty change list.
        const std::optional<uint16_t> led = ZonePortLedOf(surface.mHuiZone, value & 0x0F);
        const LedStateChange change{led.value_or(0), uint8_t(value & 0x40 ? 0x7F : 0)};
        SetLedStatesAndRefresh(surface, led ? std::span<const LedStateChange>(&change, 1)
                                            : std::span<const LedStateChange>());
    }
}

} // namespace core
