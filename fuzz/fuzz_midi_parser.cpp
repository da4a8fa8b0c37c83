// The MIDI stream's parser under arbitrary bytes, refusal schedules and
// offer splits: a port offers the bytes in pieces and, after a short write,
// exactly the rest again, while the bus refuses events as the schedule says.
// The events that reach the bus are those of the same bytes written whole
// to a bus that never refuses, in order, none missing, none twice; every
// offer sits in a buffer of exactly its size, so a read past it is caught.
#include "fuzz/FuzzInput.h"

#include "tests/wdm/MidiMiniportFixture.h"
#include "wdm/MidiStream.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using fuzzing::Check;

// What one stream sends for `bytes`, offered as `pieces` say (0: the rest
// whole), with the bus refusing the events the schedule marks.
std::vector<wdmtest::MidiEvent> Sent(uint16_t cable, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& pieces,
                                     const std::vector<bool>& refusals)
{
    wdmtest::MidiMiniportFixture f(cable);
    size_t asked = 0;
    f.mBus.refuse = [&] { return asked < refusals.size() && refusals[asked++]; };
    portcls::IMiniportMidiStream* stream = f.Open(false);
    auto* midi = static_cast<wdm::MidiStream*>(stream);
    size_t offset = 0;
    size_t piece = 0;
    // Every write without a refusal moves on, and the schedule is finite.
    while (offset < bytes.size() || midi->HasPending()) {
        size_t length = bytes.size() - offset;
        if (piece < pieces.size() && pieces[piece] != 0) {
            length = std::min<size_t>(length, pieces[piece]);
        }
        ++piece;
        std::unique_ptr<uint8_t[]> offer(length == 0 ? nullptr : new uint8_t[length]);
        std::copy_n(bytes.begin() + long(offset), length, offer.get());
        uint32_t written = 0;
        stream->Write(offer.get(), uint32_t(length), &written);
        Check(written <= length);
        offset += written;
    }
    stream->Release();
    return f.mBus.events;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::Input in(data, size);
    const uint16_t cable = uint16_t((in.Byte() & 1) * 4);
    std::vector<bool> refusals(in.Byte() % 64);
    for (size_t i = 0; i < refusals.size(); i += 8) {
        const uint8_t bits = in.Byte();
        for (size_t b = 0; b < 8 && i + b < refusals.size(); ++b) {
            refusals[i + b] = (bits >> b & 1) != 0;
        }
    }
    const std::vector<uint8_t> pieces = in.Bytes(in.Byte() % 32);
    std::vector<uint8_t> bytes;
    while (!in.Empty() && bytes.size() < 4096) {
        bytes.push_back(in.Byte());
    }
    Check(Sent(cable, bytes, pieces, refusals) == Sent(cable, bytes, {}, {}));
    return 0;
}
