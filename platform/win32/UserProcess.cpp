#include "platform/win32/UserProcess.h"

#include "platform/win32/InProcessTransport.h"

namespace win32 {

namespace {
thread_local UserProcess* tCurrent = nullptr;
}

UserProcess::UserProcess(kernel::Kernel& kernel, Width width)
    : mTransport(std::make_unique<InProcessTransport>(kernel, width == Width::Bits32))
{
}

UserProcess::UserProcess(std::unique_ptr<Transport> transport) : mTransport(std::move(transport)) {}

UserProcess::~UserProcess()
{
    Exit();
}

kernel::Process* UserProcess::KernelProcess() const
{
    auto* inProcess = dynamic_cast<InProcessTransport*>(mTransport.get());
    return inProcess == nullptr ? nullptr : inProcess->KernelProcess();
}

void UserProcess::Exit()
{
    mTransport->Exit();
}

UserThread::UserThread(UserProcess& process) : mPrevious(tCurrent)
{
    tCurrent = &process;
}

UserThread::~UserThread()
{
    tCurrent = mPrevious;
}

UserProcess* CurrentUserProcess()
{
    return tCurrent;
}

} // namespace win32
