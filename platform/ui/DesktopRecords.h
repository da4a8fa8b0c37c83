#pragma once
// What the desktop's services record for tests to read, and the answers
// tests script for them.

#include "platform/ui/Types.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace ui {

struct ShellRequest {
    std::string operation;
    std::string file;
    std::string parameters;
    std::string directory;
    int32_t show = 0;
    uint32_t process = 0;
};

// A SetForegroundWindow that found its window: the top-level window brought
// forward and the process that asked (0: no program's thread).
struct ForegroundRequest {
    HWND window = nullptr;
    uint32_t process = 0;
};

struct ProgramRun {
    std::string commandLine;
    uint32_t show = 0;
    uint32_t process = 0;
};

// A request to end the session (ExitWindowsEx): recorded, never carried out.
struct SessionEndRequest {
    uint32_t flags = 0;
    uint32_t reason = 0;
    uint32_t process = 0;
};

struct PrivilegeEnabled {
    std::string name;
    uint32_t process = 0;
};

struct InputAttachment {
    uint32_t from = 0;
    uint32_t to = 0;
    bool attach = false;
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    uint32_t type = 0;
    uint32_t process = 0;
    int32_t answer = 0;
    // A user icon shown, and the language asked for (MessageBoxIndirect).
    HICON icon = nullptr;
    DWORD language = 0;
    HWND owner = nullptr;
};

// How the responder answers a box: with the default button (answer 0) or
// the given one, after holding the box for virtual time.
struct MessageBoxAnswer {
    int32_t answer = 0;
    uint32_t holdMilliseconds = 0;
};

// A pop-up menu tracked: where, for whom, its items as shown ("[x] " marks a
// check, "-" a separator), and the command chosen (0: none).
struct MenuTrack {
    POINT at;
    HWND owner = nullptr;
    std::vector<std::string> items;
    uint32_t chosen = 0;
};

// A drag the next move or size loop carries out: the cursor's positions
// after the press, the last one where the button is released, and the
// virtual time before each (timers fire in it).
struct DragScript {
    std::vector<POINT> path;
    uint32_t stepMilliseconds = 20;
};

// One step of a move or size loop: the cursor, the rectangle the loop
// proposed (the handler's last answer moved, or its dragged sides moved, by
// the cursor's travel since the last step) and the one the window's handler
// answered, which the window takes.
struct DragStep {
    POINT cursor;
    RECT in;
    RECT out;
};

struct DragRecord {
    HWND hwnd = nullptr;
    bool sizing = false;
    // The side dragged (WMSZ_*), 0 for a move.
    WPARAM side = 0;
    POINT minTrack;
    POINT maxTrack;
    std::vector<DragStep> steps;
    // The loop ended (the button released, or the window gone).
    bool finished = false;
};

// What the user does in the next font chooser: picks a face by its text
// ("" picks none), then presses a button (1 OK, 2 Cancel). `look` sees the
// chooser just before the press, on the chooser's thread.
struct FontChoice {
    std::string face;
    int32_t button = 1;
    std::function<void(HWND)> look;
};

struct DesktopRecords {
    std::deque<DragScript> dragScripts;
    std::vector<DragRecord> drags;
    std::vector<MenuTrack> menuTracks;
    // The items the next menus tracked choose, by text ("" chooses none).
    std::deque<std::string> menuChoices;
    // No choice scripted: the chooser is cancelled.
    std::deque<FontChoice> fontChoices;
    std::vector<MessageBoxRecord> boxes;
    std::deque<MessageBoxAnswer> boxAnswers;
    std::vector<std::string> helpRequests;
    std::vector<ShellRequest> shellRequests;
    // Answers of the next ShellExecute calls; 42 once they run out.
    std::deque<intptr_t> shellResults;
    // GetSystemDirectory fails while set.
    bool systemFolderFails = false;
    std::vector<ProgramRun> programRuns;
    // Answers of the next WinExec calls; 33 once they run out.
    std::deque<uint32_t> programRunResults;
    std::vector<uint32_t> beeps;
    std::vector<InputAttachment> inputAttachments;
    std::vector<ForegroundRequest> foregroundRequests;
    // Enabling the shutdown privilege fails (not assigned) while set.
    bool shutdownPrivilegeRefused = false;
    // The privileges processes enabled, by name ("SeShutdownPrivilege").
    std::vector<PrivilegeEnabled> privilegesEnabled;
    std::vector<SessionEndRequest> sessionEnds;
    // The cursor the last WM_SETCURSOR set.
    HCURSOR cursor = nullptr;
};

} // namespace ui
