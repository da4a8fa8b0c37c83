#pragma once
// The adapter-wide object every miniport gets as its adapter unknown: the
// stream-state mutex that serialises the wave streams' state changes into
// the bus driver, and the device holder. Its last release tears the holder
// down.

#include "platform/kernel/Mutex.h"
#include "platform/portcls/PortCls.h"
#include "wdm/WdmObject.h"

namespace wdm {

class AdapterDevice;

// {7EDA2950-BF9F-11D0-871F-00A0C911B544}
inline constexpr kernel::GUID IID_IAdapterCommon = {0x7EDA2950, 0xBF9F, 0x11D0, {0x87, 0x1F, 0x00, 0xA0, 0xC9, 0x11, 0xB5, 0x44}};

class IAdapterCommon : public portcls::IUnknown {
public:
    virtual kernel::NTSTATUS Init(portcls::IResourceList* resources, AdapterDevice* holder) = 0;
    virtual kernel::Mutex& StreamStateMutex() = 0;
    virtual AdapterDevice* Holder() = 0;

protected:
    ~IAdapterCommon() = default;
};

class AdapterCommon final : public IAdapterCommon, public WdmObject {
public:
    explicit AdapterCommon(kernel::Kernel& kernel);
    ~AdapterCommon() override;

    WDM_DELEGATING_UNKNOWN
    kernel::NTSTATUS NonDelegatingQueryInterface(const kernel::GUID& iid, void** out);

    kernel::NTSTATUS Init(portcls::IResourceList* resources, AdapterDevice* holder) override;
    kernel::Mutex& StreamStateMutex() override { return mStreamStateMutex; }
    AdapterDevice* Holder() override { return mHolder; }

private:
    kernel::Mutex mStreamStateMutex;
    AdapterDevice* mHolder = nullptr;
};

// The adapter-common interface of `adapter` (referenced), or null.
IAdapterCommon* AdapterCommonOf(portcls::IUnknown* adapter, kernel::NTSTATUS* status);

} // namespace wdm
