// The host-variant layer by scenario: each script drives one family of
// transitions and checks the bytes of each input and the fields at the end.
#include "tests/core/support/VariantScenario.h"

#include "busdriver/core/SurfaceLayouts.h"

#include <gtest/gtest.h>

using namespace coretest;

namespace {

constexpr uint8_t kV4 = core::kModeHostVariantA;
constexpr uint8_t kV5 = core::kModeHostVariantB;
// LitLeds reports which of these LED numbers are lit, in this order.
const char* const kPageAndSwitchLeds = "87 88 89 10 11 12 13 14";

} // namespace

TEST(HostVariant, BandKeysOnTheEqPageSelectTheHostsPage)
{
    VariantScenario v5(kV5);
    const VariantStep hiMid[] = {{"press 40", "90 2C 7F, 90 29 7F"}};
    // Run returns an empty string when each step's input produced the bytes listed for it.
    EXPECT_EQ(v5.Run(hiMid), "");
    EXPECT_EQ(v5.Fields("band assign last"), "band=3 assign=2 last=3");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "11");

    VariantScenario v4(kV4);
    // Pressing the same band key again alternates the host's answer between 90 29 7F and 90 28 7F.
    // After three presses the fields are band 1 and assign 1.
    const VariantStep lowTwice[] = {{"press 42", "90 2C 7F, 90 28 7F"}, {"press 42", "90 29 7F"}, {"press 42", "90 28 7F"}};
    EXPECT_EQ(v4.Run(lowTwice), "");
    EXPECT_EQ(v4.Fields("band assign"), "band=1 assign=1");
}

TEST(HostVariant, AuxPagesStartTheirSequence)
{
    VariantScenario v5(kV5);
    // On the second variant, 2F opens page 2 at step 1 with LED 89, and 2E opens page 1 at step 2
    // with LED 88. 2E on page 1 already sends nothing.
    const VariantStep steps[] = {{"press 2F", "90 2D 7F"}, {"press 2E", "90 29 7F"}};
    EXPECT_EQ(v5.Run(std::span(steps, 1)), "");
    EXPECT_EQ(v5.Fields("page step"), "page=2 step=1");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "89");
    EXPECT_EQ(v5.Run(std::span(steps + 1, 1)), "");
    EXPECT_EQ(v5.Fields("page step"), "page=1 step=2");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "88");
    EXPECT_EQ(v5.Input("press 2E"), "") << "the page shown already";

    VariantScenario shifted(kV5);
    // Holding Shift (37) before 2E starts the sequence at step 5 instead of 2.
    const VariantStep withShift[] = {{"press 37", "90 2C 7F"}, {"press 2E", "90 2D 7F"}};
    EXPECT_EQ(shifted.Run(withShift), "");
    EXPECT_EQ(shifted.Fields("step"), "step=5");

    VariantScenario v4(kV4);
    EXPECT_EQ(v4.Input("press 2F"), "") << "the first variant only takes the page";
    EXPECT_EQ(v4.Fields("page"), "page=2");
}

TEST(HostVariant, EqPanReturnsThePanAssignment)
{
    VariantScenario v5(kV5);
    // The second press of 28 after a band key sends 90 28 7F before 90 2A 7F. A third press sends
    // nothing and leaves assign and page at 0.
    const VariantStep steps[] = {
        {"press 28", "90 2A 7F"},
        {"press 42", "90 2C 7F, 90 28 7F"},
        {"press 28", "90 28 7F, 90 2A 7F"},
        {"press 28", ""},
    };
    EXPECT_EQ(v5.Run(steps), "");
    EXPECT_EQ(v5.Fields("assign page"), "assign=0 page=0");
}

TEST(HostVariant, ASelectLedCompletesAPendingSelect)
{
    VariantScenario v5(kV5);
    // After a select press, the host lighting the LED with note 19 answers 90 2C 7F only the first
    // time. Clearing it with velocity 0 sets strip to 10.
    const VariantStep steps[] = {
        {"press 20", "90 18 7F"},
        {"release 20", "90 18 00"},
        {"host 90 19 7F", "90 2C 7F"},
        {"host 90 19 7F", ""},
    };
    EXPECT_EQ(v5.Run(steps), "");
    EXPECT_EQ(v5.Fields("eq strip pending band"), "eq=4 strip=1 pending=1 band=1");
    EXPECT_EQ(v5.Input("host 90 19 00"), "");
    EXPECT_EQ(v5.Fields("strip"), "strip=10");
}

