/*
 * Surface test helpers. They look up a button's byte and bit or an LED's address in a layout's
 * tables, press and release buttons on a simulated unit, and render MIDI events as hex text.
 * CapturedSurface builds a surface over its own buffers and records every callback into member
 * lists, which the Take methods drain. SurfaceWords assembles the sixteen status words a scan
 * consumes.
 */
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/SurfaceLeds.h"

#include "busdriver/core/SurfaceLayouts.h"
#include "busdriver/core/SurfaceScan.h"
#include "busdriver/core/HostMidiDispatch.h"
#include "tests/core/support/HostMidiStream.h"

#include <cstdio>

namespace coretest {

namespace {

// The callbacks receive mDevice, which the constructor sets to the CapturedSurface, so this cast
// recovers it.
CapturedSurface* Self(void* device) { return static_cast<CapturedSurface*>(device); }

} // namespace

std::optional<ButtonPlace> ButtonPlaceOf(core::SurfaceLayout layout, uint16_t code)
{
    // A fresh surface is built for each lookup only to read its button codes. The first match
    // wins, and index 13 gives byte 1, bit 5.
    CapturedSurface loaded(layout);
    for (uint32_t i = 0; i < core::kSurfaceButtons; ++i) {
        if (loaded.surface().mButtonCode[i] == code) {
            return ButtonPlace{i / 8, i % 8};
        }
    }
    return std::nullopt;
}

core::SurfaceLayout LayoutOf(const sim::UnitIdentity& identity)
{
    return core::SurfaceLayoutForHardware(identity.mHardwareVersion);
}

bool PressButton(sim::Unit& unit, uint16_t code)
{
    const std::optional<ButtonPlace> place = ButtonPlaceOf(LayoutOf(unit.Identity()), code);
    if (place) {
        unit.Press(place->mByte, place->mBit);
    }
    // Returns false when the layout has no such code, in which case the unit is left untouched.
    return place.has_value();
}

bool ReleaseButton(sim::Unit& unit, uint16_t code)
{
    const std::optional<ButtonPlace> place = ButtonPlaceOf(LayoutOf(unit.Identity()), code);
    if (place) {
        unit.Release(place->mByte, place->mBit);
    }
    return place.has_value();
}

std::optional<uint8_t> LedAddressOf(core::SurfaceLayout layout, uint16_t led)
{
    const core::SurfaceLayoutTables tables = core::SurfaceLayoutOf(layout);
    for (uint32_t i = 0; i < tables.mLedCount; ++i) {
        if (tables.mLeds[i].mLed == led) {
            return tables.mLeds[i].mAddress;
        }
    }
    return std::nullopt;
}

std::string ShowMidiFrom(const std::vector<core::MIDIEvent>& events, size_t from)
{
    std::string text;
    for (size_t e = from; e < events.size(); ++e) {
        const core::MidiBytes bytes = core::SplitMIDIEvent(events[e]);
        if (!text.empty()) {
            text += ", ";
        }
        // At most three bytes are shown, fewer when the split event reports a smaller count.
        for (uint32_t i = 0; i < bytes.count && i < 3; ++i) {
            char hex[4];
            // The four-character buffer holds two hex digits and the terminator.
            std::snprintf(hex, sizeof hex, "%02X", bytes.bytes[i]);
            text += (i == 0 ? "" : " ") + std::string(hex);
        }
    }
    return text;
}

std::string ShowMidi(const std::vector<core::MIDIEvent>& events) { return ShowMidiFrom(events, 0); }

CapturedSurface::CapturedSurface(core::SurfaceLayout layout, uint8_t mode)
{
    // The pump arrays and the shared state are wired to members before InitSurface runs.
    mSurface.mPumps = {mLedWanted, mLedSent,   mLedGroupDirty, mLedAddress, mFaderWanted,
                       mFaderSent, mFaderDirty, mTouched,      mFaderResync};
    mSurface.mVariantShared = &mShared;
    core::InitSurface(mSurface, core::SurfaceLayoutOf(layout));
    core::SetSurfaceMode(mSurface, mode);
    core::SurfaceCallbacks& cb = mSurface.mCallbacks;
    cb.mDevice = this;
    // Installs the default send callback, the same one RestoreSendToHost puts back after
    // DropSendToHost.
    RestoreSendToHost();
    cb.mSetFader = [](void* d, uint32_t index, uint32_t position) { Self(d)->mFaderSets.push_back({index, position}); };
    cb.mOnUnitEvent = [](void* d, uint16_t kind, uint16_t value) { Self(d)->mUnitEvents.push_back({kind, value}); };
    cb.mSetLed = [](void* d, uint16_t, uint8_t) { ++Self(d)->mSetLedCalls; };
    cb.mOnDisplayChanged = [](void* d, const uint16_t*) { ++Self(d)->mDisplayChanges; };
    cb.mLogText = [](void* d, const char* text) { Self(d)->mLog += text; };
    cb.mLogValue = [](void* d, uint32_t value) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", value);
        Self(d)->mLog += hex;
    };
}

