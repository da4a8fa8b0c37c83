// A library for the loading tests: a counter of its own, the process the
// platform's library says it runs in, and a notice when it is unloaded.
#include "platform/win32/UserProcess.h"

#include <cstdint>

namespace {
uint32_t gCount = 0;
void (*gUnloadNotice)() = nullptr;

__attribute__((destructor)) void Unloaded()
{
    if (gUnloadNotice != nullptr) {
        gUnloadNotice();
    }
}
} // namespace

extern "C" {

uint32_t CountOnce()
{
    return ++gCount;
}

const uint32_t* CounterAddress()
{
    return &gCount;
}

void* LibraryCaller()
{
    return win32::CurrentUserProcess();
}

void NoticeUnload(void (*notice)())
{
    gUnloadNotice = notice;
}

} // extern "C"
