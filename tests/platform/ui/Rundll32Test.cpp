// The system folder's "rundll32.exe" refuses every command line but the
// Control Panel's, says why and starts nothing.
#include "platform/ui/Rundll32.h"
#include "platform/ui/DesktopRecords.h"
#include "tests/platform/ui/DesktopFixture.h"

using namespace ui;
using uitest::DesktopFixture;

namespace {

class Rundll32Test : public DesktopFixture {};

// Each case pairs the arguments passed to rundll32 with the exact reason expected after the
// "rundll32: " prefix in the process's debug output.
struct Refused {
    std::vector<std::string> arguments;
    const char* reason;
};

TEST_F(Rundll32Test, AnyOtherCommandLineEndsWithItsReasonAndStartsNothing)
{
    // The path is built from the system folder and the file name, and must already exist on the
    // fixture's machine before any case is started.
    const std::string program = std::string(win32::MachineFiles::kSystemFolder) + "\\" + kRundll32FileName;
    ASSERT_TRUE(mMachine.Files().Exists(program));
    // Target.exe is installed so that an existing file which is not an applet is refused as "did
    // not load", just like the missing Missing.cpl.
    mMachine.InstallProgram("Target.exe", uitest::ScriptProgram("Target", [] { return FALSE; }));
    const Refused cases[] = {
        {{}, "runs only \"shell32.dll,Control_RunDLL <applet path>\"; nothing started"},
        {{"user32.dll,LockWorkStation"}, "runs only \"shell32.dll,Control_RunDLL <applet path>\"; nothing started"},
        {{"shell32.dll,Control_RunDLL"}, "no applet path; nothing started"},
        {{"shell32.dll,Control_RunDLL", "C:\\Windows\\System32\\Target.exe"},
         "the applet C:\\Windows\\System32\\Target.exe did not load; nothing started"},
        {{"shell32.dll,Control_RunDLL", "C:\\Windows\\System32\\Missing.cpl"},
         "the applet C:\\Windows\\System32\\Missing.cpl did not load; nothing started"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.reason);
        // Counting processes before the start lets the test check that only rundll32 itself was
        // added, with no applet or target process.
        const size_t before = Desk().Processes().size();
        const uint32_t id = Desk().StartProgram(program, c.arguments);
        // A nonzero id shows the process was created; the refusal happens inside it and ends it
        // with exit code 1.
        ASSERT_NE(id, 0u);
        Desk().Settle();
        ProgramProcess* process = Desk().Process(id);
        EXPECT_TRUE(process->Ended());
        EXPECT_EQ(process->ExitCode(), 1);
        EXPECT_EQ(process->User().DebugOutput().Lines(), std::vector<std::string>{std::string("rundll32: ") + c.reason});
        EXPECT_EQ(Desk().Processes().size(), before + 1);
        // No shell request may be recorded either, so nothing was started through the shell.
        EXPECT_TRUE(Desk().Records().shellRequests.empty());
    }
}

} // namespace
