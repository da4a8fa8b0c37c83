#pragma once
// The MIDI-programming word of one surface control: which control it is and
// what it sends. The bus driver places it in StatusBlock.mMidiMapping when the
// unit enters MIDI programming, and the mapping register (0x410) takes it back.
//   bits 0-6   note or controller number
//   bit 7      programming mode
//   bits 8-11  MIDI channel minus one
//   bits 12-15 port flags (1, 2 and two further ones)
//   bits 16-23 control key; for a button its bit 3, for an encoder or fader
//              its bit 7, carries the port-VP1 flag instead
//   bits 24-25 assignment
//   bit 26     port-VP2 flag
//   bits 27-29 bank
//   bits 30-31 control kind

#include <cstdint>

namespace protocol {

inline constexpr uint32_t kControlKindNone = 0;
inline constexpr uint32_t kControlKindButton = 1;
inline constexpr uint32_t kControlKindEncoder = 2; // an encoder or the data wheel
inline constexpr uint32_t kControlKindFader = 3;

inline constexpr uint32_t kAssignmentNote = 1;
inline constexpr uint32_t kAssignmentController = 2;
inline constexpr uint32_t kAssignmentToggledController = 3;

// Bank values 0-3 are banks 1 to 4; 4 is a control with no bank.
inline constexpr uint32_t kBankNone = 4;

inline constexpr uint32_t kMappingProgrammingMode = 0x80;
// The key bit that is a flag, not part of the key.
inline constexpr uint32_t kButtonKeyFlag = 0x08;
inline constexpr uint32_t kContinuousKeyFlag = 0x80;

constexpr uint32_t MappingKind(uint32_t word) { return word >> 30; }
constexpr uint32_t MappingBank(uint32_t word) { return (word >> 27) & 7; }
constexpr uint32_t MappingAssignment(uint32_t word) { return (word >> 24) & 3; }
// The key byte as it stands, flag bit included.
constexpr uint32_t MappingKeyByte(uint32_t word) { return (word >> 16) & 0xFF; }

constexpr uint32_t MidiMappingWord(uint32_t kind, uint32_t key, uint32_t bank, uint32_t assignment)
{
    return (kind & 3) << 30 | (bank & 7) << 27 | (assignment & 3) << 24 | (key & 0xFF) << 16;
}

static_assert(MappingKind(MidiMappingWord(kControlKindFader, 0x88, 2, kAssignmentController)) == kControlKindFader);
static_assert(MappingKeyByte(MidiMappingWord(kControlKindFader, 0x88, 2, kAssignmentController)) == 0x88);
static_assert(MappingBank(MidiMappingWord(kControlKindFader, 0x88, 2, kAssignmentController)) == 2);
static_assert(MappingAssignment(MidiMappingWord(kControlKindFader, 0x88, 2, kAssignmentController)) == kAssignmentController);

} // namespace protocol
