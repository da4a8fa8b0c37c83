#pragma once
// The transport into a kernel in the same program: the process is one of that
// kernel's processes, and each call is the kernel's own service, run on the
// calling thread. Exit ends the process as the platform does: a thread the
// process created ends at its next call (ThreadEnded unwinds it), and the
// kernel's side closes once no thread is inside a call.

#include "platform/win32/Transport.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace kernel {
class Event;
class Kernel;
} // namespace kernel

namespace win32 {

class InProcessTransport : public Transport {
public:
    InProcessTransport(kernel::Kernel& kernel, bool is32Bit);
    ~InProcessTransport() override;

    // The kernel's side of the process (nullptr once it has exited).
    kernel::Process* KernelProcess() const { return mProcess; }

    uint32_t ProcessId() const override { return mId; }
    bool Is32Bit() const override { return mIs32Bit; }
    void Exit() override;

    kernel::NTSTATUS EnabledInterfaces(const kernel::GUID& interfaceClass, std::vector<std::u16string>* links) override;
    kernel::NTSTATUS FindInterface(const std::u16string& link, kernel::GUID* interfaceClass, std::u16string* canonical) override;
    uint64_t WatchInterfaces(const kernel::GUID& interfaceClass, InterfaceWatch watch) override;
    void UnwatchInterfaces(uint64_t watch) override;
    kernel::NTSTATUS Open(const std::u16string& link, kernel::HANDLE* handle) override;
    kernel::NTSTATUS DeviceControl(kernel::HANDLE handle, uint32_t code, const void* input, uint32_t inputLength, void* output,
                                   uint32_t outputLength, uint32_t* bytesReturned) override;
    kernel::NTSTATUS Close(kernel::HANDLE handle) override;

    kernel::NTSTATUS CreateEvent(bool manualReset, bool initialState, kernel::HANDLE* handle) override;
    kernel::NTSTATUS SetEvent(kernel::HANDLE handle) override;
    kernel::NTSTATUS ResetEvent(kernel::HANDLE handle) override;
    kernel::NTSTATUS Wait(kernel::HANDLE handle, std::optional<uint32_t> milliseconds) override;
    void Delay(uint32_t milliseconds) override;

    kernel::NTSTATUS OpenKey(kernel::HANDLE root, const std::u16string& path, bool create, kernel::HANDLE* key,
                             bool* created) override;
    kernel::NTSTATUS QueryValue(kernel::HANDLE key, const std::u16string& name, uint32_t* type,
                                std::vector<uint8_t>* data) override;
    kernel::NTSTATUS SetValue(kernel::HANDLE key, const std::u16string& name, uint32_t type, const void* data,
                              uint32_t length) override;
    kernel::NTSTATUS CloseKey(kernel::HANDLE key) override;

private:
    // Held for the length of each call.
    class Call {
    public:
        explicit Call(InProcessTransport& transport);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        InProcessTransport& mTransport;
    };

    kernel::NTSTATUS ReferenceEvent(kernel::HANDLE handle, kernel::ACCESS_MASK access, kernel::Event** event);

    kernel::Kernel& mKernel;
    kernel::Process* mProcess;
    const uint32_t mId;
    const bool mIs32Bit;
    std::mutex mWatchesLock;
    std::set<uint64_t> mWatches;
    std::mutex mKeysLock;
    std::set<kernel::HANDLE> mKeys;
    std::mutex mCallsLock;
    std::condition_variable mCallsDone;
    uint32_t mInside = 0;
    bool mEnding = false;
};

} // namespace win32
