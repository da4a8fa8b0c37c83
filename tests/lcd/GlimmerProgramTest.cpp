// The program: one instance, and the language library from its own folder.
#include "tests/lcd/GlimmerFixture.h"

#include "lcd/CXFontDialog.h"
#include "lcd/GlimmerResources.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FontChooser.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/ResourceFiles.h"

using namespace lcdtest;

namespace {

class GlimmerProgramTest : public GlimmerFixture {
protected:
    // A Japanese module, complete unless told otherwise.
    ui::ResourceModule Japanese(bool withTemplate = true, bool withStrings = true)
    {
        ui::ResourceModule module = lcd::GlimmerResources();
        // The counter gives each module a distinct name across calls within one test.
        module.name = "GlimmerVexa_411 for a test " + std::to_string(++mModules);
        // The first item of the context menu's first popup gets new text, so the menu can be
        // traced to this module.
        module.menus[lcd::kContextMenu].items[0].popup[0].text = "Jidou de kakusu";
        if (withStrings) {
            module.strings[lcd::kStringWaiting] = "Vexa wo matte imasu";
        } else {
            // Erasing the string, rather than changing it, exercises the missing-string path.
            module.strings.erase(lcd::kStringWaiting);
        }
        if (!withTemplate) {
            // Clearing dialogs removes the bar's template, while named dialogs such as the font
            // chooser stay.
            module.dialogs.clear();
        }
        return module;
    }

    // Writes the module as a library file at `path`.
    void PlaceLibrary(const ui::ResourceModule& module, const std::string& path)
    {
        // An empty result means the module could not be written, which stops the test.
        const std::string file = ui::WriteResourceModule(module);
        ASSERT_FALSE(file.empty());
        mMachine.Files().Write(path, file);
    }

    std::string Folder()
    {
        const std::string path = Install();
        // Keeps everything up to and including the last backslash, so C:\Dir\app.exe gives
        // C:\Dir\.
        return path.substr(0, path.find_last_of('\\') + 1);
    }

    int mModules = 0;
};

TEST_F(GlimmerProgramTest, ASecondStartBringsTheFirstBarForwardAndEnds)
{
    const uint32_t first = StartGlimmer();
    lcd::CGlimmerBar* bar = Bar(first);
    ASSERT_NE(bar, nullptr);
    Desk().Send(bar->m_hWnd, WM_USER + 0x301, 0, 0);
    const uint32_t second = Desk().StartProgram(Install(), {});
    // The second instance has up to 2000 ms to find the first bar and end.
    Desk().RunUntil([&] { return !Desk().Running(second); }, 2000);
    EXPECT_FALSE(Desk().Running(second));
    EXPECT_TRUE(Desk().Running(first));
    EXPECT_EQ(Desk().Foreground(), bar->m_hWnd);
    size_t bars = 0;
    for (HWND window : Desk().TopLevelWindows()) {
        // Windows are counted by title to show that the second start left no bar of its own.
        bars += Desk().Find(window)->text == "Glimmer" ? 1 : 0;
    }
    EXPECT_EQ(bars, 1u);
}

TEST_F(GlimmerProgramTest, TheProbeSkipsAHungWindow)
{
    const uint32_t first = StartGlimmer();
    ASSERT_NE(Bar(first), nullptr);
    // With the first process hung, the second must still end instead of waiting on it.
    Desk().SetHung(first, true);
    const uint32_t second = Desk().StartProgram(Install(), {});
    Desk().RunUntil([&] { return !Desk().Running(second); }, 3000);
    EXPECT_FALSE(Desk().Running(second));
    Desk().SetHung(first, false);
    EXPECT_TRUE(Desk().Running(first));
}

TEST_F(GlimmerProgramTest, LibraryNamesCarryTheLanguageInLowerCaseHex)
{
    EXPECT_EQ(lcd::LanguageLibraryName(0x409), "GlimmerVexa_409.dll");
    EXPECT_EQ(lcd::LanguageLibraryName(0x411), "GlimmerVexa_411.dll");
    // The language id is written in lower-case hex without padding, so 0x0C0A gives c0a rather
    // than 0c0a.
    EXPECT_EQ(lcd::LanguageLibraryName(0x0C0A), "GlimmerVexa_c0a.dll");
}

TEST_F(GlimmerProgramTest, ALibraryInTheProgramFolderProvidesEveryResource)
{
    // With uiLanguage 0x411 the program looks for the _411 library written below.
    Desk().Settings().uiLanguage = 0x411;
    PlaceLibrary(Japanese(), Folder() + "GlimmerVexa_411.dll");
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Row(*bar, 0), "Vexa wo matte imasu");
    EXPECT_STREQ(bar->mFont.GetFaceName(), "MS Gothic");
    Desk().Records().menuChoices.push_back("");
    Desk().Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    ASSERT_FALSE(Desk().Records().menuTracks.empty());
    // The '[x] ' prefix shows the item checked and carrying the library's text.
    EXPECT_EQ(Desk().Records().menuTracks.back().items.front(), "[x] Jidou de kakusu");
}

