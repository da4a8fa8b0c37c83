#pragma once
// An open instance of a device, made when a process opens a device-interface
// link. The driver sees it in the stack location of create, cleanup, close
// and every request on it, and may keep its own state in FsContext.

#include "platform/kernel/Object.h"

#include <mutex>
#include <string>

namespace kernel {

class DeviceObject;
class Process;

class FileObject : public Object {
public:
    FileObject(class DeviceObject* top, class DeviceObject* physical, Process* owner);
    ~FileObject() override;

    // The top of the device stack it was opened on (referenced while it lives).
    class DeviceObject* const DeviceObject;
    void* FsContext = nullptr;
    void* FsContext2 = nullptr;

    class DeviceObject* PhysicalDevice() const { return mPhysical; }
    Process* OwnerProcess() const { return mOwner; }
    // Held for the whole of each synchronous request on this file: requests
    // on one handle are serialised, as a caller without overlapped I/O expects.
    std::mutex& RequestLock() { return mRequestLock; }

private:
    friend class IoManager;
    class DeviceObject* mPhysical;
    Process* mOwner;
    std::mutex mRequestLock;
    bool mCleanedUp = false;
    bool mClosed = false;
};

} // namespace kernel
