// The panel's resources: the pages' templates pass the template checker and
// carry the controls the sheet writes.
#include "panel/CarriedResources.h"
#include "panel/PanelIds.h"
#include "panel/PanelResources.h"
#include "platform/ui/Messages.h"
#include "tests/platform/ui/LabelFit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Returns the first item with the id, or nullptr when the template has none.
const ui::DialogItem* FindItem(const ui::DialogTemplate& dialog, int32_t id)
{
    auto found = std::find_if(dialog.items.begin(), dialog.items.end(), [id](const ui::DialogItem& item) { return item.id == id; });
    return found == dialog.items.end() ? nullptr : &*found;
}

TEST(PanelResources, ThePagesPassTheCheckerAtTheirSizeAndFont)
{
    const ui::ResourceModule& module = panel::PanelResources();
    // The three page templates are checked in turn; each caption also labels that page's failures.
    for (const auto& [id, caption] : {std::pair{panel::kDialogSettings, "Settings"}, {panel::kDialogMidiProg, "MIDI Programming"},
                                      {panel::kDialogQuickStart, "Quick Start"}}) {
        const ui::DialogTemplate& dialog = module.dialogs.at(id);
        // An empty vector means the checker reported no problem for the template.
        EXPECT_EQ(ui::CheckDialogTemplate(dialog), std::vector<std::string>{}) << caption;
        EXPECT_EQ(dialog.caption, caption);
        EXPECT_EQ(dialog.cx, 331);
        EXPECT_EQ(dialog.cy, 217);
        EXPECT_EQ(dialog.font, "MS Sans Serif");
        EXPECT_EQ(dialog.pointSize, 8);
    }
    EXPECT_EQ(module.strings.at(panel::kStringVexaCaption), "Vexa Control Panel");
    EXPECT_EQ(module.strings.at(57344), "TarroCpl");
    EXPECT_EQ(module.bitmaps.at(panel::kBitmapBadge).width, 52);
    EXPECT_EQ(module.bitmaps.at(panel::kBitmapLogo).height, 38);
}

TEST(PanelResources, HiddenControlsLackTheVisibleStyle)
{
    const ui::ResourceModule& module = panel::PanelResources();
    // Each row pairs a template and a control id with whether its style should carry WS_VISIBLE.
    const struct {
        uint32_t dialog;
        int32_t id;
        bool visible;
    } rows[] = {
        {panel::kDialogSettings, panel::kIdcVersionGroup, false}, {panel::kDialogSettings, panel::kIdcRegisterText, false},
        {panel::kDialogSettings, panel::kIdcLedTest, false},      {panel::kDialogSettings, panel::kIdcLatencySlider, true},
        {panel::kDialogMidiProg, panel::kIdcPortBit14, false},    {panel::kDialogMidiProg, panel::kIdcPort1, true},
        {panel::kDialogQuickStart, 1203, true},                   {panel::kDialogQuickStart, 1204, false},
        {panel::kDialogQuickStart, 1208, true},                   {panel::kDialogQuickStart, 1210, false},
        {panel::kDialogQuickStart, 1217, true},
    };
    for (const auto& row : rows) {
        const ui::DialogItem* item = FindItem(module.dialogs.at(row.dialog), row.id);
        // A missing control stops the test, since the style check below would dereference it.
        ASSERT_NE(item, nullptr) << row.id;
        EXPECT_EQ((item->style & ui::WS_VISIBLE) != 0, row.visible) << row.id;
    }
    // The page writes the threshold's text itself; the MIDI fields' up-downs set theirs.
    EXPECT_FALSE(FindItem(module.dialogs.at(panel::kDialogSettings), panel::kIdcThresholdSpin)->style & ui::UDS_SETBUDDYINT);
    EXPECT_TRUE(FindItem(module.dialogs.at(panel::kDialogMidiProg), panel::kIdcNumberSpin)->style & ui::UDS_SETBUDDYINT);
}

TEST(PanelResources, EveryLabelOfThePanelsTemplatesFitsItsControl)
{
    const ui::ResourceModule& module = panel::CarryingResources();
    // Templates 106 through 113, eight in all, come from the carrying resources; a missing one
    // stops the test.
    for (uint32_t id = 106; id <= 113; ++id) {
        ASSERT_TRUE(module.dialogs.count(id)) << id;
        // An empty list means every label in the template fits its control.
        EXPECT_EQ(uitest::LabelsThatDoNotFit(module.dialogs.at(id)), std::vector<std::string>{}) << "template " << id;
    }
}

} // namespace
