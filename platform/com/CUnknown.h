#pragma once
// The base of a server's objects: a name, the controlling unknown (the outer
// object when aggregated, else the object itself), an atomic reference count,
// and the module's count of live objects that DllCanUnloadNow answers from.

#include "platform/com/Unknown.h"

#include <atomic>

namespace com {

class CUnknown : public INonDelegatingUnknown {
public:
    // `result` is left alone: a derived constructor reports its failure there.
    CUnknown(const char* name, IUnknown* outer, HRESULT* result);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // Answers IUnknown only: an unknown whose calls are this object's own,
    // which is what an outer object keeps of its inner one.
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
    ULONG NonDelegatingAddRef() override;
    // Deletes the object when the count reaches 0.
    ULONG NonDelegatingRelease() override;

    IUnknown* GetOwner() const { return mOwner; }
    const char* Name() const { return mName; }

    // Objects of this module alive now, and the server locks held.
    static int32_t ObjectsActive();
    static void LockModule(bool lock);
    static int32_t LocksHeld();

private:
    // The controlling unknown of an object that is not aggregated.
    class Self final : public IUnknown {
    public:
        explicit Self(CUnknown& object) : mObject(object) {}
        HRESULT QueryInterface(REFIID iid, void** object) override { return mObject.NonDelegatingQueryInterface(iid, object); }
        ULONG AddRef() override { return mObject.NonDelegatingAddRef(); }
        ULONG Release() override { return mObject.NonDelegatingRelease(); }

    private:
        CUnknown& mObject;
    };

    const char* mName;
    Self mSelf;
    IUnknown* mOwner;
    std::atomic<ULONG> mReferences{0};
};

// Hands out an interface pointer with a reference added.
HRESULT GetInterface(IUnknown* unknown, void** object);
HRESULT GetInterface(INonDelegatingUnknown* unknown, void** object);

} // namespace com
