/*
 * Drives a captured control surface from scripted text inputs and reports what each input sent.
 * Button inputs go straight to the core's button handler. Encoder turns change a counter in the
 * simulated surface words and rescan them. Host inputs are fed in as hex text. After each input
 * the captured output is taken, so a step's result holds only what that input sent. Fields and
 * LitLeds read the surface's state back for the checks at the end.
 */
#include "tests/core/support/VariantScenario.h"

#include "busdriver/core/ButtonActionTable.h"
#include "busdriver/core/ButtonEngine.h"
#include "busdriver/core/SurfaceLeds.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace coretest {

// Taking the sent output straight after the first scan discards whatever that scan produced, so
// the first step starts from nothing.
VariantScenario::VariantScenario(uint8_t mode, core::SurfaceLayout layout) : mCaptured(layout, mode)
{
    uint32_t words[16];
    mWords.Words(words);
    mCaptured.Scan(words); // the encoders' baselines
    mCaptured.TakeSent();
}

void VariantScenario::Button(uint16_t code, uint8_t event) { core::HandleButtonEvent(surface(), code, event); }

void VariantScenario::Turn(uint32_t encoder, int32_t delta)
{
    // The counter is 16 bits and wraps, so a counter of 0 turned by -1 becomes 65535. The rescan
    // is what reports the change to the surface.
    mWords.mCounters[encoder] = uint16_t(mWords.mCounters[encoder] + delta);
    uint32_t words[16];
    mWords.Words(words);
    mCaptured.Scan(words);
}

std::string VariantScenario::Input(const std::string& input)
{
    std::istringstream in(input);
    std::string verb;
    in >> verb;
    if (verb == "press" || verb == "release") {
        std::string code;
        in >> code;
        // The code is read as hex, so "press 2E" presses button 0x2E. A code that does not parse
        // gives 0.
        Button(uint16_t(std::strtoul(code.c_str(), nullptr, 16)), verb == "press" ? core::kButtonPress : core::kButtonRelease);
    } else if (verb == "turn") {
        uint32_t encoder = 0;
        int32_t delta = 0;
        in >> encoder >> delta;
        // A number that fails to parse leaves encoder or delta at 0.
        Turn(encoder, delta);
    } else if (verb == "host") {
        // substr(5) drops the "host " prefix and passes the rest on unchanged.
        mCaptured.FeedHost(input.substr(5));
    } else if (verb == "write") {
        uint32_t start = 0;
        in >> start;
        // The search starts at position 6, past "write " and the first digit of the start. For
        // "write 0 Pan" it finds the space at 7, so the bytes after the header are " 50 61 6E" and
        // then " F7".
        const size_t text = input.find(' ', 6);
        char head[32];
        // The device byte and the start position each go in as two hex digits.
        std::snprintf(head, sizeof head, "F0 00 00 66 %02X 12 %02X", mDeviceByte, start);
        std::string hex = head;
        // When no space follows the start number, npos ends the loop at once, and only the header
        // and the terminator are sent.
        for (size_t i = text + 1; text != std::string::npos && i < input.size(); ++i) {
            char item[4];
            std::snprintf(item, sizeof item, " %02X", uint8_t(input[i]));
            hex += item;
        }
        mCaptured.FeedHost(hex + " F7");
    } else {
        // The captured output is not taken here, so anything pending is left for the next input.
        return "unknown input: " + input;
    }
    return mCaptured.TakeSent();
}

std::string VariantScenario::Run(std::span<const VariantStep> steps)
{
    std::string failures;
    // Every step runs even after a mismatch, so the result lists every failing step.
    for (const VariantStep& step : steps) {
        const std::string sent = Input(step.mInput);
        if (sent != step.mSent) {
            failures += std::string(step.mInput) + ": sent \"" + sent + "\", expected \"" + step.mSent + "\"\n";
        }
    }
    return failures;
}

std::string VariantScenario::Fields(const std::string& names) const
{
    // The const_cast only reaches the non-const surface accessor; nothing is written through it.
    const core::SurfaceEmulator& s = const_cast<VariantScenario*>(this)->surface();
    std::istringstream in(names);
    std::string name, text;
    while (in >> name) {
        // An unknown name reports -1. So does "shared" when the surface has no shared state.
        int value = -1;
        if (name == "page") value = s.mVariantPage;
        else if (name == "assign") value = s.mVariantAssign;
        else if (name == "band") value = s.mVariantBand;
        else if (name == "strip") value = s.mVariantStrip;
        else if (name == "step") value = s.mVariantStep;
        else if (name == "eq") value = s.mVariantEqStep;
        else if (name == "pending") value = s.mVariantSelectPending;
        else if (name == "auxsel") value = s.mVariantAuxSel;
        else if (name == "last") value = s.mVariantLastBand;
        else if (name == "saved") value = s.mVariantSavedBand;
        else if (name == "noassign") value = s.mNoAssignment;
        else if (name == "shared") value = s.mVariantShared != nullptr ? s.mVariantShared->mNoAssignment.load() : -1;
        // Names are joined by single spaces, in the order they were asked for.
        text += (text.empty() ? "" : " ") + name + "=" + std::to_string(value);
    }
    return text;
}

std::string VariantScenario::LitLeds(const std::string& leds) const
{
    const core::SurfaceEmulator& s = const_cast<VariantScenario*>(this)->surface();
    std::istringstream in(leds);
    uint32_t led = 0;
    std::string text;
    while (in >> led) {
        // LEDs are listed in the order asked, and any nonzero state counts as lit.
        if (core::LedState(s, uint16_t(led)) != 0) {
            text += (text.empty() ? "" : " ") + std::to_string(led);
        }
    }
    return text;
}

} // namespace coretest
