// The direct-call object's life: made at publication with one reference,
// found through either identifier, freed with its last reference.
#include "busdriver/windows/DirectCallInterface.h"

#include "platform/kernel/Status.h"

#include <new>

namespace windows {

// The object lives in tagged non-paged pool, built in place; its count starts at 1.
DirectCallInterface* DirectCallInterface::Create(kernel::Kernel& kernel, AudioClientInterface& device)
{
    void* memory = kernel::ExAllocatePoolWithTag(kernel, kernel::PoolType::NonPaged, sizeof(DirectCallInterface), kTag);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) DirectCallInterface(kernel, device);
}

DirectCallInterface::DirectCallInterface(kernel::Kernel& kernel, AudioClientInterface& device)
    : mUnknown(*this), mDevice(&device), mKernel(kernel)
{
}

int32_t DirectCallInterface::QueryInterface(const protocol::InterfaceGuid& iid, void** object)
{
    // mOuter points at mUnknown itself, so these three go to its own count.
    return mUnknown.mOuter->NonDelegatingQueryInterface(iid, object);
}

uint32_t DirectCallInterface::AddRef() { return mUnknown.mOuter->NonDelegatingAddRef(); }

uint32_t DirectCallInterface::Release() { return mUnknown.mOuter->NonDelegatingRelease(); }

int32_t DirectCallInterface::Unknown::NonDelegatingQueryInterface(const protocol::InterfaceGuid& iid, void** object)
{
    // Without an out pointer nothing is written and no reference is taken.
    if (object == nullptr) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    if (iid == protocol::IID_DirectCallInterface || iid == protocol::IID_IUnknown) {
        *object = static_cast<protocol::IDirectCallInterface*>(&mObject);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *object = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

// fetch_add returns the old count, so adding 1 gives the new one.
uint32_t DirectCallInterface::Unknown::NonDelegatingAddRef() { return mReferences.fetch_add(1) + 1; }

uint32_t DirectCallInterface::Unknown::NonDelegatingRelease()
{
    // Only the release that brings the count to 0 deletes.
    const uint32_t left = mReferences.fetch_sub(1) - 1;
    if (left == 0) {
        Delete();
    }
    return left;
}

void DirectCallInterface::Unknown::Delete()
{
    DirectCallInterface& object = mObject;
    // The kernel reference is copied before the destructor runs, because the pool free needs it
    // afterwards.
    kernel::Kernel& kernel = object.mKernel;
    object.~DirectCallInterface();
    kernel::ExFreePoolWithTag(kernel, &object, kTag);
}

void DirectCallInterface::Detach()
{
    // The device is nulled first, so new calls find nothing. The wait then covers calls that
    // loaded it earlier.
    mDevice.store(nullptr);
    mCalls.WaitForIdle();
}

uint32_t DirectCallInterface::SetCallbacks(DirectEventCallback eventCallback, DirectPeriodCallback periodCallback,
                                           void* periodContext)
{
    const Call call(*this);
    AudioClientInterface* device = call.Device();
    if (device == nullptr) {
        return 0;
    }
    // A period that reads the callback after this finds its context new too.
    device->mPeriodCallback = nullptr;
    device->mPeriodContext = periodContext;
    device->mPeriodCallback = periodCallback;
    device->mEventCallback = eventCallback;
    // No call with the old values is still running once this returns.
    device->mDirectInFlight.WaitForIdle();
    return 0;
}

uint32_t DirectCallInterface::SendMIDIPackets(uint32_t count, const uint8_t* packets, void* context)
{
    // No context means no interface, so nothing is sent.
    if (context == nullptr || packets == nullptr) {
        return 0;
    }
    const Call call(*static_cast<DirectCallInterface*>(context));
    AudioClientInterface* device = call.Device();
    return device != nullptr ? device->SendPackets(count, packets) : 0;
}

} // namespace windows
