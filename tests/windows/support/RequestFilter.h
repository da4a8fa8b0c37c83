#pragma once
// A device of a test driver that the Windows layer sends its 1394 requests
// to instead of the unit's device: it notes each request block and passes it
// on, and lets a test change a request's answer on the way back. It stands
// for the unit's device in a speed query.

#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Status.h"

#include <functional>
#include <map>
#include <vector>

namespace kernel {
class DeviceObject;
class DriverObject;
class Irp;
class Kernel;
} // namespace kernel

namespace wintest {

class RequestFilter {
public:
    // One request block as it went down.
    struct Seen {
        ieee1394::IrbFunction mFunction;
        uint32_t mOffset;           // an asynchronous write: the register
        uint32_t mValue;            // and its first quadlet, host order
        ieee1394::BusHandle mHandle; // an isochronous request: its resource
        uint32_t mCycleTime;        // listen and talk: the start; an attach: its first descriptor's
        uint32_t mDescriptorCount;  // an attach
    };
    // May change the answer (the block and the status) of a request.
    using Answer = std::function<void(ieee1394::Irb& irb, kernel::NTSTATUS& status)>;

    RequestFilter(kernel::Kernel& kernel, kernel::DeviceObject* unitDevice);
    ~RequestFilter();
    RequestFilter(const RequestFilter&) = delete;
    RequestFilter& operator=(const RequestFilter&) = delete;

    kernel::DeviceObject* Device() const { return mDevice; }
    const std::vector<Seen>& Requests() const { return mSeen; }
    void ClearRequests() { mSeen.clear(); }
    // The functions of the requests seen, in order.
    std::vector<ieee1394::IrbFunction> Functions() const;
    // An empty answer removes the one set for `function`.
    void OnAnswer(ieee1394::IrbFunction function, Answer answer)
    {
        if (answer) {
            mAnswers[function] = std::move(answer);
        } else {
            mAnswers.erase(function);
        }
    }

private:
    static kernel::NTSTATUS Dispatch(kernel::DeviceObject* device, kernel::Irp* irp);
    static kernel::NTSTATUS Answered(kernel::DeviceObject* device, kernel::Irp* irp, void* context);
    void Note(const ieee1394::Irb& irb);

    kernel::Kernel& mKernel;
    kernel::DeviceObject* const mUnitDevice;
    kernel::DriverObject* mDriver = nullptr;
    kernel::DeviceObject* mDevice = nullptr;
    std::vector<Seen> mSeen;
    std::map<ieee1394::IrbFunction, Answer> mAnswers;
};

} // namespace wintest
