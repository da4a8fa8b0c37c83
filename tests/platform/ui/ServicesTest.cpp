// The desktop's services: named mutexes, the shell's recorded requests,
// device notifications for windows.
#include "platform/ui/NamedMutexes.h"
#include "platform/ui/Shell.h"
#include "platform/win32/Shell.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "tests/platform/ui/DesktopFixture.h"

#include <cstring>

using namespace ui;
using uitest::DesktopFixture;

namespace {
class ServicesTest : public DesktopFixture {};
// One fixed name shared by every process in the mutex test, so each CreateMutex call opens the
// same object.
constexpr const char* kName = "VexaCPL-A01A008F-B66F-4399-A473-A99956FCC8F8";

// Last error is cleared first so a stale value cannot read as ERROR_ALREADY_EXISTS; a null handle
// maps to "denied" or "failed", and a handle maps to "exists" or "first". The handle is never
// closed, so it lives as long as its process.
std::string CreateOutcome()
{
    win32::SetLastError(0);
    HANDLE mutex = CreateMutex(nullptr, FALSE, kName);
    const DWORD error = win32::GetLastError();
    if (mutex == nullptr) {
        return error == win32::ERROR_ACCESS_DENIED ? "denied" : "failed";
    }
    return error == ERROR_ALREADY_EXISTS ? "exists" : "first";
}
} // namespace

TEST_F(ServicesTest, ANamedMutexLivesUntilItsLastHandleCloses)
{
    // The owner keeps looping, so its handle keeps the mutex alive while the next two programs
    // run.
    const uint32_t owner = Start("Owner.exe", [&] {
        Log("owner " + CreateOutcome());
        return Loop();
    });
    Desk().Settle();
    // Second ends at once; "after first" later requires that neither its handle nor the owner's
    // survives its process.
    Start("Second.exe", [&] {
        Log("second " + CreateOutcome());
        return FALSE;
    });
    Desk().Settle();
    // Access is denied while the mutex exists, so the third open fails with ERROR_ACCESS_DENIED;
    // it is allowed again before the owner ends.
    Desk().Mutexes().DenyAccess(kName, true);
    Start("Denied.exe", [&] {
        Log("third " + CreateOutcome());
        return FALSE;
    });
    Desk().Settle();
    Desk().Mutexes().DenyAccess(kName, false);
    Desk().EndProcess(owner);
    // With every earlier process gone, this open is the first again and keeps its handle open in
    // this process.
    Start("Again.exe", [&] {
        Log("after " + CreateOutcome());
        HANDLE mine = CreateMutex(nullptr, FALSE, "Closed");
        win32::CloseHandle(mine);
        // kName answers "exists" here because of this process's own handle from the line above,
        // while "Closed" is created anew with last error 0, since its only handle was closed.
        Log(CreateOutcome() == "exists" && CreateMutex(nullptr, FALSE, "Closed") != nullptr &&
                    win32::GetLastError() == 0
                ? "closed name gone"
                : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"owner first", "second exists", "third denied", "after first",
                                              "closed name gone"}));
}

TEST_F(ServicesTest, ShellRequestsAreRecordedAndAnswerWhatATestScripted)
{
    // One scripted answer is consumed by the first ShellExecute; the second has none left and
    // answers 42, as the expected values show.
    Desk().Records().shellResults = {2};
    std::vector<intptr_t> answers;
    Start("Shell.exe", [&] {
        answers.push_back(reinterpret_cast<intptr_t>(
            ShellExecute(nullptr, "open", "C:\\Windows\\System32\\VexaPanel.exe", "H", nullptr, SW_SHOWNORMAL)));
        answers.push_back(reinterpret_cast<intptr_t>(ShellExecute(nullptr, nullptr, "x.cpl", nullptr, "C:\\", SW_SHOW)));
        // WinExec answers 33 and is recorded in programRuns rather than shellRequests, which is
        // why only two shell requests are expected.
        answers.push_back(intptr_t(WinExec("control.exe x.cpl", SW_SHOW)));
        MessageBeep(0x30);
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(answers, (std::vector<intptr_t>{2, 42, 33}));
    const auto& requests = Desk().Records().shellRequests;
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].operation, "open");
    EXPECT_EQ(requests[0].file, "C:\\Windows\\System32\\VexaPanel.exe");
    EXPECT_EQ(requests[0].parameters, "H");
    EXPECT_EQ(requests[1].directory, "C:\\");
    ASSERT_EQ(Desk().Records().programRuns.size(), 1u);
    EXPECT_EQ(Desk().Records().programRuns[0].commandLine, "control.exe x.cpl");
    EXPECT_EQ(Desk().Records().beeps, (std::vector<uint32_t>{0x30}));
}

