/*
 * Checks the button engine, which turns a button code and an edge (press or release) into actions
 * taken from a table of rows; each row is matched by code, edge, mode and modifier state. Tests
 * run the engine on a CapturedSurface, which records what is sent to the host, the unit events and
 * the log. They check those together with the surface's modifier state mShift, its state variables
 * and its mode indicator. The last groups compare the per-code index used by the one-table form of
 * HandleButtonEvent with a plain walk over ButtonActionTable, for every code, mode, edge and
 * modifier combination.
 */
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/ButtonEngine.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace coretest;
using namespace core;

namespace {

// Short names for the two edges used in the case tables.
constexpr uint8_t kPress = kButtonPress;
constexpr uint8_t kRelease = kButtonRelease;
using Events = std::vector<std::pair<uint16_t, uint16_t>>;

} // namespace

TEST(ButtonActions, TheTableInEachMode)
{
    // Each case sets a mode and a modifier state and sends one edge of one code through the
    // engine's table. It names what must reach the host (messages joined by ", "), the modifier
    // state afterwards and the unit events raised. The modifier cases show how mShift moves:
    // Record Shift (0x44) sets 4 and sends nothing, releasing Shift at 5 leaves 4, and the HUI
    // Shift press sets 1 while also sending. With both 1 and 4 set, Select 3 sends nothing.
    const struct Case {
        const char* what;
        uint8_t mode;
        uint8_t shift;
        uint16_t code;
        uint8_t event;
        const char* sent;
        uint8_t shiftAfter;
        Events unitEvents;
    } cases[] = {
        {.what = "native Mute 1 press", .mode = kModeNative, .shift = 0, .code = 0x18, .event = kPress,
         .sent = "BF 00 7F", .shiftAfter = 0, .unitEvents = {}},
        {.what = "native Mute 1 release", .mode = kModeNative, .shift = 0, .code = 0x18, .event = kRelease,
         .sent = "BF 00 00", .shiftAfter = 0, .unitEvents = {}},
        {.what = "native panel key press", .mode = kModeNative, .shift = 0, .code = 0x48, .event = kPress,
         .sent = "BF 3D 7F", .shiftAfter = 0, .unitEvents = {{3, 1}}},
        {.what = "native panel key release", .mode = kModeNative, .shift = 0, .code = 0x48, .event = kRelease,
         .sent = "BF 3D 00", .shiftAfter = 0, .unitEvents = {}},
        {.what = "Mackie Select 3", .mode = kModeMackie, .shift = 0, .code = 0x22, .event = kPress,
         .sent = "90 1A 7F", .shiftAfter = 0, .unitEvents = {}},
        {.what = "Mackie Select 3 with Record Shift", .mode = kModeMackie, .shift = 4, .code = 0x22, .event = kPress,
         .sent = "90 02 7F", .shiftAfter = 4, .unitEvents = {}},
        {.what = "Mackie Record Shift itself", .mode = kModeMackie, .shift = 0, .code = 0x44, .event = kPress,
         .sent = "", .shiftAfter = 4, .unitEvents = {}},
        {.what = "Mackie Select 3 with Shift and Record Shift", .mode = kModeMackie, .shift = 5, .code = 0x22, .event = kPress,
         .sent = "", .shiftAfter = 5, .unitEvents = {}},
        {.what = "Mackie Record with Shift", .mode = kModeMackie, .shift = 1, .code = 0x0D, .event = kPress,
         .sent = "", .shiftAfter = 1, .unitEvents = {}},
        {.what = "Mackie Shift released at 5", .mode = kModeMackie, .shift = 5, .code = 0x37, .event = kRelease,
         .sent = "", .shiftAfter = 4, .unitEvents = {}},
        {.what = "Mackie panel key", .mode = kModeMackie, .shift = 0, .code = 0x48, .event = kPress,
         .sent = "", .shiftAfter = 0, .unitEvents = {{3, 1}}},
        {.what = "variant Mute 2 press with Shift", .mode = kModeHostVariantA, .shift = 1, .code = 0x19, .event = kPress,
         .sent = "90 53 7F, 90 52 7F, 90 53 00", .shiftAfter = 1, .unitEvents = {}},
        {.what = "variant Mute 2 release with Shift", .mode = kModeHostVariantA, .shift = 1, .code = 0x19, .event = kRelease,
         .sent = "", .shiftAfter = 1, .unitEvents = {}},
        {.what = "variant Stop with Set", .mode = kModeHostVariantB, .shift = 32, .code = 0x0B, .event = kPress,
         .sent = "90 48 7F", .shiftAfter = 32, .unitEvents = {}},
        {.what = "variant Rewind with Set", .mode = kModeHostVariantA, .shift = 32, .code = 0x09, .event = kPress,
         .sent = "90 53 7F, 90 5B 7F, 90 53 00", .shiftAfter = 32, .unitEvents = {}},
        {.what = "HUI Solo 4 press", .mode = kModeHui, .shift = 0, .code = 0x13, .event = kPress,
         .sent = "B0 0F 03, B0 2F 43", .shiftAfter = 0, .unitEvents = {}},
        {.what = "HUI Solo 4 release", .mode = kModeHui, .shift = 0, .code = 0x13, .event = kRelease,
         .sent = "B0 0F 03, B0 2F 03", .shiftAfter = 0, .unitEvents = {}},
        {.what = "HUI Select 1 with Record Shift", .mode = kModeHui, .shift = 4, .code = 0x20, .event = kPress,
         .sent = "B0 0F 00, B0 2F 47", .shiftAfter = 4, .unitEvents = {}},
        {.what = "HUI Shift press", .mode = kModeHui, .shift = 0, .code = 0x37, .event = kPress,
         .sent = "B0 0F 08, B0 2F 41", .shiftAfter = 1, .unitEvents = {}},
        {.what = "no mode", .mode = 0, .shift = 0, .code = 0x18, .event = kPress,
         .sent = "", .shiftAfter = 0, .unitEvents = {}},
        {.what = "a code without rows", .mode = kModeNative, .shift = 0, .code = 0x56, .event = kPress,
         .sent = "", .shiftAfter = 0, .unitEvents = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh surface per case, so no modifier or variable state leaks in from the case
        // before.
        CapturedSurface s(SurfaceLayout::A, c.mode);
        s.surface().mShift = c.shift;
        HandleButtonEvent(s.surface(), c.code, c.event);
        EXPECT_EQ(s.TakeSent(), c.sent);
        EXPECT_EQ(s.surface().mShift, c.shiftAfter);
        EXPECT_EQ(s.TakeUnitEvents(), c.unitEvents);
    }
}

TEST(ButtonActions, AbsentCallbacksDoNothing)
{
    CapturedSurface s(SurfaceLayout::A, kModeNative);
    // With every callback removed, a code that would send and raise a unit event, and the Shift
    // code, must run without sending anything.
    s.surface().mCallbacks = {};
    HandleButtonEvent(s.surface(), 0x48, kPress); // controller and unit event, both without a callback
    HandleButtonEvent(s.surface(), 0x37, kPress);
    EXPECT_EQ(s.TakeSent(), "");
}

namespace {

// The engine's own types on a table of their own: code 1 runs the action
// under test on press.
struct SmallTable {
    std::vector<ButtonAction> rows;
    // One row for code 1 that matches every mode (0x1F) and any modifier state, carrying the
    // action type and its parameters p1 and p2 as given.
    explicit SmallTable(uint16_t type, uint16_t p1, uint16_t p2) : rows{{1, 1, 0x1F, kAnyShift, type, p1, p2}} {}
    void Press(CapturedSurface& s, int times = 1) const
    {
        for (int i = 0; i < times; ++i) {
            // Uses the table-taking overload, so only this one row is consulted.
            HandleButtonEvent(s.surface(), rows, 1, kPress);
        }
    }
};

} // namespace

TEST(ButtonEngine, StateVariableSteps)
{
    CapturedSurface s;
    // Variable 1 counts up to 3 and no further, and decrementing stops at 0 rather than wrapping.
    SmallTable(kActionVarIncrement, 1, 0).Press(s, 5);
    EXPECT_EQ(*FindStateVariable(s.surface(), 1, 0), 3u) << "stops at its maximum";
    SmallTable(kActionVarDecrement, 1, 0).Press(s, 5);
    EXPECT_EQ(*FindStateVariable(s.surface(), 1, 0), 0u) << "stops at 0";
    SmallTable(kActionVarIncrement, 7, 0).Press(s, 2);
    EXPECT_EQ(*FindStateVariable(s.surface(), 7, 0), 2u);

    // The bit number is p2 masked to five bits: 33 & 31 is 1, so setting bit 1 gives 2. Flipping
    // bit 36 & 31 = 4 then adds 0x10 to give 0x12, and flipping bit 1 again leaves 0x10.
    SmallTable(kActionVarSetBit, 8, 33).Press(s);
    EXPECT_EQ(*FindStateVariable(s.surface(), 8, 0), 2u) << "p2 & 31";
    SmallTable(kActionVarFlipBit, 8, 36).Press(s);
    EXPECT_EQ(*FindStateVariable(s.surface(), 8, 0), 0x12u);
    SmallTable(kActionVarFlipBit, 8, 33).Press(s);
    EXPECT_EQ(*FindStateVariable(s.surface(), 8, 0), 0x10u);

    // Toggle moves an element between 0 and 1; key 10 lands in mStateVars9to13[1], because keys 9
    // to 13 share that array.
    SmallTable(kActionVarToggle, 15, 31).Press(s);
    EXPECT_EQ(s.surface().mStateVar15[31], 1u);
    SmallTable(kActionVarToggle, 15, 31).Press(s);
    EXPECT_EQ(s.surface().mStateVar15[31], 0u);
    SmallTable(kActionVarToggle, 10, 0).Press(s);
    EXPECT_EQ(s.surface().mStateVars9to13[1], 1u);
    SmallTable(kActionVarClear, 10, 0).Press(s);
    EXPECT_EQ(s.surface().mStateVars9to13[1], 0u);

    // Variable 1's low half picks the element of type 19.
    s.surface().mStateVars[0] = 0x10005;
    // The low half of 0x10005 is 5, so element 5 of variable 14 toggles and the high half is
    // ignored.
    SmallTable(kActionVarToggleIndexed, 14, 0).Press(s);
    EXPECT_EQ(s.surface().mStateVar14[5], 1u);
    s.surface().mStateVars[0] = 9; // past variable 14's eight elements
    // Index 9 is past the end and key 16 has no variable, so neither press changes anything and
    // element 5 stays 1.
    SmallTable(kActionVarToggleIndexed, 14, 0).Press(s);
    SmallTable(kActionVarToggleIndexed, 16, 0).Press(s); // no such key
    EXPECT_EQ(s.surface().mStateVar14[5], 1u);
    // None of these actions sends anything to the host.
    EXPECT_EQ(s.TakeSent(), "");
}

TEST(ButtonEngine, FindStateVariableChecksKeyAndIndex)
{
    CapturedSurface s;
    const struct {
        uint32_t key;
        uint32_t index;
        uint32_t* expected;
    } cases[] = {
        {1, 0, &s.surface().mStateVars[0]},        {8, 0, &s.surface().mStateVars[7]},
        {9, 0, &s.surface().mStateVars9to13[0]},   {13, 0, &s.surface().mStateVars9to13[4]},
        {14, 7, &s.surface().mStateVar14[7]},      {15, 31, &s.surface().mStateVar15[31]},
        {1, 1, nullptr},  {14, 8, nullptr},  {15, 32, nullptr},  {0, 0, nullptr},  {16, 0, nullptr},
    };
    // Keys 1 to 8 take only index 0 and map to mStateVars[key - 1]; keys 9 to 13 map into
    // mStateVars9to13; key 14 has eight elements and key 15 has 32. Key 0, key 16 and any index
    // past the end give nullptr.
    for (const auto& c : cases) {
        EXPECT_EQ(FindStateVariable(s.surface(), c.key, c.index), c.expected) << c.key << "/" << c.index;
    }
    EXPECT_EQ(StateVariableMaximum(7), 262143u);
    EXPECT_EQ(StateVariableMaximum(2), 2u);
}

TEST(ButtonEngine, ModeIndicatorSteps)
{
    // Each case starts the indicator at start, sets variables 3, 9, 10 and 12, presses once, and
    // expects that many pulses and the given end value.
    const struct {
        uint16_t type;
        int8_t start;
        uint32_t var3, var9, var10, var12;
        uint32_t pulses;
        int8_t end;
    } cases[] = {
        {kActionModeStep, 4, 0, 0, 0, 0, 2, 2},
        {kActionModeStep, 4, 1, 0, 0, 0, 1, 3},
        {kActionModeStep, 1, 0, 0, 0, 0, 5, 2}, // 1, 0, 5, 4, 3, 2
        {kActionModeStep, 2, 0, 0, 0, 0, 0, 2},
        {kActionModeStepTo, 4, 0, 0, 0, 0, 0, 4},
        {kActionModeStepTo, 4, 0, 1, 1, 1, 5, 5}, // 3, 2, 1, 0, 5
        {kActionModeStepTo, 4, 0, 0, 1, 1, 4, 0},
        {kActionModeStepTo, 4, 0, 0, 0, 1, 3, 1},
    };
    for (const auto& c : cases) {
        CapturedSurface s;
        s.surface().mModeIndicator = c.start;
        s.surface().mStateVars[2] = c.var3;
        s.surface().mStateVars9to13[0] = c.var9;
        s.surface().mStateVars9to13[1] = c.var10;
        s.surface().mStateVars9to13[3] = c.var12;
        // Each pulse moves the indicator down by one and wraps from 0 to 5, so the pulse count is
        // the downward distance to the target the variables select. In the cases, step aims at 2
        // (3 when variable 3 is 1). Step-to aims at 4 with none of 9, 10 and 12 set, 5 with all
        // three, 0 with 10 and 12, and 1 with 12 alone: from 4 to 0 takes 4 pulses.
        SmallTable(c.type, 0, 0).Press(s);
        std::string pulses;
        for (uint32_t i = 0; i < c.pulses; ++i) {
            // One press-and-release pair per pulse, joined with ", ".
            pulses += std::string(pulses.empty() ? "" : ", ") + "BF 08 7F, BF 08 00";
        }
        EXPECT_EQ(s.TakeSent(), pulses) << c.type << " from " << int(c.start);
        EXPECT_EQ(s.surface().mModeIndicator, c.end);
    }
}

TEST(ButtonEngine, LogAndSystemNotes)
{
    CapturedSurface s;
    // Two rows for code 0x3A in every mode. The log row fires on both edges (3) and the
    // system-note row only on press (1), as the release below shows.
    std::vector<ButtonAction> rows = {{0x3A, 3, 0x1F, kAnyShift, kActionLogButton, 0, 0},
                                      {0x3A, 1, 0x1F, kAnyShift, kActionSystemNote, 0x12, 0x34}};
    // On press both rows run in table order: the log row sends the code's note with 7F and logs
    // the press, then the system note sends its two parameters, 0x12 and 0x34.
    HandleButtonEvent(s.surface(), rows, 0x3A, kPress);
    EXPECT_EQ(s.TakeSent(), "91 3A 7F, 91 12 34");
    EXPECT_EQ(s.TakeLog(), "Button Press:   ID 0x0000003A\n");
    // On release only the log row matches; it sends the same note with 00 and logs a release.
    HandleButtonEvent(s.surface(), rows, 0x3A, kRelease);
    EXPECT_EQ(s.TakeSent(), "91 3A 00");
    EXPECT_EQ(s.TakeLog(), "Button Release: ID 0x0000003A\n");
}

namespace {

// What a button's rows left behind: what reached the host, the unit events,
// the modifiers, the state variables and the log.
struct Outcome {
    std::string sent;
    Events unitEvents;
    uint8_t shift;
    std::vector<uint32_t> variables;
    std::string log;
    bool operator==(const Outcome&) const = default;
};

// Snapshots a surface and empties its captures, so each comparison sees only the output of the
// latest event. The state variables are laid out in one fixed order, all four groups and then the
// mode indicator, so two surfaces compare element by element.
Outcome Take(CapturedSurface& s)
{
    SurfaceEmulator& e = s.surface();
    std::vector<uint32_t> variables(std::begin(e.mStateVars), std::end(e.mStateVars));
    variables.insert(variables.end(), std::begin(e.mStateVars9to13), std::end(e.mStateVars9to13));
    variables.insert(variables.end(), std::begin(e.mStateVar14), std::end(e.mStateVar14));
    variables.insert(variables.end(), std::begin(e.mStateVar15), std::end(e.mStateVar15));
    variables.push_back(uint32_t(e.mModeIndicator));
    return {s.TakeSent(), s.TakeUnitEvents(), e.mShift, variables, s.TakeLog()};
}

} // namespace

TEST(ButtonIndex, EachCodeHasItsRowsInTableOrder)
{
    const auto table = ButtonActionTable();
    // The counter is 32-bit so that code <= 0xFFFF can end; a 16-bit counter would wrap to 0 and
    // never stop. Codes without rows must give an empty list.
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
        std::vector<uint16_t> linear;
        for (size_t at = 0; at < table.size(); ++at) {
            if (table[at].mCode == code) {
                linear.push_back(uint16_t(at));
            }
        }
        // The index's rows for a code must be exactly the positions of that code in the table,
        // ascending.
        const auto indexed = ButtonRowsOfCode(uint16_t(code));
        ASSERT_EQ(std::vector<uint16_t>(indexed.begin(), indexed.end()), linear) << "code " << code;
    }
}

