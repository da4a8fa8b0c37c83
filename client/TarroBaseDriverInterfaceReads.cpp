// The reads that filing and the poll use. A read fails (99) when the call
// fails or fewer bytes than its minimum came back; the two blocks must also
// carry the tag and the format version.
#include "client/TarroBaseDriverInterface.h"

#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"

namespace client {

// The request goes out with an input length of 0, so the buffer only receives. `outLength` is the
// room the driver may fill and `minimum` is what must come back. For example, a 4-byte counter
// asked with minimum 4 fails on a 2-byte reply even though the call succeeded. The buffer is
// neither cleared nor restored on failure, so it may keep part of a reply.
uint32_t TarroBaseDriverInterface::ReadReply(HANDLE handle, uint32_t command, void* buffer, uint32_t outLength, uint32_t minimum)
{
    uint32_t replyLength = 0;
    if (SendCommand(handle, command, buffer, 0, outLength, &replyLength) != kResultOk || replyLength < minimum) {
        return kResultFailed;
    }
    return kResultOk;
}

// PollState compares this value with mLastChangeCounter to decide whether to re-read the settings
// and status blocks.
uint32_t TarroBaseDriverInterface::ReadChangeCounter(HANDLE handle)
{
    return ReadReply(handle, protocol::CmdGetChangeCount, &mChangeCounter, sizeof mChangeCounter, sizeof mChangeCounter);
}

uint32_t TarroBaseDriverInterface::ReadBrioListCounter(HANDLE handle)
{
    return ReadReply(handle, protocol::CmdGetBrioListCount, &mBrioListCounter, sizeof mBrioListCounter, sizeof mBrioListCounter);
}

// The reply lands straight in the caller's block. A full-length reply that fails IsValidSettings
// still answers 99, but its bytes stay in the block.
uint32_t TarroBaseDriverInterface::ReadSettings(HANDLE handle, protocol::SettingsBlock* block)
{
    if (ReadReply(handle, protocol::CmdReadSettings, block, sizeof *block, sizeof *block) != kResultOk) {
        return kResultFailed;
    }
    return protocol::IsValidSettings(*block) ? kResultOk : kResultFailed;
}

// AddDeviceHandle reads into a local block and PollState reads into mStatus. In both cases the
// length is checked before the tag and version.
uint32_t TarroBaseDriverInterface::ReadStatus(HANDLE handle, protocol::StatusBlock* block)
{
    if (ReadReply(handle, protocol::CmdReadStatus, block, sizeof *block, sizeof *block) != kResultOk) {
        return kResultFailed;
    }
    return block->mTag == protocol::kTag && block->mVersion == protocol::kFormatVersion ? kResultOk : kResultFailed;
}

// The list has no tag or version check, so any full-length reply counts.
uint32_t TarroBaseDriverInterface::ReadBrioList(HANDLE handle, protocol::BrioList* list)
{
    return ReadReply(handle, protocol::CmdReadBrioList, list, sizeof *list, sizeof *list);
}

// These variants use mMainHandle as it stands, even when it is kNoHandle. They fill mSettings and
// mStatus, the same members PollState fills from the first open handle.
uint32_t TarroBaseDriverInterface::ReadChangeCounterMain() { return ReadChangeCounter(mMainHandle); }
uint32_t TarroBaseDriverInterface::ReadBrioListCounterMain() { return ReadBrioListCounter(mMainHandle); }
uint32_t TarroBaseDriverInterface::ReadSettingsMain() { return ReadSettings(mMainHandle, &mSettings); }
uint32_t TarroBaseDriverInterface::ReadStatusMain() { return ReadStatus(mMainHandle, &mStatus); }

// Only the main unit is asked. PollDisplay compares the result with mLastDisplayRevision.
uint32_t TarroBaseDriverInterface::ReadDisplayRevision()
{
    return ReadReply(mMainHandle, protocol::CmdGetDisplayRevision, &mDisplayRevision, sizeof mDisplayRevision, sizeof mDisplayRevision);
}

// The texts are asked with room for their NUL, which is written again after
// each read whatever came back.
uint32_t TarroBaseDriverInterface::ReadDisplayText()
{
    // The reply must be at least sizeof(protocol::DisplayText) bytes, while the room offered is
    // the size of the member.
    const uint32_t result = ReadReply(mMainHandle, protocol::CmdReadDisplayText, mDisplayText, sizeof mDisplayText,
                                      sizeof(protocol::DisplayText));
    mDisplayText[kDisplayTextChars - 1] = '\0';
    return result;
}

uint32_t TarroBaseDriverInterface::ReadDisplayTextW()
{
    // The terminator index counts characters, while the lengths passed to ReadReply are in bytes.
    const uint32_t result = ReadReply(mMainHandle, protocol::CmdReadDisplayTextW, mDisplayTextW, sizeof mDisplayTextW,
                                      sizeof(protocol::DisplayTextW));
    mDisplayTextW[kDisplayTextChars - 1] = u'\0';
    return result;
}

} // namespace client
