// Status notification, and what the surface emulation reports.
#include "busdriver/core/TarroBaseDevice.h"

#include <mutex>

namespace core {

namespace {

// Turns the context pointer set in FillSurfaceCallbacks back into its device.
TarroBaseDevice* Device(void* context) { return static_cast<TarroBaseDevice*>(context); }

} // namespace

void TarroBaseDevice::NotifyStatusChange()
{
    // CmdGetChangeCount reads this counter with acquire ordering.
    mStatusChangeCount.fetch_add(1, std::memory_order_acq_rel);
}

void TarroBaseDevice::OnDisplayChanged(const uint16_t* cells)
{
    // The unit's revision counter serves the display-revision commands, the cell pointer is what
    // ReplyDisplayText copies from, and the driver-wide revision is raised as well.
    mUnitDisplayRevision.fetch_add(1, std::memory_order_acq_rel);
    mDisplayCells = cells;
    mDriver.RaiseDisplayRevision();
}

void TarroBaseDevice::OnUnitEvent(uint16_t kind, uint16_t value)
{
    // Only a key value of 1 counts. With a panel attached (set by CmdSetPanelAttached), it adds to
    // the toggle count and reports a change; otherwise it goes to OnPanelKey.
    if (kind == kUnitEventPanelKey && value == 1) {
        if (mPanelAttached) {
            ++mStatus.mPanelToggleCount;
            NotifyStatusChange();
        } else {
            OnPanelKey();
        }
    } else if (kind == kUnitEventSelect) {
        SelectUnit();
    }
}

void TarroBaseDevice::FillSurfaceCallbacks()
{
    // Each lambda captures nothing, so it converts to a plain function pointer; the device comes
    // back through the context pointer stored here.
    mSurface.mCallbacks.mDevice = this;
    mSurface.mCallbacks.mOnDisplayChanged = [](void* d, const uint16_t* cells) { Device(d)->OnDisplayChanged(cells); };
    mSurface.mCallbacks.mSendToHost = [](void* d, uint8_t b1, uint8_t b2, uint8_t b3) { Device(d)->SendToHost(b1, b2, b3); };
    mSurface.mCallbacks.mSetLed = [](void* d, uint16_t led, uint8_t state) { Device(d)->SetLed(led, state); };
    mSurface.mCallbacks.mSetFader = [](void* d, uint32_t index, uint32_t position) { Device(d)->SetFader(index, position); };
    mSurface.mCallbacks.mOnUnitEvent = [](void* d, uint16_t kind, uint16_t value) { Device(d)->OnUnitEvent(kind, value); };
    mSurface.mCallbacks.mLogText = [](void* d, const char* text) { Device(d)->LogText(text); };
    mSurface.mCallbacks.mLogValue = [](void* d, uint32_t value) { Device(d)->LogValue(value); };
}

} // namespace core