// The walk through a code's rows against the walk over the whole table, for
// every code, event, mode and modifier state the table knows.
TEST(ButtonIndex, TheIndexedWalkDoesWhatTheLinearWalkDoes)
{
    // 0 is the no-mode case. With five modifier bits, the 32 values of combination give every
    // subset of the modifiers.
    const uint8_t modes[] = {0, kModeNative, kModeMackie, kModeHui, kModeHostVariantA, kModeHostVariantB};
    const uint8_t modifiers[] = {1, 2, 4, 16, 32}; // every modifier bit a row sets
    for (const uint8_t mode : modes) {
        CapturedSurface indexed(SurfaceLayout::B, mode);
        CapturedSurface linear(SurfaceLayout::B, mode);
        // Both surfaces get the same sequence of events, so any state the engine carries from one
        // event to the next stays equal unless the two walks differ.
        for (uint16_t code = 0; code <= 0x5B; ++code) {
            for (const uint8_t event : {kPress, kRelease}) {
                for (uint32_t combination = 0; combination < 32; ++combination) {
                    uint8_t shift = 0;
                    for (uint32_t bit = 0; bit < 5; ++bit) {
                        // Bit n of combination adds modifiers[n]; combination 5 (bits 0 and 2)
                        // gives shift 1 | 4 = 5.
                        shift |= (combination >> bit & 1) != 0 ? modifiers[bit] : 0;
                    }
                    SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " code " << code << " event "
                                                    << int(event) << " shift " << int(shift));
                    indexed.surface().mShift = shift;
                    linear.surface().mShift = shift;
                    // The index-driven overload against the overload that walks the given table
                    // row by row.
                    HandleButtonEvent(indexed.surface(), code, event);
                    HandleButtonEvent(linear.surface(), ButtonActionTable(), code, event);
                    ASSERT_EQ(Take(indexed), Take(linear));
                }
            }
        }
    }
}

