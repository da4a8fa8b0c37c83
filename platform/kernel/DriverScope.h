#pragma once
// Which driver's code the calling thread runs. The kernel marks every call
// into a driver (entry, AddDevice, dispatch, completion, work item, unload) and
// so does a bus stand-in that calls a driver's routine; the pool charges each
// allocation to the marked driver so that its unload can report what it leaked.

namespace kernel {

class DriverObject;

DriverObject* CurrentDriver();

class DriverScope {
public:
    explicit DriverScope(DriverObject* driver);
    ~DriverScope();
    DriverScope(const DriverScope&) = delete;
    DriverScope& operator=(const DriverScope&) = delete;

private:
    DriverObject* mPrevious;
};

} // namespace kernel
