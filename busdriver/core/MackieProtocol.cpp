// The Mackie Control emulation (modes 2, 8 and 16): the host's display writes
// and version request, LED notes and motor faders by pitch bend.
#include "busdriver/core/HostProtocolHooks.h"
#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceDisplay.h"
#include "busdriver/core/SurfaceLeds.h"
#include "busdriver/core/SysExReply.h"

#include <array>
#include <optional>
#include <span>

namespace core {

namespace {

// States of the byte parser; the state and its counters live in the surface, so one message can
// span many calls.
enum MackieState : uint32_t {
    kIdle = 0,
    kHeader = 1,
    kDeviceByte = 2,
    kCommandByte = 3,
    kDisplay = 4,
    kVersion = 5,
};

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kDisplayCommand = 0x12;
constexpr uint8_t kVersionCommand = 0x1A;
constexpr uint8_t kVersionRequest[2] = {0x00, kSysExEnd};
constexpr uint8_t kSelectNoteFirst = 24;
constexpr uint8_t kSelectNoteLast = 31;

// mModes is a mask of surface modes; the LED is driven only when it shares a bit with the current
// mode.
struct NoteLed {
    uint8_t mLed;   // 0: none
    uint8_t mModes;
};

// The LED a host note drives, by note number.
constexpr std::array<NoteLed, 128> MakeNoteLeds()
{
    std::array<NoteLed, 128> leds{};
    constexpr struct {
        uint8_t mFirstNote;
        uint8_t mFirstLed;
        uint8_t mCount;
    } kRows[] = {{0, 50, 8}, {8, 34, 8}, {16, 42, 8}, {24, 58, 8}};
    for (const auto& row : kRows) {
        for (uint8_t i = 0; i < row.mCount; ++i) {
            leds[row.mFirstNote + i] = {uint8_t(row.mFirstLed + i), kModeMackieFamily};
        }
    }
    constexpr uint8_t kTransportLeds[] = {70, 71, 67, 72, 73, 66, 68, 69}; // notes 74-81
    for (uint8_t i = 0; i < 8; ++i) {
        leds[74 + i] = {kTransportLeds[i], kModeMackie};
    }
    constexpr uint8_t kKeyLeds[] = {6, 7, 4, 3, 5}; // notes 91-95
    for (uint8_t i = 0; i < 5; ++i) {
        leds[91 + i] = {kKeyLeds[i], kModeMackieFamily};
    }
    // Notes 86 and 101 drive the same LED 8, each only in its own modes.
    leds[86] = {8, kModeHostVariants};
    leds[101] = {8, kModeMackie};
    return leds;
}

constexpr std::array<NoteLed, 128> kNoteLeds = MakeNoteLeds();

std::optional<LedStateChange> NoteLedOf(uint8_t note, uint8_t velocity, uint8_t mode)
{
    if (note >= kNoteLeds.size()) {
        return std::nullopt;
    }
    const NoteLed& entry = kNoteLeds[note];
    // A note with no entry (LED 0) or with an entry for other modes changes nothing; otherwise the
    // velocity becomes the LED's new state.
    if (entry.mLed == 0 || (entry.mModes & mode) == 0) {
        return std::nullopt;
    }
    return LedStateChange{entry.mLed, velocity};
}

// The first data byte is the starting position and later bytes are characters; any byte with the
// top bit set ends the write, whatever its value.
void DisplayByte(SurfaceEmulator& surface, uint8_t byte)
{
    SysExCounters& counters = surface.mMackieCounters;
    if (byte >= 0x80) {
        DisplayWritten(surface);
        surface.mMackieState = kIdle;
        return;
    }
    if (counters.mDataCount == 0) {
        counters.mDataCount = 1;
        counters.mDisplayPos = byte;
        HostVariantDisplayStart(surface, byte);
        return;
    }
    const uint8_t position = counters.mDisplayPos;
    // Characters past kDisplayLastPosition are dropped, but the message is still parsed up to its
    // end byte.
    if (position > kDisplayLastPosition) {
        return;
    }
    WriteDisplayCharacter(surface, counters.mDisplayPos, byte);
    HostVariantDisplayCharacter(surface, position, byte);
}

} // namespace

void ParseMackieByte(SurfaceEmulator& surface, uint8_t byte)
{
    SysExCounters& counters = surface.mMackieCounters;
    switch (surface.mMackieState) {
    case kIdle:
        if (byte == kSysExStart) {
            surface.mMackieState = kHeader;
            counters.mHeaderIndex = 0;
        }
        return;
    case kHeader:
        // The index check comes first so kMackieHeader is never read past its end; any mismatching
        // byte returns the parser to idle.
        if (counters.mHeaderIndex >= sizeof kMackieHeader || byte != kMackieHeader[counters.mHeaderIndex]) {
            surface.mMackieState = kIdle;
        } else if (++counters.mHeaderIndex == sizeof kMackieHeader) {
            surface.mMackieState = kDeviceByte;
        }
        return;
    case kDeviceByte:
        // Any device byte is accepted and kept as it is.
        surface.mDeviceByte = byte;
        surface.mMackieState = kCommandByte;
        return;
    case kCommandByte:
        // Only the display and version commands are followed; any other command byte returns to
        // idle, and the rest of that message is skipped until a new 0xF0.
        if (byte == kDisplayCommand) {
            surface.mMackieState = kDisplay;
            counters.mDataCount = 0;
        } else if (byte == kVersionCommand) {
            surface.mMackieState = kVersion;
            counters.mVersionIndex = 0;
        } else {
            surface.mMackieState = kIdle;
        }
        return;
    case kDisplay:
        DisplayByte(surface, byte);
        return;
    case kVersion:
        // The request must be exactly 0x00 then 0xF7 after the command; only then is the reply
        // sent, once, and the parser goes idle.
        if (counters.mVersionIndex >= sizeof kVersionRequest || byte != kVersionRequest[counters.mVersionIndex]) {
            surface.mMackieState = kIdle;
        } else if (++counters.mVersionIndex == sizeof kVersionRequest) {
            SendSysExReply(surface, kHostVersionReply);
            surface.mMackieState = kIdle;
        }
        return;
    default:
        surface.mMackieState = kIdle;
        return;
    }
}

void HandleMackieNote(SurfaceEmulator& surface, uint8_t status, uint8_t note, uint8_t velocity)
{
    // Only the exact status 0x90, note on for the first channel, is handled; other channels and
    // note offs are ignored.
    if (status != 0x90) {
        return;
    }
    // The select LEDs are followed first: what that lights goes out with
    // the note's own refresh.
    if (note >= kSelectNoteFirst && note <= kSelectNoteLast) {
        // Notes 24-31 give select indexes 0-7.
        HostVariantSelectLed(surface, uint8_t(note - kSelectNoteFirst), velocity);
    }
    const std::optional<LedStateChange> change = NoteLedOf(note, velocity, SurfaceMode(surface));
    // When the note maps to no LED, the call is still made, with an empty span.
    SetLedStatesAndRefresh(surface, change ? std::span<const LedStateChange>(&*change, 1)
                                           : std::span<const LedStateChange>());
}

void HandleMackieController(SurfaceEmulator& surface, uint8_t, uint8_t controller, uint8_t value)
{
    // The status byte is ignored; every controller message goes to the host variant.
    HostVariantController(surface, controller, value);
}

void HandleMackiePitchBend(SurfaceEmulator& surface, uint8_t status, uint8_t low, uint8_t high)
{
    const uint32_t fader = status & 0x0F;
    // The low nibble of a pitch-bend status is the fader number; a fader at or past kSurfaceFaders
    // is ignored.
    if ((status & 0xF0) != 0xE0 || fader >= kSurfaceFaders) {
        return;
    }
    // The 14-bit bend becomes 10 bits: the high 7 bits shifted up 3, plus the top 3 of the low 7.
    // High 0x7F and low 0x70 give 1016 | 7 = 1023; high 0x40 and low 0 give 512.
    const int32_t position = int32_t(high & 0x7F) << 3 | (low & 0x7F) >> 4;
    surface.mHostFader[fader] = position;
    SetSurfaceFader(surface, fader, uint32_t(position));
}

} // namespace core
