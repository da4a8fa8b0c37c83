// The display grid: cells, glow, the display and protocol callbacks, the
// connection messages and the timers.
#include "lcd/CGlimmerBar.h"

#include "platform/ui/Painting.h"
#include "platform/ui/Resources.h"
#include "platform/win32/DebugOutput.h"

#include <cstdio>
#include <string>

namespace lcd {

// Maps (row, column) to row * kRowCells + column. A negative result wraps to a huge size_t and is
// rejected along with the other out-of-range indices. A changed cell gets glow 127, which the
// paint counts down, and the 15 ms fade timer is started only if it is not already running.
bool CGlimmerBar::StoreCellChar(int32_t row, int32_t column, WCHAR character)
{
    const size_t index = size_t(row * kRowCells + column);
    if (index >= mCells.size() || mCells[index] == character) {
        return false;
    }
    mCells[index] = character;
    mGlow[index] = 127;
    if (!mFadeTimerRunning) {
        mFadeTimerRunning = true;
        mFadeTimerId = SetTimer(kFadeTimer, 15);
    }
    return true;
}

// Rewrites every one of the kCells cells. Units past length, and NUL units, become spaces, so a
// short text clears the rest of the grid. The |= keeps StoreCellChar called for each cell, even
// after a change has been found.
bool CGlimmerBar::ShowText(const WCHAR* text, size_t length)
{
    bool changed = false;
    for (int32_t i = 0; i < kCells; ++i) {
        WCHAR character = size_t(i) < length ? text[i] : u' ';
        if (character == 0) {
            character = u' ';
        }
        changed |= StoreCellChar(i / kRowCells, i % kRowCells, character);
    }
    if (changed) {
        mHoldTicks = 25;
        SlideTo(true);
    }
    return changed;
}

// Reads exactly kCells units from text, so the caller's buffer must hold that many.
void CGlimmerBar::OnDisplayTextW(const WCHAR* text)
{
    if (text != nullptr) {
        ShowText(text, kCells);
    }
}

void CGlimmerBar::OnDisplayText(const char* text)
{
    if (text == nullptr) {
        return;
    }
    std::array<WCHAR, kCells> wide;
    for (size_t i = 0; i < wide.size(); ++i) {
        // Each byte is widened through uint8_t, so 0xE9 becomes U+00E9 rather than a negative
        // value.
        wide[i] = WCHAR(uint8_t(text[i]));
    }
    ShowText(wide.data(), wide.size());
}

void CGlimmerBar::OnControlProtocolChanged(uint32_t protocol)
{
    mColumns = protocol == 3 ? 40 : kRowCells;
    // The grid is blanked on every protocol change except the first one seen, while mLastProtocol
    // is still 0.
    if (mLastProtocol != 0) {
        for (int32_t i = 0; i < kCells; ++i) {
            StoreCellChar(i / kRowCells, i % kRowCells, u' ');
        }
        Invalidate(TRUE);
    }
    mLastProtocol = int32_t(protocol);
}

void CGlimmerBar::ShowString(UINT id)
{
    char text[256] = {};
    ui::LoadString(mResources, id, text, sizeof text);
    // The string table's text is UTF-8; each code point takes one cell.
    std::array<WCHAR, kRowCells> wide{};
    size_t length = 0;
    for (const char* p = text; *p != 0 && length < wide.size();) {
        const uint8_t lead = uint8_t(*p);
        uint32_t code = lead;
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The lead byte keeps 5, 4 or 3 payload bits. For C3 A9, code starts at 0x03 and becomes
        // (0x03 << 6) | 0x29 = 0xE9. A missing continuation byte ends the loop early and keeps the
        // partial value.
        code = extra == 0 ? lead : lead & (0x3F >> extra);
        ++p;
        for (; extra > 0 && (uint8_t(*p) & 0xC0) == 0x80; --extra, ++p) {
            code = (code << 6) | (uint8_t(*p) & 0x3F);
        }
        // Only the first row's kRowCells cells can be filled, and code points beyond 16 bits show
        // as '?'.
        wide[length++] = code > 0xFFFF ? WCHAR(u'?') : WCHAR(code);
    }
    ShowText(wide.data(), length);
}

void CGlimmerBar::OnTimerTick(uintptr_t id)
{
    // A fade tick only repaints, without erasing; polling happens on timer 1 alone.
    if (id == mFadeTimerId) {
        Invalidate(FALSE);
    }
    if (id != 1) {
        return;
    }
    PollState();
    PollDisplay();
    if (!needUpdate) {
        return;
    }
    needUpdate = false;
    const int mains = IsMainUnitPresent();
    char line[96];
    std::snprintf(line, sizeof line, "+++ needUpdate: tarros = %d, brios = %d\n", mains, CountBrioUnits());
    win32::OutputDebugStringA(line);
    // The string changes only when the main-unit count differs from the previous update, so a
    // repeated flag with the same count shows nothing new.
    if (mains != mLastMainCount) {
        ShowString(mains > 0 ? kStringConnected : kStringDisconnected);
    }
    mLastMainCount = mains;
}

} // namespace lcd
