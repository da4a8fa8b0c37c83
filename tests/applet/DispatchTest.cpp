// The applet's answers to the Control Panel's messages, run in a program of
// the machine: listing, opening, indices outside the list, its strings, and
// the panel's start by its absolute path.
#include "applet/AppletModule.h"
#include "applet/CControlPanelApp.h"
#include "applet/CPlApplet.h"
#include "platform/ui/DesktopRecords.h"
#include "platform/ui/Messages.h"
#include "tests/applet/support/TestPanel.h"
#include "tests/platform/ui/DesktopFixture.h"

#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace applet;

namespace {

// The absolute path at which the applet must start the panel; RunningPanels counts processes by
// this path.
constexpr const char* kPanelPath = "C:\\Windows\\System32\\VexaPanel.exe";

class AppletDispatch : public uitest::DesktopFixture {
protected:
    // Runs `body` in a program of the machine, with the applet's module current.
    void InProgram(std::function<void()> body, ui::HINSTANCE module = AppletResources().Handle())
    {
        // The body runs inside a program named Host.exe, with `module` as the current module, so
        // the applet's resource lookups resolve there. Settle lets the desk handle whatever the
        // body set off before the caller checks the results.
        Start("Host.exe", [body, module] {
            ScopedModuleState state(module);
            body();
            return ui::FALSE;
        });
        Desk().Settle();
    }
    // The panel's instances record what they did in mPanel, which the tests compare as a list of
    // events.
    void InstallPanel() { mMachine.InstallProgram("VexaPanel.exe", applettest::TestPanelProgram(mPanel)); }
    // Every shell start the desk recorded, in order; tests compare the size before and after a
    // run.
    const std::vector<ui::ShellRequest>& Starts() { return Desk().Records().shellRequests; }
    size_t RunningPanels()
    {
        size_t panels = 0;
        for (ui::ProgramProcess* process : Desk().Processes()) {
            // Ended processes are skipped, so a second panel that gave up does not count.
            panels += !process->Ended() && process->Path() == kPanelPath ? 1 : 0;
        }
        return panels;
    }

