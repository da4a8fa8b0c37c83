/*
 * Builds native-protocol SysEx frames as text of space-separated hex bytes, for the rig's
 * scenarios to play to the unit, and turns what the simulated unit shows into printable text.
 * NativeText7, NativeText16 and EveryLedCommand all wrap their bodies through NativeFrame, so each
 * frame starts with F0 and the native header and ends with F7. PrintDisplayLines and LitLedNumbers
 * read the panel state back for the report.
 */
#include "rig/NativeHostScript.h"

#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceEmulator.h"

namespace rig {

namespace {

// Only the low byte is printed, as two uppercase digits: 0x1AB gives "AB". The four-character
// buffer holds the two digits and the terminator.
std::string Hex(uint32_t byte)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte & 0xFF);
    return text;
}

} // namespace

std::string NativeFrame(const std::string& body)
{
    std::string frame = "F0";
    // Each header byte follows a space, so the frame reads "F0 xx xx ..." with no trailing space
    // before the body.
    for (const uint8_t b : core::kNativeHeader) {
        frame += " " + Hex(b);
    }
    return frame + " " + body + " F7";
}

std::string NativeText7(uint8_t position, const char* text)
{
    // Command 05, then the start position, then one byte per character with its top bit cleared:
    // 'A' gives 41, and a byte above 0x7F loses its high bit.
    std::string body = "05 " + Hex(position);
    for (const char* c = text; *c != 0; ++c) {
        body += " " + Hex(uint8_t(*c) & 0x7F);
    }
    return NativeFrame(body);
}

std::string NativeText16(uint8_t position, const char16_t* text)
{
    std::string body = "18 " + Hex(position);
    for (const char16_t* c = text; *c != 0; ++c) {
        // Each 16-bit character becomes four nibble bytes, high nibble first: u'A' (0x0041) gives
        // 00 00 04 01.
        for (const int shift : {12, 8, 4, 0}) {
            body += " " + Hex((*c >> shift) & 0xF);
        }
    }
    return NativeFrame(body);
}

std::vector<LedCommand> EveryLedCommand()
{
    return {
        {"1 a=19,23", NativeFrame("01 13 01") + " " + NativeFrame("01 17 01")},
        {"2 strip 1", NativeFrame("02 01 01")},
        {"3 strip 2", NativeFrame("03 02 01")},
        {"4 strip 3", NativeFrame("04 03 01")},
        {"7", NativeFrame("07 01")},
        {"8", NativeFrame("08 01")},
        {"9, 11", NativeFrame("09 01") + " " + NativeFrame("0B 01")},
        {"14 strip 4, a=124", NativeFrame("0E 04 01") + " " + NativeFrame("0E 7C 01")},
        {"19 strip 5", NativeFrame("13 05 01")},
        {"20", NativeFrame("14 01")},
        {"21", NativeFrame("15 01")},
        {"32-34", NativeFrame("20 01") + " " + NativeFrame("21 01") + " " + NativeFrame("22 01")},
    };
}

void PrintDisplayLines(std::FILE* out, const uint8_t* text, const char* indent)
{
    for (uint32_t line = 0; line < 2; ++line) {
        // %.55s stops at 55 characters or at an earlier NUL; the second line starts 55 bytes in.
        std::fprintf(out, "%s|%.55s|\n", indent, reinterpret_cast<const char*>(text) + 55 * line);
    }
}

std::string LitLedNumbers(const sim::UnitPanel& panel, core::SurfaceLayout layout)
{
    // The driver lights it itself, so it shows among what a host lit.
    constexpr uint16_t kConnectionLed = 91;
    std::string lit;
    bool connection = false;
    for (uint16_t led = 0; led < core::kSurfaceLedLimit; ++led) {
        const std::optional<uint8_t> address = coretest::LedAddressOf(layout, led);
        // LEDs the layout gives no address are skipped, and an LED the panel reports no state for
        // counts as unlit.
        if (address && panel.Led(*address).value_or(0) != 0) {
            lit += (lit.empty() ? "" : " ") + std::to_string(led);
            connection = connection || led == kConnectionLed;
        }
    }
    if (lit.empty()) {
        return "none";
    }
    // The note is added only when LED 91 was among the lit ones; an empty result reads "none"
    // instead.
    return connection ? lit + " (91: the unit's connection LED)" : lit;
}

} // namespace rig
