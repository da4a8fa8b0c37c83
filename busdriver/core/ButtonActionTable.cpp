// The button action table, written one line per run of codes (first code,
// last code, events, modes, modifier state, action, first p1, p2, which
// parameter steps with the code) and expanded into its rows when compiled.
#include "busdriver/core/ButtonActionTable.h"

#include <array>
#include <cstddef>

namespace core {

namespace {

// How a run spreads its parameters over its codes. kFixed gives every row the run's own p1 and p2.
// kStepP1 adds the code's offset from mFirst to p1, and kStepP2 adds it to p2.
enum Step : uint8_t { kFixed, kStepP1, kStepP2 };

// One written line of the table, covering the codes mFirst through mLast inclusive. Every row it
// expands to shares its events, modes, modifier state and action type. For example {0x09, 0x0D,
// ..., 0x13, 0, kStepP1} becomes five rows, codes 0x09 to 0x0D, with p1 running 0x13 to 0x17.
struct Run {
    uint16_t mFirst;
    uint16_t mLast;
    uint8_t mEvents;
    uint8_t mModes;
    uint8_t mShift;
    uint16_t mType;
    uint16_t mP1;
    uint16_t mP2;
    Step mStep;
};

// Short names for the header's constants, so each run fits on one line of the table below.
constexpr uint8_t kPress = kButtonPress;
constexpr uint8_t kBoth = kButtonPress | kButtonRelease;
constexpr uint8_t kAny = kAnyShift;
constexpr uint16_t kControllerBF = kActionControllerBF;
constexpr uint16_t kControllerBE = kActionControllerBE;
constexpr uint16_t kNote = kActionNote;
constexpr uint16_t kWrappedNote = kActionWrappedNote;
constexpr uint16_t kZonePort = kActionZonePort;
constexpr uint16_t kUnitEvent = kActionUnitEvent;
constexpr uint16_t kModifier = kActionModifier;
constexpr uint16_t kVariantPage = kActionVariantPage;
constexpr uint16_t kVariantBand = kActionVariantBand;

// The comment of each line is the number of its first row.
constexpr Run kRuns[] = {
    {0x09, 0x0D, kBoth, 0x01, kAny, kControllerBF, 0x13, 0, kStepP1}, // 0
    {0x01, 0x05, kBoth, 0x01, kAny, kControllerBF, 0x18, 0, kStepP1}, // 5
    {0x07, 0x08, kBoth, 0x01, kAny, kControllerBF, 0x1D, 0, kStepP1}, // 10
    {0x5A, 0x5A, kBoth, 0x01, kAny, kControllerBF, 0x1F, 0, kFixed}, // 12
    {0x10, 0x17, kBoth, 0x01, kAny, kControllerBF, 0x08, 0, kStepP1}, // 13
    {0x18, 0x1F, kBoth, 0x01, kAny, kControllerBF, 0x00, 0, kStepP1}, // 21
    {0x20, 0x27, kBoth, 0x01, kAny, kControllerBF, 0x20, 0, kStepP1}, // 29
    {0x0E, 0x0F, kBoth, 0x01, kAny, kControllerBF, 0x10, 0, kStepP1}, // 37
    {0x57, 0x57, kBoth, 0x01, kAny, kControllerBE, 0x16, 0, kFixed}, // 39
    {0x06, 0x06, kBoth, 0x01, kAny, kControllerBE, 0x17, 0, kFixed}, // 40
    {0x58, 0x59, kBoth, 0x01, kAny, kControllerBE, 0x18, 0, kStepP1}, // 41
    {0x48, 0x48, kBoth, 0x01, kAny, kControllerBF, 0x3D, 0, kFixed}, // 43
    {0x48, 0x48, kPress, 0x01, kAny, kUnitEvent, 3, 1, kFixed}, // 44
    {0x37, 0x38, kBoth, 0x01, kAny, kControllerBE, 0x0D, 0, kStepP1}, // 45
    {0x55, 0x55, kBoth, 0x01, kAny, kControllerBF, 0x7B, 0, kFixed}, // 47
    {0x4B, 0x4C, kBoth, 0x01, kAny, kControllerBF, 0x7C, 0, kStepP1}, // 48
    {0x49, 0x4A, kBoth, 0x01, kAny, kControllerBF, 0x7E, 0, kStepP1}, // 50
    {0x3F, 0x42, kBoth, 0x01, kAny, kControllerBF, 0x2C, 0, kStepP1}, // 52
    {0x4D, 0x54, kBoth, 0x01, kAny, kControllerBF, 0x35, 0, kStepP1}, // 56
    {0x34, 0x35, kBoth, 0x01, kAny, kControllerBE, 0x01, 0, kStepP1}, // 64
    {0x32, 0x33, kBoth, 0x01, kAny, kControllerBE, 0x03, 0, kStepP1}, // 66
    {0x30, 0x31, kBoth, 0x01, kAny, kControllerBE, 0x05, 0, kStepP1}, // 68
    {0x3D, 0x3E, kBoth, 0x01, kAny, kControllerBE, 0x07, 0, kStepP1}, // 70
    {0x3B, 0x3C, kBoth, 0x01, kAny, kControllerBE, 0x09, 0, kStepP1}, // 72
    {0x39, 0x3A, kBoth, 0x01, kAny, kControllerBE, 0x0B, 0, kStepP1}, // 74
    {0x29, 0x29, kBoth, 0x01, kAny, kControllerBE, 0x10, 0, kFixed}, // 76
    {0x2A, 0x2D, kBoth, 0x01, kAny, kControllerBE, 0x12, 0, kStepP1}, // 77
    {0x28, 0x28, kBoth, 0x01, kAny, kControllerBF, 0x28, 0, kFixed}, // 81
    {0x2E, 0x2F, kBoth, 0x01, kAny, kControllerBF, 0x2A, 0, kStepP1}, // 82
    {0x44, 0x44, kBoth, 0x01, kAny, kControllerBF, 0x29, 0, kFixed}, // 84
    {0x44, 0x44, kBoth, 0x1a, kAny, kModifier, 4, 0, kFixed}, // 85
    {0x10, 0x17, kBoth, 0x1a, 0, kNote, 0x08, 0, kStepP1}, // 86
    {0x10, 0x17, kPress, 0x18, 1, kNote, 0x52, 0, kFixed}, // 94
    {0x18, 0x1F, kBoth, 0x1a, 0, kNote, 0x10, 0, kStepP1}, // 102
    {0x18, 0x1F, kPress, 0x18, 1, kWrappedNote, 0x52, 0, kFixed}, // 110
    {0x20, 0x27, kBoth, 0x1a, 0, kNote, 0x18, 0, kStepP1}, // 118
    {0x20, 0x27, kBoth, 0x18, 1, kNote, 0x18, 0, kStepP1}, // 126
    {0x20, 0x27, kBoth, 0x1a, 4, kNote, 0x00, 0, kStepP1}, // 134
    {0x28, 0x28, kPress, 0x18, kAny, kVariantPage, 0, 0, kFixed}, // 142
    {0x2E, 0x2F, kPress, 0x18, kAny, kVariantPage, 1, 0, kStepP1}, // 143
    {0x37, 0x37, kBoth, 0x1a, kAny, kModifier, 1, 0, kFixed}, // 145
    {0x09, 0x09, kBoth, 0x02, kAny, kNote, 0x5B, 0, kFixed}, // 146
    {0x09, 0x09, kBoth, 0x18, 0, kNote, 0x5B, 0, kFixed}, // 147
    {0x09, 0x09, kPress, 0x18, 32, kWrappedNote, 0x5B, 0, kFixed}, // 148
    {0x09, 0x09, kBoth, 0x18, 1, kNote, 0x46, 0, kFixed}, // 149
    {0x0A, 0x0A, kBoth, 0x02, kAny, kNote, 0x5C, 0, kFixed}, // 150
    {0x0A, 0x0A, kBoth, 0x18, 0, kNote, 0x5C, 0, kFixed}, // 151
    {0x0A, 0x0A, kPress, 0x18, 32, kWrappedNote, 0x5C, 0, kFixed}, // 152
    {0x0A, 0x0A, kBoth, 0x18, 1, kNote, 0x47, 0, kFixed}, // 153
    {0x0B, 0x0B, kBoth, 0x02, kAny, kNote, 0x5D, 0, kFixed}, // 154
    {0x0B, 0x0B, kBoth, 0x18, 0, kNote, 0x5D, 0, kFixed}, // 155
    {0x0B, 0x0B, kBoth, 0x18, 32, kNote, 0x48, 0, kFixed}, // 156
    {0x0C, 0x0C, kBoth, 0x1a, kAny, kNote, 0x5E, 0, kFixed}, // 157
    {0x0D, 0x0D, kBoth, 0x1a, 0, kNote, 0x5F, 0, kFixed}, // 158
    {0x0D, 0x0D, kBoth, 0x18, 32, kNote, 0x57, 0, kFixed}, // 159
    {0x01, 0x01, kBoth, 0x1a, 0, kNote, 0x58, 0, kFixed}, // 160
    {0x01, 0x01, kBoth, 0x18, 32, kNote, 0x59, 0, kFixed}, // 161
    {0x02, 0x02, kBoth, 0x1a, 0, kNote, 0x5A, 0, kFixed}, // 162
    {0x02, 0x02, kBoth, 0x18, 32, kNote, 0x59, 0, kFixed}, // 163
    {0x03, 0x03, kBoth, 0x02, kAny, kNote, 0x64, 0, kFixed}, // 164
    {0x03, 0x03, kBoth, 0x18, kAny, kModifier, 32, 0, kFixed}, // 165
    {0x04, 0x05, kBoth, 0x1a, 0, kNote, 0x54, 0, kStepP1}, // 166
    {0x04, 0x04, kBoth, 0x18, 32, kNote, 0x3A, 0, kFixed}, // 168
    {0x05, 0x05, kPress, 0x18, 32, kWrappedNote, 0x3A, 0, kFixed}, // 169
    {0x5A, 0x5A, kBoth, 0x1a, kAny, kNote, 0x66, 0, kFixed}, // 170
    {0x0E, 0x0F, kBoth, 0x1a, 0, kNote, 0x2E, 0, kStepP1}, // 171
    {0x0E, 0x0F, kBoth, 0x18, 1, kNote, 0x30, 0, kStepP1}, // 173
    {0x3F, 0x42, kPress, 0x18, kAny, kVariantBand, 0x3F, 0, kStepP1}, // 175
    {0x48, 0x48, kPress, 0x1a, kAny, kUnitEvent, 3, 1, kFixed}, // 179
    {0x4B, 0x4C, kBoth, 0x1a, kAny, kNote, 0x60, 0, kStepP1}, // 180
    {0x49, 0x4A, kBoth, 0x1a, kAny, kNote, 0x62, 0, kStepP1}, // 182
    {0x55, 0x55, kBoth, 0x18, kAny, kNote, 0x56, 0, kFixed}, // 184
    {0x55, 0x55, kBoth, 0x02, kAny, kNote, 0x65, 0, kFixed}, // 185
    {0x4D, 0x50, kBoth, 0x1a, 0, kNote, 0x36, 0, kStepP1}, // 186
    {0x4D, 0x50, kPress, 0x1a, 1, kWrappedNote, 0x36, 0, kStepP1}, // 190
    {0x44, 0x44, kBoth, 0x04, kAny, kModifier, 4, 0, kFixed}, // 194
    {0x10, 0x17, kBoth, 0x04, kAny, kZonePort, 0, 3, kStepP1}, // 195
    {0x18, 0x1F, kBoth, 0x04, kAny, kZonePort, 0, 2, kStepP1}, // 203
    {0x20, 0x27, kBoth, 0x04, 0, kZonePort, 0, 1, kStepP1}, // 211
    {0x20, 0x27, kBoth, 0x04, 4, kZonePort, 0, 7, kStepP1}, // 219
    {0x29, 0x29, kBoth, 0x04, kAny, kZonePort, 12, 3, kFixed}, // 227
    {0x28, 0x28, kBoth, 0x04, kAny, kZonePort, 11, 2, kFixed}, // 228
    {0x2A, 0x2A, kBoth, 0x04, kAny, kZonePort, 11, 7, kFixed}, // 229
    {0x2B, 0x2B, kBoth, 0x04, kAny, kZonePort, 11, 6, kFixed}, // 230
    {0x2C, 0x2C, kBoth, 0x04, kAny, kZonePort, 11, 5, kFixed}, // 231
    {0x2D, 0x2D, kBoth, 0x04, kAny, kZonePort, 11, 4, kFixed}, // 232
    {0x57, 0x57, kBoth, 0x04, kAny, kZonePort, 11, 3, kFixed}, // 233
    {0x58, 0x58, kBoth, 0x04, kAny, kZonePort, 9, 1, kFixed}, // 234
    {0x59, 0x59, kBoth, 0x04, kAny, kZonePort, 9, 0, kFixed}, // 235
    {0x48, 0x48, kPress, 0x04, kAny, kUnitEvent, 3, 1, kFixed}, // 236
    {0x34, 0x34, kBoth, 0x04, 0, kZonePort, 8, 7, kFixed}, // 237
    {0x30, 0x30, kBoth, 0x04, 0, kZonePort, 20, 0, kFixed}, // 238
    {0x31, 0x31, kBoth, 0x04, 0, kZonePort, 15, 3, kFixed}, // 239
    {0x34, 0x35, kBoth, 0x04, 1, kZonePort, 27, 0, kStepP2}, // 240
    {0x32, 0x33, kBoth, 0x04, 1, kZonePort, 27, 2, kStepP2}, // 242
    {0x30, 0x31, kBoth, 0x04, 1, kZonePort, 27, 4, kStepP2}, // 244
    {0x3D, 0x3D, kBoth, 0x04, kAny, kZonePort, 26, 1, kFixed}, // 246
    {0x3E, 0x3E, kBoth, 0x04, kAny, kZonePort, 26, 3, kFixed}, // 247
    {0x3B, 0x3B, kBoth, 0x04, kAny, kZonePort, 26, 4, kFixed}, // 248
    {0x3C, 0x3C, kBoth, 0x04, kAny, kZonePort, 26, 0, kFixed}, // 249
    {0x39, 0x39, kBoth, 0x04, kAny, kZonePort, 8, 4, kFixed}, // 250
    {0x3A, 0x3A, kBoth, 0x04, kAny, kZonePort, 8, 3, kFixed}, // 251
    {0x37, 0x37, kBoth, 0x04, kAny, kZonePort, 8, 1, kFixed}, // 252
    {0x38, 0x38, kBoth, 0x04, kAny, kZonePort, 8, 0, kFixed}, // 253
    {0x39, 0x39, kBoth, 0x04, kAny, kModifier, 2, 0, kFixed}, // 254
    {0x37, 0x37, kBoth, 0x04, kAny, kModifier, 1, 0, kFixed}, // 255
    {0x09, 0x0C, kBoth, 0x04, kAny, kZonePort, 14, 1, kStepP2}, // 256
    {0x0D, 0x0D, kBoth, 0x04, 0, kZonePort, 14, 5, kFixed}, // 260
    {0x0D, 0x0D, kBoth, 0x04, 1, kZonePort, 15, 4, kFixed}, // 261
    {0x01, 0x03, kBoth, 0x04, kAny, kZonePort, 15, 0, kStepP2}, // 262
    {0x04, 0x04, kBoth, 0x04, 0, kZonePort, 16, 2, kFixed}, // 265
    {0x04, 0x04, kBoth, 0x04, 1, kZonePort, 16, 1, kFixed}, // 266
    {0x05, 0x05, kBoth, 0x04, kAny, kZonePort, 16, 3, kFixed}, // 267
    {0x07, 0x07, kBoth, 0x04, kAny, kZonePort, 21, 3, kFixed}, // 268
    {0x08, 0x08, kBoth, 0x04, kAny, kZonePort, 20, 1, kFixed}, // 269
    {0x0E, 0x0E, kBoth, 0x04, 0, kZonePort, 10, 1, kFixed}, // 270
    {0x0E, 0x0E, kBoth, 0x04, 1, kZonePort, 10, 0, kFixed}, // 271
    {0x0F, 0x0F, kBoth, 0x04, 0, kZonePort, 10, 3, kFixed}, // 272
    {0x0F, 0x0F, kBoth, 0x04, 1, kZonePort, 10, 2, kFixed}, // 273
    {0x3F, 0x3F, kBoth, 0x04, kAny, kModifier, 16, 0, kFixed}, // 274
    {0x40, 0x40, kBoth, 0x04, 0, kZonePort, 28, 2, kFixed}, // 275
    {0x40, 0x40, kBoth, 0x04, 16, kZonePort, 28, 5, kFixed}, // 276
    {0x41, 0x41, kBoth, 0x04, 0, kZonePort, 28, 3, kFixed}, // 277
    {0x41, 0x41, kBoth, 0x04, 16, kZonePort, 28, 0, kFixed}, // 278
    {0x42, 0x42, kBoth, 0x04, 0, kZonePort, 28, 4, kFixed}, // 279
    {0x42, 0x42, kBoth, 0x04, 16, kZonePort, 28, 6, kFixed}, // 280
    {0x4D, 0x4E, kBoth, 0x04, kAny, kZonePort, 27, 6, kStepP2}, // 281
    {0x4F, 0x4F, kBoth, 0x04, kAny, kZonePort, 24, 0, kFixed}, // 283
    {0x50, 0x50, kBoth, 0x04, kAny, kZonePort, 24, 3, kFixed}, // 284
    {0x51, 0x51, kBoth, 0x04, kAny, kZonePort, 24, 2, kFixed}, // 285
    {0x52, 0x53, kBoth, 0x04, kAny, kZonePort, 24, 4, kStepP2}, // 286
    {0x54, 0x54, kBoth, 0x04, kAny, kZonePort, 24, 1, kFixed}, // 288
    {0x4B, 0x4B, kBoth, 0x04, kAny, kZonePort, 13, 4, kFixed}, // 289
    {0x4C, 0x4C, kBoth, 0x04, kAny, kZonePort, 13, 0, kFixed}, // 290
    {0x49, 0x49, kBoth, 0x04, kAny, kZonePort, 13, 1, kFixed}, // 291
    {0x4A, 0x4A, kBoth, 0x04, kAny, kZonePort, 13, 3, kFixed}, // 292
    {0x55, 0x55, kBoth, 0x04, 0, kZonePort, 13, 5, kFixed}, // 293
    {0x55, 0x55, kBoth, 0x04, 1, kZonePort, 13, 6, kFixed}, // 294
};

// Sums each run's inclusive length, mLast - mFirst + 1, at compile time. For example, the run 0x10
// to 0x17 adds 8 and a single-code run adds 1.
constexpr size_t RowCount()
{
    size_t rows = 0;
    for (const Run& run : kRuns) {
        rows += size_t(run.mLast - run.mFirst + 1);
    }
    return rows;
}

// Ties the runs to kButtonActionRows (295) from the header. A mistyped first or last code changes
// the sum and stops the build. Expand depends on this: its rows[at++] then always stays inside the
// array.
static_assert(RowCount() == kButtonActionRows, "a run of codes is mistyped");

// Walks the runs in order and writes one ButtonAction per code. The table's order is therefore the
// run order, with codes rising within each run. For example, the run at row 240, {0x34, 0x35, ...,
// 27, 0, kStepP2}, yields (0x34, p1 27, p2 0) and then (0x35, p1 27, p2 1).
constexpr std::array<ButtonAction, kButtonActionRows> Expand()
{
    // Value-initialised, as constant evaluation requires every element to be set before it is
    // read.
    std::array<ButtonAction, kButtonActionRows> rows{};
    size_t at = 0;
    for (const Run& run : kRuns) {
        for (uint16_t code = run.mFirst; code <= run.mLast; ++code) {
            const uint16_t offset = uint16_t(code - run.mFirst);
            // The braces follow ButtonAction's field order: code, events, modes, shift, type, p1,
            // p2. The uint16_t casts bring the stepped sums back to the fields' width.
            rows[at++] = {code,
                          run.mEvents,
                          run.mModes,
                          run.mShift,
                          run.mType,
                          uint16_t(run.mP1 + (run.mStep == kStepP1 ? offset : 0)),
                          uint16_t(run.mP2 + (run.mStep == kStepP2 ? offset : 0))};
        }
    }
    return rows;
}

} // namespace

// Defined constexpr here and declared extern const in the header, so the whole expanded table
// exists at compile time and no startup code builds it.
constexpr std::array<ButtonAction, kButtonActionRows> kButtonActions = Expand();

namespace {

// The highest code any row names, plus one. The table's highest code is 0x5A, which gives 0x5B.
constexpr size_t CodeCount()
{
    uint16_t last = 0;
    for (const ButtonAction& row : kButtonActions) {
        last = row.mCode > last ? row.mCode : last;
    }
    return size_t(last) + 1;
}

// Both ButtonCodeIndex arrays are sized from kButtonCodes, and BuildCodeIndex writes
// mFirst[row.mCode + 1]. The build stops here if a row with a higher code is added or the highest
// one goes away.
static_assert(CodeCount() == kButtonCodes, "the codes the table has rows for changed");

// Rejects any row with no event or mode bit, or with a bit at or above kButtonModeBits (5) or
// kButtonEventBits (2). For example, modes 0x1a pass, since 0x1a >> 5 is 0, but a mode of 0x20
// would fail.
constexpr bool EveryRowInTheKnownModesAndEvents()
{
    for (const ButtonAction& row : kButtonActions) {
        if (row.mModes == 0 || row.mModes >> kButtonModeBits != 0 || row.mEvents == 0 ||
            row.mEvents >> kButtonEventBits != 0) {
            return false;
        }
    }
    return true;
}

// So the code index holds every row, and a mode or event bit beyond these has
// no rows.
static_assert(EveryRowInTheKnownModesAndEvents(), "a row's modes or events are mistyped");

// All-ones masks, so Indexed accepts every row. With the assertion above, kCodeIndex therefore
// holds all 295 rows.
constexpr uint8_t kEveryMode = 0xFF;
constexpr uint8_t kEveryEvent = 0xFF;

// A row belongs in an index when it shares at least one mode bit and one event bit with the masks.
// The modifier state is not checked here: it changes while a code's rows are walked, so the engine
// checks it row by row.
constexpr bool Indexed(const ButtonAction& row, uint8_t modes, uint8_t events)
{
    return (row.mModes & modes) != 0 && (row.mEvents & events) != 0;
}

// A stable counting sort of the matching rows by code. The first pass counts each code's rows into
// mFirst[code + 1]. The second pass turns those counts into running starts, so mFirst[c] is code
// c's first slot and mFirst[kButtonCodes] is the total. The third pass scans the table in order
// and places each row's position at its code's next free slot. This keeps each code's rows in
// table order.
constexpr ButtonCodeIndex BuildCodeIndex(uint8_t modes, uint8_t events)
{
    ButtonCodeIndex index{};
    for (const ButtonAction& row : kButtonActions) {
        if (Indexed(row, modes, events)) {
            // Worked with every mode and event: no row has code 0x00, so mFirst[1] stays 0. Code
            // 0x01 has rows 5, 160, 161 and 262. After the second pass mFirst[2] is 4, and
            // mRows[0..3] end up holding 5, 160, 161, 262.
            ++index.mFirst[row.mCode + 1];
        }
    }
    // The last pass writes mFirst[kButtonCodes], the array's final element, which closes the last
    // code's span in RowsOf.
    for (size_t code = 0; code < kButtonCodes; ++code) {
        index.mFirst[code + 1] = uint16_t(index.mFirst[code + 1] + index.mFirst[code]);
    }
    // A working copy of the starts, so mFirst keeps them while the slots are filled.
    std::array<uint16_t, kButtonCodes> next{};
    for (size_t code = 0; code < kButtonCodes; ++code) {
        next[code] = index.mFirst[code];
    }
    for (size_t at = 0; at < kButtonActions.size(); ++at) {
        if (Indexed(kButtonActions[at], modes, events)) {
            index.mRows[next[kButtonActions[at].mCode]++] = uint16_t(at);
        }
    }
    return index;
}

constexpr ButtonCodeIndex kCodeIndex = BuildCodeIndex(kEveryMode, kEveryEvent);

// Builds one code index for each single mode bit and each single event bit, 5 × 2 = 10 in all. For
// example, index[2][0] (mode 0x04, press) holds only row 236 for code 0x48. index[2][1] (release)
// holds none, because row 236 is press-only.
constexpr ButtonModeEventIndex BuildModeEventIndex()
{
    ButtonModeEventIndex index{};
    for (uint32_t mode = 0; mode < kButtonModeBits; ++mode) {
        for (uint32_t event = 0; event < kButtonEventBits; ++event) {
            index[mode][event] = BuildCodeIndex(uint8_t(1u << mode), uint8_t(1u << event));
        }
    }
    return index;
}

} // namespace

// Read by the header's inline three-argument ButtonRowsOfCode, which turns a one-bit mode and
// event into these two subscripts.
constexpr ButtonModeEventIndex kButtonRowsByModeAndEvent = BuildModeEventIndex();

// Codes at or above kButtonCodes get an empty span from RowsOf rather than reading past mFirst.
std::span<const uint16_t> ButtonRowsOfCode(uint16_t code) { return kCodeIndex.RowsOf(code); }

} // namespace core
