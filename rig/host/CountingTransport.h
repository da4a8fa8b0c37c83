/*
 * A transport that stands in front of another and forwards every call unchanged, counting only
 * device controls by command number on the way. The counts are kept under a mutex because driver
 * threads may send commands while the host reads them, and Commands returns a copy taken under
 * that lock. Everything else passes straight through to the wrapped transport, which this object
 * owns.
 */
#pragma once
// The test host's transport: the process's own, counting each device command
// on its way by number, so that the host reports what the driver sent.

#include "platform/win32/Transport.h"
#include "protocol/DeviceCommands.h"

#include <map>
#include <memory>
#include <mutex>

namespace asiohost {

class CountingTransport final : public win32::Transport {
public:
    explicit CountingTransport(std::unique_ptr<win32::Transport> inner) : mInner(std::move(inner)) {}

    // Returns a snapshot, so the caller can read it without holding the lock while counting goes
    // on.
    std::map<uint32_t, uint64_t> Commands() const
    {
        std::lock_guard guard(mLock);
        return mCommands;
    }

    uint32_t ProcessId() const override { return mInner->ProcessId(); }
    bool Is32Bit() const override { return mInner->Is32Bit(); }
    void Exit() override { mInner->Exit(); }
    kernel::NTSTATUS EnabledInterfaces(const kernel::GUID& interfaceClass, std::vector<std::u16string>* links) override
    {
        return mInner->EnabledInterfaces(interfaceClass, links);
    }
    kernel::NTSTATUS FindInterface(const std::u16string& link, kernel::GUID* interfaceClass, std::u16string* canonical) override
    {
        return mInner->FindInterface(link, interfaceClass, canonical);
    }
    uint64_t WatchInterfaces(const kernel::GUID& interfaceClass, InterfaceWatch watch) override
    {
        return mInner->WatchInterfaces(interfaceClass, std::move(watch));
    }
    void UnwatchInterfaces(uint64_t watch) override { mInner->UnwatchInterfaces(watch); }
    kernel::NTSTATUS Open(const std::u16string& link, kernel::HANDLE* handle) override { return mInner->Open(link, handle); }
    // Counts the command before forwarding it, so a command the inner transport refuses is still
    // counted. The lock is held only for the increment and not across the forwarded call.
    kernel::NTSTATUS DeviceControl(kernel::HANDLE handle, uint32_t code, const void* input, uint32_t inputLength, void* output,
                                   uint32_t outputLength, uint32_t* bytesReturned) override
    {
        {
            std::lock_guard guard(mLock);
            // The map key is the command number taken from the control code, so several codes for
            // one command add to the same count.
            ++mCommands[protocol::CommandOfCode(code)];
        }
        return mInner->DeviceControl(handle, code, input, inputLength, output, outputLength, bytesReturned);
    }
    kernel::NTSTATUS Close(kernel::HANDLE handle) override { return mInner->Close(handle); }
    kernel::NTSTATUS CreateEvent(bool manualReset, bool initialState, kernel::HANDLE* handle) override
    {
        return mInner->CreateEvent(manualReset, initialState, handle);
    }
    kernel::NTSTATUS SetEvent(kernel::HANDLE handle) override { return mInner->SetEvent(handle); }
    kernel::NTSTATUS ResetEvent(kernel::HANDLE handle) override { return mInner->ResetEvent(handle); }
    kernel::NTSTATUS Wait(kernel::HANDLE handle, std::optional<uint32_t> milliseconds) override
    {
        return mInner->Wait(handle, milliseconds);
    }
    void Delay(uint32_t milliseconds) override { mInner->Delay(milliseconds); }
    kernel::NTSTATUS OpenKey(kernel::HANDLE root, const std::u16string& path, bool create, kernel::HANDLE* key,
                             bool* created) override
    {
        return mInner->OpenKey(root, path, create, key, created);
    }
    kernel::NTSTATUS QueryValue(kernel::HANDLE key, const std::u16string& name, uint32_t* type,
                                std::vector<uint8_t>* data) override
    {
        return mInner->QueryValue(key, name, type, data);
    }
    kernel::NTSTATUS SetValue(kernel::HANDLE key, const std::u16string& name, uint32_t type, const void* data,
                              uint32_t length) override
    {
        return mInner->SetValue(key, name, type, data, length);
    }
    kernel::NTSTATUS CloseKey(kernel::HANDLE key) override { return mInner->CloseKey(key); }

private:
    std::unique_ptr<win32::Transport> mInner;
    // Mutable so the const Commands can lock it.
    mutable std::mutex mLock;
    std::map<uint32_t, uint64_t> mCommands;
};

} // namespace asiohost