namespace {

// One test parameter: the name gtest appends to the test name, a mode mask and an edge mask.
struct ModeAndEvent {
    const char* name;
    uint8_t mode;
    uint8_t event;
};

// Uses the entry's name as the instance suffix, so the names in kModesAndEvents must be unique,
// valid identifiers.
std::string NameOf(const testing::TestParamInfo<ModeAndEvent>& info) { return info.param.name; }

// Every mode bit on each edge, and what the index does not hold: no mode,
// modes together, a bit no row names, no edge, both edges, an edge no row
// names.
const ModeAndEvent kModesAndEvents[] = {
    {"NativePress", kModeNative, kPress},
    {"NativeRelease", kModeNative, kRelease},
    {"MackiePress", kModeMackie, kPress},
    {"MackieRelease", kModeMackie, kRelease},
    {"HuiPress", kModeHui, kPress},
    {"HuiRelease", kModeHui, kRelease},
    {"VariantAPress", kModeHostVariantA, kPress},
    {"VariantARelease", kModeHostVariantA, kRelease},
    {"VariantBPress", kModeHostVariantB, kPress},
    {"VariantBRelease", kModeHostVariantB, kRelease},
    {"NoModePress", 0, kPress},
    {"NativeAndMackiePress", kModeNative | kModeMackie, kPress},
    {"MackieFamilyRelease", kModeMackieFamily, kRelease},
    {"EveryModeRelease", 0x1F, kRelease},
    {"UnnamedModePress", 0x20, kPress},
    {"MackieNoEdge", kModeMackie, 0},
    {"HuiBothEdges", kModeHui, kPress | kRelease},
    {"NativeUnnamedEdge", kModeNative, 4},
};

// Carries the ModeAndEvent parameter for the two tests below.
class ButtonIndexByMode : public testing::TestWithParam<ModeAndEvent> {};

} // namespace

