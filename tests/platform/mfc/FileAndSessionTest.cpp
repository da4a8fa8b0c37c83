// What the firmware pages need of the platform: CFile over the machine's
// files with a read fault, the wait cursor, the shutdown privilege and the
// restart request, and the texts a control showed.
#include "platform/mfc/File.h"
#include "platform/ui/SystemShutdown.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Synchronization.h"
#include "tests/platform/mfc/MfcFixture.h"

#include <string>

using namespace mfc;
using mfctest::MfcFixture;

namespace {
class FileAndSessionTest : public MfcFixture {};
// Opened below with different letter case, so the lookup must match names regardless of case.
constexpr const char* kImage = "C:\\Users\\Vexa\\image.bin";
} // namespace

TEST_F(FileAndSessionTest, AFileIsReadInPiecesSetBackAndFailsWhereATestSaid)
{
    // The file holds 15 bytes: ten 'a' at offsets 0 to 9 and five 'b' at 10 to 14.
    ASSERT_TRUE(mMachine.Files().Write(kImage, std::string(10, 'a') + std::string(5, 'b')));
    // Puts the fault at offset 12. The 8-byte read stays below it. The 16-byte read from 8 returns
    // the 7 remaining bytes "aabbbbb". After the seek, read(10) covers 0 to 9, and read(4) from 10
    // spans offset 12, so it throws with cause 11.
    mMachine.Files().SetReadFault(kImage, 12, 1);
    Start([&] {
        CFile missing;
        CFileException error(CFileException::none);
        const BOOL opened = missing.Open("C:\\nothing.bin", CFile::modeRead, &error);
        // The expected log shows Open returning 0 and filling the exception with cause 2.
        Log("missing " + std::to_string(opened) + " " + std::to_string(error.m_cause));
        CFile file;
        Log("open " + std::to_string(file.Open("c:\\users\\vexa\\IMAGE.BIN", CFile::modeRead | CFile::typeBinary)));
        Log("length " + std::to_string(file.GetLength()));
        char buffer[16] = {};
        auto read = [&](UINT count) {
            try {
                const UINT got = file.Read(buffer, count);
                Log("read " + std::string(buffer, got));
            } catch (const CFileException& e) {
                Log("error " + std::to_string(e.m_cause));
            }
        };
        read(8);  // before the fault
        read(16); // takes in byte 12: spared once
        file.SeekToBegin();
        read(10); // stops short of it
        read(4);  // fails now
        read(4);  // and again
        file.Close();
        Log("closed " + std::to_string(file.IsOpen()));
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"missing 0 2", "open 1", "length 15", "read aaaaaaaa", "read aabbbbb",
                                              "read aaaaaaaaaa", "error 11", "error 11", "closed 0"}));
}

TEST_F(FileAndSessionTest, TheWaitCursorIsRecordedState)
{
    // Begin raises the depth to 1, Restore leaves it there and End drops it to 0. Every call is
    // also appended in order to mWaitCursorCalls.
    const uint32_t id = Start([&] {
        CWnd target;
        target.BeginWaitCursor();
        target.RestoreWaitCursor();
        Log("depth " + std::to_string(AfxGetApp()->mWaitCursorDepth));
        target.EndWaitCursor();
        Log("depth " + std::to_string(AfxGetApp()->mWaitCursorDepth));
        using W = CWinApp::WaitCursor;
        Log(AfxGetApp()->mWaitCursorCalls == std::vector<W>{W::Begin, W::Restore, W::End} ? "calls in order" : "calls wrong");
        return FALSE;
    });
    (void)id;
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"depth 1", "depth 0", "calls in order"}));
}

TEST_F(FileAndSessionTest, ARestartNeedsTheShutdownPrivilegeAndIsOnlyRecorded)
{
    // Success is read from the last error, not the return value, following Win32
    // AdjustTokenPrivileges, which can return success without granting the privilege.
    auto enable = [&] {
        HANDLE token = nullptr;
        ui::TOKEN_PRIVILEGES privileges;
        if (!ui::OpenProcessToken(ui::GetCurrentProcess(), ui::TOKEN_ADJUST_PRIVILEGES | ui::TOKEN_QUERY, &token) ||
            !ui::LookupPrivilegeValue(nullptr, ui::SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            return std::string("no token");
        }
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = ui::SE_PRIVILEGE_ENABLED;
        ui::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
        return std::string(win32::GetLastError() == win32::ERROR_SUCCESS ? "enabled" : "refused");
    };
    auto restart = [&] { return std::string(ui::ExitWindowsEx(ui::EWX_REBOOT, 0) ? "restart asked" : "restart denied"); };
    // With the privilege refused, the first program logs a denied restart before and after its
    // refused enable, and no session end is recorded.
    Desk().Records().shutdownPrivilegeRefused = true;
    Start([&] {
        Log(restart());
        Log(enable());
        Log(restart());
        return FALSE;
    });
    Desk().Settle();
    EXPECT_TRUE(Desk().Records().sessionEnds.empty());
    Desk().Records().shutdownPrivilegeRefused = false;
    // The single recorded session end carries EWX_REBOOT and the id Start returned for this second
    // program.
    const uint32_t id = Start([&] {
        Log(enable());
        Log(restart());
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"restart denied", "refused", "restart denied", "enabled", "restart asked"}));
    ASSERT_EQ(Desk().Records().sessionEnds.size(), 1u);
    EXPECT_EQ(Desk().Records().sessionEnds[0].flags, ui::EWX_REBOOT);
    EXPECT_EQ(Desk().Records().sessionEnds[0].process, id);
}

TEST_F(FileAndSessionTest, AWindowKeepsEveryTextItShowedWithItsTime)
{
    std::vector<ui::TextShown> edit, label;
    Start([&] {
        HWND e = ui::CreateWindowEx(0, "EDIT", "", ui::WS_VISIBLE, 0, 0, 50, 12, nullptr, nullptr, nullptr, nullptr);
        HWND l = ui::CreateWindowEx(0, "STATIC", "", ui::WS_VISIBLE, 0, 0, 50, 12, nullptr, nullptr, nullptr, nullptr);
        ui::SetWindowText(e, "one");
        ui::SetWindowText(l, "first");
        // The 250 ms sleep separates the two texts, and RunFor(1000) leaves room for the program
        // to finish.
        win32::Sleep(250);
        ui::SetWindowText(e, "two");
        ui::SetWindowText(l, "second");
        edit = Desk().Find(e)->textHistory;
        label = Desk().Find(l)->textHistory;
        return FALSE;
    });
    Desk().RunFor(1000);
    // Each history holds exactly one entry per SetWindowText, and the two entries lie 250 ms apart
    // in cycles.
    for (const auto* history : {&edit, &label}) {
        ASSERT_EQ(history->size(), 2u);
        EXPECT_EQ((*history)[1].cycle - (*history)[0].cycle, sim::CyclesFromMilliseconds(250));
    }
    EXPECT_EQ(edit[1].text, "two");
    EXPECT_EQ(label[0].text, "first");
}
