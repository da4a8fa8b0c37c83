// The bar's state and face under the user's key: read with every field
// checked, written whole on close.
#include "lcd/CGlimmerBar.h"

#include "platform/ui/SystemSettings.h"
#include "platform/win32/Registry.h"

#include <algorithm>
#include <cstring>

namespace lcd {

using win32::HKEY;

// Each field outside what the screen allows falls back to the default's value. The three flags
// become 0 or 1, and the size field is stamped with the current record size.
AppBarState CGlimmerBar::RepairBarState(const AppBarState& read, const AppBarState& defaults)
{
    AppBarState state = read;
    const LONG screenW = GetSystemMetrics(SM_CXSCREEN);
    const LONG screenH = GetSystemMetrics(SM_CYSCREEN);
    // Only the edges the bar allows (0x36: top, bottom, floating).
    if (state.mEdge != kEdgeTop && state.mEdge != kEdgeBottom && state.mEdge != kEdgeFloat) {
        state.mEdge = defaults.mEdge;
    }
    for (int32_t edge = 0; edge < 4; ++edge) {
        // Top and bottom dock sizes are heights, bounded by the screen height; the others are
        // bounded by its width. A size of 0 is never kept.
        const uint32_t limit = uint32_t(edge == kEdgeTop || edge == kEdgeBottom ? screenH : screenW);
        if (state.mDockSize[edge] < 1 || state.mDockSize[edge] > limit) {
            state.mDockSize[edge] = defaults.mDockSize[edge];
        }
    }
    const int32_t* r = state.mFloatRect;
    // mFloatRect is left, top, right, bottom. It is kept when it overlaps the screen at all, so
    // {-50, 10, 30, 60} stays.
    const bool empty = r[2] <= r[0] || r[3] <= r[1];
    const bool onScreen = r[0] < screenW && r[2] > 0 && r[1] < screenH && r[3] > 0;
    if (empty || !onScreen) {
        std::memcpy(state.mFloatRect, defaults.mFloatRect, sizeof state.mFloatRect);
    }
    state.mAutoHide = state.mAutoHide ? 1 : 0;
    state.mAlwaysOnTop = state.mAlwaysOnTop ? 1 : 0;
    state.mFadeText = state.mFadeText ? 1 : 0;
    state.mSize = sizeof(AppBarState);
    return state;
}

AppBarState CGlimmerBar::LoadState(const AppBarState& defaults)
{
    AppBarState state = defaults;
    HKEY key = nullptr;
    // With no key yet, the defaults are returned as given.
    if (win32::RegOpenKeyExA(win32::HKEY_CURRENT_USER, kRegistryKey, 0, win32::KEY_QUERY_VALUE, &key) != 0) {
        return state;
    }
    uint8_t bytes[sizeof(AppBarState)] = {};
    DWORD type = 0;
    DWORD size = sizeof bytes;
    if (win32::RegQueryValueExA(key, "WindowPos", nullptr, &type, bytes, &size) == 0 && type == win32::REG_BINARY &&
        size <= sizeof bytes) {
        // What was read replaces the defaults' first bytes, up to the
        // record's own size field; the rest stay the defaults'.
        uint32_t field = sizeof(AppBarState);
        // A record shorter than its 4-byte size field keeps sizeof(AppBarState) as the limit.
        if (size >= sizeof field) {
            std::memcpy(&field, bytes, sizeof field);
        }
        // For example, 40 bytes read with a size field of 40 replace only the first 40 bytes. A
        // size field of 0 copies nothing and leaves the defaults to be repaired.
        const size_t taken = std::min<size_t>({size, field, sizeof(AppBarState)});
        AppBarState read = defaults;
        std::memcpy(&read, bytes, taken);
        state = RepairBarState(read, defaults);
    }
    // The face: a string value of at most 99 units, always terminated.
    char face[100] = {};
    type = 0;
    // Asking for one byte less than the buffer leaves its last byte 0, whatever is read.
    size = sizeof face - 1;
    if (win32::RegQueryValueExA(key, "DefaultFont", nullptr, &type, reinterpret_cast<BYTE*>(face), &size) == 0 &&
        type == win32::REG_SZ && size > 0) {
        face[sizeof face - 1] = 0;
        if (face[0] != 0) {
            mFont.SetFaceName(face);
        }
    }
    win32::RegCloseKey(key);
    return state;
}

void CGlimmerBar::SaveState()
{
    HKEY key = nullptr;
    if (win32::RegCreateKeyExA(win32::HKEY_CURRENT_USER, kRegistryKey, 0, nullptr, win32::REG_OPTION_NON_VOLATILE,
                               win32::KEY_WRITE, nullptr, &key, nullptr) != 0) {
        return;
    }
    AppBarState record = mBarState;
    // The size field is stamped so that LoadState copies the whole record back.
    record.mSize = sizeof(AppBarState);
    win32::RegSetValueExA(key, "WindowPos", 0, win32::REG_BINARY, reinterpret_cast<const BYTE*>(&record), sizeof record);
    const char* face = mFont.GetFaceName();
    // The length includes the terminator.
    win32::RegSetValueExA(key, "DefaultFont", 0, win32::REG_SZ, reinterpret_cast<const BYTE*>(face), DWORD(std::strlen(face) + 1));
    win32::RegCloseKey(key);
}

} // namespace lcd
