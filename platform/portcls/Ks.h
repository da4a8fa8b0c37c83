/*
 * Declares the byte layouts that pass between miniports and the rest of the audio stack. Every
 * data range and data format begins with a KSDATAFORMAT header, and the audio range, music range
 * and wave-format records extend that header in place. A pointer to the header therefore also
 * points at the whole record. Property requests begin with a KSIDENTIFIER, which KSNODEPROPERTY
 * widens with a node number. Basic-support replies are built from the description, members-header
 * and stepping records.
 */
#pragma once
// Kernel-streaming records and identifiers: data formats and ranges, the
// wave formats inside them, pin flow and communication, stream states and
// the property verbs with their basic-support records. Fixed layouts of our
// own; each size and offset is asserted because drivers and the audio stack
// exchange them as raw bytes.

#include "platform/kernel/Guid.h"

#include <cstddef>
#include <cstdint>

namespace portcls {

using kernel::GUID;

// Interface classes a subdevice is published under.
inline constexpr GUID KSCATEGORY_AUDIO = {0x6994AD04, 0x93EF, 0x11D0, {0xA3, 0xCC, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_RENDER = {0x65E8773E, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};
inline constexpr GUID KSCATEGORY_CAPTURE = {0x65E8773D, 0x8F56, 0x11D0, {0xA3, 0xB9, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96}};

// This platform's own identifiers: distinct, one definition each.
constexpr GUID KsId(uint16_t n) { return {0x4B53A000u + n, 0x7E11, 0x4C0D, {0x9A, 0x51, 0x56, 0x45, 0x58, 0x41, 0x4B, 0x53}}; }
// KsId gives each number its own GUID by adding n to the first field only. So these constants, 1
// to 14, never collide with each other or with any other KsId number.
inline constexpr GUID KSDATAFORMAT_TYPE_AUDIO = KsId(1);
inline constexpr GUID KSDATAFORMAT_TYPE_MUSIC = KsId(2);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = KsId(3);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_ANALOG = KsId(4);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI = KsId(5);
inline constexpr GUID KSDATAFORMAT_SUBTYPE_MIDI_BUS = KsId(6);
inline constexpr GUID KSDATAFORMAT_SPECIFIER_NONE = KsId(7);
inline constexpr GUID KSDATAFORMAT_SPECIFIER_WAVEFORMATEX = KsId(8);
inline constexpr GUID KSMUSIC_TECHNOLOGY_PORT = KsId(9);
inline constexpr GUID KSNODETYPE_ADC = KsId(10);
inline constexpr GUID KSNODETYPE_DAC = KsId(11);
inline constexpr GUID KSNODETYPE_VOLUME = KsId(12);
inline constexpr GUID KSNODETYPE_MUTE = KsId(13);
inline constexpr GUID KSNODETYPE_LINE_CONNECTOR = KsId(14);
// {45FFAAA0-6E1B-11D0-BCF2-444553540000}
inline constexpr GUID KSPROPSETID_Audio = {0x45FFAAA0, 0x6E1B, 0x11D0, {0xBC, 0xF2, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {97E99BA0-BDEA-11CF-A5D6-28DB04C10000}
inline constexpr GUID KSPROPTYPESETID_General = {0x97E99BA0, 0xBDEA, 0x11CF, {0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00}};

// FormatSize is the byte size of the whole record this header starts, for example 88 for a
// KSDATARANGE_AUDIO.
struct KSDATAFORMAT {
    uint32_t FormatSize;
    uint32_t Flags;
    uint32_t SampleSize;
    uint32_t Reserved;
    GUID MajorFormat;
    GUID SubFormat;
    GUID Specifier;
};
using KSDATARANGE = KSDATAFORMAT;
// Four 32-bit fields take 16 bytes, then three 16-byte GUIDs follow: 16 + 48 = 64.
static_assert(sizeof(KSDATAFORMAT) == 64);
static_assert(offsetof(KSDATAFORMAT, MajorFormat) == 16 && offsetof(KSDATAFORMAT, Specifier) == 48);

// The range header comes first, so a pointer to this record is also a KSDATARANGE pointer. The
// audio limits follow at offset 64.
struct KSDATARANGE_AUDIO {
    KSDATARANGE DataRange;
    uint32_t MaximumChannels;
    uint32_t MinimumBitsPerSample;
    uint32_t MaximumBitsPerSample;
    uint32_t MinimumSampleFrequency;
    uint32_t MaximumSampleFrequency;
    uint32_t Reserved;
};
// 64 + six 4-byte fields = 88. MaximumSampleFrequency is the fifth field, at 64 + 16 = 80.
static_assert(sizeof(KSDATARANGE_AUDIO) == 88);
static_assert(offsetof(KSDATARANGE_AUDIO, MaximumChannels) == 64 && offsetof(KSDATARANGE_AUDIO, MaximumSampleFrequency) == 80);

struct KSDATARANGE_MUSIC {
    KSDATARANGE DataRange;
    GUID Technology;
    uint32_t Channels;
    uint32_t Notes;
    uint32_t ChannelMask;
    uint32_t Reserved;
};
// 64 + the 16-byte Technology GUID = 80. Channels is at 80, Notes at 84, ChannelMask at 88 and
// Reserved at 92, for 96 in total.
static_assert(sizeof(KSDATARANGE_MUSIC) == 96);
static_assert(offsetof(KSDATARANGE_MUSIC, Technology) == 64 && offsetof(KSDATARANGE_MUSIC, ChannelMask) == 88);

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

#pragma pack(push, 1)
// Packed to one byte. Without the packing, this 18-byte record would be padded to 20, and
// dwChannelMask in WAVEFORMATEXTENSIBLE would move from offset 20 to 24.
struct WAVEFORMATEX {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
// wValidBitsPerSample follows the 18-byte Format directly at 18, then dwChannelMask is at 20 and
// SubFormat at 24.
struct WAVEFORMATEXTENSIBLE {
    WAVEFORMATEX Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    GUID SubFormat;
};
// The wave format sits right after the 64-byte header, at offset 64, with no gap.
struct KSDATAFORMAT_WAVEFORMATEX {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEX WaveFormatEx;
};
struct KSDATAFORMAT_WAVEFORMATEXTENSIBLE {
    KSDATAFORMAT DataFormat;
    WAVEFORMATEXTENSIBLE WaveFormatExt;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4 && offsetof(WAVEFORMATEX, wBitsPerSample) == 14);
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40);
static_assert(offsetof(WAVEFORMATEXTENSIBLE, dwChannelMask) == 20 && offsetof(WAVEFORMATEXTENSIBLE, SubFormat) == 24);
// 64 + 18 = 82.
static_assert(sizeof(KSDATAFORMAT_WAVEFORMATEX) == 82 && offsetof(KSDATAFORMAT_WAVEFORMATEX, WaveFormatEx) == 64);
// 64 + 40 = 104.
static_assert(sizeof(KSDATAFORMAT_WAVEFORMATEXTENSIBLE) == 104);

// The values rise from stop to run, so comparing two states as numbers orders them.
enum KSSTATE : uint32_t {
    KSSTATE_STOP = 0,
    KSSTATE_ACQUIRE = 1,
    KSSTATE_PAUSE = 2,
    KSSTATE_RUN = 3,
};

// Numbering starts at 1, so a zeroed field names neither direction.
enum KSPIN_DATAFLOW : uint32_t {
    KSPIN_DATAFLOW_IN = 1,
    KSPIN_DATAFLOW_OUT = 2,
};

enum KSPIN_COMMUNICATION : uint32_t {
    KSPIN_COMMUNICATION_NONE = 0,
    KSPIN_COMMUNICATION_SINK = 1,
    KSPIN_COMMUNICATION_SOURCE = 2,
    KSPIN_COMMUNICATION_BOTH = 3,
    KSPIN_COMMUNICATION_BRIDGE = 4,
};

// These are separate bits, so a request's flags are tested with & rather than compared whole.
inline constexpr uint32_t KSPROPERTY_TYPE_GET = 0x1;
inline constexpr uint32_t KSPROPERTY_TYPE_SET = 0x2;
inline constexpr uint32_t KSPROPERTY_TYPE_BASICSUPPORT = 0x200;

// The set GUID is at offset 0, the number at 16 and the verb flags at 20, for 24 bytes.
struct KSIDENTIFIER {
    GUID Set;
    uint32_t Id;
    uint32_t Flags;
};
static_assert(sizeof(KSIDENTIFIER) == 24);

// A property request's header for a node: the property, then the node.
struct KSNODEPROPERTY {
    // This comes first, so a KSNODEPROPERTY can also be read as a plain KSIDENTIFIER request.
    KSIDENTIFIER Property;
    uint32_t NodeId;
    uint32_t Reserved;
};
// 24 for the identifier, then NodeId and Reserved at 4 bytes each: 32.
static_assert(sizeof(KSNODEPROPERTY) == 32 && offsetof(KSNODEPROPERTY, NodeId) == 24);

inline constexpr uint32_t KSPROPERTY_AUDIO_VOLUMELEVEL = 4;
inline constexpr uint32_t KSPROPERTY_AUDIO_MUTE = 13;
inline constexpr uint32_t KSPROPERTY_AUDIO_CPU_RESOURCES = 33;
inline constexpr uint32_t KSPROPERTY_MEMBER_STEPPEDRANGES = 2;
inline constexpr uint32_t VT_I4 = 3;
inline constexpr uint32_t VT_BOOL = 11;

// A basic-support reply: 4 + 4 + a 24-byte KSIDENTIFIER = 32, where MembersListCount sits, then
// Reserved, for 40 bytes.
struct KSPROPERTY_DESCRIPTION {
    uint32_t AccessFlags;
    uint32_t DescriptionSize;
    KSIDENTIFIER PropTypeSet;
    uint32_t MembersListCount;
    uint32_t Reserved;
};
static_assert(sizeof(KSPROPERTY_DESCRIPTION) == 40 && offsetof(KSPROPERTY_DESCRIPTION, MembersListCount) == 32);

struct KSPROPERTY_MEMBERSHEADER {
    uint32_t MembersFlags;
    uint32_t MembersSize;
    uint32_t MembersCount;
    uint32_t Flags;
};
// Four 32-bit fields: 16 bytes.
static_assert(sizeof(KSPROPERTY_MEMBERSHEADER) == 16);

// The bounds are signed while SteppingDelta is unsigned, so the range can reach below zero while
// the step can never be negative.
struct KSPROPERTY_STEPPING_LONG {
    uint32_t SteppingDelta;
    uint32_t Reserved;
    int32_t SignedMinimum;
    int32_t SignedMaximum;
};
static_assert(sizeof(KSPROPERTY_STEPPING_LONG) == 16);

} // namespace portcls
