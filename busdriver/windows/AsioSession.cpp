// The ASIO session: the host's event (257), its stop (258), the end of its
// mappings (260), and the end of a session whose host went away without
// them. The mappings belong to the process that made them, and are taken
// away in that process.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/Status.h"

#include <cstring>
#include <utility>

namespace windows {

// Reads the caller's event handle (4 or 8 bytes, by bitness) and references it with modify access.
// Installs it as the ASIO event, then replies with the user address of the half index from 259, or
// 0 if there is none yet.
int32_t TarroWinDevice::CmdAsioStart(kernel::FileObject* file, bool caller32Bit, uint8_t* buffer, uint32_t inLength,
                                     uint32_t outLength, uint32_t* replyLength)
{
    const uint32_t handleBytes = caller32Bit ? 4 : 8;
    if (buffer == nullptr || inLength != handleBytes || outLength != handleBytes) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    uint64_t handle = 0;
    std::memcpy(&handle, buffer, handleBytes);

    // The holder is allocated before the handle is referenced. If referencing fails, only the
    // holder has to be freed.
    auto* holder = static_cast<EventHolder*>(
        kernel::ExAllocatePoolWithTag(mKernel, kernel::PoolType::NonPaged, sizeof(EventHolder), kDriverPoolTag));
    if (holder == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    kernel::Object* object = nullptr;
    const kernel::NTSTATUS referenced =
        kernel::ObReferenceObjectByHandle(handle, kernel::EVENT_MODIFY_STATE, kernel::ObjectType::Event, &object);
    if (!kernel::NT_SUCCESS(referenced)) {
        kernel::ExFreePoolWithTag(mKernel, holder, kDriverPoolTag);
        return referenced;
    }
    holder->mEvent = static_cast<kernel::Event*>(object);

    uint64_t indexAddress;
    {
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
        // The new holder goes in and the previous one comes out. The previous holder, possibly
        // null, is released after the spin lock is dropped.
        std::swap(holder, mAsioEvent);
        indexAddress = mHalfIndex.mUserAddress;
        kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    }
    ReleaseEventHolder(holder);
    mSession.mEventFile = file;

    std::memcpy(buffer, &indexAddress, handleBytes);
    *replyLength = handleBytes;
    mSharedBufferMode = true;
    mChannelsChanged = true;
    NoteSessionFrames();
    return kernel::STATUS_SUCCESS;
}

int32_t TarroWinDevice::CmdAsioStop()
{
    mSharedBufferMode = false;
    mChannelsChanged = true;
    // With the direct-call client still streaming, a waiting size change
    // waits on for its stop.
    if (mBufferSizePending && !AudioClientInterface::mAudioRunning) {
        mBufferSizePending = false;
        QueueBufferSizeReapply();
    } else {
        RefreshEnables();
    }
    return kernel::STATUS_SUCCESS;
}

int32_t TarroWinDevice::CmdAsioDisposeBuffers()
{
    // The output mask is cleared before the channels are unmapped.
    mAsioOutputMask = 0;
    UnmapSession();
    mSessionFrames = 0;
    mSession.Clear();
    mChannelsChanged = true;
    return kernel::STATUS_SUCCESS;
}

void TarroWinDevice::CleanupFile(kernel::FileObject* file)
{
    if (file == nullptr) {
        return;
    }
    LockDeviceMutex();
    // The mark is set first. A 257 or 259 still on its way then sees IsCleanedUp and fails with
    // STATUS_DELETE_PENDING instead of building a session that no cleanup would take down.
    MarkCleanedUp(file);
    // The file that made the mappings ends the whole session. The file that only sent the event
    // loses just the event and the shared-buffer mode.
    if (mSession.mFile == file) {
        EndSession(true);
    } else if (mSession.mEventFile == file) {
        // A 257 with no 259 of its own: the host that sent it is gone.
        DropAsioEvent();
        if (mSharedBufferMode) {
            CmdAsioStop();
        }
    }
    UnlockDeviceMutex();
}

namespace {

// What a file's FsContext2 holds once its cleanup has run.
char gCleanedUpMark;

} // namespace

// The mark is the address of a file-local variable; it is compared by identity, never read
// through.
void TarroWinDevice::MarkCleanedUp(kernel::FileObject* file) { file->FsContext2 = &gCleanedUpMark; }

bool TarroWinDevice::IsCleanedUp(const kernel::FileObject* file)
{
    return file != nullptr && file->FsContext2 == &gCleanedUpMark;
}

void TarroWinDevice::EndSession(bool refresh)
{
    // Attached to the session's process, as its mappings require.
    kernel::Process* owner = mSession.mProcess;
    // Attaches to the owning process, or to the current one when there is no owner, so that the
    // user mappings are unmapped in the address space where they were made.
    kernel::ProcessScope attached(owner != nullptr ? owner : kernel::CurrentProcess());
    // With refresh, the full stop runs: the pending size change, or the refresh of enables.
    // Without it, only the flags are cleared.
    if (refresh) {
        CmdAsioStop();
    } else {
        mSharedBufferMode = false;
        mChannelsChanged = true;
    }
    CmdAsioDisposeBuffers();
    DropAsioEvent();
}

void TarroWinDevice::DropAsioEvent()
{
    EventHolder* holder;
    {
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
        holder = mAsioEvent;
        mAsioEvent = nullptr;
        kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    }
    ReleaseEventHolder(holder);
    mSession.mEventFile = nullptr;
}

void TarroWinDevice::UnmapSession()
{
    // The period writes the index under the lock: once it is swapped out
    // no period touches the byte.
    SharedHalfIndexState index;
    {
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
        index = mHalfIndex;
        mHalfIndex = {};
        kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    }
    if (index.mMdl != nullptr) {
        // A user address of 0 means the MDL was never mapped, so only the MDL itself is freed.
        if (index.mUserAddress != 0) {
            kernel::MmUnmapLockedPages(reinterpret_cast<void*>(uintptr_t(index.mUserAddress)), index.mMdl);
        }
        kernel::IoFreeMdl(index.mMdl);
    }
    if (index.mIndex != nullptr) {
        kernel::ExFreePoolWithTag(mKernel, index.mIndex, kDriverPoolTag);
    }
    // Every position is visited, whether it is mapped or not; UnmapChannel skips the empty ones.
    for (uint32_t position = 0; position < kDeviceChannels; ++position) {
        UnmapChannel(mAsioInputs[position], false);
        UnmapChannel(mAsioOutputs[position], true);
    }
}

void TarroWinDevice::UnmapChannel(AsioMapping& mapping, bool output)
{
    // A null mMdlA marks an unused position: mapChannels fills mMdlA and mMdlB only together.
    if (mapping.mMdlA == nullptr) {
        return;
    }
    if (output) {
        UseOutputChannel(mapping.mChannel, 0);
    } else {
        UseInputChannel(mapping.mChannel, 0);
    }
    for (auto [mdl, user] : {std::pair{mapping.mMdlA, mapping.mUserA}, std::pair{mapping.mMdlB, mapping.mUserB}}) {
        if (mdl == nullptr) {
            continue;
        }
        if (user != 0) {
            kernel::MmUnmapLockedPages(reinterpret_cast<void*>(uintptr_t(user)), mdl);
        }
        kernel::IoFreeMdl(mdl);
    }
    mapping = {};
}

bool TarroWinDevice::AnyMapping() const
{
    // The index or any channel with a half-A MDL counts as a mapping left behind.
    if (mHalfIndex.mMdl != nullptr) {
        return true;
    }
    for (uint32_t position = 0; position < kDeviceChannels; ++position) {
        if (mAsioInputs[position].mMdlA != nullptr || mAsioOutputs[position].mMdlA != nullptr) {
            return true;
        }
    }
    return false;
}

} // namespace windows
