/*
 * Builds the stream empty, with no channel, no bandwidth handle and no request items made. On
 * destruction it stops the stream, detaches its lists and deletes the request items last. The
 * answers to completions hand a list's end to its owner's callback and detach every list when a
 * start fails.
 */
#include "busdriver/windows/IsochStreamResource.h"

namespace windows {

namespace {
// Isochronous channels are numbered 0 to 63, so 64 marks that none is held.
constexpr uint32_t kNoChannel = 64;
}

IsochStreamResource::IsochStreamResource(kernel::Kernel& kernel, kernel::DeviceObject* lowerDevice,
                                         FunctionalDevice* functionalDevice)
    : mLowerDevice(lowerDevice),
      mFunctionalDevice(functionalDevice),
      mResourceHandle{},
      mChannel(kNoChannel),
      mBandwidthHandle(0),
      mListA{},
      mListB{},
      mMdlsA(nullptr),
      mMdlsB(nullptr),
      mAllocated(false),
      mRunning(false),
      mKernel(kernel),
      mRequestItemsReady(false)
{
}

IsochStreamResource::~IsochStreamResource()
{
    Stop();
    DetachAll();
    DeleteRequestItems();
}

void IsochStreamResource::OnListComplete(kernel::NTSTATUS status, IsochList& list)
{
    if (list.mCompletion != nullptr) {
        list.mCompletion(list.mContext, status);
    }
}

void IsochStreamResource::OnStartCompleted(kernel::NTSTATUS status)
{
    if (!kernel::NT_SUCCESS(status)) {
        DetachAll();
    }
}

void IsochStreamResource::OnStopCompleted(kernel::NTSTATUS) {}

} // namespace windows
