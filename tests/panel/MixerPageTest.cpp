// The mixer carried by a sheet: Shift at a slider's release, the switches'
// poll, a mixer without a sheet, and the states shown from outside.
#include "tests/panel/CarriedPagesFixture.h"

#include "protocol/MixerRequest.h"

using namespace paneltest;

namespace {

class MixerPageTest : public CarriedPagesFixture {
protected:
    // An ASSERT in SetUp stops the test before its body runs, so every test body can rely on
    // Mixer().
    void SetUp() override
    {
        StartCarrying();
        ASSERT_NE(Carrying().mMixer, nullptr);
    }
    panel::MixerPage& Mixer() { return *Carrying().mMixer; }
    // Finds a control by id among the given mixer's dialog items, so tests can reach either the
    // carried mixer or a separate one.
    ui::HWND Control(const panel::MixerPage& mixer, int id) { return Item(mixer.m_hWnd, id); }
    // Decodes each CmdMixerRequest whose input is at least one MixerRequest long, copying it with
    // memcpy instead of casting the byte buffer; shorter inputs are skipped.
    std::vector<protocol::MixerRequest> MixerRequests() const
    {
        std::vector<protocol::MixerRequest> sent;
        for (const clienttest::Request& request : mUnits.Requests()) {
            if (request.mCommand == protocol::CmdMixerRequest && request.mInput.size() >= sizeof(protocol::MixerRequest)) {
                protocol::MixerRequest mixer;
                std::memcpy(&mixer, request.mInput.data(), sizeof mixer);
                sent.push_back(mixer);
            }
        }
        return sent;
    }
    int Position(const panel::MixerPage& mixer, int id) { return int(mDesktop.Send(Control(mixer, id), ui::TBM_GETPOS, 0, 0)); }
};

TEST(MixerPageTemplate, PassesTheChecker)
{
    ui::ResourceModule module;
    panel::AddMixerPageResources(module);
    // The checker returns its findings, so an empty list is a pass.
    EXPECT_EQ(ui::CheckDialogTemplate(module.dialogs.at(panel::kDialogMixer)), std::vector<std::string>{});
}

TEST_F(MixerPageTest, TheSheetMakesItUnownedAfterItsOwnWindowTellsItOfTheUnitAndTakesItAlong)
{
    const ui::HWND mixer = Mixer().m_hWnd;
    ui::Window* window = mDesktop.Find(mixer);
    ASSERT_NE(window, nullptr);
    // The carried mixer has neither parent nor owner, yet it is shown and points back to the
    // carrying sheet.
    EXPECT_EQ(window->parent, nullptr);
    EXPECT_EQ(window->owner, nullptr);
    EXPECT_TRUE(window->Visible());
    EXPECT_TRUE(Mixer().mSheet == &Carrying());
    EXPECT_TRUE(Mixer().mInitialized);
    EXPECT_TRUE(Mixer().mUnitPresent);
    EXPECT_TRUE(mDesktop.Find(Control(Mixer(), panel::kIdcMasterSlider))->Enabled());
    // Closing with Shift ends the sheet, and the mixer with it.
    ASSERT_EQ(mInput.Close(Carrying().m_hWnd, true), "");
    // After Settle the app has stopped and the mixer window is gone with it.
    mDesktop.Settle();
    EXPECT_FALSE(mDesktop.Running(mId));
    EXPECT_EQ(mDesktop.Find(mixer), nullptr);
}

TEST_F(MixerPageTest, ShiftAtTheReleaseResetsTheSliderAndSendsItsValue)
{
    // Shift at the release puts a level or master slider back to 64 and a pan slider to 128; a
    // level sends 255 minus its position, so 255 - 64 = 191, while a pan sends its position
    // unchanged.
    const struct {
        const char* what;
        int slider;
        uint32_t channel;
        uint32_t isPan;
        int position;
        uint32_t value;
    } rows[] = {
        {"level 3", panel::kIdcFirstLevelSlider + 3, 3, 0, 64, 191},
        {"master", panel::kIdcMasterSlider, 18, 0, 64, 191},
        {"pan 17", panel::kIdcFirstPanSlider + 17, 17, 1, 128, 128},
    };
    for (const auto& row : rows) {
        mUnits.ClearRequests();
        // Shift is pressed before the drag and released only after Settle, so it is down when the
        // slider is let go.
        mDesktop.SetKeys(true, false);
        ASSERT_EQ(mInput.Drag(Control(Mixer(), row.slider), 200), "") << row.what;
        mDesktop.Settle();
        mDesktop.SetKeys(false, false);
        EXPECT_EQ(Position(Mixer(), row.slider), row.position) << row.what;
        const std::vector<protocol::MixerRequest> sent = MixerRequests();
        ASSERT_FALSE(sent.empty()) << row.what;
        // Only the last request is checked, since a drag can send several; the master goes out as
        // channel 18.
        EXPECT_EQ(sent.back().mChannel, row.channel) << row.what;
        EXPECT_EQ(sent.back().mIsPan, row.isPan) << row.what;
        EXPECT_EQ(sent.back().mIsLevel, 1 - row.isPan) << row.what;
        EXPECT_EQ(sent.back().mValue, row.value) << row.what;
    }
}

TEST_F(MixerPageTest, ALevelMovedWithoutShiftSendsTheInvertedPosition)
{
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Drag(Control(Mixer(), panel::kIdcFirstLevelSlider), 250), "");
    mDesktop.Settle();
    const std::vector<protocol::MixerRequest> sent = MixerRequests();
    ASSERT_FALSE(sent.empty());
    // Dragged to 250 without Shift, a level sends 255 - 250 = 5.
    EXPECT_EQ(sent.back().mValue, 5u);
}

