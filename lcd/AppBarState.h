#pragma once
// The bar's whole state: 52 bytes, little-endian, kept by the bar and stored
// by the program as one registry value.

#include <cstddef>
#include <cstdint>

namespace lcd {

struct AppBarState {
    uint32_t mSize = 52;
    // 0 left, 1 top, 2 right, 3 bottom, -2 floating, -1 not registered.
    int32_t mEdge = 3;
    uint32_t mAutoHide = 0;
    uint32_t mAlwaysOnTop = 0;
    // Docked thickness per edge: the width for left and right, the height for top and bottom.
    uint32_t mDockSize[4] = {0, 0, 0, 0};
    // Screen coordinates: left, top, right, bottom.
    int32_t mFloatRect[4] = {0, 0, 0, 0};
    // The derived bar's flag, kept here only to be stored with the rest.
    uint32_t mFadeText = 0;
};
static_assert(sizeof(AppBarState) == 52);
static_assert(offsetof(AppBarState, mSize) == 0);
static_assert(offsetof(AppBarState, mEdge) == 4);
static_assert(offsetof(AppBarState, mAutoHide) == 8);
static_assert(offsetof(AppBarState, mAlwaysOnTop) == 12);
static_assert(offsetof(AppBarState, mDockSize) == 16);
static_assert(offsetof(AppBarState, mFloatRect) == 32);
static_assert(offsetof(AppBarState, mFadeText) == 48);

inline constexpr int32_t kEdgeLeft = 0;
inline constexpr int32_t kEdgeTop = 1;
inline constexpr int32_t kEdgeRight = 2;
inline constexpr int32_t kEdgeBottom = 3;
inline constexpr int32_t kEdgeFloat = -2;
inline constexpr int32_t kEdgeNone = -1;

inline bool IsDockedEdge(int32_t edge) { return edge >= 0 && edge < 4; }

} // namespace lcd