// The rows the index gives for a code in one mode on one edge are those of
// the whole table that match, in table order; it holds nothing for a mode or
// an edge that is not a single bit.
TEST_P(ButtonIndexByMode, HoldsTheMatchingRowsInTableOrder)
{
    const ModeAndEvent c = GetParam();
    // The index holds rows only for a single mode bit together with a single edge bit; for any
    // other mask the expected list stays empty, so the index must return nothing.
    const bool indexed = IsOneBit(c.mode) && IsOneBit(c.event);
    const auto table = ButtonActionTable();
    for (uint32_t code = 0; code <= 0x100; ++code) {
        std::vector<uint16_t> linear;
        for (size_t at = 0; indexed && at < table.size(); ++at) {
            // A row matches when its code is equal and it shares at least one bit with the mode
            // mask and at least one with the edge mask.
            if (table[at].mCode == code && (table[at].mModes & c.mode) != 0 && (table[at].mEvents & c.event) != 0) {
                linear.push_back(uint16_t(at));
            }
        }
        const auto rows = ButtonRowsOfCode(uint16_t(code), c.mode, c.event);
        ASSERT_EQ(std::vector<uint16_t>(rows.begin(), rows.end()), linear) << "code " << code;
    }
    // A code far past any shown here gives no rows.
    EXPECT_TRUE(ButtonRowsOfCode(0xFFFF, c.mode, c.event).empty());
}

