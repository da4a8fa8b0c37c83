#pragma once
// The MIDI miniport of one cable: its filter, its capture FIFO fed by the
// bus driver's MIDI input callback, and the service group registered with
// its port. It allows two render streams, each with its own parser, and one
// capture stream: there is one FIFO and one capture state to read.

#include "platform/portcls/PortCls.h"
#include "wdm/MidiFifo.h"
#include "wdm/WdmObject.h"

namespace wdm {

class AdapterDevice;
class IAdapterCommon;

class MidiMiniport final : public portcls::IMiniportMidi, public WdmObject {
public:
    explicit MidiMiniport(kernel::Kernel& kernel);
    ~MidiMiniport() override;

    WDM_DELEGATING_UNKNOWN
    kernel::NTSTATUS NonDelegatingQueryInterface(const kernel::GUID& iid, void** out);

    kernel::NTSTATUS GetDescription(const portcls::PCFILTER_DESCRIPTOR** description) override;
    kernel::NTSTATUS DataRangeIntersection(uint32_t pinId, const portcls::KSDATARANGE* clientRange, const portcls::KSDATARANGE* myRange,
                                           uint32_t outputLength, void* resultFormat, uint32_t* resultLength) override;
    kernel::NTSTATUS Init(portcls::IUnknown* adapter, portcls::IResourceList* resources, portcls::IPortMidi* port,
                          portcls::IServiceGroup** serviceGroup) override;
    void Service() override;
    kernel::NTSTATUS NewStream(portcls::IMiniportMidiStream** stream, portcls::IUnknown* outer, kernel::PoolType poolType, uint32_t pin,
                               bool capture, const portcls::KSDATAFORMAT* format, portcls::IServiceGroup** serviceGroup) override;

    // Set by the installer before the port's Init.
    void SetCable(AdapterDevice* holder, uint16_t cable)
    {
        mHolder = holder;
        mCable = cable;
    }
    uint16_t Cable() const { return mCable; }

    // From the MIDI input callback: the bytes go into the FIFO while the
    // capture state is RUN (read under the FIFO lock); true when they did.
    bool PutInput(const uint8_t* bytes, uint32_t count);
    void NotifyPort();
    // What a capture stream would read.
    uint32_t FifoCount();
    // The capture state a capture stream sets (under the FIFO lock).
    void SetCaptureState(portcls::KSSTATE state);
    // A capture stream's read: what the FIFO holds, up to `length` bytes.
    uint32_t TakeInput(uint8_t* into, uint32_t length);
    // One event to the bus driver, through the holder.
    kernel::NTSTATUS SendEvent(uint8_t header, uint8_t byte1, uint8_t byte2, uint8_t byte3);
    // From a stream's destruction.
    void StreamGone(bool capture);
    uint16_t StreamCount(bool capture) const { return capture ? mCaptureCount : mRenderCount; }

    static constexpr uint16_t kMaxRenderStreams = 2;
    static constexpr uint16_t kMaxCaptureStreams = 1;

private:
    portcls::KSSTATE mCaptureState = portcls::KSSTATE_STOP;
    portcls::IPortMidi* mPort = nullptr;
    portcls::IServiceGroup* mGroup = nullptr;
    uint16_t mRenderCount = 0;
    uint16_t mCaptureCount = 0;
    AdapterDevice* mHolder = nullptr;
    MidiFifo* mFifo = nullptr;
    uint16_t mCable = 0;
    IAdapterCommon* mAdapterCommon = nullptr;
    bool mInTable = false;
};

} // namespace wdm
