/*
 * Wraps an ASIO host as a desktop program. The factory copies its arguments into each app it
 * makes, and InitInstance does the whole run at once: window, library load, driver creation,
 * script, release, unload. Each stage is recorded in the caller's AsioDesktopHostRun.
 */
#include "rig/AsioDesktopHost.h"

#include "platform/com/InProcServer.h"
#include "platform/ui/User.h"

#include <memory>

namespace rig {

namespace {

class AsioDesktopHostApp : public ui::App {
public:
    AsioDesktopHostApp(std::string library, kernel::GUID classId, AsioHostScript script, AsioDesktopHostRun* run)
        : mLibrary(std::move(library)), mClassId(classId), mScript(std::move(script)), mRun(run)
    {
    }

    ui::BOOL InitInstance() override
    {
        const ui::HWND window = ui::CreateWindowEx(0, "STATIC", "ASIO host", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, 40, 40,
                                                   400, 300, nullptr, nullptr, nullptr, nullptr);
        com::InProcServer server;
        mRun->mLoaded = com::SUCCEEDED(server.Load(mLibrary));
        asio::IASIO* driver = nullptr;
        // Creation is tried only after a successful load, so mCreated implies mLoaded.
        mRun->mCreated = mRun->mLoaded && com::SUCCEEDED(server.CreateInstance(mClassId, nullptr, mClassId,
                                                                               reinterpret_cast<void**>(&driver)));
        if (mRun->mCreated) {
            mScript(*driver, window);
            driver->Release();
        }
        // Unload is tried whether or not creation succeeded, and after the driver's Release when
        // it did.
        mRun->mUnloaded = server.Unload();
        ui::DestroyWindow(window);
        return ui::FALSE;
    }

private:
    std::string mLibrary;
    kernel::GUID mClassId;
    AsioHostScript mScript;
    AsioDesktopHostRun* mRun;
};

} // namespace

ui::Program AsioDesktopHostProgram(std::string library, kernel::GUID classId, AsioHostScript script, AsioDesktopHostRun* run)
{
    // The lambda captures everything by value, so `run` must stay valid for as long as any app the
    // program makes.
    return ui::Program{"asio-host", [=] { return std::make_unique<AsioDesktopHostApp>(library, classId, script, run); }};
}

} // namespace rig
