#pragma once
// The LCD emulator's application: one instance, the language library, and
// the bar run modally until it is closed.

#include "platform/mfc/WinApp.h"
#include "platform/ui/Program.h"

#include <string>

namespace lcd {

using namespace ui;

class CGlimmerApp : public mfc::CWinApp {
public:
    BOOL InitInstance() override { return GlimmerInitInstance(); }
    BOOL GlimmerInitInstance();

    // The module every resource comes from: the language library once it
    // loaded, else the program's own.
    HINSTANCE mResources = nullptr;
    HANDLE mMutex = nullptr;
    UINT mProbeMessage = 0;
    // The bar's modal result, for whoever looks at the process afterwards.
    intptr_t mModalResult = 0;
};

BOOL ProbeInstanceWindow(HWND window, LPARAM found);
// "GlimmerVexa_%x.dll" for a language.
std::string LanguageLibraryName(uint16_t language);

// The program, to be installed on a machine.
ui::Program GlimmerProgram();

} // namespace lcd
