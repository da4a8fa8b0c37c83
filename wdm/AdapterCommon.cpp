/*
 * Implements the adapter-wide COM object. It answers only IUnknown and IAdapterCommon, keeps the
 * holder handed to Init, and tears that holder down when it is destroyed.
 */
#include "wdm/AdapterCommon.h"

#include "wdm/AdapterDevice.h"

namespace wdm {

AdapterCommon::AdapterCommon(kernel::Kernel& kernel) : WdmObject(kernel), mStreamStateMutex(kernel, 1) {}

AdapterCommon::~AdapterCommon()
{
    // A null holder means Init never ran, so there is nothing to tear down.
    if (mHolder != nullptr) {
        mHolder->Teardown();
    }
}

kernel::NTSTATUS AdapterCommon::NonDelegatingQueryInterface(const kernel::GUID& iid, void** out)
{
    if (iid == portcls::IID_IUnknown || iid == IID_IAdapterCommon) {
        *out = static_cast<IAdapterCommon*>(this);
        NonDelegatingAddRef();
        return kernel::STATUS_SUCCESS;
    }
    *out = nullptr;
    return kernel::STATUS_INVALID_PARAMETER;
}

kernel::NTSTATUS AdapterCommon::Init(portcls::IResourceList*, AdapterDevice* holder)
{
    mHolder = holder;
    return kernel::STATUS_SUCCESS;
}

IAdapterCommon* AdapterCommonOf(portcls::IUnknown* adapter, kernel::NTSTATUS* status)
{
    void* found = nullptr;
    *status = adapter != nullptr ? adapter->QueryInterface(IID_IAdapterCommon, &found) : kernel::STATUS_INVALID_PARAMETER;
    return kernel::NT_SUCCESS(*status) ? static_cast<IAdapterCommon*>(found) : nullptr;
}

} // namespace wdm
