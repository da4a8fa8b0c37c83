// The native protocol's parser, its commands and its fader controllers.
#include "busdriver/core/NativeProtocol.h"

#include "busdriver/core/HostFaderAssembly.h"
#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceDisplay.h"
#include "busdriver/core/SurfaceLeds.h"
#include "busdriver/core/SysExReply.h"

#include <optional>
#include <span>

namespace core {

namespace {

// These states persist in the surface between bytes. kIdle waits for F0. kHeader matches the
// native header or switches to the identity request on 7E. kCommandByte picks text or a command.
// kCommand gathers parameters until a status byte runs the command.
enum NativeState : uint32_t {
    kIdle = 0,
    kHeader = 1,
    kIdentity = 2,
    kCommandByte = 3,
    kText7 = 4,
    kText16 = 5,
    kCommand = 6,
};

constexpr uint8_t kSysExStart = 0xF0;
constexpr uint8_t kSysExEnd = 0xF7;
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kIdentityRequest[4] = {0x00, 0x06, 0x01, kSysExEnd};
constexpr uint8_t kText7Command = 0x05;
constexpr uint8_t kText16Command = 0x18;
constexpr uint8_t kSelectThisUnit = 0x7F;
// mNativeParams is read as const uint8_t*, so its sizeof is its element count. The bound in
// CommandByte therefore follows the field.
constexpr uint32_t kMaxNativeParams = sizeof SurfaceEmulator{}.mNativeParams;

// Any nonzero parameter lights the LED, so 0x01 and 0x7F both give 1.
uint8_t On(uint8_t value) { return value != 0 ? 1 : 0; }

// Without the callback the move is dropped; callers still update their own copy of the position.
void SetFader(SurfaceEmulator& surface, uint32_t fader, uint32_t position)
{
    const SurfaceCallbacks& cb = surface.mCallbacks;
    if (cb.mSetFader != nullptr) {
        cb.mSetFader(cb.mDevice, fader, position);
    }
}

// Command 16: every filtered fader position as the host's controller pairs.
void ReportFaderPositions(const SurfaceEmulator& surface)
{
    for (uint32_t i = 0; i < kSurfaceFaders; ++i) {
        // Fader 0 goes out as 15, master fader 8 as 11, and the rest as their own index. This
        // matches the mapping HandleNativeController undoes.
        const uint8_t n = i == 0 ? 15 : i == 8 ? 11 : uint8_t(i);
        const uint16_t p = surface.mFaderPos[i];
        // Bits 3..9 go in the first controller and bits 0..2 in the top of the second; any higher
        // bits are dropped. For example, p = 1001 sends 0x7D, then 0x10.
        SendSurfaceMidi(surface, 0xBF, uint8_t(0x40 + n), uint8_t((p >> 3) & 0x7F));
        SendSurfaceMidi(surface, 0xBF, uint8_t(0x50 + n), uint8_t((p & 7) << 4));
    }
}

using LedChange = std::optional<LedStateChange>;

LedChange Led(uint16_t led, uint8_t value) { return LedStateChange{led, On(value)}; }

// Strip a (< 8) of the row of LEDs starting at `first`.
LedChange RowLed(uint16_t first, uint8_t a, uint8_t b)
{
    // For example, with first 42 and a = 3 this gives LED 45. Strip 8 or above changes nothing.
    return a < 8 ? Led(uint16_t(first + a), b) : std::nullopt;
}

// The command's effect; an LED it sets is handed back for the refresh.
LedChange PerformCommand(SurfaceEmulator& surface)
{
    const uint8_t* params = surface.mNativeParams;
    const uint32_t count = surface.mNativeParamCount;
    const uint8_t command = params[0];
    // The parameters a and b are used only when hasA or hasB shows they were received.
    const bool hasA = count >= 2, hasB = count >= 3, bare = count == 1;
    const uint8_t a = params[1], b = params[2];
    switch (command) {
    case 1: {
        // Parameter 19 maps to LED 6, 20 to 7, 21 to 4, 22 to 3 and 23 to 5.
        constexpr uint16_t kLeds[] = {6, 7, 4, 3, 5}; // a = 19..23
        return hasB && a >= 19 && a <= 23 ? Led(kLeds[a - 19], b) : std::nullopt;
    }
    case 2: return hasB ? RowLed(42, a, b) : std::nullopt;
    case 3: return hasB ? RowLed(58, a, b) : std::nullopt;
    case 4: return hasB ? RowLed(50, a, b) : std::nullopt;
    case 7: return hasA ? Led(14, a) : std::nullopt;
    case 8: return hasA ? Led(17, a) : std::nullopt;
    case 9:
    case 10:
    case 11:
    // Commands 9..12 map to LEDs 10..13.
    case 12: return hasA ? Led(uint16_t(10 + (command - 9)), a) : std::nullopt;
    case 14:
        if (!hasB) {
            return std::nullopt;
        }
        // Strips 0..7 map to LEDs 66..73, and parameter 124 maps to LED 8.
        return a < 8 ? Led(uint16_t(66 + a), b) : a == 124 ? Led(8, b) : std::nullopt;
    case 16:
        // With extra parameters, command 16 only refreshes.
        if (bare) {
            ReportFaderPositions(surface);
        }
        return std::nullopt;
    case 19: return hasB ? RowLed(34, a, b) : std::nullopt;
    case 20: return hasA ? Led(15, a) : std::nullopt;
    case 21: return hasA ? Led(16, a) : std::nullopt;
    case 22:
        if (bare) {
            ClearLedStates(surface);
        }
        return std::nullopt;
    case 23:
        if (bare) {
            // Only faders 0..7 are zeroed; master fader 8 keeps its position. The stored value is
            // set before the motor is told.
            for (uint32_t i = 0; i < 8; ++i) {
                surface.mHostFader[i] = 0;
                SetFader(surface, i, 0);
            }
        }
        return std::nullopt;
    case 32:
    case 33:
    // Commands 32..34 map to LEDs 87..89.
    case 34: return hasA ? Led(uint16_t(87 + (command - 32)), a) : std::nullopt;
    default: return std::nullopt; // the refresh only
    }
}

// The counters are kept; the next F0 in kIdle resets them.
void EndFrame(SurfaceEmulator& surface) { surface.mNativeState = kIdle; }

void StartText(SurfaceEmulator& surface, uint32_t state)
{
    surface.mNativeState = state;
    // A data count of 0 makes the next byte the start position rather than text.
    surface.mNativeCounters.mDataCount = 0;
    surface.mNativeCounters.mNibbleIndex = 0;
}

// The first data byte of a text frame: where writing starts.
void TakeStartPosition(SurfaceEmulator& surface, uint8_t byte)
{
    SysExCounters& counters = surface.mNativeCounters;
    counters.mDataCount = 1;
    counters.mDisplayPos = byte;
    // A start position of 0x7F writes from position 0 and also reports a unit select event.
    if (byte == kSelectThisUnit) {
        counters.mDisplayPos = 0;
        const SurfaceCallbacks& cb = surface.mCallbacks;
        if (cb.mOnUnitEvent != nullptr) {
            cb.mOnUnitEvent(cb.mDevice, kUnitEventSelect, 2);
        }
    }
}

void TextByte(SurfaceEmulator& surface, uint8_t byte, bool wide)
{
    SysExCounters& counters = surface.mNativeCounters;
    // Any status byte, F7 or another, ends the text, flushes the display and drops the frame.
    if (byte >= 0x80) {
        DisplayWritten(surface);
        EndFrame(surface);
    } else if (counters.mDataCount == 0) {
        TakeStartPosition(surface, byte);
    } else if (wide) {
        // In wide text only the low four bits of each byte are used.
        WriteDisplayNibble(surface, counters.mDisplayPos, counters.mNibbleIndex, uint8_t(byte & 0xF));
    } else {
        WriteDisplayCharacter(surface, counters.mDisplayPos, byte);
    }
}

void CommandByte(SurfaceEmulator& surface, uint8_t byte)
{
    if (byte < 0x80) {
        // On overflow the parameters are dropped and the frame ends without a refresh. Later data
        // bytes are ignored in kIdle until the next F0.
        if (surface.mNativeParamCount >= kMaxNativeParams) {
            surface.mNativeParamCount = 0;
            EndFrame(surface);
            return;
        }
        surface.mNativeParams[surface.mNativeParamCount++] = byte;
        return;
    }
    // Every command ends with a refresh, whatever it did.
    const LedChange change = surface.mNativeParamCount >= 1 ? PerformCommand(surface) : std::nullopt;
    SetLedStatesAndRefresh(surface, change ? std::span<const LedStateChange>(&*change, 1)
                                           : std::span<const LedStateChange>());
    surface.mNativeParamCount = 0;
    EndFrame(surface);
}

} // namespace

// The parser takes one byte per call and keeps its position in the surface's state and counters.
void ParseNativeByte(SurfaceEmulator& surface, uint8_t byte)
{
    SysExCounters& counters = surface.mNativeCounters;
    switch (surface.mNativeState) {
    case kIdle:
        // Bytes other than F0 are ignored here, including the tail of a dropped frame.
        if (byte == kSysExStart) {
            surface.mNativeState = kHeader;
            surface.mNativeParamCount = 0;
            counters.mHeaderIndex = 0;
            counters.mIdentityIndex = 0;
        }
        return;
    case kHeader:
        if (counters.mHeaderIndex < sizeof kNativeHeader && byte == kNativeHeader[counters.mHeaderIndex]) {
            if (++counters.mHeaderIndex == sizeof kNativeHeader) {
                surface.mNativeState = kCommandByte;
            }
        } else if (byte == kUniversalNonRealTime && counters.mHeaderIndex == 0) {
            surface.mNativeState = kIdentity;
        } else {
            EndFrame(surface);
        }
        return;
    case kIdentity:
        // The rest of the request is matched byte by byte; any mismatch drops the frame.
        if (counters.mIdentityIndex >= sizeof kIdentityRequest || byte != kIdentityRequest[counters.mIdentityIndex]) {
            EndFrame(surface);
            return;
        }
        // The reply goes out only once the closing F7 has matched.
        if (++counters.mIdentityIndex == sizeof kIdentityRequest) {
            SendSysExReply(surface, kNativeIdentityReply);
            EndFrame(surface);
        }
        return;
    case kCommandByte:
        if (byte == kText7Command) {
            StartText(surface, kText7);
        } else if (byte == kText16Command) {
            StartText(surface, kText16);
        } else {
            surface.mNativeState = kCommand;
            // A data byte here becomes the command number in params[0]. A status byte here ends a
            // frame with no command, which gives only the refresh.
            CommandByte(surface, byte);
        }
        return;
    case kText7:
        TextByte(surface, byte, false);
        return;
    case kText16:
        TextByte(surface, byte, true);
        return;
    case kCommand:
        CommandByte(surface, byte);
        return;
    // An unknown state returns the parser to idle.
    default:
        EndFrame(surface);
        return;
    }
}

void HandleNativeController(SurfaceEmulator& surface, uint8_t status, uint8_t controller, uint8_t value)
{
    // Only control changes on channel 16 move faders.
    if (status != 0xBF) {
        return;
    }
    // 0x4F/0x5F carry fader 0, 0x4B/0x5B the master fader 8.
    const auto fader = [](uint8_t c) -> uint32_t {
        const uint8_t low = c & 0xF;
        // For example, 0x4F gives 0, 0x4B gives 8, and 0x43 gives 3.
        return low == 0xF ? 0 : low == 0xB ? 8 : low;
    };
    // The 0x4n controllers carry a fader's high part and the 0x5n controllers its low part, as
    // ReportFaderPositions sends them. Controllers such as 0x40 or 0x48 are ignored.
    const bool upper = (controller >= 0x41 && controller <= 0x47) || controller == 0x4F || controller == 0x4B;
    const bool lower = (controller >= 0x51 && controller <= 0x57) || controller == 0x5F || controller == 0x5B;
    if (upper) {
        TakeHostFaderUpper(surface, kNativeFaderPair, fader(controller), value);
    } else if (lower) {
        TakeHostFaderLower(surface, kNativeFaderPair, fader(controller), value);
    }
}

} // namespace core
