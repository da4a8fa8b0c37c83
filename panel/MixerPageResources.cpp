// The mixer's template: one strip per channel (its number, pan, the two
// switches, the level), the master's level, and the hide button.
#include "panel/MixerPage.h"

#include "platform/ui/Messages.h"

#include <string>

namespace panel {

namespace {

using namespace ui;

constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;
// Strips are 22 units apart and the controls are 20 wide, which leaves a gap of 2.
constexpr int16_t kStripWidth = 22;
constexpr int16_t kControlWidth = 20;
constexpr int16_t kLevelTop = 56;
// Level sliders run from 56 to 166, clear of the hide button at 172.
constexpr int16_t kLevelHeight = 110;

int16_t StripLeft(int strip)
{
    // Strip 0 starts at 6 and strip 17 at 380; StripLeft(18) is 402.
    return int16_t(6 + kStripWidth * strip);
}

DialogItem Slider(int32_t id, DWORD orientation, int16_t x, int16_t y, int16_t cy)
{
    return {"msctls_trackbar32", "", id, orientation | kTab, 0, x, y, kControlWidth, cy};
}

DialogItem Switch(int32_t id, const char* text, int16_t x, int16_t y)
{
    return {"BUTTON", text, id, BS_AUTOCHECKBOX | BS_PUSHLIKE | kTab, 0, x, y, kControlWidth, 12};
}

DialogTemplate MixerTemplate()
{
    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT;
    // Beside a sheet at the screen's corner, not over it.
    dialog.x = 376;
    // 402, plus 4 for the master's offset, 20 for its slider and 6 of margin, gives a width of
    // 432.
    dialog.cx = int16_t(StripLeft(kMixerChannels) + 4 + kControlWidth + 6);
    dialog.cy = 192;
    dialog.caption = "Vexa Mixer";
    dialog.font = "MS Sans Serif";
    dialog.pointSize = 8;
    for (int i = 0; i < kMixerChannels; ++i) {
        const int16_t x = StripLeft(i);
        // Each strip holds, top to bottom, its number at 4, pan at 14, A at 28, B at 42 and level
        // at 56, and each item ends before the next begins.
        dialog.items.push_back({"STATIC", std::to_string(i + 1), -1, SS_CENTER | kShown, 0, x, 4, kControlWidth, 8});
        dialog.items.push_back(Slider(kIdcFirstPanSlider + i, 0, x, 14, 12));
        dialog.items.push_back(Switch(kIdcFirstSwitchA + i, "A", x, 28));
        dialog.items.push_back(Switch(kIdcFirstSwitchB + i, "B", x, 42));
        dialog.items.push_back(Slider(kIdcFirstLevelSlider + i, TBS_VERT, x, kLevelTop, kLevelHeight));
    }
    // The master slider sits at 406; its label starts 4 units earlier and is 28 wide.
    const int16_t master = int16_t(StripLeft(kMixerChannels) + 4);
    dialog.items.push_back({"STATIC", "Master", -1, SS_CENTER | kShown, 0, int16_t(master - 4), 44, 28, 8});
    dialog.items.push_back(Slider(kIdcMasterSlider, TBS_VERT, master, kLevelTop, kLevelHeight));
    // Placed 46 units from the right edge: at 386 and 40 wide, it ends 6 short of 432.
    dialog.items.push_back({"BUTTON", "Hide", kIdcMixerHide, BS_PUSHBUTTON | kTab, 0, int16_t(dialog.cx - 46), 172, 40, 14});
    return dialog;
}

} // namespace

void AddMixerPageResources(ResourceModule& module)
{
    module.dialogs[kDialogMixer] = MixerTemplate();
}

} // namespace panel
