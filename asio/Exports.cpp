// The module's entry points and its one class.
#include "asio/TarroAsio.h"
#include "asio/TarroAsioIds.h"
#include "platform/com/ClassFactory.h"
#include "platform/win32/Types.h"

namespace {

const com::FactoryTemplate kTemplates[] = {
    {&tarroasio::CLSID_TarroAsio, tarroasio::kTarroAsioName, &tarroasio::TarroAsio::CreateInstance},
};

} // namespace

extern "C" {

com::HRESULT DllGetClassObject(com::REFCLSID classId, com::REFIID iid, void** object)
{
    return com::ServerGetClassObject(kTemplates, 1, classId, iid, object);
}

com::HRESULT DllCanUnloadNow()
{
    return com::ServerCanUnloadNow();
}

// Nothing to do at load or unload.
win32::BOOL DllEntryPoint(void*, win32::DWORD, void*)
{
    return win32::TRUE;
}

} // extern "C"