TEST_F(GlimmerProgramTest, ALibraryWithoutTheBarTemplateEndsTheProgramWithoutAWindow)
{
    Desk().Settings().uiLanguage = 0x411;
    PlaceLibrary(Japanese(false), Folder() + "GlimmerVexa_411.dll");
    bool barSeen = false;
    const uint32_t process = Desk().StartProgram(Install(), {});
    Desk().RunUntil(
        [&] {
            // barSeen stays set once any bar appears, so a bar created and then torn down would
            // still fail the test.
            barSeen |= Bar(process) != nullptr;
            return !Desk().Running(process);
        },
        2000);
    EXPECT_FALSE(Desk().Running(process));
    EXPECT_FALSE(barSeen);
    EXPECT_TRUE(Desk().TopLevelWindows().empty());
}

TEST_F(GlimmerProgramTest, ALibraryLackingAStringShowsSpaces)
{
    Desk().Settings().uiLanguage = 0x411;
    PlaceLibrary(Japanese(true, false), Folder() + "GlimmerVexa_411.dll");
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    // Row trims trailing spaces, so a row of spaces reads as empty.
    EXPECT_EQ(Row(*bar, 0), "");
}

TEST_F(GlimmerProgramTest, ALibraryLackingTheMenuShowsNone)
{
    Desk().Settings().uiLanguage = 0x411;
    ui::ResourceModule module = Japanese();
    module.menus.clear();
    PlaceLibrary(module, Folder() + "GlimmerVexa_411.dll");
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    Desk().Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    // With no menu in the library, no menu is tracked at all.
    EXPECT_TRUE(Desk().Records().menuTracks.empty());
}

TEST_F(GlimmerProgramTest, TheFontChooserTemplateComesFromTheLibraryOnly)
{
    Desk().Settings().uiLanguage = 0x411;
    for (const bool withTemplate : {true, false}) {
        ui::ResourceModule module = Japanese();
        if (withTemplate) {
            for (ui::DialogItem& item : module.namedDialogs.at(lcd::kFontTemplate).items) {
                // Only the monospaced label's text changes, so its text shows which template the
                // chooser used.
                item.text = item.id == lcd::kMonospacedLabel ? "TOUHABA" : item.text;
            }
        } else {
            module.namedDialogs.clear();
        }
        PlaceLibrary(module, Folder() + "GlimmerVexa_411.dll");
        const uint32_t process = StartGlimmer();
        lcd::CGlimmerBar* bar = Bar(process);
        ASSERT_NE(bar, nullptr);
        std::string label;
        const std::string before = bar->mFont.GetFaceName();
        Desk().Records().fontChoices.clear();
        // The callback copies the label into label; if no chooser opens it never runs, and the
        // choice stays queued.
        Desk().Records().fontChoices.push_back(ui::FontChoice{withTemplate ? "Courier New" : "MS Gothic", ui::IDOK, [&label](ui::HWND chooser) {
                                                                  char text[32] = {};
                                                                  ui::GetDlgItemText(chooser, lcd::kMonospacedLabel, text, sizeof text);
                                                                  label = text;
                                                              }});
        // The select-font command is sent directly, without going through the menu.
        Desk().Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandSelectFont, 0);
        EXPECT_EQ(label, withTemplate ? "TOUHABA" : "");
        EXPECT_EQ(Desk().Records().fontChoices.empty(), withTemplate) << "no chooser without the template";
        // Without the template, the face stays as it was before the command.
        EXPECT_EQ(bar->mFont.GetFaceName(), withTemplate ? std::string("Courier New") : before);
        // Each pass ends its instance and waits, so the next pass's start is not treated as a
        // second instance.
        Desk().Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandExit, 0);
        Desk().RunUntil([&] { return !Desk().Running(process); }, 2000);
    }
}

TEST_F(GlimmerProgramTest, LibrariesElsewhereOrMalformedAreNotLoaded)
{
    Desk().Settings().uiLanguage = 0x411;
    // Three files that are not in the program folder: one in the working folder, one in a public
    // folder, and one in the system folder with an extra extension.
    PlaceLibrary(Japanese(), std::string(win32::MachineFiles::kWorkingFolder) + "\\GlimmerVexa_411.dll");
    PlaceLibrary(Japanese(), "C:\\Users\\Public\\GlimmerVexa_411.dll");
    PlaceLibrary(Japanese(), "C:\\Windows\\System32\\GlimmerVexa_411.dll.txt");
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    // The default text shows that none of those files was loaded.
    EXPECT_EQ(Row(*bar, 0), "Waiting for Vexa");
    const uint32_t process = Desk().Processes().back()->Id();
    Desk().Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandExit, 0);
    Desk().RunUntil([&] { return !Desk().Running(process); }, 2000);

    // A file in the program folder with the right name but content that is not a written module is
    // not loaded either.
    mMachine.Files().Write(Folder() + "GlimmerVexa_411.dll", "MZ this is code\n");
    bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Row(*bar, 0), "Waiting for Vexa");
}

} // namespace
