/*
 * Answers the Control Panel for one applet entry. The inquiries fill the shell's records from the
 * current module's icon and string resources, and a run starts the panel program from the system
 * folder. The string resource holds name, information and help file on separate lines, which
 * CopyPart cuts into the fixed-size fields. mUseNewInquire picks which inquiry fills a record; the
 * other one answers 1, not filled.
 */
#include "applet/CCPApplet.h"

#include "applet/AppletModule.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Shell.h"

#include <cstring>
#include <string>

namespace applet {

namespace {

// Part `index` of a line-feed separated text, cut to the field with its NUL.
void CopyPart(const std::string& text, size_t index, char* field, size_t fieldSize)
{
    // Skips `index` line feeds. For example, index 1 of "A\nBC\nD" starts at 2 and ends at the
    // next feed, 4, giving "BC". A part past the last line leaves the field as it was.
    size_t begin = 0;
    for (size_t i = 0; i < index; ++i) {
        begin = text.find('\n', begin);
        if (begin == std::string::npos) {
            return;
        }
        ++begin;
    }
    const size_t end = text.find('\n', begin);
    const std::string part = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    // Copies at most fieldSize - 1 bytes and writes no NUL: the caller zeroes the field first, so
    // its last byte stays the terminator.
    std::memcpy(field, part.data(), std::min(part.size(), fieldSize - 1));
}

} // namespace

int32_t CCPApplet::RunApplet(ui::HWND, const char*)
{
    char folder[260] = {};
    const ui::UINT length = ui::GetSystemDirectory(folder, sizeof folder);
    // GetSystemDirectory returns the needed size when the buffer is too small, so a length of 260
    // or more means a cut path, and nothing is started.
    if (length == 0 || length >= sizeof folder) {
        return 0;
    }
    // By its absolute path: a search by name could start another file of that name.
    const std::string path = std::string(folder) + "\\" + kPanelProgram;
    ui::ShellExecute(nullptr, "open", path.c_str(), nullptr, folder, ui::SW_SHOWNORMAL);
    return 0;
}

int32_t CCPApplet::FillCplInfo(CplInfo* info)
{
    if (mUseNewInquire != 0) {
        return 1;
    }
    info->idIcon = int32_t(mResourceId);
    info->idName = int32_t(mResourceId);
    info->idInfo = int32_t(mResourceId);
    info->lData = reinterpret_cast<intptr_t>(this);
    return 0;
}

int32_t CCPApplet::FillNewCplInfo(NewCplInfo* info)
{
    if (mUseNewInquire == 0) {
        return 1;
    }
    info->dwSize = sizeof(NewCplInfo);
    info->dwFlags = 0;
    info->dwHelpContext = 0;
    info->lData = reinterpret_cast<intptr_t>(this);
    info->hIcon = reinterpret_cast<uintptr_t>(ui::LoadIcon(CurrentModule(), mResourceId));
    std::memset(info->szName, 0, sizeof info->szName);
    std::memset(info->szInfo, 0, sizeof info->szInfo);
    std::memset(info->szHelpFile, 0, sizeof info->szHelpFile);
    char text[512] = {};
    if (ui::LoadString(CurrentModule(), mResourceId, text, sizeof text) > 0) {
        const std::string parts(text);
        CopyPart(parts, 0, info->szName, sizeof info->szName);
        CopyPart(parts, 1, info->szInfo, sizeof info->szInfo);
        CopyPart(parts, 2, info->szHelpFile, sizeof info->szHelpFile);
    }
    return 0;
}

} // namespace applet
