// The bar's font chooser: the face filters, the first selection and the
// monospaced label, and a face chosen from the bar's menu.
#include "lcd/CXFontDialog.h"
#include "lcd/GlimmerResources.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontChooser.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/Resources.h"
#include "tests/lcd/GlimmerFixture.h"
#include "tests/platform/ui/LabelFit.h"

#include <cstring>

using namespace lcdtest;
using lcd::CXFontDialog;

namespace {

// What the user saw in the chooser just before pressing its button.
struct Seen {
    std::string caption;
    std::vector<std::string> faces;
    // Holds the CB_GETCURSEL result, which is -1 both before any read and when the list has no
    // selection.
    int32_t selection = -1;
    int32_t top = -1;
    // labelColour stays 0 unless the label's last paint held a draw of its text.
    bool label = false;
    COLORREF labelColour = 0;
};

class GlimmerFontTest : public GlimmerFixture {
protected:
    // Every test needs a running bar, and the ASSERT stops a test before Script or Run can touch a
    // null bar.
    void SetUp() override
    {
        mProcess = StartGlimmer();
        mBar = Bar(mProcess);
        ASSERT_NE(mBar, nullptr);
    }

    // Scripts the next chooser: pick `face`, look, press `button`.
    void Script(const std::string& face, int32_t button)
    {
        // Reset here so values from an earlier chooser never carry into the next checks.
        mSeen = Seen{};
        // Queued on the desk's records and consumed by the next chooser that opens; the callback
        // captures this, so it reads into this fixture's mSeen.
        Desk().Records().fontChoices.push_back(FontChoice{face, button, [this](HWND chooser) {
                                                              char text[64] = {};
                                                              GetWindowText(chooser, text, sizeof text);
                                                              mSeen.caption = text;
                                                              // CB_GETCOUNT and then CB_GETLBTEXT for each index
                                                              // copy the face list in the order the user sees it.
                                                              const LRESULT count = SendDlgItemMessage(chooser, cmb1, CB_GETCOUNT, 0, 0);
                                                              for (LRESULT i = 0; i < count; ++i) {
                                                                  char entry[64] = {};
                                                                  SendDlgItemMessage(chooser, cmb1, CB_GETLBTEXT, WPARAM(i),
                                                                                     reinterpret_cast<LPARAM>(entry));
                                                                  mSeen.faces.push_back(entry);
                                                              }
                                                              mSeen.selection = int32_t(SendDlgItemMessage(chooser, cmb1, CB_GETCURSEL, 0, 0));
                                                              // CB_GETTOPINDEX is the first visible entry, which
                                                              // the selection test expects to line up with the
                                                              // selection.
                                                              mSeen.top = int32_t(SendDlgItemMessage(chooser, cmb1, CB_GETTOPINDEX, 0, 0));
                                                              const HWND label = GetDlgItem(chooser, lcd::kMonospacedLabel);
                                                              mSeen.label = IsWindowVisible(label) != FALSE;
                                                              // UpdateWindow forces any pending paint now, so
                                                              // LastPaint holds the label as it is currently
                                                              // drawn.
                                                              UpdateWindow(label);
                                                              if (const auto* paint = Desk().LastPaint(label)) {
                                                                  for (const DrawRecord& record : *paint) {
                                                                      // Only a draw of exactly that text counts, and if it
                                                                      // was drawn more than once the last record's colour
                                                                      // wins.
                                                                      if (record.kind == "text" && record.text == "MONOSPACED") {
                                                                          mSeen.labelColour = record.textColour;
                                                                      }
                                                                  }
                                                              }
                                                          }});
    }

    // Each field is overwritten from the dialog after DoModal. The 0xFF and -1 starting values
    // differ from the 0 that a cancel is expected to leave, so an unset field cannot pass for a
    // cleared one.
    struct Result {
        intptr_t answer = 0;
        uint8_t charSet = 0xFF;
        uint8_t pitch = 0xFF;
        int32_t height = -1;
        std::string face;
    };

    // Runs the chooser on the bar's thread.
    Result Run(int32_t filter, const char* initialFace = nullptr)
    {
        Result result;
        // The dialog is built and run on the bar's thread with the bar as its parent, and the
        // by-reference capture fills result.
        OnBar(mBar, [&] {
            LOGFONT initial;
            initial.lfHeight = 12;
            // With no initial face, the dialog gets a null LOGFONT instead of this one.
            if (initialFace != nullptr) {
                std::strcpy(initial.lfFaceName, initialFace);
            }
            CXFontDialog dialog(initialFace != nullptr ? &initial : nullptr, CF_SCREENFONTS, nullptr, mBar);
            // The filter reaches the dialog only through this member, set between construction and
            // DoModal.
            dialog.mFilterFlags = filter;
            result.answer = dialog.DoModal();
            result.charSet = dialog.mSelCharSet;
            result.pitch = dialog.mSelPitchAndFamily;
            result.height = dialog.mSelHeight;
            result.face = dialog.m_lf.lfFaceName;
        });
        return result;
    }

