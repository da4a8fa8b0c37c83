// A process of the machine in this program: its calls reach the kernel
// through the in-process transport. This side stays with the machine; the
// user-mode calls are a library of their own that programs and drivers share.
#include "platform/kernel/Kernel.h"
#include "platform/win32/InProcessTransport.h"
#include "platform/win32/UserProcess.h"

namespace win32 {

UserProcess::UserProcess(kernel::Kernel& kernel, Width width)
    : mTransport(std::make_unique<InProcessTransport>(kernel, width == Width::Bits32)), mClock(&kernel.GetClock())
{
}

kernel::Process* UserProcess::KernelProcess() const
{
    auto* inProcess = dynamic_cast<InProcessTransport*>(mTransport.get());
    return inProcess == nullptr ? nullptr : inProcess->KernelProcess();
}

} // namespace win32