TEST_F(MixerPageTest, ASwitchSendsNothingAndPolls)
{
    for (int id : {panel::kIdcFirstSwitchA + 2, panel::kIdcFirstSwitchB + 5}) {
        mUnits.ClearRequests();
        ASSERT_EQ(mInput.Click(Control(Mixer(), id)), "") << id;
        // A switch click makes no mixer request; the only command sent to the main unit is the
        // change-count poll.
        EXPECT_EQ(Commands(mMain), std::vector<uint32_t>{protocol::CmdGetChangeCount}) << id;
    }
}

TEST_F(MixerPageTest, AMixerWithoutASheetIgnoresItsSlidersAndSwitches)
{
    std::unique_ptr<panel::MixerPage> alone;
    // The lone mixer is built and destroyed on the UI thread, which owns its window.
    OnUiThread([&] {
        alone = std::make_unique<panel::MixerPage>(nullptr);
        alone->Create(panel::kDialogMixer);
        alone->OnDevicePresent(true);
        // The carried one stands where this one would.
        Mixer().ShowWindow(ui::SW_HIDE);
    });
    mUnits.ClearRequests();
    EXPECT_EQ(mInput.Drag(Control(*alone, panel::kIdcFirstLevelSlider + 1), 100), "");
    EXPECT_EQ(mInput.Click(Control(*alone, panel::kIdcFirstSwitchA)), "");
    mDesktop.Settle();
    // Without a sheet, the lone mixer still moves its slider to 100 but sends nothing.
    EXPECT_EQ(Commands(mMain), std::vector<uint32_t>{});
    EXPECT_EQ(Position(*alone, panel::kIdcFirstLevelSlider + 1), 100);
    OnUiThread([&] { alone.reset(); });
}

TEST_F(MixerPageTest, StatesShownFromOutsideReachTheControls)
{
    OnUiThread([this] {
        // A switch A mask of 0x1 sets channel 0's A; with a B mask of 0 the page stores 0x3FFFE,
        // which is bits 1 to 17, leaving only channel 0's B clear.
        Mixer().ShowSwitchStates(0x1, 0);
        Mixer().ShowPan(4, 200);
        Mixer().ShowLevel(18, 55);
    });
    // Switch A of channel 0 on; every other channel's switch B on with it.
    EXPECT_EQ(mDesktop.Send(Control(Mixer(), panel::kIdcFirstSwitchA), ui::BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(mDesktop.Send(Control(Mixer(), panel::kIdcFirstSwitchA + 1), ui::BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(mDesktop.Send(Control(Mixer(), panel::kIdcFirstSwitchB), ui::BM_GETCHECK, 0, 0), 0);
    EXPECT_EQ(mDesktop.Send(Control(Mixer(), panel::kIdcFirstSwitchB + 17), ui::BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(Mixer().mSwitchBMask, 0x3FFFEu);
    EXPECT_EQ(Position(Mixer(), panel::kIdcFirstPanSlider + 4), 200);
    // ShowLevel(18, 55) drives the master slider, which shows the level inverted as 255 - 55 =
    // 200.
    EXPECT_EQ(Position(Mixer(), panel::kIdcMasterSlider), 200);
    // A pan slider not moved yet shows 0.
    EXPECT_EQ(Position(Mixer(), panel::kIdcFirstPanSlider), 0);
}

// The mixer's keys go through its own dialog manager, as the sheet's do.
TEST_F(MixerPageTest, TheKeyboardMovesAlongTheMixersControls)
{
    // Tab and Shift+Tab move between the first pan slider and the first A switch, and the right
    // arrow moves the pan by one and sends a pan request.
    const ui::HWND pan = Control(Mixer(), panel::kIdcFirstPanSlider);
    ASSERT_EQ(mInput.Click(pan), "");
    ASSERT_EQ(mDesktop.Focus(), pan);
    ASSERT_EQ(mInput.Tab(), "");
    EXPECT_EQ(mDesktop.Focus(), Control(Mixer(), panel::kIdcFirstSwitchA));
    ASSERT_EQ(mInput.Tab(true), "");
    EXPECT_EQ(mDesktop.Focus(), pan);
    const int before = Position(Mixer(), panel::kIdcFirstPanSlider);
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Key(ui::VK_RIGHT), "");
    EXPECT_EQ(Position(Mixer(), panel::kIdcFirstPanSlider), before + 1);
    ASSERT_FALSE(MixerRequests().empty());
    EXPECT_EQ(MixerRequests().back().mIsPan, 1u);
    // Enter and Esc become the mixer's OK and Cancel.
    std::vector<ui::WORD> commands;
    for (const ui::WORD id : {ui::WORD(ui::IDOK), ui::WORD(ui::IDCANCEL)}) {
        // These handlers take the place of the mixer's OK and Cancel, so the test can record which
        // command each key produced and in what order.
        Mixer().OnCommandId(id, [&commands, id] { commands.push_back(id); });
    }
    ASSERT_EQ(mInput.Enter(), "");
    ASSERT_EQ(mInput.Escape(), "");
    EXPECT_EQ(commands, (std::vector<ui::WORD>{ui::WORD(ui::IDOK), ui::WORD(ui::IDCANCEL)}));
}

TEST_F(MixerPageTest, TheHideButtonHidesTheMixer)
{
    // Hiding the mixer leaves the carrying sheet shown.
    ASSERT_EQ(mInput.Click(Control(Mixer(), panel::kIdcMixerHide)), "");
    EXPECT_FALSE(mDesktop.Find(Mixer().m_hWnd)->Visible());
    EXPECT_TRUE(mDesktop.Find(Carrying().m_hWnd)->Visible());
}

} // namespace