    applettest::PanelLog mPanel;
};

// Filled with a pattern, so that a write shows.
template <typename Record> Record Untouched()
{
    Record record;
    // Every byte is set, padding included, so a byte-wise compare detects any write.
    std::memset(&record, 0xA5, sizeof record);
    return record;
}
template <typename Record> bool IsUntouched(const Record& record)
{
    const Record pattern = Untouched<Record>();
    return std::memcmp(&record, &pattern, sizeof record) == 0;
}

// After CPL_INIT, each message gets the table's answer and the table's number of shell starts; a
// message that takes a record gets a pointer to one.
TEST_F(AppletDispatch, AnswersEachMessageAfterInit)
{
    InstallPanel();
    struct Case {
        ui::UINT message;
        intptr_t parameter1;
        intptr_t answer;
        size_t starts;
    };
    const Case cases[] = {
        {CPL_GETCOUNT, 0, 1, 0}, {CPL_INQUIRE, 0, 1, 0}, {CPL_NEWINQUIRE, 0, 0, 0},
        {CPL_SELECT, 0, 0, 0},   {CPL_STOP, 0, 0, 0},    {CPL_EXIT, 0, 0, 0},
        {77, 0, 0, 0},           {CPL_DBLCLK, 0, 0, 1},  {CPL_STARTWPARMSA, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const size_t before = Starts().size();
        // A sentinel that shows when the lambda never stored an answer.
        intptr_t answer = -5;
        CplInfo info = Untouched<CplInfo>();
        NewCplInfo newInfo = Untouched<NewCplInfo>();
        InProgram([&] {
            CMyControlPanelApp app;
            // An ASSERT inside the lambda leaves only the lambda, so the checks below still run.
            ASSERT_EQ(app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0), 1);
            intptr_t parameter2 = 0;
            if (c.message == CPL_INQUIRE) {
                parameter2 = reinterpret_cast<intptr_t>(&info);
            } else if (c.message == CPL_NEWINQUIRE) {
                parameter2 = reinterpret_cast<intptr_t>(&newInfo);
            } else if (c.message == CPL_STARTWPARMSA) {
                // Arbitrary text; the expected start has empty parameters, so this text is not
                // passed on to the panel.
                parameter2 = reinterpret_cast<intptr_t>("whatever it says");
            }
            answer = app.DispatchCplMessage(nullptr, c.message, c.parameter1, parameter2);
        });
        EXPECT_EQ(answer, c.answer);
        // Asserted, so that back() below is read only when exactly the expected start happened.
        ASSERT_EQ(Starts().size() - before, c.starts);
        if (c.starts == 1) {
            const ui::ShellRequest& start = Starts().back();
            EXPECT_EQ(start.operation, "open");
            EXPECT_EQ(start.file, kPanelPath);
            EXPECT_EQ(start.parameters, "");
            EXPECT_EQ(start.directory, "C:\\Windows\\System32");
            EXPECT_EQ(start.show, ui::SW_SHOWNORMAL);
        }
        // Checked for every message, including CPL_INQUIRE, which answers 1.
        EXPECT_TRUE(IsUntouched(info)) << "CPL_INQUIRE with the new-style flag fills nothing";
        if (c.message == CPL_NEWINQUIRE) {
            // The record's size field must read 252 for the applet's answer to pass.
            EXPECT_EQ(newInfo.dwSize, 252u);
            EXPECT_EQ(newInfo.dwFlags, 0u);
            EXPECT_EQ(newInfo.dwHelpContext, 0u);
            EXPECT_STREQ(newInfo.szName, "Vornic Vexa");
            EXPECT_STREQ(newInfo.szInfo, "Vexa Settings");
            EXPECT_STREQ(newInfo.szHelpFile, "Vexahelp.hlp");
            const uint64_t icon = newInfo.hIcon; // a packed field: read by value
            EXPECT_NE(icon, 0u);
        } else {
            EXPECT_TRUE(IsUntouched(newInfo));
        }
    }
}

TEST_F(AppletDispatch, IndicesOutsideTheListTouchNothing)
{
    InstallPanel();
    const ui::UINT messages[] = {CPL_INQUIRE, CPL_SELECT, CPL_DBLCLK, CPL_STOP, CPL_NEWINQUIRE, CPL_STARTWPARMSA};
    struct Index {
        intptr_t value;
        bool initialised;
    };
    // Indices 1, -1 and the largest intptr_t after CPL_INIT, and index 0 with no CPL_INIT at all.
    const Index indices[] = {{1, true}, {-1, true}, {std::numeric_limits<intptr_t>::max(), true}, {0, false}};
    for (ui::UINT message : messages) {
        for (const Index& index : indices) {
            SCOPED_TRACE(std::to_string(message) + " at " + std::to_string(index.value));
            intptr_t answer = -5;
            NewCplInfo record = Untouched<NewCplInfo>();
            InProgram([&] {
                CMyControlPanelApp app;
                if (index.initialised) {
                    app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0);
                }
                // The record goes in as parameter2 for every message, so a stray write through it
                // shows whatever the message is.
                answer = app.DispatchCplMessage(nullptr, message, index.value, reinterpret_cast<intptr_t>(&record));
            });
            // The two inquiries still answer 1 here; every other message answers 0.
            EXPECT_EQ(answer, message == CPL_INQUIRE || message == CPL_NEWINQUIRE ? 1 : 0);
            EXPECT_TRUE(IsUntouched(record));
        }
    }
    // Across all 24 runs (6 messages times 4 indices), nothing was started and no panel ran.
    EXPECT_TRUE(Starts().empty());
    EXPECT_TRUE(mPanel.events.empty());
}

TEST_F(AppletDispatch, CountsOneAppletBeforeAndAfterInit)
{
    std::vector<intptr_t> counts;
    InProgram([&] {
        CMyControlPanelApp app;
        counts.push_back(app.DispatchCplMessage(nullptr, CPL_GETCOUNT, 0, 0));
        counts.push_back(app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0));
        counts.push_back(app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0));
        counts.push_back(app.DispatchCplMessage(nullptr, CPL_GETCOUNT, 0, 0));
    });
    // CPL_GETCOUNT answers 0 before CPL_INIT; CPL_INIT answers 1 both times; the count after it is
    // 1.
    EXPECT_EQ(counts, (std::vector<intptr_t>{0, 1, 1, 1}));
}

