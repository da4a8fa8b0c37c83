/*
 * Keeps each object's reference count and the module-wide counts of live objects and server locks.
 * The constructor and destructor move the object count, so every CUnknown-derived object, class
 * factories included, holds off unloading while it lives.
 */
#include "platform/com/CUnknown.h"

namespace com {

namespace {
std::atomic<int32_t> gObjects{0};
std::atomic<int32_t> gLocks{0};
} // namespace

CUnknown::CUnknown(const char* name, IUnknown* outer, HRESULT*)
    : mName(name), mSelf(*this), mOwner(outer != nullptr ? outer : &mSelf)
{
    gObjects.fetch_add(1);
}

CUnknown::~CUnknown()
{
    gObjects.fetch_sub(1);
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown) {
        // Hands out the object's own Self, whose AddRef reaches NonDelegatingAddRef, so the
        // caller's reference counts on this object rather than on an outer one.
        return GetInterface(&mSelf, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CUnknown::NonDelegatingAddRef()
{
    return mReferences.fetch_add(1) + 1;
}

ULONG CUnknown::NonDelegatingRelease()
{
    const ULONG left = mReferences.fetch_sub(1) - 1;
    if (left == 0) {
        // The count starts at 0, so an object that was never given a reference is not deleted
        // here.
        delete this;
    }
    return left;
}

int32_t CUnknown::ObjectsActive()
{
    return gObjects.load();
}

void CUnknown::LockModule(bool lock)
{
    if (lock) {
        gLocks.fetch_add(1);
    } else {
        gLocks.fetch_sub(1);
    }
}

int32_t CUnknown::LocksHeld()
{
    return gLocks.load();
}

HRESULT GetInterface(IUnknown* unknown, void** object)
{
    *object = unknown;
    unknown->AddRef();
    return S_OK;
}

HRESULT GetInterface(INonDelegatingUnknown* unknown, void** object)
{
    *object = unknown;
    unknown->NonDelegatingAddRef();
    return S_OK;
}

} // namespace com
