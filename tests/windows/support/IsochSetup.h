#pragma once
// A machine whose device has its packet memory, both stream objects and the
// packet slots, with every 1394 request going through a RequestFilter;
// whatever the streams hold goes back when it ends.

#include "tests/windows/support/RequestFilter.h"
#include "tests/windows/support/WinMachine.h"

#include <cstdint>
#include <map>

namespace wintest {

class IsochSetup {
public:
    IsochSetup();
    ~IsochSetup();
    IsochSetup(const IsochSetup&) = delete;
    IsochSetup& operator=(const IsochSetup&) = delete;

    // Both directions, input first, as the start of audio asks for them.
    uint32_t AllocateBoth();
    // Outstanding blocks of the tags the streams allocate under.
    std::map<kernel::PoolTag, uint64_t> HeldByTag() const;

    WinMachine mMachine;
    RequestFilter mFilter{mMachine.mKernel, mMachine.mUnitDevice};
    TestVexaDevice& mDevice;
};

} // namespace wintest
