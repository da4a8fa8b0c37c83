// Opening a link's target: the shell first, then the browser that the
// registry names for web pages, started with the target.
#include "panel/CHyperLink.h"

#include "panel/WebAddress.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Shell.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Registry.h"

#include <cstring>

namespace panel {

namespace {

// The path limit: a registry string, with its terminator, fits in this many.
constexpr size_t kPathChars = 260;
// The browser's command line and the target after a space, terminated.
constexpr size_t kCommandChars = 2 * kPathChars;
// What the shell answers when it denies access.
constexpr intptr_t kAccessDenied = 5;

// A key's default value as a string of at most kPathChars - 1 characters;
// anything else (no key, not a string, too long) is a failed read.
bool ReadDefaultString(const char* subKey, char (&out)[kPathChars])
{
    win32::HKEY key = nullptr;
    if (win32::RegOpenKeyEx(win32::HKEY_CLASSES_ROOT, subKey, 0, win32::KEY_QUERY_VALUE, &key) !=
        win32::LSTATUS(win32::ERROR_SUCCESS)) {
        return false;
    }
    char value[kPathChars] = {};
    win32::DWORD size = sizeof value;
    win32::DWORD type = win32::REG_NONE;
    const win32::LSTATUS status = win32::RegQueryValueEx(key, nullptr, nullptr, &type, reinterpret_cast<win32::BYTE*>(value), &size);
    win32::RegCloseKey(key);
    if (status != win32::LSTATUS(win32::ERROR_SUCCESS) || type != win32::REG_SZ || size > sizeof value) {
        return false;
    }
    // A value stored without its terminator ends after its last character,
    // which must leave room for one.
    if (size == 0 || value[size - 1] != '\0') {
        if (size == sizeof value) {
            return false;
        }
        value[size] = '\0';
    }
    std::memcpy(out, value, sizeof value);
    return true;
}

// The command line up to the target's placeholder: before a quoted "%1",
// else before a bare %1, else whole.
void CutAtPlaceholder(char* command)
{
    if (char* quoted = std::strstr(command, "\"%1\"")) {
        *quoted = '\0';
    } else if (char* bare = std::strstr(command, "%1")) {
        *bare = '\0';
    }
}

} // namespace

intptr_t CHyperLink::OpenLinkTarget(const char* target, int show)
{
    // The control is generic: a target that is not a web address (a path,
    // a program) is neither opened nor run.
    if (target == nullptr || !IsWebAddress(target)) {
        return kAccessDenied;
    }
    const intptr_t shell = reinterpret_cast<intptr_t>(ui::ShellExecute(nullptr, "open", target, nullptr, nullptr, show));
    if (shell > 32) {
        return shell;
    }
    char pageClass[kPathChars];
    if (!ReadDefaultString(".htm", pageClass)) {
        return shell;
    }
    const char suffix[] = "\\shell\\open\\command";
    if (std::strlen(pageClass) + std::strlen(suffix) > kPathChars - 1) {
        return shell;
    }
    std::strcat(pageClass, suffix);
    char browser[kPathChars];
    if (!ReadDefaultString(pageClass, browser)) {
        return shell;
    }
    CutAtPlaceholder(browser);
    // A cut command line could mean something else: too long is refused.
    if (std::strlen(browser) + 1 + std::strlen(target) > kCommandChars - 1) {
        return shell;
    }
    char command[kCommandChars];
    std::strcpy(command, browser);
    std::strcat(command, " ");
    std::strcat(command, target);
    return intptr_t(ui::WinExec(command, ui::UINT(show)));
}

std::string CHyperLink::OpenErrorText(intptr_t code)
{
    switch (code) {
    case 0: return "The operating system is out\nof memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied\naccess to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image).";
    case 26: return "A sharing violation occurred. ";
    case 27: return "The filename association is\nincomplete or invalid.";
    case 28: return "The DDE transaction could not\nbe completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not\nbe completed because other DDE transactions\nwere being processed.";
    case 31: return "There is no application associated\nwith the given filename extension.";
    case 32: return "The specified dynamic-link library was not found.";
    default: return "Unknown Error (" + std::to_string(code) + ") occurred.";
    }
}

void CHyperLink::ShowOpenError(intptr_t code)
{
    const std::string text = "Unable to open hyperlink:\n\n" + OpenErrorText(code);
    mfc::AfxMessageBox(text.c_str(), ui::MB_ICONEXCLAMATION);
}

} // namespace panel
