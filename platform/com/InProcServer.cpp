/*
 * Holds one loaded server library and its two entry points. Load must succeed before
 * GetClassObject or CreateInstance reach the server. Unload frees the library only when the
 * server's DllCanUnloadNow answers S_OK.
 */
#include "platform/com/InProcServer.h"

#include "platform/win32/Library.h"

namespace com {

InProcServer::~InProcServer()
{
    Unload();
}

HRESULT InProcServer::Load(const std::string& path)
{
    // A second Load without an Unload fails rather than replacing the module that is held.
    if (mModule != nullptr) {
        return E_FAIL;
    }
    win32::HMODULE module = win32::LoadLibraryA(path.c_str());
    if (module == nullptr) {
        return CO_E_DLLNOTFOUND;
    }
    auto getClassObject = reinterpret_cast<GetClassObjectFunction>(win32::GetProcAddress(module, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(win32::GetProcAddress(module, "DllCanUnloadNow"));
    if (getClassObject == nullptr || canUnloadNow == nullptr) {
        // A library missing either entry point is freed again, and nothing of it is kept.
        win32::FreeLibrary(module);
        return CO_E_ERRORINDLL;
    }
    mModule = module;
    mGetClassObject = getClassObject;
    mCanUnloadNow = canUnloadNow;
    return S_OK;
}

HRESULT InProcServer::GetClassObject(REFCLSID classId, REFIID iid, void** object)
{
    if (mModule == nullptr) {
        return CO_E_DLLNOTFOUND;
    }
    return mGetClassObject(classId, iid, object);
}

HRESULT InProcServer::CreateInstance(REFCLSID classId, IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result = GetClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) {
        return result;
    }
    result = factory->CreateInstance(outer, iid, object);
    // The factory is needed only to create. The new object holds the reference its query added, so
    // it lives on after this release.
    factory->Release();
    return result;
}

HRESULT InProcServer::CanUnloadNow()
{
    // With nothing loaded there is nothing to keep, so the answer is S_OK.
    return mModule == nullptr ? S_OK : mCanUnloadNow();
}

bool InProcServer::Unload()
{
    if (mModule == nullptr) {
        return true;
    }
    // S_FALSE, or any failure, keeps the library and its entry points loaded and reports false.
    if (mCanUnloadNow() != S_OK) {
        return false;
    }
    win32::FreeLibrary(mModule);
    mModule = nullptr;
    mGetClassObject = nullptr;
    mCanUnloadNow = nullptr;
    return true;
}

} // namespace com
