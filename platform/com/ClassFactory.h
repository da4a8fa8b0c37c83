#pragma once
// A server's class factories, made from its table of classes, and the server
// side of the two entry points a host finds by name.

#include "platform/com/CUnknown.h"

namespace com {

class IClassFactory : public IUnknown {
public:
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
    virtual HRESULT LockServer(int32_t lock) = 0;

protected:
    ~IClassFactory() = default;
};

// What the server offers: one entry per class. The creation function answers
// the new object's non-delegating unknown (no reference yet), or null with
// the reason in `result`; a failure stored in `result` with an object fails too.
using CreationFunction = INonDelegatingUnknown* (*)(IUnknown* outer, HRESULT* result);
struct FactoryTemplate {
    const GUID* mClassId;
    const char* mName;
    CreationFunction mCreate;
};

class ClassFactory final : public IClassFactory, public CUnknown {
public:
    explicit ClassFactory(const FactoryTemplate& entry);

    HRESULT QueryInterface(REFIID iid, void** object) override { return GetOwner()->QueryInterface(iid, object); }
    ULONG AddRef() override { return GetOwner()->AddRef(); }
    ULONG Release() override { return GetOwner()->Release(); }
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // An outer object may ask only for IUnknown.
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
    HRESULT LockServer(int32_t lock) override;

private:
    const FactoryTemplate& mEntry;
};

// DllGetClassObject over the server's table: a factory for the class, asked
// for `iid`.
HRESULT ServerGetClassObject(const FactoryTemplate* table, int count, REFCLSID classId, REFIID iid, void** object);
// DllCanUnloadNow: S_OK when no object of the module lives and no lock is held.
HRESULT ServerCanUnloadNow();

} // namespace com