void CapturedSurface::DropSendToHost() { mSurface.mCallbacks.mSendToHost = nullptr; }

void CapturedSurface::RestoreSendToHost()
{
    mSurface.mCallbacks.mSendToHost = [](void* d, uint8_t b1, uint8_t b2, uint8_t b3) {
        // Cable 4, the same cable PackHostMidi uses by default.
        Self(d)->mSent.push_back(core::ConstructMIDIEvent(4, b1, b2, b3, nullptr));
    };
}

void CapturedSurface::FeedHost(std::string_view hex)
{
    for (const core::MIDIEvent event : PackHostMidi(hex)) {
        core::DispatchHostMidi(mSurface, event);
    }
}

std::string CapturedSurface::Cells(uint32_t first, uint32_t count) const
{
    std::string text;
    // Clipped at the display's end; a count of 0 or a first index past the end gives an empty
    // string.
    for (uint32_t i = first; i < first + count && i < core::kSurfaceDisplayCells; ++i) {
        text += char(mSurface.mDisplay[i]);
    }
    return text;
}

std::string CapturedSurface::TakeSent()
{
    const std::string text = ShowMidi(mSent);
    mSent.clear();
    return text;
}

std::string CapturedSurface::TakeFaderSets()
{
    std::string text;
    // Only the sets made since the last take are shown, for example "3:512 4:0". mFaderSets keeps
    // them all, and mFaderSetsTaken marks how far they were read.
    for (size_t i = mFaderSetsTaken; i < mFaderSets.size(); ++i) {
        text += (text.empty() ? "" : " ") + std::to_string(mFaderSets[i].first) + ":" +
                std::to_string(mFaderSets[i].second);
    }
    mFaderSetsTaken = mFaderSets.size();
    return text;
}

std::string CapturedSurface::LedStatesChangedFrom(const uint8_t (&before)[core::kSurfaceLedStates]) const
{
    std::string text;
    for (uint16_t led = 0; led < core::kSurfaceLedLimit; ++led) {
        // Numbers with no state index are skipped.
        const std::optional<uint32_t> index = core::LedStateIndex(led);
        if (index && mSurface.mLedState[*index] != before[*index]) {
            text += (text.empty() ? "" : " ") + std::to_string(led) + "=" + std::to_string(mSurface.mLedState[*index]);
        }
    }
    return text;
}

std::vector<std::pair<uint16_t, uint16_t>> CapturedSurface::TakeUnitEvents() { return std::exchange(mUnitEvents, {}); }

std::string CapturedSurface::TakeLog() { return std::exchange(mLog, {}); }

void CapturedSurface::Scan(const uint32_t (&words)[16])
{
    for (uint32_t w = 0; w < 16; ++w) {
        // All 16 words are noted as received before the scan reads them.
        core::NoteStatusWordReceived(mSurface, w);
    }
    core::ScanSurface(mSurface, words);
}

SurfaceWords::SurfaceWords()
{
    for (uint8_t& b : mButtons) {
        b = 0xFF;
    }
    for (uint16_t& f : mFields) {
        f = 0;
    }
    mFields[11] = 0xFFFF;
    for (uint32_t i = 0; i < 12; ++i) {
        // Counters start at 0x1000, 0x2000 and so on up to 0xC000.
        mCounters[i] = uint16_t(0x1000 * (i + 1));
    }
}

void SurfaceWords::Words(uint32_t (&words)[16]) const
{
    for (uint32_t w = 0; w < 6; ++w) {
        // Words 0 to 5 are field pairs with the lower field in the low half. With the defaults,
        // word 5 is 0xFFFF0000.
        words[w] = uint32_t(mFields[2 * w]) | uint32_t(mFields[2 * w + 1]) << 16;
    }
    for (uint32_t w = 0; w < 4; ++w) {
        // Words 6 to 9 each pack four button bytes, the first in the lowest byte. With the
        // defaults, each is 0xFFFFFFFF.
        words[6 + w] = uint32_t(mButtons[4 * w]) | uint32_t(mButtons[4 * w + 1]) << 8 |
                       uint32_t(mButtons[4 * w + 2]) << 16 | uint32_t(mButtons[4 * w + 3]) << 24;
    }
    for (uint32_t w = 0; w < 6; ++w) {
        // Words 10 to 15 are counter pairs. With the defaults, word 10 is 0x20001000.
        words[10 + w] = uint32_t(mCounters[2 * w]) | uint32_t(mCounters[2 * w + 1]) << 16;
    }
}

} // namespace coretest
