// The object's life: creation by the class factory, finding the main unit,
// the request routine every shared-buffer command goes through, and the end.
#include "asio/TarroAsio.h"

#include "asio/TarroAsioIds.h"
#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/Threads.h"

#include <cstring>
#include <new>
#include <vector>

namespace tarroasio {

std::atomic<TarroAsio*> gAsioInstance{nullptr};
std::atomic<uint8_t> gLastHalfIndex{0};

com::INonDelegatingUnknown* TarroAsio::CreateInstance(com::IUnknown* outer, com::HRESULT* result)
{
    auto* object = new (std::nothrow) TarroAsio(outer, result);
    if (object == nullptr) {
        *result = com::E_OUTOFMEMORY;
        return nullptr;
    }
    return static_cast<com::CUnknown*>(object);
}

TarroAsio::TarroAsio(com::IUnknown* outer, com::HRESULT* result) : CUnknown(kTarroAsioName, outer, result)
{
    if (result != nullptr && com::FAILED(*result)) {
        return;
    }
    SetErrorText("Tarro Create fails");
    // Mode 0: the units are opened and filed without the panel's attachment.
    mOpenMode = 0;
    EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
    if (IsMainUnitPresent() == 1) {
        gAsioInstance.store(this);
        mDeviceFound = 1;
    } else {
        SetErrorText("Couldn't locate Vexa driver");
    }
}

TarroAsio::~TarroAsio()
{
    if (mRunning.load() != 0) {
        stop();
    }
    if (mBuffersCreated != 0) {
        disposeBuffers();
    }
    EndRun();
    if (mRun != nullptr) {
        // Destroyed inside a callback: the thread ends when it returns.
        mRun->mOwner.store(nullptr);
        LetGo(mRun);
        mRun = nullptr;
    }
    if (mDeviceFound != 0) {
        uint32_t count = 0;
        AsioRequest(protocol::CmdAsioClose, nullptr, 0, nullptr, 0, &count);
    }
    // The library files some handles and not others; each is closed once.
    std::vector<win32::HANDLE> unfiled;
    for (const client::handleMapStruct& entry : mHandleMap) {
        if (!IsFiled(entry.handle)) {
            unfiled.push_back(entry.handle);
        }
    }
    CloseAllDevices();
    for (win32::HANDLE handle : unfiled) {
        CloseOneHandle(handle);
    }
    mHandleMap.clear();
    mDeviceFound = 0;
    TarroAsio* self = this;
    gAsioInstance.compare_exchange_strong(self, nullptr);
}

com::HRESULT TarroAsio::NonDelegatingQueryInterface(com::REFIID iid, void** object)
{
    // Hosts ask for the class id as the interface id.
    if (object != nullptr && iid == CLSID_TarroAsio) {
        return com::GetInterface(static_cast<asio::IASIO*>(this), object);
    }
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

uint32_t TarroAsio::AsioRequest(uint32_t command, const void* request, uint32_t requestLength, void* reply,
                                uint32_t replyLength, uint32_t* replyCount)
{
    // A fixed scratch: a zero-length command is always sent, and the
    // period's path allocates nothing.
    alignas(8) uint8_t scratch[kScratchBytes];
    if (requestLength > kScratchBytes || replyLength > kScratchBytes) {
        return 0;
    }
    if (!IsOpen()) {
        return 0;
    }
    if (requestLength > 0) {
        std::memcpy(scratch, request, requestLength);
    }
    uint32_t count = 0;
    const uint32_t result = SendCommandMain(command, scratch, requestLength, replyLength, &count);
    if (count > replyLength) {
        count = replyLength;
    }
    if (count > 0 && reply != nullptr) {
        std::memcpy(reply, scratch, count);
    }
    if (replyCount != nullptr) {
        *replyCount = count;
    }
    return result;
}

void TarroAsio::SetErrorText(const char* text)
{
    std::strncpy(mErrorText, text, sizeof mErrorText - 1);
    mErrorText[sizeof mErrorText - 1] = '\0';
}

bool TarroAsio::OnSwitchThread() const
{
    return mRun != nullptr && mRun->mThreadId.load() == win32::GetCurrentThreadId();
}

void TarroAsio::EndRun()
{
    if (mRun == nullptr || OnSwitchThread()) {
        return;
    }
    win32::WaitForSingleObject(mRun->mThread.load(), win32::INFINITE);
    LetGo(mRun);
    mRun = nullptr;
    eventHandle = nullptr;
}

} // namespace tarroasio
