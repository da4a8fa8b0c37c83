// The font chooser: the installed faces, the scripted user, the answer, a
// program's hook and template.
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontChooser.h"
#include "platform/ui/Fonts.h"
#include "platform/ui/Gdi.h"
#include "tests/platform/ui/DesktopFixture.h"

#include <cstring>

using namespace ui;
using uitest::DesktopFixture;

namespace {

// A fixture that runs ChooseFont inside a program and scripts the user through the desktop's
// queued fontChoices.
class FontChooserTest : public DesktopFixture {
protected:
    // Runs the chooser in a program; its answer and the font after it.
    BOOL Choose(CHOOSEFONT& choice, DWORD* error = nullptr)
    {
        // The program's thread writes answer and error through reference captures. RunFor(200)
        // gives the chooser and its script time to finish before the values are read.
        BOOL answer = FALSE;
        Start("Chooser.exe", [&] {
            answer = ChooseFont(&choice);
            if (error != nullptr) {
                *error = CommDlgExtendedError();
            }
            return FALSE;
        });
        Desk().RunFor(200);
        return answer;
    }

    // Reads the face combo (cmb1) entry by entry, into a 64-character buffer for each face.
    static std::vector<std::string> Faces(HWND chooser)
    {
        std::vector<std::string> faces;
        const LRESULT count = SendDlgItemMessage(chooser, cmb1, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char face[64] = {};
            SendDlgItemMessage(chooser, cmb1, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(face));
            faces.push_back(face);
        }
        return faces;
    }

