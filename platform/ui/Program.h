#pragma once
// A program the machine can run: its start-up function makes the process's
// own state (an App), whose InitInstance decides whether the message loop
// runs. Everything a process keeps lives in its App, never in globals, so
// that two instances of one program run side by side.

#include "platform/ui/Types.h"

#include <functional>
#include <memory>
#include <string>

namespace ui {

class App {
public:
    virtual ~App() = default;
    virtual BOOL InitInstance() = 0;
    // The message loop; answers the quit code.
    virtual int Run();
    virtual int ExitInstance() { return mExitCode; }

protected:
    int mExitCode = 0;
};

struct ResourceModule;

struct Program {
    std::string name;
    std::function<std::unique_ptr<App>()> startUp;
    // The program's own resources; none is fine.
    const ResourceModule* resources = nullptr;
};

} // namespace ui
