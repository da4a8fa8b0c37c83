// The reads. A read fails (99) when the call fails or fewer bytes than its
// minimum came back; the two blocks must also carry the tag and the format
// version. The driver log, the enable flags and the raw register read have
// rules of their own.
#include "client/TarroBaseDriverInterface.h"

#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"

namespace client {

uint32_t TarroBaseDriverInterface::ReadReply(HANDLE handle, uint32_t command, void* buffer, uint32_t outLength, uint32_t minimum)
{
    uint32_t replyLength = 0;
    if (SendCommand(handle, command, buffer, 0, outLength, &replyLength) != kResultOk || replyLength < minimum) {
        return kResultFailed;
    }
    return kResultOk;
}

uint32_t TarroBaseDriverInterface::ReadChangeCounter(HANDLE handle)
{
    return ReadReply(handle, protocol::CmdGetChangeCount, &mChangeCounter, sizeof mChangeCounter, sizeof mChangeCounter);
}

uint32_t TarroBaseDriverInterface::ReadBrioListCounter(HANDLE handle)
{
    return ReadReply(handle, protocol::CmdGetBrioListCount, &mBrioListCounter, sizeof mBrioListCounter, sizeof mBrioListCounter);
}

uint32_t TarroBaseDriverInterface::ReadSettings(HANDLE handle, protocol::SettingsBlock* block)
{
    if (ReadReply(handle, protocol::CmdReadSettings, block, sizeof *block, sizeof *block) != kResultOk) {
        return kResultFailed;
    }
    return protocol::IsValidSettings(*block) ? kResultOk : kResultFailed;
}

uint32_t TarroBaseDriverInterface::ReadStatus(HANDLE handle, protocol::StatusBlock* block)
{
    if (ReadReply(handle, protocol::CmdReadStatus, block, sizeof *block, sizeof *block) != kResultOk) {
        return kResultFailed;
    }
    return block->mTag == protocol::kTag && block->mVersion == protocol::kFormatVersion ? kResultOk : kResultFailed;
}

uint32_t TarroBaseDriverInterface::ReadBrioList(HANDLE handle, protocol::BrioList* list)
{
    return ReadReply(handle, protocol::CmdReadBrioList, list, sizeof *list, sizeof *list);
}

uint32_t TarroBaseDriverInterface::ReadChangeCounterMain() { return ReadChangeCounter(mMainHandle); }
uint32_t TarroBaseDriverInterface::ReadBrioListCounterMain() { return ReadBrioListCounter(mMainHandle); }
uint32_t TarroBaseDriverInterface::ReadSettingsMain() { return ReadSettings(mMainHandle, &mSettings); }
uint32_t TarroBaseDriverInterface::ReadStatusMain() { return ReadStatus(mMainHandle, &mStatus); }

uint32_t TarroBaseDriverInterface::ReadDisplayRevision()
{
    return ReadReply(mMainHandle, protocol::CmdGetDisplayRevision, &mDisplayRevision, sizeof mDisplayRevision, sizeof mDisplayRevision);
}

// The texts are asked with room for their NUL, which is written again after
// each read whatever came back.
uint32_t TarroBaseDriverInterface::ReadDisplayText()
{
    const uint32_t result = ReadReply(mMainHandle, protocol::CmdReadDisplayText, mDisplayText, sizeof mDisplayText,
                                      sizeof(protocol::DisplayText));
    mDisplayText[kDisplayTextChars - 1] = '\0';
    return result;
}

uint32_t TarroBaseDriverInterface::ReadDisplayTextW()
{
    const uint32_t result = ReadReply(mMainHandle, protocol::CmdReadDisplayTextW, mDisplayTextW, sizeof mDisplayTextW,
                                      sizeof(protocol::DisplayTextW));
    mDisplayTextW[kDisplayTextChars - 1] = u'\0';
    return result;
}

// Each unit keeps a log ring of its own. One read takes text from the first
// unit that has some, the main unit first; a failed read ends the search.
uint32_t TarroBaseDriverInterface::ReadDriverLog()
{
    const auto readFrom = [this](HANDLE handle) {
        mLogLength = 0;
        return SendCommand(handle, protocol::CmdReadLog, mLogBuffer, 0, sizeof mLogBuffer, &mLogLength);
    };
    mLogLength = 0;
    if (IsOpen()) {
        const uint32_t result = readFrom(mMainHandle);
        if (result != kResultOk || mLogLength != 0) {
            return result;
        }
    }
    for (HANDLE handle : mBrioHandleList) {
        if (handle == kNoHandle) {
            continue;
        }
        const uint32_t result = readFrom(handle);
        if (result != kResultOk || mLogLength != 0) {
            return result;
        }
    }
    return kResultOk;
}

// The driver takes an output length of exactly 4 only.
uint32_t TarroBaseDriverInterface::GetEnableFlags(uint32_t* flags)
{
    uint32_t replyLength = 0;
    return SendCommandMain(protocol::CmdGetEnableFlags, flags, 0, sizeof *flags, &replyLength);
}

// 0 both for a failure and for a unit that answered nothing (unplugged).
uint32_t TarroBaseDriverInterface::ReadRegister(HANDLE handle, uint32_t offset)
{
    uint32_t word = offset;
    uint32_t replyLength = 0;
    if (SendCommand(handle, protocol::CmdReadRegister, &word, sizeof word, sizeof word, &replyLength) != kResultOk ||
        replyLength != sizeof word) {
        return 0;
    }
    return word;
}

uint32_t TarroBaseDriverInterface::ReadRegisterMain(uint32_t offset) { return ReadRegister(mMainHandle, offset); }

} // namespace client