// The engine's walk against the walk over the whole table for every code and
// modifier state, through the index and around it.
TEST_P(ButtonIndexByMode, TheEnginesWalkDoesWhatTheLinearWalkDoes)
{
    const ModeAndEvent c = GetParam();
    const uint8_t modifiers[] = {1, 2, 4, 16, 32};
    CapturedSurface engine(SurfaceLayout::B, c.mode);
    CapturedSurface linear(SurfaceLayout::B, c.mode);
    for (uint16_t code = 0; code <= 0x5B; ++code) {
        for (uint32_t combination = 0; combination < 32; ++combination) {
            uint8_t shift = 0;
            for (uint32_t bit = 0; bit < 5; ++bit) {
                shift |= (combination >> bit & 1) != 0 ? modifiers[bit] : 0;
            }
            SCOPED_TRACE(testing::Message() << "code " << code << " shift " << int(shift));
            engine.surface().mShift = shift;
            linear.surface().mShift = shift;
            // For masks that the index holds nothing for, the engine must still do what the linear
            // walk does, even though the index gives it no rows.
            HandleButtonEvent(engine.surface(), code, c.event);
            HandleButtonEvent(linear.surface(), ButtonActionTable(), code, c.event);
            ASSERT_EQ(Take(engine), Take(linear));
        }
    }
}

// Runs both parameterized tests once for each entry of kModesAndEvents.
INSTANTIATE_TEST_SUITE_P(EveryModeAndEdge, ButtonIndexByMode, testing::ValuesIn(kModesAndEvents), NameOf);
