// What a MIDI-programming word names: the control (by the table of the
// polled unit's surface layout), its bank, and the kind of assignment.
#include "client/TarroBaseDriverInterface.h"

#include "client/ControlNameTable.h"
#include "protocol/MidiMapping.h"

namespace client {

const char* TarroBaseDriverInterface::GetControlName(uint32_t word)
{
    const uint32_t kind = protocol::MappingKind(word);
    uint32_t key = protocol::MappingKeyByte(word);
    if (IsButtonCode(word)) {
        key &= ~protocol::kButtonKeyFlag;
    }
    if (IsContinuousCode(word)) {
        key &= ~protocol::kContinuousKeyFlag;
    }
    const bool layoutB = ((mStatus.mHardwareVersion >> 16) & 0xFF) != 0;
    return FindControlName(layoutB ? kLayoutBControlNames : kLayoutAControlNames, kind, key);
}

const char* TarroBaseDriverInterface::GetControlBankName(uint32_t word)
{
    if (protocol::MappingKind(word) == protocol::kControlKindNone) {
        return "";
    }
    return BankName(protocol::MappingBank(word));
}

bool TarroBaseDriverInterface::IsButtonCode(uint32_t word)
{
    return protocol::MappingKind(word) == protocol::kControlKindButton;
}

bool TarroBaseDriverInterface::IsContinuousCode(uint32_t word)
{
    const uint32_t kind = protocol::MappingKind(word);
    return kind == protocol::kControlKindEncoder || kind == protocol::kControlKindFader;
}

bool TarroBaseDriverInterface::IsNoteAssignment(uint32_t word)
{
    return IsButtonCode(word) && protocol::MappingAssignment(word) == protocol::kAssignmentNote;
}

// A continuous control always sends a controller; assignment 2 counts
// whatever the kind.
bool TarroBaseDriverInterface::IsControllerAssignment(uint32_t word)
{
    return IsContinuousCode(word) || protocol::MappingAssignment(word) == protocol::kAssignmentController;
}

bool TarroBaseDriverInterface::IsToggledControllerAssignment(uint32_t word)
{
    return IsButtonCode(word) && protocol::MappingAssignment(word) == protocol::kAssignmentToggledController;
}

} // namespace client