    // The starting font: Arial with a height of -16. The tests check whether a run leaves it alone
    // or replaces it.
    LOGFONT mFont = [] {
        LOGFONT font;
        font.lfHeight = -16;
        std::strcpy(font.lfFaceName, "Arial");
        return font;
    }();
};

TEST_F(FontChooserTest, ListsTheInstalledFacesSortedAndAnswersThePickWithTheInitialHeight)
{
    std::vector<std::string> listed;
    std::string selected;
    // The script names "courier new" in lower case, yet the combo selects "Courier New", so the
    // chooser matches the name without regard to case. The callback runs while the chooser is
    // open.
    Desk().Records().fontChoices.push_back(FontChoice{"courier new", IDOK, [&](HWND chooser) {
                                                          listed = Faces(chooser);
                                                          char face[64] = {};
                                                          GetDlgItemText(chooser, cmb1, face, sizeof face);
                                                          selected = face;
                                                      }});
    CHOOSEFONT choice;
    choice.lpLogFont = &mFont;
    choice.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
    EXPECT_TRUE(Choose(choice));
    EXPECT_EQ(listed, (std::vector<std::string>{"Arial", "Courier New", "MS Gothic", "MS Sans Serif", "MS Shell Dlg",
                                                "MS Shell Dlg 2", "Times New Roman"}));
    EXPECT_EQ(selected, "Courier New");
    EXPECT_STREQ(mFont.lfFaceName, "Courier New");
    EXPECT_EQ(mFont.lfHeight, -16);
    // iPointSize is in tenths of a point, so 120 is the 12 points derived from the -16 height that
    // CF_INITTOLOGFONTSTRUCT kept.
    EXPECT_EQ(choice.iPointSize, 120);
}

TEST_F(FontChooserTest, CancelOrNoScriptLeavesTheFont)
{
    // Runs once with a script that cancels and once with no script. Both runs must answer FALSE,
    // leave extended error 0 and keep Arial.
    for (const bool scripted : {true, false}) {
        if (scripted) {
            Desk().Records().fontChoices.push_back(FontChoice{"Times New Roman", IDCANCEL, {}});
        }
        CHOOSEFONT choice;
        choice.lpLogFont = &mFont;
        choice.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT;
        // The error starts at 99 so the check proves that CommDlgExtendedError really reported 0.
        DWORD error = 99;
        EXPECT_FALSE(Choose(choice, &error));
        EXPECT_EQ(error, 0u);
        EXPECT_STREQ(mFont.lfFaceName, "Arial");
    }
}

TEST_F(FontChooserTest, TheHookSeesTheChoosersMessagesBeforeItsOwnHandling)
{
    // A static pointer, because the hook is a lambda without captures, converted to a plain
    // function pointer that cannot carry state. It is reset at the end of the test.
    static std::vector<std::string>* seen = nullptr;
    std::vector<std::string> log;
    seen = &log;
    Desk().Records().fontChoices.push_back(FontChoice{"MS Gothic", IDOK, {}});
    CHOOSEFONT choice;
    choice.lpLogFont = &mFont;
    choice.Flags = CF_SCREENFONTS | CF_ENABLEHOOK;
    choice.lpfnHook = [](HWND chooser, UINT message, WPARAM wParam, LPARAM) -> uintptr_t {
        if (message == WM_INITDIALOG) {
            // The count logged at WM_INITDIALOG shows that the face list is already filled when
            // the hook first sees the chooser.
            seen->push_back("init, " + std::to_string(SendDlgItemMessage(chooser, cmb1, CB_GETCOUNT, 0, 0)) + " faces");
        } else if (message == WM_COMMAND) {
            seen->push_back("command " + std::to_string(LOWORD(wParam)) + " code " + std::to_string(HIWORD(wParam)));
        }
        // Returning 0 lets the chooser do its own handling after the hook.
        return 0;
    };
    EXPECT_TRUE(Choose(choice));
    // The last entry is IDOK (1) with code 0, which comes from the script's confirmation.
    EXPECT_EQ(log, (std::vector<std::string>{"init, 7 faces", "command 1136 code 1", "command 1 code 0"}));
    EXPECT_STREQ(mFont.lfFaceName, "MS Gothic");
    seen = nullptr;
}

TEST_F(FontChooserTest, AMissingTemplateFailsTheRun)
{
    Desk().Records().fontChoices.push_back(FontChoice{"Arial", IDOK, {}});
    CHOOSEFONT choice;
    choice.lpLogFont = &mFont;
    choice.Flags = CF_SCREENFONTS | CF_ENABLETEMPLATE;
    choice.lpTemplateName = "NO_SUCH_TEMPLATE";
    DWORD error = 0;
    EXPECT_FALSE(Choose(choice, &error));
    EXPECT_EQ(error, CDERR_FINDRESFAILURE);
    // The queued script is still unused, which shows that the chooser never opened.
    EXPECT_EQ(Desk().Records().fontChoices.size(), 1u) << "no chooser came up";
}

TEST_F(FontChooserTest, EachFaceReportsThePitchOfItsInstalledFamily)
{
    std::vector<std::pair<std::string, bool>> pitches;
    // Each installed face is selected into the screen DC to read its metrics. The previous object
    // is selected back before the font is deleted, so the font is never deleted while still
    // selected.
    Start("Pitch.exe", [&] {
        HDC dc = GetDC(nullptr);
        for (const std::string& face : InstalledFaces()) {
            LOGFONT font;
            std::strncpy(font.lfFaceName, face.c_str(), sizeof font.lfFaceName - 1);
            const HFONT made = CreateFontIndirect(&font);
            const HGDIOBJ previous = SelectObject(dc, ToObject(made));
            TEXTMETRIC metrics;
            GetTextMetrics(dc, &metrics);
            // In the Win32 convention a set TMPF_FIXED_PITCH bit means variable pitch, so the face
            // is fixed-pitch when the bit is clear.
            pitches.emplace_back(face, (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0);
            SelectObject(dc, previous);
            DeleteObject(ToObject(made));
        }
        ReleaseDC(nullptr, dc);
        return FALSE;
    });
    Desk().Settle();
    for (const auto& [face, fixed] : pitches) {
        EXPECT_EQ(fixed, face == "Courier New" || face == "MS Gothic") << face;
    }
    // The counts must match, so every installed face reported a pitch.
    EXPECT_EQ(pitches.size(), InstalledFaces().size());
}

} // namespace
