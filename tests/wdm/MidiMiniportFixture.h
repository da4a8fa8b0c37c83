/*
 * Builds one MidiMiniport on a fresh MIDI port, with its own virtual clock and kernel, and points
 * the holder's bus send at a BusLog, so every event the miniport sends is recorded instead of
 * going to a bus. The log counts each offer and can refuse one through its callback, as a full bus
 * queue would, so tests measure refusals as offers minus logged events. Open creates a render or
 * capture stream directly on the miniport; the destructor releases every object the constructor
 * made.
 */
#pragma once
// One MIDI miniport on its own port, its holder's bus entry replaced by a
// log that can refuse events as a full bus queue does.

#include "platform/kernel/Kernel.h"
#include "platform/portcls/PortObjects.h"
#include "sim/VirtualClock.h"
#include "wdm/AdapterDevice.h"
#include "wdm/MidiMiniport.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace wdmtest {

using MidiEvent = std::array<uint8_t, 4>;

struct BusLog {
    std::vector<MidiEvent> events;
    // Asked before each event: true refuses it.
    std::function<bool()> refuse;
    uint64_t offers = 0;

    // Called as the holder's SendMIDIEvent with the log as context; offers counts refused calls
    // too, so offers minus events.size() is the number refused.
    static protocol::NtStatus Send(void* context, uint8_t header, uint8_t b1, uint8_t b2, uint8_t b3)
    {
        auto* log = static_cast<BusLog*>(context);
        ++log->offers;
        if (log->refuse && log->refuse()) {
            return protocol::kStatusBufferOverflow;
        }
        log->events.push_back({header, b1, b2, b3});
        return protocol::kStatusSuccess;
    }
};

class MidiMiniportFixture {
public:
    // With init false the miniport is never initialised, mGroup stays null and mInitStatus keeps
    // STATUS_UNSUCCESSFUL.
    explicit MidiMiniportFixture(uint16_t cable = 0, bool init = true)
    {
        // The holder's bus entry and its context are set before SetCable ties the miniport to the
        // holder.
        mHolder.mAudioInterface.Context = &mBus;
        mHolder.mAudioInterface.SendMIDIEvent = &BusLog::Send;
        mMiniport = wdm::WdmObject::Create<wdm::MidiMiniport>(mKernel, nullptr);
        mMiniport->SetCable(&mHolder, cable);
        portcls::NewMidiPort(&mPortBase);
        mPortBase->QueryInterface(portcls::IID_IPortMidi, reinterpret_cast<void**>(&mPort));
        mResources = portcls::NewEmptyResourceList();
        if (init) {
            mInitStatus = mMiniport->Init(nullptr, mResources, mPort, &mGroup);
        }
    }
    ~MidiMiniportFixture()
    {
        if (mGroup != nullptr) {
            mGroup->Release();
        }
        mMiniport->Release();
        mPort->Release();
        mPortBase->Release();
        mResources->Release();
    }

    // Passes 2 as the number argument for capture and 0 for render, with no format; a handed group
    // the caller did not ask for is released at once.
    portcls::IMiniportMidiStream* Open(bool capture, kernel::NTSTATUS* status = nullptr, portcls::IServiceGroup** group = nullptr)
    {
        portcls::IMiniportMidiStream* stream = nullptr;
        portcls::IServiceGroup* handed = nullptr;
        const kernel::NTSTATUS s = mMiniport->NewStream(&stream, nullptr, kernel::PoolType::NonPaged, capture ? 2 : 0, capture,
                                                        nullptr, &handed);
        if (status != nullptr) {
            *status = s;
        }
        if (group != nullptr) {
            *group = handed;
        } else if (handed != nullptr) {
            handed->Release();
        }
        return stream;
    }

    sim::VirtualClock mClock;
    kernel::Kernel mKernel{mClock};
    BusLog mBus;
    wdm::AdapterDevice mHolder{nullptr, nullptr, nullptr, 0};
    wdm::MidiMiniport* mMiniport = nullptr;
    portcls::IPort* mPortBase = nullptr;
    portcls::IPortMidi* mPort = nullptr;
    portcls::IResourceList* mResources = nullptr;
    portcls::IServiceGroup* mGroup = nullptr;
    kernel::NTSTATUS mInitStatus = kernel::STATUS_UNSUCCESSFUL;
};

} // namespace wdmtest
