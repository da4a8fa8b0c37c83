/*
 * Forwards one service request to every registered sink at once, on the caller's thread, under a
 * lock that membership changes also take. Because of that lock, removing a member cannot overlap a
 * service of it. The group holds a reference on each member from AddMember until RemoveMember or
 * its own destruction. PcNewServiceGroup hands the group out with the creator's single reference.
 */
#include "platform/kernel/Irql.h"
#include "platform/kernel/SpinLock.h"
#include "platform/portcls/Faults.h"
#include "platform/portcls/PortObjects.h"
#include "platform/portcls/RefCount.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace portcls {

namespace {

// Members run at once, on the requester's thread and level; removing a
// member waits for a service of it in progress to end.
class ServiceGroup final : public IServiceGroup {
public:
    ServiceGroup() { CountObject(1); }
    ~ServiceGroup()
    {
        // Members still registered drop the reference AddMember took.
        for (IServiceSink* sink : mMembers) {
            sink->Release();
        }
        CountObject(-1);
    }
    NTSTATUS QueryInterface(const GUID& iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IServiceSink || iid == IID_IServiceGroup) {
            *out = static_cast<IServiceGroup*>(this);
            AddRef();
            return kernel::STATUS_SUCCESS;
        }
        *out = nullptr;
        return kernel::STATUS_INVALID_PARAMETER;
    }
    PORTCLS_REFCOUNT(delete this)
    void RequestService() override
    {
        // A caller holding a spin lock is reported before the group blocks on its mutex and runs
        // members at the caller's level.
        if (kernel::SpinLocksHeldByCaller() != 0) {
            kernel::VerifierFailure("service requested while holding a spin lock");
        }
        std::lock_guard guard(mLock);
        for (IServiceSink* sink : mMembers) {
            sink->RequestService();
        }
    }
    NTSTATUS AddMember(IServiceSink* sink) override
    {
        if (sink == nullptr) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
        std::lock_guard guard(mLock);
        sink->AddRef();
        mMembers.push_back(sink);
        return kernel::STATUS_SUCCESS;
    }
    void RemoveMember(IServiceSink* sink) override
    {
        IServiceSink* gone = nullptr;
        {
            std::lock_guard guard(mLock);
            auto found = std::find(mMembers.begin(), mMembers.end(), sink);
            if (found != mMembers.end()) {
                gone = *found;
                mMembers.erase(found);
            }
        }
        if (gone != nullptr) {
            // Released after the lock is dropped, so a final release of the sink does not run
            // while the group is locked.
            gone->Release();
        }
    }

private:
    std::atomic<uint32_t> mRefs{1};
    // Recursive, so a member's service that calls back into this group on the same thread does not
    // deadlock.
    std::recursive_mutex mLock;
    std::vector<IServiceSink*> mMembers;
};

} // namespace

NTSTATUS PcNewServiceGroup(IServiceGroup** group, IUnknown*)
{
    *group = nullptr;
    NTSTATUS status = kernel::STATUS_SUCCESS;
    // An injected failure returns its status with *group left null.
    if (CallFails(PcCall::NewServiceGroup, &status)) {
        return status;
    }
    *group = new ServiceGroup;
    return kernel::STATUS_SUCCESS;
}

} // namespace portcls
