// Filing a newly opened handle by the unit kind its status reports, and the
// first contact with a main unit.
#include "client/TarroBaseDriverInterface.h"

#include "protocol/DeviceCommands.h"
#include "protocol/ValueCodes.h"

namespace client {

void TarroBaseDriverInterface::AddDeviceHandle(HANDLE handle)
{
    if (handle == kNoHandle || handle == mMainHandle) {
        return;
    }
    for (HANDLE filed : mBrioHandleList) {
        if (filed == handle) {
            return;
        }
    }
    protocol::StatusBlock status;
    if (ReadStatus(handle, &status) != kResultOk) {
        return;
    }
    if (status.mUnitKind == protocol::kUnitKindMain) {
        if (mMainHandle != kNoHandle) {
            return;
        }
        mMainHandle = handle;
        mStatus = status;
    } else if (status.mUnitKind == protocol::kUnitKindExpansion) {
        uint32_t index = 0;
        while (index < kBrioHandles && mBrioHandleList[index] != kNoHandle) {
            ++index;
        }
        if (index == kBrioHandles) {
            return;
        }
        mBrioHandleList[index] = handle;
        mBrioStatus[index] = status;
    } else {
        return;
    }
    ++mDeviceChangeCount;
}

uint32_t TarroBaseDriverInterface::AttachMainUnit(int mode)
{
    mAttachMode = mode;
    // A toggle count from before this client attached is not a key press for it.
    if (ReadStatusMain() == kResultOk) {
        mReportedStatus.mPanelToggleCount = mStatus.mPanelToggleCount;
    }
    if (mAttachMode != 1) {
        return kResultOk;
    }
    uint32_t attached = 1;
    uint32_t replyLength = 0;
    return SendCommandMain(protocol::CmdSetPanelAttached, &attached, sizeof attached, 0, &replyLength);
}

} // namespace client
