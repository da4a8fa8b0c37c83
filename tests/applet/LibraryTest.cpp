// Vexacp.cpl in the machine's system folder, loaded by the Control Panel:
// its entry listed, opened to start the panel, closed and unloaded, and
// loaded again from an empty list.
#include "platform/ui/ControlPanel.h"
#include "platform/ui/DesktopRecords.h"
#include "platform/ui/Resources.h"
#include "platform/win32/UserProcess.h"
#include "tests/applet/support/TestPanel.h"
#include "tests/platform/ui/DesktopFixture.h"

#include <string>
#include <vector>

namespace {

constexpr const char* kAppletPath = "C:\\Windows\\System32\\Vexacp.cpl";

// Each test finds the built applet placed at the system-folder path and the test panel installed
// as VexaPanel.exe.
class AppletLibrary : public uitest::DesktopFixture {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp skips the test body.
        ASSERT_TRUE(mMachine.Files().Place(kAppletPath, VEXACP_PATH));
        mMachine.InstallProgram("VexaPanel.exe", applettest::TestPanelProgram(mPanel));
    }
    // Runs the Control Panel with the script; true when the library loaded.
    // Whether the process still held the applet after the script is kept
    // for StillLoaded.
    bool RunControlPanel(std::function<void(ui::ControlPanel&)> script)
    {
        bool loaded = false;
        // The host path, because the process's module list is checked under that name.
        const std::string applet = mMachine.Files().HostPath(kAppletPath).string();
        // The script runs, and whether the module is still held is recorded, only when Load
        // succeeded.
        const std::string path = mMachine.InstallProgram("control.exe", ui::ControlPanelProgram([&](ui::ControlPanel& panel) {
            loaded = panel.Load(kAppletPath);
            if (loaded) {
                script(panel);
                // Read right after the script, while the Control Panel process is still alive.
                mHeldAfterScript = win32::CurrentUserProcess()->Modules().Holds(applet.c_str());
            }
        }));
        Desk().StartProgram(path, {});
        Desk().Settle();
        return loaded;
    }
    bool StillLoaded() const { return mHeldAfterScript; }

    applettest::PanelLog mPanel;
    // Starts true, so that a run in which the script never ran does not pass as unloaded.
    bool mHeldAfterScript = true;
};

TEST_F(AppletLibrary, ListsOpensAndUnloads)
{
    std::vector<ui::ListedApplet> listed;
    intptr_t opened = -1;
    // The size of the resource-module list before the run; the unload must bring it back to this
    // size.
    const size_t modules = ui::AllResourceModules().size();
    ASSERT_TRUE(RunControlPanel([&](ui::ControlPanel& panel) {
        panel.List();
        listed = panel.Applets();
        // Open answers 0; its shell request is checked only after Settle.
        opened = panel.Open(0);
        panel.Close();
    }));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].inquireAnswer, 1);
    EXPECT_EQ(listed[0].newInquireAnswer, 0);
    EXPECT_STREQ(listed[0].newInfo.szName, "Vornic Vexa");
    EXPECT_STREQ(listed[0].newInfo.szInfo, "Vexa Settings");
    EXPECT_STREQ(listed[0].newInfo.szHelpFile, "Vexahelp.hlp");
    EXPECT_EQ(opened, 0);
    Desk().Settle();
    ASSERT_EQ(Desk().Records().shellRequests.size(), 1u);
    EXPECT_EQ(Desk().Records().shellRequests[0].file, "C:\\Windows\\System32\\VexaPanel.exe");
    EXPECT_EQ(mPanel.events, (std::vector<std::string>{"first panel runs"}));
    EXPECT_FALSE(StillLoaded());
    EXPECT_EQ(ui::AllResourceModules().size(), modules) << "the unloaded applet's resources are gone from the list";
}

// Three loads in a row. Each answers 0 before List and 1 after, so the applet's count does not
// survive an unload.
TEST_F(AppletLibrary, EachLoadStartsFromAnEmptyList)
{
    for (int load = 0; load < 3; ++load) {
        std::vector<intptr_t> counts;
        ASSERT_TRUE(RunControlPanel([&](ui::ControlPanel& panel) {
            counts.push_back(panel.Send(ui::CPL_GETCOUNT, 0, 0));
            panel.List();
            counts.push_back(panel.Send(ui::CPL_GETCOUNT, 0, 0));
            panel.Close();
        }));
        EXPECT_EQ(counts, (std::vector<intptr_t>{0, 1}));
        EXPECT_FALSE(StillLoaded());
    }
}

TEST_F(AppletLibrary, AFileWithoutTheEntryOrNoFileDoesNotLoad)
{
    // A file whose bytes are plain text; together with a path that has no file at all, neither
    // must load.
    ASSERT_TRUE(mMachine.Files().Write("C:\\Windows\\System32\\Broken.cpl", "not a library"));
    bool broken = true;
    // Both start true, so only Load's answer can make them false.
    bool missing = true;
    const std::string path = mMachine.InstallProgram("control.exe", ui::ControlPanelProgram([&](ui::ControlPanel& panel) {
        broken = panel.Load("C:\\Windows\\System32\\Broken.cpl");
        missing = panel.Load("C:\\Windows\\System32\\Missing.cpl");
    }));
    Desk().StartProgram(path, {});
    Desk().Settle();
    EXPECT_FALSE(broken);
    EXPECT_FALSE(missing);
}

} // namespace
