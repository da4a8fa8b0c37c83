#pragma once
// A host's side of an in-process server: load it by path, create instances of
// its classes, and unload it only once it says it can.

#include "platform/com/ClassFactory.h"

#include <string>

namespace win32 {
using HMODULE = struct HMODULE__*;
}

namespace com {

class InProcServer {
public:
    InProcServer() = default;
    // Unloads when the server allows it; else the library stays, as it would.
    ~InProcServer();
    InProcServer(const InProcServer&) = delete;
    InProcServer& operator=(const InProcServer&) = delete;

    // CO_E_DLLNOTFOUND when it cannot be loaded, CO_E_ERRORINDLL when it lacks
    // an entry point.
    HRESULT Load(const std::string& path);
    bool Loaded() const { return mModule != nullptr; }
    HRESULT GetClassObject(REFCLSID classId, REFIID iid, void** object);
    HRESULT CreateInstance(REFCLSID classId, IUnknown* outer, REFIID iid, void** object);
    HRESULT CanUnloadNow();
    // True when the server was unloaded (or none was loaded).
    bool Unload();

private:
    using GetClassObjectFunction = HRESULT (*)(REFCLSID, REFIID, void**);
    using CanUnloadNowFunction = HRESULT (*)();

    win32::HMODULE mModule = nullptr;
    GetClassObjectFunction mGetClassObject = nullptr;
    CanUnloadNowFunction mCanUnloadNow = nullptr;
};

} // namespace com
