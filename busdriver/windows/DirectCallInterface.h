#pragma once
// The object a main unit lends its outside kernel client: the interface
// whose operations the client calls directly, on a reference-counted
// non-delegating unknown of its own, and the device's AudioClientInterface
// that the commands drive. It lives in non-paged pool until its last
// reference goes; at the device's removal it is detached, and a reference
// the client still holds then reaches an object that does nothing.
//
// The client calls from any thread, during the removal too: every entry is
// counted before it looks for the device, so that the detach can wait until
// no call that found it is left.

#include "busdriver/windows/AudioClientInterface.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Pool.h"
#include "protocol/DirectCall.h"

#include <atomic>
#include <cstdint>

namespace kernel {
class Kernel;
}

namespace windows {

class DirectCallInterface final : public protocol::IDirectCallInterface {
public:
    static constexpr kernel::PoolTag kTag = kDriverPoolTag;

    // With one reference; null when the memory cannot be had.
    static DirectCallInterface* Create(kernel::Kernel& kernel, AudioClientInterface& device);

    // ---- The interface; the unknown's three go to the outer unknown ----
    int32_t QueryInterface(const protocol::InterfaceGuid& iid, void** object) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Always 0: the client has no error path.
    uint32_t ExecuteCommand(uint32_t code, uint32_t argument, void* buffer) override;
    uint32_t SetCallbacks(DirectEventCallback eventCallback, DirectPeriodCallback periodCallback,
                          void* periodContext) override;
    // The client's entry for MIDI to the unit; `context` is the interface.
    static uint32_t SendMIDIPackets(uint32_t count, const uint8_t* packets, void* context);

    // The non-delegating unknown: its own table, the count and the outer
    // unknown, which is this one.
    class Unknown {
    public:
        explicit Unknown(DirectCallInterface& object) : mOuter(this), mObject(object) {}
        virtual int32_t NonDelegatingQueryInterface(const protocol::InterfaceGuid& iid, void** object);
        virtual uint32_t NonDelegatingAddRef();
        virtual uint32_t NonDelegatingRelease();
        // The deleting destructor: the object and its memory.
        virtual void Delete();

    private:
        friend class DirectCallInterface;
        std::atomic<uint32_t> mReferences{1};
        Unknown* mOuter;
        DirectCallInterface& mObject;
    };

    // At the device's removal, once the client was told: detached, then
    // audio and MIDI stopped, the rings it left open freed, its callbacks
    // forgotten.
    void ReleaseClientState();
    // From now on every operation but the unknown's does nothing. Returns once
    // no call that found the device is left, but for the caller's own.
    void Detach();

private:
    // Counts the call it is made in; the device, or null once detached.
    class Call {
    public:
        explicit Call(DirectCallInterface& object) : mRunning(object.mCalls), mDevice(object.mDevice.load()) {}
        AudioClientInterface* Device() const { return mDevice; }

    private:
        InFlightCount::Scope mRunning;
        AudioClientInterface* const mDevice;
    };

    DirectCallInterface(kernel::Kernel& kernel, AudioClientInterface& device);
    ~DirectCallInterface() = default;

    // The commands, one per code.
    void GetVersion(uint8_t* buffer);
    void GetDeviceInfo(AudioClientInterface& device, uint32_t argument, uint8_t* buffer);
    void OpenAudio(AudioClientInterface& device, uint8_t* buffer);
    void CloseAudio(AudioClientInterface& device);
    void Start(AudioClientInterface& device, const uint8_t* buffer);
    void Stop(AudioClientInterface& device, const uint8_t* buffer);
    void GetBufferFrames(AudioClientInterface& device, uint8_t* buffer);
    void GetMidiPorts(uint8_t* buffer);
    void OpenMidi(AudioClientInterface& device, uint8_t* buffer);
    void GetChannelNames(uint8_t* buffer);

    bool AnyRingOpen(const AudioClientInterface& device) const;
    void FreeRings(AudioClientInterface& device);

    Unknown mUnknown;
    InFlightCount mCalls;
    std::atomic<AudioClientInterface*> mDevice;
    kernel::Kernel& mKernel;
};

} // namespace windows
