#pragma once
// Test support for the surface: where a layout puts a button and an LED, a
// surface record on its own with every callback captured, and MIDI to the
// host written as bytes ("90 18 7F, 90 18 00").

#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/SurfaceCallbacks.h"
#include "busdriver/core/SurfaceEmulator.h"
#include "sim/Unit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace coretest {

struct ButtonPlace {
    uint32_t mByte;
    uint32_t mBit;
};

// The bit that carries `code` in a layout's loaded map.
std::optional<ButtonPlace> ButtonPlaceOf(core::SurfaceLayout layout, uint16_t code);
// The layout a simulated unit's hardware version gives it.
core::SurfaceLayout LayoutOf(const sim::UnitIdentity& identity);
// A button by its code on a simulated unit, in that unit's layout; false
// when the layout has no such button.
bool PressButton(sim::Unit& unit, uint16_t code);
bool ReleaseButton(sim::Unit& unit, uint16_t code);
std::optional<uint8_t> LedAddressOf(core::SurfaceLayout layout, uint16_t led);

// The MIDI bytes of each event, events apart by ", ".
std::string ShowMidi(const std::vector<core::MIDIEvent>& events);
// The same for events after the first `from`.
std::string ShowMidiFrom(const std::vector<core::MIDIEvent>& events, size_t from);

// A surface record with its own pump cells and every callback recorded.
class CapturedSurface {
public:
    explicit CapturedSurface(core::SurfaceLayout layout = core::SurfaceLayout::A, uint8_t mode = core::kModeNative);
    CapturedSurface(const CapturedSurface&) = delete;
    CapturedSurface& operator=(const CapturedSurface&) = delete;

    core::SurfaceEmulator& surface() { return mSurface; }
    core::HostVariantShared& shared() { return mShared; }
    // Without a SendToHost callback (and with it back).
    void DropSendToHost();
    void RestoreSendToHost();

    // What reached the host since the last call, shown as by ShowMidi.
    std::string TakeSent();
    std::vector<std::pair<uint16_t, uint16_t>> TakeUnitEvents();
    std::string TakeLog();
    uint8_t Touched(uint32_t fader) const { return mTouched[fader]; }
    uint8_t Resync(uint32_t fader) const { return mFaderResync[fader]; }
    const std::vector<std::pair<uint32_t, uint32_t>>& FaderSets() const { return mFaderSets; }
    // The fader sets since the last call, as "fader:position" apart by spaces.
    std::string TakeFaderSets();
    // The LED states that differ from `before` (57 state bytes), as "led=state".
    std::string LedStatesChangedFrom(const uint8_t (&before)[core::kSurfaceLedStates]) const;
    uint32_t SetLedCalls() const { return mSetLedCalls; }
    uint32_t DisplayChanges() const { return mDisplayChanges; }

    // The host's bytes ("90 19 7F") on cable 4, through the mode's handlers.
    void FeedHost(std::string_view hex);
    // Cells [first, first + count) as text.
    std::string Cells(uint32_t first, uint32_t count) const;

    // The status words 0-15 as the unit would send them, all received.
    void Scan(const uint32_t (&words)[16]);

private:
    core::HostVariantShared mShared;
    core::SurfaceEmulator mSurface{};
    uint8_t mLedWanted[core::kSurfaceLeds] = {};
    uint8_t mLedSent[core::kSurfaceLeds] = {};
    uint8_t mLedGroupDirty[core::kSurfaceLeds / 16] = {};
    uint8_t mLedAddress[core::kSurfaceLeds] = {};
    uint32_t mFaderWanted[core::kSurfaceFaders] = {};
    uint32_t mFaderSent[core::kSurfaceFaders] = {};
    uint8_t mFaderDirty[core::kSurfaceFaders] = {};
    uint8_t mTouched[core::kSurfaceFaders] = {};
    uint8_t mFaderResync[core::kSurfaceFaders] = {};
    std::vector<core::MIDIEvent> mSent;
    std::vector<std::pair<uint16_t, uint16_t>> mUnitEvents;
    std::vector<std::pair<uint32_t, uint32_t>> mFaderSets;
    size_t mFaderSetsTaken = 0;
    uint32_t mSetLedCalls = 0;
    uint32_t mDisplayChanges = 0;
    std::string mLog;
};

// Status words 0-15 at rest: no button pressed, no fader touched, faders
// and counters at the values given.
struct SurfaceWords {
    uint8_t mButtons[16];
    uint16_t mFields[12]; // field 11: touch bits, 0 = touched
    uint16_t mCounters[12];

    SurfaceWords();
    void Press(uint32_t byte, uint32_t bit) { mButtons[byte] = uint8_t(mButtons[byte] & ~(1u << bit)); }
    void Release(uint32_t byte, uint32_t bit) { mButtons[byte] = uint8_t(mButtons[byte] | 1u << bit); }
    void Touch(uint32_t fader, bool on)
    {
        mFields[11] = on ? uint16_t(mFields[11] & ~(1u << fader)) : uint16_t(mFields[11] | 1u << fader);
    }
    void Words(uint32_t (&words)[16]) const;
};

} // namespace coretest