TEST(HostVariant, TheSecondVariantsEqSequenceReadsBothRings)
{
    VariantScenario v5(kV5);
    // The second variant reads ring controllers 33 and 37. The run ends with eq 0 and LEDs 11, 12
    // and 13 lit.
    const VariantStep steps[] = {
        {"press 37", "90 2C 7F"},      {"host B0 33 01", ""}, {"host B0 37 01", "90 29 7F"},
        {"host B0 33 01", ""},         {"host B0 37 00", "90 28 7F"},
        {"host B0 37 01", "90 2A 7F"},
    };
    EXPECT_EQ(v5.Run(steps), "");
    EXPECT_EQ(v5.Fields("eq"), "eq=0");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "11 12 13");
}

TEST(HostVariant, TheFirstVariantReadsItsSwitchesOffTheEvenRings)
{
    VariantScenario v4(kV4);
    // The first variant takes switch values from controllers 30, 32, 34 and 36 and ignores 31. It
    // ends with eq 4 and LEDs 10, 11 and 13.
    const VariantStep steps[] = {
        {"press 37", "90 2C 7F"},     {"host B0 33 01", ""},         {"host B0 37 01", "90 29 7F"},
        {"host B0 30 01", ""},        {"host B0 32 00", ""},         {"host B0 34 01", ""},
        {"host B0 36 01", ""},        {"host B0 31 01", ""},         {"host B0 37 01", "90 28 7F"},
    };
    EXPECT_EQ(v4.Run(steps), "");
    EXPECT_EQ(v4.Fields("eq"), "eq=4");
    EXPECT_EQ(v4.LitLeds(kPageAndSwitchLeds), "10 11 13");
}

TEST(HostVariant, AnAuxSendChosenByABandKeyTurnsOnTheHostsAnswer)
{
    VariantScenario v5(kV5);
    const VariantStep steps[] = {
        {"press 2E", "90 2D 7F"},
        {"press 40", "90 29 7F"},
        {"host B0 31 01", ""},
        {"host B0 37 01", "B0 11 41, B0 11 41, 90 28 7F"},
    };
    EXPECT_EQ(v5.Run(steps), "");
    EXPECT_EQ(v5.Fields("step auxsel"), "step=1 auxsel=10");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "88 11");

    VariantScenario v4(kV4);
    // The first variant answers on controller 33 after 37, not on 37, and ends at step 2.
    const VariantStep firstVariant[] = {{"press 2E", "90 2D 7F"}, {"host B0 37 01", ""}, {"host B0 33 01", "90 29 7F"}};
    EXPECT_EQ(v4.Run(firstVariant), "");
    EXPECT_EQ(v4.Fields("step"), "step=2");
}

TEST(HostVariant, EncodersOnTheAuxPageAndTheEqPage)
{
    VariantScenario v5(kV5);
    EXPECT_EQ(v5.Input("press 2E"), "90 2D 7F");
    // On the aux page one turn sends its controller message four times, and with Shift held only
    // once.
    const std::string four = v5.Input("turn 8 2");
    EXPECT_EQ(four.substr(0, 8), "B0 10 04");
    EXPECT_EQ(four, "B0 10 04, B0 10 04, B0 10 04, B0 10 04");
    EXPECT_EQ(v5.Input("press 37"), "");
    EXPECT_EQ(v5.Input("turn 8 2"), "B0 10 04") << "once with Shift";
    EXPECT_EQ(v5.Input("turn 3 2"), "B0 13 04");

    VariantScenario eq(kV5);
    EXPECT_EQ(eq.Input("press 3F"), "90 2C 7F, 90 29 7F");
    EXPECT_EQ(eq.Input("press 37"), "90 28 7F");
    EXPECT_EQ(eq.Fields("eq assign band"), "eq=10 assign=2 band=4");
    EXPECT_EQ(eq.Input("turn 10 2"), "B0 16 04") << "band 4: j = 3, odd";
    EXPECT_EQ(eq.Input("release 37"), "");
    EXPECT_EQ(eq.Input("press 42"), "90 2C 7F, 90 28 7F");
    // A turn of -1 sends value 41, where +2 sent 04.
    EXPECT_EQ(eq.Input("turn 9 -1"), "B0 11 41, B0 11 41, B0 11 41, B0 11 41") << "band 1: j = 0, assign 1 kept";
}

