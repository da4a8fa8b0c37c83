#include "busdriver/core/MidiEvent.h"

namespace core {

MidiBytes SplitMIDIEvent(MIDIEvent event)
{
    MidiBytes out{MidiCable(event), MidiByteCount(MidiCodeIndex(event)), {0, 0, 0}};
    for (uint8_t i = 0; i < out.count; ++i) {
        out.bytes[i] = uint8_t(event >> (16 - 8 * i));
    }
    return out;
}

MIDIEvent ConstructSystemMIDIEvent(uint8_t cable, uint8_t b1, uint8_t b2, uint8_t b3, LogSink* log)
{
    uint8_t codeIndex = 0;
    int kept = 0;
    if (b1 >> 4 == 0xF) {
        switch (b1) {
        case 0xF0:
            if (log && b2 >= 0x80) {
                log->LogText("ConstructMIDIEvent: Bad 0xF/0x0 byte2\n");
            }
            if (log && b3 != 0xF7) {
                log->LogText("ConstructMIDIEvent: Bad 0xF/0x0 byte3\n");
            }
            codeIndex = 7;
            kept = 3;
            break;
        case 0xF1:
        case 0xF3:
            codeIndex = 2;
            kept = 2;
            break;
        case 0xF2:
            codeIndex = 3;
            kept = 3;
            break;
        case 0xF4:
        case 0xF5:
            return 0; // undefined system common messages carry nothing, not even the cable
        case 0xF6:
        case 0xF7:
            codeIndex = 5;
            kept = 1;
            break;
        default: // 0xF8-0xFF, real time
            codeIndex = 0xF;
            kept = 1;
            break;
        }
    } else if (b2 >= 0x80) { // system exclusive data: the end comes with the second byte
        codeIndex = 6;
        kept = 2;
    } else if (b3 >= 0x80) { // ... or with the third
        codeIndex = 7;
        kept = 3;
    } else { // ... or it starts or goes on
        codeIndex = 4;
        kept = 3;
    }
    return MakeMIDIEvent(cable, codeIndex, b1, kept >= 2 ? b2 : 0, kept >= 3 ? b3 : 0);
}

} // namespace core
