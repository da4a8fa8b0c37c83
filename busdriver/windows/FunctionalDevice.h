#pragma once
// What the Windows layer needs of the functional device it lives in: the
// outstanding-request count that removal waits on. Every 1394 request sent
// with a completion routine holds the count until its completion has run.

namespace windows {

class FunctionalDevice {
public:
    virtual void IncrementOutstandingRequests() = 0;
    virtual void DecrementOutstandingRequests() = 0;

protected:
    ~FunctionalDevice() = default;
};

} // namespace windows