TEST(HostVariant, TheDisplayTellsTheLayerWhatTheHostShows)
{
    VariantScenario v5(kV5);
    // Display text "Pan" at cell 0 lights the page LED only once. A second "Pan" after changing
    // page leaves 88 lit.
    EXPECT_EQ(v5.Input("write 0 Pan"), "");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "87");
    EXPECT_EQ(v5.Input("press 2E"), "90 2D 7F");
    EXPECT_EQ(v5.Input("write 0 Pan"), "");
    EXPECT_EQ(v5.LitLeds(kPageAndSwitchLeds), "88") << "once until a reset";

    VariantScenario no(kV5);
    // "Not" sends 90 2A 7F and sets noassign and shared, and "Nox" clears both. Blanks at cells 1
    // to 5 fire the same answer, as does each "Not" that follows.
    EXPECT_EQ(no.Input("write 0 Not"), "90 2A 7F");
    EXPECT_EQ(no.Fields("noassign shared band"), "noassign=1 shared=1 band=0");
    EXPECT_EQ(no.Input("write 0 Nox"), "");
    EXPECT_EQ(no.Fields("noassign shared"), "noassign=0 shared=0");
    EXPECT_EQ(no.Input("write 1      "), "90 2A 7F") << "five spaces at 1-5";
    EXPECT_EQ(no.Input("write 0 Not   "), "90 2A 7F, 90 2A 7F") << "firing re-arms the blank flag";

    VariantScenario lev(kV5);
    EXPECT_EQ(lev.Input("press 2E"), "90 2D 7F");
    // "Lev" on the aux page answers 90 29 7F. After the host's controller-37 answer, a second
    // "Lev" keeps step 3.
    EXPECT_EQ(lev.Input("write 0 Lev"), "90 29 7F");
    EXPECT_EQ(lev.Fields("step"), "step=2");
    EXPECT_EQ(lev.Input("host B0 37 01"), "90 28 7F");
    EXPECT_EQ(lev.Fields("step"), "step=3");
    EXPECT_EQ(lev.Input("write 0 Lev"), "90 29 7F");
    EXPECT_EQ(lev.Fields("step"), "step=3");
}

TEST(HostVariant, TheStartUpTextResetsTheLayerOnlyFromItsDevice)
{
    VariantScenario v4(kV4);
    v4.Input("press 2E");
    // The startup text resets the first variant only with device byte 0x14. Under 0x15 the page
    // stays 1, and the second variant's text at cell 16 resets nothing.
    v4.SetDeviceByte(0x15);
    v4.Input("write 0 Pre");
    EXPECT_EQ(v4.Fields("page"), "page=1");
    v4.SetDeviceByte(0x14);
    v4.Input("write 0 Pre");
    EXPECT_EQ(v4.Fields("page strip auxsel"), "page=0 strip=10 auxsel=10");

    VariantScenario v5(kV5);
    v5.Input("press 2E");
    v5.Input("write 16 xPre");
    EXPECT_EQ(v5.Fields("page"), "page=0");
}

TEST(HostVariant, InitSurfaceResetsTheLayerButKeepsTheEqStep)
{
    VariantScenario v5(kV5);
    v5.Input("press 37");
    v5.Input("press 2E");
    EXPECT_EQ(v5.Fields("eq page"), "eq=2 page=1");
    // InitSurface resets strip, auxsel and page, sets last and saved to 1, and leaves eq at its
    // value.
    core::InitSurface(v5.surface(), core::SurfaceLayoutOf(core::SurfaceLayout::B));
    EXPECT_EQ(v5.Fields("strip auxsel last saved eq page"), "strip=10 auxsel=10 last=1 saved=1 eq=2 page=0");
}

TEST(HostVariant, PlainMackieReadsNoDisplayTextAndNoRings)
{
    VariantScenario mackie(core::kModeMackie);
    // Plain Mackie ignores every display text and ring input that drives the variants, leaving no
    // LED, field or answer.
    const VariantStep steps[] = {
        {"write 0 Not", ""}, {"write 0 Lev", ""}, {"write 0 Pan", ""}, {"write 1      ", ""}, {"host B0 33 01", ""},
    };
    EXPECT_EQ(mackie.Run(steps), "");
    EXPECT_EQ(mackie.LitLeds(kPageAndSwitchLeds), "");
    EXPECT_EQ(mackie.Fields("noassign shared step"), "noassign=0 shared=0 step=0");
}

TEST(HostVariant, BandZeroLightsNoLedAndTurnsNoBandEncoder)
{
    // Pressing Shift alone leaves band 0, which lights none of the listed LEDs, and neither
    // encoder sends anything.
    for (const uint8_t mode : {kV4, kV5}) {
        VariantScenario v(mode);
        EXPECT_EQ(v.Input("press 37"), "90 2C 7F");
        v.Input("release 37");
        EXPECT_EQ(v.LitLeds(kPageAndSwitchLeds), "") << int(mode);
        EXPECT_EQ(v.Input("turn 10 1"), "") << int(mode);
        EXPECT_EQ(v.Input("turn 8 1"), "") << int(mode);
    }
    VariantScenario v4(kV4);
    EXPECT_EQ(v4.Input("press 42"), "90 2C 7F, 90 28 7F");
    // Under the first variant, another band key pressed while assign is 1 sends nothing but
    // changes band to 3.
    EXPECT_EQ(v4.Input("press 40"), "") << "another band key with assign 1";
    EXPECT_EQ(v4.Fields("band assign"), "band=3 assign=1");
}
