// Drives the direct-call interface as a careless kernel client could:
// arbitrary unit MIDI events into the parsers, arbitrary packets out, and
// command sequences with arbitrary enables, wraps, flags and the offsets its
// period callback returns, with periods in between. Under the sanitizers
// nothing outside the rings, the halves and the parser records is touched;
// every packet the client gets is on a cable below 8, every position lies
// inside the wrap, and no period runs once a stop has returned.
#include "busdriver/windows/DirectCallInterface.h"
#include "fuzz/FuzzInput.h"
#include "tests/windows/support/WinMachine.h"

#include <cstdint>
#include <vector>

namespace {

using fuzzing::Check;
using fuzzing::Input;
using namespace protocol;

struct Client {
    Input* input = nullptr;
    const wintest::TestVexaDevice* device = nullptr;
    bool stopped = true;
    static uint32_t Period(uint32_t position, void* context)
    {
        auto* self = static_cast<Client*>(context);
        Check(!self->stopped);
        // Before any open the wrap is 0 and the position unbounded.
        const uint32_t wrap = self->device->RingWrap();
        Check(wrap == 0 || position < wrap);
        return self->input->Word();
    }
    static uint32_t Midi(uint32_t kind, const uint8_t* packet, void*)
    {
        Check(kind == kMidiCallbackKind);
        Check(packet[0] >> 4 < kMidiCables && (packet[0] & 0xF) == 0);
        return 0;
    }
};

struct Machine {
    Machine()
    {
        d.AllocateChannelHalves();
        d.mRunClientPeriod = true;
        object = windows::DirectCallInterface::Create(m.mKernel, d);
        Check(object != nullptr);
    }
    ~Machine()
    {
        object->ReleaseClientState();
        object->Release();
        d.FreeChannelHalves();
    }

    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    windows::DirectCallInterface* object = nullptr;
};

constexpr uint32_t kInfoCodes[] = {DCI_GET_VERSION, DCI_GET_DEVICE_INFO, DCI_GET_BUFFER_FRAMES, DCI_GET_MIDI_PORTS,
                                   DCI_GET_CHANNEL_NAMES, DCI_NOTHING, 0x1007, 0x1018, 0x0FFF};

void Put32(std::vector<uint8_t>& buffer, uint32_t at, uint32_t value)
{
    for (uint32_t i = 0; i < 4; ++i) {
        buffer[at + i] = uint8_t(value >> (8 * i));
    }
}

void Put64(std::vector<uint8_t>& buffer, uint32_t at, uint64_t value)
{
    Put32(buffer, at, uint32_t(value));
    Put32(buffer, at + 4, uint32_t(value >> 32));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Machine machine;
    windows::DirectCallInterface& object = *machine.object;
    Input input(data, size);
    Client client;
    client.input = &input;
    client.device = &machine.d;
    std::vector<uint8_t> buffer(kChannelNamesBytes, 0);

    for (int steps = 0; !input.Empty() && steps < 256; ++steps) {
        const uint8_t op = input.Byte();
        switch (op % 10) {
        case 0:
            machine.d.DeliverToDirectCallClient(input.Word());
            break;
        case 1: {
            const uint32_t count = input.Byte() % 40;
            const std::vector<uint8_t> packets = input.Bytes(size_t(count) * kMidiPacketBytes);
            Check(windows::DirectCallInterface::SendMIDIPackets(count, packets.data(), machine.object) <= count);
            break;
        }
        case 2: {
            std::vector<uint8_t> request = input.Bytes(kOpenAudioBytes);
            const uint8_t wrapHow = input.Byte();
            if (wrapHow & 1) {
                Put32(request, kOpenWrapAt, 4u << (wrapHow >> 4)); // a power of two, often usable
            }
            object.ExecuteCommand(DCI_OPEN_AUDIO, 0, request.data());
            break;
        }
        case 3:
            object.ExecuteCommand(DCI_CLOSE_AUDIO, 0, nullptr);
            break;
        case 4: {
            uint32_t flags = input.Byte() & 3;
            object.ExecuteCommand(DCI_START, 0, (op & 0x80) ? nullptr : &flags);
            client.stopped = !machine.d.DirectAudioRunning();
            break;
        }
        case 5: {
            uint32_t flags = input.Byte() & 3;
            object.ExecuteCommand(DCI_STOP, 0, (op & 0x80) ? nullptr : &flags);
            client.stopped = !machine.d.DirectAudioRunning();
            break;
        }
        case 6: {
            std::vector<uint8_t> request = input.Bytes(kOpenMidiBytes);
            Put64(request, kMidiCallbackAt, (op & 0x80) ? 0 : reinterpret_cast<uint64_t>(&Client::Midi));
            object.ExecuteCommand(DCI_OPEN_MIDI, 0, request.data());
            break;
        }
        case 7: {
            const uint32_t code = kInfoCodes[input.Byte() % (sizeof kInfoCodes / sizeof kInfoCodes[0])];
            object.ExecuteCommand(code, input.Byte(), (op & 0x80) ? nullptr : buffer.data());
            break;
        }
        case 8:
            for (uint32_t periods = input.Byte() % 8; periods > 0; --periods) {
                machine.d.ProcessHostClients(periods & 1);
            }
            break;
        default:
            object.SetCallbacks(nullptr, (op & 0x80) ? nullptr : &Client::Period, &client);
            break;
        }
    }
    // Every input starts from a client that let go of everything.
    object.ExecuteCommand(DCI_STOP, 0, nullptr);
    client.stopped = true;
    object.ExecuteCommand(DCI_CLOSE_AUDIO, 0, nullptr);
    object.SetCallbacks(nullptr, nullptr, nullptr);
    machine.d.mPeriodCalls.clear();
    return 0;
}