TEST_F(AppletDispatch, CutsAndLeavesEmptyTheInformationFields)
{
    struct Case {
        const char* label;
        bool hasString;
        std::string text;
        std::string name;
        std::string info;
        std::string help;
    };
    // A 40-character name that must come back as 31 characters plus the NUL in the 32-byte field.
    const std::string forty(40, 'n');
    const Case cases[] = {
        {.label = "cut name", .hasString = true, .text = forty + "\ninfo\nhelp.hlp",
         .name = std::string(31, 'n'), .info = "info", .help = "help.hlp"},
        {.label = "one part", .hasString = true, .text = "Only",
         .name = "Only", .info = "", .help = ""},
        {.label = "no string", .hasString = false, .text = "",
         .name = "", .info = "", .help = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ui::ResourceModule module;
        module.name = "Test.dll";
        if (c.hasString) {
            // In the no-string case the id is left out of the table entirely, not mapped to an
            // empty string.
            module.strings[kVexaResourceId] = c.text;
        }
        module.icons = {kVexaResourceId};
        // Registered only for the length of the run, then removed, so later cases and tests do not
        // find this module.
        ui::AllResourceModules().push_back(&module);
        NewCplInfo record = Untouched<NewCplInfo>();
        InProgram(
            [&] {
                CMyControlPanelApp app;
                app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0);
                app.DispatchCplMessage(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<intptr_t>(&record));
            },
            module.Handle());
        ui::AllResourceModules().pop_back();
        EXPECT_EQ(record.szName, c.name);
        EXPECT_EQ(record.szInfo, c.info);
        EXPECT_EQ(record.szHelpFile, c.help);
        // Every byte after the text's NUL is zero.
        EXPECT_EQ(std::string(record.szName, sizeof record.szName), c.name + std::string(32 - c.name.size(), '\0'));
    }
}

// The host's own string table holds other text under the same id. The record still gets the
// applet's name, so the export reads from the applet's module and not from the calling program's.
TEST_F(AppletDispatch, TheExportAnswersFromTheAppletsOwnModule)
{
    ui::ResourceModule host;
    host.name = "Host.exe";
    host.strings[kVexaResourceId] = "Someone Else\nOther\nother.hlp";
    NewCplInfo record{};
    const std::string path = mMachine.InstallProgram(
        "Host.exe", ui::Program{"Host",
                                [&] {
                                    return std::make_unique<uitest::ScriptApp>([&] {
                                        CPlApplet(nullptr, CPL_INIT, 0, 0);
                                        CPlApplet(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<intptr_t>(&record));
                                        return ui::FALSE;
                                    });
                                },
                                &host});
    Desk().StartProgram(path, {});
    Desk().Settle();
    EXPECT_STREQ(record.szName, "Vornic Vexa");
}

TEST_F(AppletDispatch, AFailedSystemFolderOrAMissingPanelStartsNothing)
{
    struct Case {
        const char* label;
        bool folderFails;
        size_t requests;
    };
    const Case cases[] = {{"system folder query fails", true, 0}, {"no VexaPanel.exe", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Reset after each run, so the next case and later tests find a working folder query.
        Desk().Records().systemFolderFails = c.folderFails;
        const size_t before = Starts().size();
        intptr_t answer = -5;
        InProgram([&] {
            CMyControlPanelApp app;
            app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0);
            answer = app.DispatchCplMessage(nullptr, CPL_DBLCLK, 0, 0);
        });
        Desk().Records().systemFolderFails = false;
        EXPECT_EQ(answer, 0);
        EXPECT_EQ(Starts().size() - before, c.requests);
        // In neither case does a panel run: one start is never requested, and the other points at
        // a program that was never installed.
        EXPECT_EQ(RunningPanels(), 0u);
    }
}

// Opening twice: the second panel instance finds the first through its probe, brings it forward,
// and gives up, so one panel stays running.
TEST_F(AppletDispatch, OpeningWhilePanelRunsHandsOverToIt)
{
    InstallPanel();
    for (int open = 0; open < 2; ++open) {
        InProgram([&] {
            CMyControlPanelApp app;
            app.DispatchCplMessage(nullptr, CPL_INIT, 0, 0);
            app.DispatchCplMessage(nullptr, CPL_DBLCLK, 0, 0);
        });
        Desk().Settle();
    }
    EXPECT_EQ(mPanel.events, (std::vector<std::string>{"first panel runs", "second panel handed over"}));
    EXPECT_EQ(RunningPanels(), 1u);
}

} // namespace