TEST_F(ServicesTest, DeviceChangesReachTheWindowOnItsThreadAndEveryTopLevelWindowHearsOfThem)
{
    // The same GUID goes into the registered filter and into each queued record.
    const kernel::GUID units{0x7C586ABB, 0xCFC2, 0x4075, {0x92, 0x12, 0x65, 0x04, 0x7B, 0xC3, 0xCA, 0x4C}};
    const auto recorder = [&](const char* who) {
        // The handler logs the WM_DEVICECHANGE event code and, when lParam carries a record, its
        // device type and name; any other message returns nullopt.
        return [this, who](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            if (message != WM_DEVICECHANGE) {
                return std::nullopt;
            }
            std::string line = std::string(who) + " " + std::to_string(wParam);
            if (lParam != 0) {
                const auto* header = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE*>(lParam);
                line += " type " + std::to_string(header->dbcc_devicetype) + " " + header->dbcc_name;
            }
            Log(line);
            return TRUE;
        };
    };
    HWND listener = nullptr;
    Start("Listener.exe", [&] {
        listener = MakeWindow(recorder("listener"));
        DEV_BROADCAST_DEVICEINTERFACE filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = units;
        // Every window is a recipient its process can register.
        Log(RegisterDeviceNotification(listener, &filter, DEVICE_NOTIFY_WINDOW_HANDLE) != nullptr ? "registered" : "?");
        return Loop();
    });
    Start("Bystander.exe", [&] {
        MakeWindow(recorder("bystander"));
        return Loop();
    });
    // Both windows must exist before device changes are queued.
    Desk().Settle();
    // As the platform posts them: the record is the recipient's to keep.
    for (const DWORD event : {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}) {
        // 16 zeroed words give 64 bytes: room for the fixed 28-byte part plus the 10-character
        // name, with a zero after it.
        std::vector<uint32_t> storage(16, 0);
        auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(storage.data());
        record->dbcc_size = 28 + 10;
        record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        record->dbcc_classguid = units;
        std::memcpy(record->dbcc_name, "\\\\?\\unit#1", 10);
        Desk().QueueDeviceChange(listener, event, *reinterpret_cast<const DEV_BROADCAST_HDR*>(record));
        // Zeroing the buffer before Settle means the logged name can only come from a copy taken
        // when the change was queued.
        std::fill(storage.begin(), storage.end(), 0);
        Desk().Settle();
    }
    const std::string arrival = std::to_string(DBT_DEVICEARRIVAL);
    const std::string removal = std::to_string(DBT_DEVICEREMOVECOMPLETE);
    const std::string nodes = std::to_string(DBT_DEVNODES_CHANGED);
    // Only the registered listener gets the event with its record, logged as type 5; both windows
    // then get DBT_DEVNODES_CHANGED without a record, the listener first.
    EXPECT_EQ(mLog, (std::vector<std::string>{"registered", "listener " + arrival + " type 5 \\\\?\\unit#1", "listener " + nodes,
                                              "bystander " + nodes, "listener " + removal + " type 5 \\\\?\\unit#1",
                                              "listener " + nodes, "bystander " + nodes}));
}