    uint32_t mProcess = 0;
    lcd::CGlimmerBar* mBar = nullptr;
    Seen mSeen;
};

// The two lists together make up kAll, 2 monospaced faces plus 5 proportional ones, and each list
// is in alphabetical order.
const std::vector<std::string> kMonospaced{"Courier New", "MS Gothic"};
const std::vector<std::string> kProportional{"Arial", "MS Sans Serif", "MS Shell Dlg", "MS Shell Dlg 2", "Times New Roman"};
const std::vector<std::string> kAll{"Arial",        "Courier New",    "MS Gothic",      "MS Sans Serif",
                                    "MS Shell Dlg", "MS Shell Dlg 2", "Times New Roman"};

TEST(GlimmerTemplates, TheBarAndTheFontChooserTemplatesPassTheCheck)
{
    const ResourceModule& module = lcd::GlimmerResources();
    EXPECT_EQ(CheckDialogTemplate(module.dialogs.at(lcd::kBarTemplate)), std::vector<std::string>{});
    const DialogTemplate& chooser = module.namedDialogs.at(lcd::kFontTemplate);
    EXPECT_EQ(CheckDialogTemplate(chooser), std::vector<std::string>{});
    std::vector<int32_t> shown;
    for (const DialogItem& item : chooser.items) {
        if (item.style & WS_VISIBLE) {
            shown.push_back(item.id);
        }
    }
    // Only these five controls carry WS_VISIBLE, and the monospaced label is not among them.
    EXPECT_EQ(shown, (std::vector<int32_t>{1088, cmb1, 1073, IDOK, IDCANCEL})) << "the label shows only through its message";
}

TEST(GlimmerTemplates, EveryLabelFitsItsControl)
{
    const ResourceModule& module = lcd::GlimmerResources();
    for (const auto& [id, dialog] : module.dialogs) {
        EXPECT_EQ(uitest::LabelsThatDoNotFit(dialog), std::vector<std::string>{}) << "template " << id;
    }
    for (const auto& [name, dialog] : module.namedDialogs) {
        EXPECT_EQ(uitest::LabelsThatDoNotFit(dialog), std::vector<std::string>{}) << "template " << name;
    }
}

TEST_F(GlimmerFontTest, TheFiltersKeepTheirFacesAndAFaceWithoutMetricsStays)
{
    struct Case {
        int32_t filter;
        const char* failing;
        std::vector<std::string> faces;
    };
    // With the symbol filter the list ends up empty, while removing symbol faces keeps all seven.
    // In the last row Arial's metrics fail, and it still shows in a monospaced list, sorted in
    // with the other two.
    const Case cases[] = {
        {0, nullptr, kAll},
        {lcd::kKeepSymbolFaces, nullptr, {}},
        {lcd::kRemoveSymbolFaces, nullptr, kAll},
        {lcd::kKeepMonospacedFaces, nullptr, kMonospaced},
        {lcd::kKeepProportionalFaces, nullptr, kProportional},
        {lcd::kKeepMonospacedFaces, "Arial", {"Arial", "Courier New", "MS Gothic"}},
    };
    for (const Case& c : cases) {
        // Cleared for every case so that one row's failing face cannot affect the next.
        Desk().Gdi().failingFaces.clear();
        if (c.failing != nullptr) {
            Desk().Gdi().failingFaces.insert(c.failing);
        }
        Script("", IDCANCEL);
        EXPECT_EQ(Run(c.filter).answer, IDCANCEL);
        // The message names the filter and, when a face was made to fail, says so.
        EXPECT_EQ(mSeen.faces, c.faces) << "filter " << c.filter << (c.failing ? " failing" : "");
    }
}

TEST_F(GlimmerFontTest, TheFirstSelectionAndTheLabelFollowTheFace)
{
    struct Case {
        const char* name;
        int32_t filter;
        const char* initial;
        int32_t selection;
        bool label;
    };
    // The lower-case 'ms gothic' still selects MS Gothic at index 1, so the initial face is
    // matched regardless of case. An initial face removed by the filter falls back to index 0, and
    // an empty list leaves -1.
    const Case cases[] = {
        {"monospaced, no initial face", lcd::kKeepMonospacedFaces, nullptr, 0, true},
        {"monospaced, the initial face kept", lcd::kKeepMonospacedFaces, "ms gothic", 1, true},
        {"proportional", lcd::kKeepProportionalFaces, nullptr, 0, false},
        {"the initial face filtered out", lcd::kKeepProportionalFaces, "Courier New", 0, false},
        {"an empty list", lcd::kKeepSymbolFaces, nullptr, -1, false},
    };
    for (const Case& c : cases) {
        Script("", IDCANCEL);
        Run(c.filter, c.initial);
        EXPECT_EQ(mSeen.selection, c.selection) << c.name;
        // The top index follows the selection, and with an empty list the combo reports 0; max(-1,
        // 0) gives that 0.
        EXPECT_EQ(mSeen.top, std::max(c.selection, 0)) << c.name;
        EXPECT_EQ(mSeen.label, c.label) << c.name;
        if (c.label) {
            // When the label is visible, its text is drawn blue.
            EXPECT_EQ(mSeen.labelColour, RGB(0, 0, 255)) << c.name;
        }
    }
    // Picking a proportional face hides the label again.
    Script("Arial", IDCANCEL);
    // Courier New is monospaced, so it starts selected with the label shown, and the scripted pick
    // of Arial then hides the label.
    Run(0, "Courier New");
    // The selection indexes faces directly here, so it must not be -1.
    EXPECT_EQ(mSeen.faces[size_t(mSeen.selection)], "Arial");
    EXPECT_FALSE(mSeen.label);
}

TEST_F(GlimmerFontTest, OkKeepsTheChosenFacesMetricsAndCancelClearsThem)
{
    Script("MS Gothic", IDOK);
    const Result ok = Run(lcd::kKeepMonospacedFaces);
    EXPECT_EQ(ok.answer, IDOK);
    EXPECT_EQ(ok.face, "MS Gothic");
    // In TEXTMETRIC the TMPF_FIXED_PITCH bit is clear for a fixed-pitch face, so zero here means
    // the chosen face is monospaced.
    EXPECT_EQ(ok.pitch & TMPF_FIXED_PITCH, 0) << "fixed pitch";
    EXPECT_EQ(ok.charSet, ANSI_CHARSET);
    EXPECT_GT(ok.height, 0);

    Script("Courier New", IDCANCEL);
    const Result cancel = Run(lcd::kKeepMonospacedFaces);
    EXPECT_EQ(cancel.answer, IDCANCEL);
    // A cancel leaves pitch and height at 0; charSet is not checked after a cancel.
    EXPECT_EQ(cancel.pitch, 0);
    EXPECT_EQ(cancel.height, 0);
}

TEST_F(GlimmerFontTest, SelectFontFromTheMenuSetsTheChosenFaceOnlyOnOk)
{
    // The first pass cancels, so the chooser shows but the bar keeps its Courier New font.
    Script("MS Gothic", IDCANCEL);
    Desk().Records().menuChoices.push_back("Select Font...");
    // WM_CONTEXTMENU opens the bar's menu, the queued choice picks the font item, and RunFor gives
    // the menu and the chooser time to run.
    Desk().Send(mBar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    Desk().RunFor(200);
    EXPECT_EQ(mSeen.caption, "Select Glimmer Font");
    // The menu opens the chooser with only the monospaced faces.
    EXPECT_EQ(mSeen.faces, kMonospaced);
    EXPECT_EQ(mSeen.faces[size_t(mSeen.selection)], "MS Gothic");
    EXPECT_STREQ(mBar->mFont.GetFaceName(), "Courier New");

    // The second pass presses OK, and only this one changes the bar's font.
    Script("MS Gothic", IDOK);
    Desk().Records().menuChoices.push_back("Select Font...");
    Desk().Send(mBar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    Desk().RunFor(200);
    EXPECT_STREQ(mBar->mFont.GetFaceName(), "MS Gothic");
    std::string painted;
    // The loop keeps the face of the last text output by the bar's process, so painted reflects
    // the paint after the font change.
    for (const TextOutRecord& out : Desk().Gdi().textOuts) {
        painted = out.process == mProcess ? out.face : painted;
    }
    EXPECT_EQ(painted, "MS Gothic") << "the bar paints with the chosen face";
    // Each menu run used one scripted chooser, so both are gone.
    EXPECT_TRUE(Desk().Records().fontChoices.empty());
}

TEST_F(GlimmerFontTest, TheAboutBoxShowsGlimmersIcon)
{
    Desk().Records().menuChoices.push_back("About Glimmer");
    Desk().Send(mBar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    Desk().RunFor(100);
    ASSERT_FALSE(Desk().Records().boxes.empty());
    const MessageBoxRecord& box = Desk().Records().boxes.back();
    EXPECT_EQ(box.text, "Glimmer Version 1.80.\nQuorel");
    EXPECT_EQ(box.caption, "About Glimmer");
    // MB_USERICON takes the icon from the program's resources, and the checks below confirm that
    // the image exists and has a picture.
    EXPECT_EQ(box.type & MB_USERICON, MB_USERICON);
    EXPECT_EQ(box.language, 0x400u);
    EXPECT_NE(box.icon, nullptr);
    const ResourceModule& module = *lcd::GlimmerProgram().resources;
    ASSERT_EQ(module.iconImages.count(lcd::kAboutIcon), 1u);
    EXPECT_TRUE(module.iconImages.at(lcd::kAboutIcon).draw) << "the icon has its picture";
}

} // namespace
