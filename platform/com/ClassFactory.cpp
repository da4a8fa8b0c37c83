/*
 * Serves a module's classes from its FactoryTemplate table. ServerGetClassObject finds the entry
 * by class id and wraps it in a fresh ClassFactory. That factory's CreateInstance runs the entry's
 * creation function and asks the new object for the requested interface. The factory keeps a
 * reference to the table entry, so the table must outlive every factory made from it.
 */
#include "platform/com/ClassFactory.h"

#include <new>

namespace com {

ClassFactory::ClassFactory(const FactoryTemplate& entry) : CUnknown(entry.mName, nullptr, nullptr), mEntry(entry) {}

HRESULT ClassFactory::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object != nullptr && iid == IID_IClassFactory) {
        return GetInterface(static_cast<IClassFactory*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    // Aggregation needs the inner object's non-delegating unknown, so an outer caller asking for
    // any other interface is refused before anything is created.
    if (outer != nullptr && !(iid == IID_IUnknown)) {
        return CLASS_E_NOAGGREGATION;
    }
    HRESULT result = S_OK;
    INonDelegatingUnknown* created = mEntry.mCreate(outer, &result);
    if (created == nullptr) {
        return FAILED(result) ? result : E_OUTOFMEMORY;
    }
    // The reference held here is what destroys an object that failed or
    // that offers no such interface.
    created->NonDelegatingAddRef();
    if (SUCCEEDED(result)) {
        result = created->NonDelegatingQueryInterface(iid, object);
    }
    created->NonDelegatingRelease();
    return result;
}

HRESULT ClassFactory::LockServer(int32_t lock)
{
    LockModule(lock != 0);
    return S_OK;
}

HRESULT ServerGetClassObject(const FactoryTemplate* table, int count, REFCLSID classId, REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    *object = nullptr;
    if (!(iid == IID_IUnknown) && !(iid == IID_IClassFactory)) {
        return E_NOINTERFACE;
    }
    for (int i = 0; i < count; ++i) {
        if (*table[i].mClassId == classId) {
            // The table is searched in order and each call makes a new factory. The reference
            // added and released around the query deletes the factory when the query fails.
            auto* factory = new (std::nothrow) ClassFactory(table[i]);
            if (factory == nullptr) {
                return E_OUTOFMEMORY;
            }
            factory->NonDelegatingAddRef();
            const HRESULT result = factory->NonDelegatingQueryInterface(iid, object);
            factory->NonDelegatingRelease();
            return result;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ServerCanUnloadNow()
{
    // Factories are CUnknown objects too, so a factory still held by a host keeps the module from
    // answering S_OK.
    return CUnknown::ObjectsActive() == 0 && CUnknown::LocksHeld() == 0 ? S_OK : S_FALSE;
}

} // namespace com