TEST_F(ServicesTest, ShellExecuteStartsAProgramFileByItsAbsolutePathOrTheSystemFoldersName)
{
    std::vector<std::vector<std::string>> started;
    // InstallProgram answers the installed path, checked at the end to be in the system folder.
    const std::string path = mMachine.InstallProgram("Target.exe", uitest::ScriptProgram("Target", [&] {
        started.push_back(CurrentProcess()->Arguments());
        return FALSE;
    }));
    struct Case {
        const char* file;
        const char* parameters;
        intptr_t answer;
    };
    // The cases cover an exact path, a path differing only in case, a missing file (answer 2), a
    // bare name found in the system folder, and a bare name found nowhere.
    const Case cases[] = {
        {"C:\\Windows\\System32\\Target.exe", "H two", 42},
        {"C:\\Windows\\System32\\target.EXE", nullptr, 42},
        {"C:\\Windows\\System32\\Missing.exe", nullptr, 2},
        {"Target.exe", "named", 42},
        {"Elsewhere.exe", nullptr, 42}, // in no folder the shell looks in: recorded only
    };
    std::vector<intptr_t> answers;
    Start("Shell.exe", [&] {
        for (const Case& c : cases) {
            answers.push_back(
                reinterpret_cast<intptr_t>(ShellExecute(nullptr, "open", c.file, c.parameters, nullptr, SW_SHOWNORMAL)));
        }
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(answers, (std::vector<intptr_t>{42, 42, 2, 42, 42}));
    // Three starts are expected: "H two" splits into two arguments, null parameters give an empty
    // list, and Missing.exe and Elsewhere.exe start nothing.
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"H", "two"}, {}, {"named"}}));
    // All five requests are recorded, including the failed and unstarted ones.
    EXPECT_EQ(Desk().Records().shellRequests.size(), 5u);
    EXPECT_EQ(path, "C:\\Windows\\System32\\Target.exe");
}

TEST_F(ServicesTest, ALibrarysShellRequestInAProgramProcessIsTheDesktops)
{
    std::vector<std::vector<std::string>> started;
    mMachine.InstallProgram("Target.exe", uitest::ScriptProgram("Target", [&] {
        started.push_back(CurrentProcess()->Arguments());
        return FALSE;
    }));
    intptr_t answer = 0;
    std::vector<win32::ShellRequest> kept;
    const uint32_t asking = Start("Asking.exe", [&] {
        // The library-level ShellExecuteA is called directly; its request goes to the desktop's
        // records, tagged with the asking process, and not to the process's own list.
        answer = reinterpret_cast<intptr_t>(win32::ShellExecuteA(nullptr, "open", "Target.exe", "a b", nullptr, SW_SHOWNORMAL));
        kept = CurrentProcess()->User().ShellRequests();
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{"a", "b"}}));
    ASSERT_EQ(Desk().Records().shellRequests.size(), 1u);
    EXPECT_EQ(Desk().Records().shellRequests[0].file, "Target.exe");
    EXPECT_EQ(Desk().Records().shellRequests[0].process, asking);
}

TEST_F(ServicesTest, TheSystemFolderQueryCanBeMadeToFail)
{
    std::vector<UINT> lengths;
    // While systemFolderFails is set, GetSystemDirectory answers 0; once cleared it answers 19,
    // the length of C:\Windows\System32.
    Desk().Records().systemFolderFails = true;
    Start("Folder.exe", [&] {
        char folder[64];
        lengths.push_back(GetSystemDirectory(folder, sizeof folder));
        return FALSE;
    });
    Desk().Settle();
    Desk().Records().systemFolderFails = false;
    Start("Folder2.exe", [&] {
        char folder[64];
        lengths.push_back(GetSystemDirectory(folder, sizeof folder));
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(lengths, (std::vector<UINT>{0, 19}));
}
