/*
 * Keeps the failure settings in one process-wide record that a mutex guards. The setters arm
 * faults and ClearFaults disarms them. The query functions are what the Port Class code calls at
 * each point where a fault can happen. Each PcCall has its own countdown and failure status.
 */
#include "platform/portcls/Faults.h"

#include <mutex>
#include <set>

namespace portcls {

namespace {

struct FaultState {
    std::mutex lock;
    uint32_t countdown[size_t(PcCall::Count)] = {};
    kernel::NTSTATUS status[size_t(PcCall::Count)] = {};
    std::set<uint32_t> dmaSizes;
    uint32_t descriptionVersion = 1;
    bool withoutResources = false;
};

FaultState& State()
{
    // A function-local static, so the record is built on first use.
    static FaultState state;
    return state;
}

} // namespace

void FailCall(PcCall call, uint32_t nth, kernel::NTSTATUS status)
{
    std::lock_guard guard(State().lock);
    State().countdown[size_t(call)] = nth;
    State().status[size_t(call)] = status;
}

void FailDmaBufferSize(uint32_t size)
{
    std::lock_guard guard(State().lock);
    State().dmaSizes.insert(size);
}

void SetDmaDescriptionVersion(uint32_t version)
{
    std::lock_guard guard(State().lock);
    State().descriptionVersion = version;
}

void SetStartWithoutResources(bool without)
{
    std::lock_guard guard(State().lock);
    State().withoutResources = without;
}

void ClearFaults()
{
    std::lock_guard guard(State().lock);
    for (uint32_t& countdown : State().countdown) {
        countdown = 0;
    }
    State().dmaSizes.clear();
    State().descriptionVersion = 1;
    State().withoutResources = false;
}

bool CallFails(PcCall call, kernel::NTSTATUS* status)
{
    std::lock_guard guard(State().lock);
    uint32_t& countdown = State().countdown[size_t(call)];
    // With nth 3, the first two calls bring the countdown to 2 and then 1, and both succeed. The
    // third call reaches 0 and fails. The countdown then stays 0, so only that one call fails. A
    // countdown of 0 from the start means the call is not armed.
    if (countdown == 0 || --countdown != 0) {
        return false;
    }
    *status = State().status[size_t(call)];
    return true;
}

bool DmaBufferSizeFails(uint32_t size)
{
    std::lock_guard guard(State().lock);
    return State().dmaSizes.count(size) != 0;
}

uint32_t DmaDescriptionVersion()
{
    std::lock_guard guard(State().lock);
    return State().descriptionVersion;
}

bool StartWithoutResources()
{
    std::lock_guard guard(State().lock);
    return State().withoutResources;
}

} // namespace portcls
