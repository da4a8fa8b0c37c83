// The receive-address pump: tells the unit where in the host's address space
// to write its MIDI (and an expansion unit its status) records, and enables
// them while MIDI runs.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/UnitRegisters.h"

namespace core {

namespace {

constexpr uint32_t kAddressRegisters[] = {
    protocol::kRegMidiAddressHigh,   protocol::kRegMidiAddressLow,   protocol::kRegMidiEnable,
    protocol::kRegStatusAddressHigh, protocol::kRegStatusAddressLow, protocol::kRegStatusEnable,
};

constexpr uint32_t Bit(uint32_t item) { return 1u << item; }

} // namespace

void TarroBaseDevice::ResendReceiveAddresses()
{
    uint32_t items = Bit(kMidiAddressHigh) | Bit(kMidiAddressLow) | Bit(kMidiEnable);
    if (mHasAsyncStatus) {
        items |= Bit(kStatusAddressHigh) | Bit(kStatusAddressLow) | Bit(kStatusEnable);
    }
    mAddressPending.fetch_or(items, std::memory_order_acq_rel);
    mAddressPump.Kick();
}

uint32_t TarroBaseDevice::AddressItemValue(uint32_t item) const
{
    // The unit addresses the host by its 16-bit node id on the local bus.
    const uint32_t hostNodeId = (0xFFC0u | mlocalNodeNum) << 16;
    switch (item) {
    case kMidiAddressHigh: return hostNodeId | (mMIDIReceiveHi & 0xFFFF);
    case kMidiAddressLow: return mMIDIReceiveLo;
    case kStatusAddressHigh: return hostNodeId | (mAsyncReceiveHi & 0xFFFF);
    case kStatusAddressLow: return mAsyncReceiveLo;
    default: return 1; // the enables
    }
}

StepResult TarroBaseDevice::RunAddressPump()
{
    const uint32_t pending = mAddressPending.load(std::memory_order_acquire);
    for (uint32_t item = 0; item < kAddressItems; ++item) {
        if ((pending & Bit(item)) == 0) {
            continue;
        }
        // An enable waits, still pending, until MIDI runs; the items after it go on.
        if ((item == kMidiEnable || item == kStatusEnable) && !mMidiRunning) {
            continue;
        }
        mAddressPending.fetch_and(~Bit(item), std::memory_order_acq_rel);
        mAddressValue = AddressItemValue(item);
        return IssuePumpWrite(RequestPurpose::AddressPump, kAddressRegisters[item], mAddressValue, AddressWriteDone);
    }
    return StepResult::Done;
}

} // namespace core
