#pragma once
// One wave stream of a wave device: its state changes, format and position
// go to the bus driver's client stream engine. Each stream keeps its own
// width and channel count, taken from its format at creation and at every
// accepted format change.

#include "platform/portcls/PortCls.h"
#include "wdm/WaveFormats.h"
#include "wdm/WdmObject.h"

namespace wdm {

class WaveMiniport;

class WaveStream final : public portcls::IMiniportWaveCyclicStream, public WdmObject {
public:
    WaveStream(kernel::Kernel& kernel, WaveMiniport* miniport, uint32_t pin, bool capture);
    ~WaveStream() override;

    WDM_DELEGATING_UNKNOWN
    kernel::NTSTATUS NonDelegatingQueryInterface(const kernel::GUID& iid, void** out);

    kernel::NTSTATUS SetFormat(const portcls::KSDATAFORMAT* format) override;
    uint32_t SetNotificationFreq(uint32_t interval, uint32_t* framingSize) override;
    kernel::NTSTATUS SetState(portcls::KSSTATE state) override;
    kernel::NTSTATUS GetPosition(uint32_t* position) override;
    kernel::NTSTATUS NormalizePhysicalPosition(int64_t* position) override;
    void Silence(void* buffer, uint32_t byteCount) override;

    // The rest of creation: the group, the slot stopped, the rate and the format.
    kernel::NTSTATUS Start(const portcls::KSDATAFORMAT* format, const StreamShape& shape);
    portcls::IServiceGroup* ServiceGroup() const { return mGroup; }
    portcls::IDmaChannel* DmaChannel() const { return mDma; }
    const StreamShape& Shape() const { return mShape; }
    uint32_t PinId() const { return mPin; }

private:
    void SendState(uint32_t state);
    uint32_t Direction() const { return mCapture ? 1 : 0; }

    WaveMiniport* mMiniport;
    const uint32_t mPin;
    const bool mCapture;
    const uint32_t mDeviceIndex;
    StreamShape mShape;
    portcls::KSSTATE mState = portcls::KSSTATE_STOP;
    portcls::IDmaChannel* mDma = nullptr;
    portcls::IServiceGroup* mGroup = nullptr;
};

} // namespace wdm
