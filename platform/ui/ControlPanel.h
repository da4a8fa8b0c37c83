#pragma once
// The Control Panel: it loads an applet file by absolute path, finds its
// CPlApplet and drives it as the shell does (list, open, close), recording
// every answer and record. It runs inside a program process of the machine.

#include "platform/ui/Program.h"
#include "platform/ui/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ui {

inline constexpr UINT CPL_INIT = 1;
inline constexpr UINT CPL_GETCOUNT = 2;
inline constexpr UINT CPL_INQUIRE = 3;
inline constexpr UINT CPL_SELECT = 4;
inline constexpr UINT CPL_DBLCLK = 5;
inline constexpr UINT CPL_STOP = 6;
inline constexpr UINT CPL_EXIT = 7;
inline constexpr UINT CPL_NEWINQUIRE = 8;
inline constexpr UINT CPL_STARTWPARMSA = 9;

#pragma pack(push, 1)
struct CPLINFO {
    int32_t idIcon;
    int32_t idName;
    int32_t idInfo;
    int64_t lData;
};
struct NEWCPLINFOA {
    uint32_t dwSize;
    uint32_t dwFlags;
    uint32_t dwHelpContext;
    int64_t lData;
    uint64_t hIcon;
    char szName[32];
    char szInfo[64];
    char szHelpFile[128];
};
#pragma pack(pop)
static_assert(sizeof(CPLINFO) == 20);
static_assert(sizeof(NEWCPLINFOA) == 252);

struct CplAnswer {
    UINT message;
    intptr_t parameter1;
    intptr_t answer;
};

struct ListedApplet {
    intptr_t inquireAnswer = 0;
    CPLINFO info{};
    intptr_t newInquireAnswer = 0;
    NEWCPLINFOA newInfo{};
};

class ControlPanel {
public:
    ~ControlPanel();

    // False when the file does not load or lacks CPlApplet.
    bool Load(const std::string& path);
    bool Loaded() const { return mModule != nullptr; }
    // CPL_INIT, CPL_GETCOUNT, then both inquiries of each applet, each
    // with a zeroed record.
    void List();
    intptr_t Open(intptr_t index);
    intptr_t Start(intptr_t index, const std::string& text);
    // CPL_STOP for each listed applet, CPL_EXIT, then the unload.
    void Close();
    // Any message with any index; recorded like the others.
    intptr_t Send(UINT message, intptr_t parameter1, intptr_t parameter2);

    const std::vector<CplAnswer>& Answers() const { return mAnswers; }
    const std::vector<ListedApplet>& Applets() const { return mApplets; }

private:
    using Entry = intptr_t (*)(HWND, uint32_t, intptr_t, intptr_t);
    void* mModule = nullptr;
    Entry mEntry = nullptr;
    std::vector<CplAnswer> mAnswers;
    std::vector<ListedApplet> mApplets;
};

// "control.exe": a program whose start runs the script on its own panel.
Program ControlPanelProgram(std::function<void(ControlPanel&)> script);

} // namespace ui
