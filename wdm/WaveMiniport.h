#pragma once
// The wave-cyclic miniport of one wave device: the filter it describes, one
// DMA ring per direction registered with the bus driver for the miniport's
// life, format validation and intersection, and the streams it creates.
// The bus driver moves the samples; the miniport never touches them.

#include "platform/kernel/Mutex.h"
#include "platform/portcls/PortCls.h"
#include "wdm/WaveFormats.h"
#include "wdm/WdmObject.h"

namespace wdm {

class AdapterDevice;
class IAdapterCommon;
class WaveStream;

inline constexpr uint32_t kLargestRing = 131072;
inline constexpr uint32_t kSmallestRing = 4096;

class WaveMiniport final : public portcls::IMiniportWaveCyclic, public WdmObject {
public:
    explicit WaveMiniport(kernel::Kernel& kernel);
    ~WaveMiniport() override;

    WDM_DELEGATING_UNKNOWN
    kernel::NTSTATUS NonDelegatingQueryInterface(const kernel::GUID& iid, void** out);

    kernel::NTSTATUS GetDescription(const portcls::PCFILTER_DESCRIPTOR** description) override;
    kernel::NTSTATUS DataRangeIntersection(uint32_t pinId, const portcls::KSDATARANGE* clientRange, const portcls::KSDATARANGE* myRange,
                                           uint32_t outputLength, void* resultFormat, uint32_t* resultLength) override;
    kernel::NTSTATUS Init(portcls::IUnknown* adapter, portcls::IResourceList* resources, portcls::IPortWaveCyclic* port) override;
    kernel::NTSTATUS NewStream(portcls::IMiniportWaveCyclicStream** stream, portcls::IUnknown* outer, kernel::PoolType poolType,
                               uint32_t pin, bool capture, const portcls::KSDATAFORMAT* format, portcls::IDmaChannel** dmaChannel,
                               portcls::IServiceGroup** serviceGroup) override;

    // Set by the installer before the port's Init.
    void SetDevice(AdapterDevice* holder, uint32_t deviceIndex)
    {
        mHolder = holder;
        mDeviceIndex = deviceIndex;
    }
    AdapterDevice* Holder() const { return mHolder; }
    uint32_t DeviceIndex() const { return mDeviceIndex; }
    portcls::IPortWaveCyclic* Port() const { return mPort; }
    IAdapterCommon* Common() const { return mAdapterCommon; }
    portcls::IDmaChannel* Channel(uint32_t direction) const { return mChannels[direction]; }
    bool PreventAppSRChange() const;

    // Under the format mutex: the rate a stream's format asks for. Refused
    // (STATUS_INVALID_PARAMETER) when the other direction's stream runs at another rate.
    kernel::NTSTATUS TakeRate(uint32_t direction, uint32_t rate);
    uint32_t CurrentRate() const { return mCurrentRate; }
    void StreamGone(uint32_t direction);

    // The existing stream of each direction; set and cleared under the holder's lock.
    WaveStream* mStreams[2] = {};

private:
    kernel::NTSTATUS MakeRing(uint32_t direction, portcls::IResourceList* resources);
    void ReleaseRings();

    IAdapterCommon* mAdapterCommon = nullptr;
    portcls::IPortWaveCyclic* mPort = nullptr;
    portcls::IDmaChannel* mChannels[2] = {};
    bool mRingRegistered[2] = {};
    uint32_t mNotificationInterval = 0;
    uint32_t mCurrentRate = 0;
    uint32_t mSampleBits = 0;
    bool mExists[2] = {};
    kernel::Mutex mFormatMutex;
    AdapterDevice* mHolder = nullptr;
    uint32_t mDeviceIndex = 0;
    bool mInTable = false;

    friend class WaveStream;
};

} // namespace wdm
