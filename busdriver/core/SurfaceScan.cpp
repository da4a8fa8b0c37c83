// The three scans of the surface. The unit's buttons and touch bits are
// active low; a half of the status table that never arrived reads as at rest.
#include "busdriver/core/SurfaceScan.h"

#include "busdriver/core/ButtonEngine.h"
#include "busdriver/core/HostVariantHooks.h"
#include "busdriver/core/SharedCell.h"
#include "busdriver/core/SurfaceFormats.h"

#include <bit>

namespace core {

namespace {

// Bit `half` of mReceivedHalves is set once that half of the status table has arrived.
bool Received(const SurfaceEmulator& surface, uint32_t half) { return (surface.mReceivedHalves >> half & 1) != 0; }

// Even halves are the low 16 bits of word half/2 and odd halves the high bits: half 5 is word 2
// shifted down by 16.
uint16_t Half(const uint32_t* words, uint32_t half)
{
    return uint16_t(half % 2 == 0 ? words[half / 2] : words[half / 2] >> 16);
}

// Keeps a turn within the 7-bit encodings below, from -63 to 63.
int32_t Clamp63(int32_t d) { return d > 63 ? 63 : d < -63 ? -63 : d; }

void SendEncoder(SurfaceEmulator& surface, const SurfaceFormat& format, uint32_t i, int32_t d)
{
    const EncoderFormat& encoder = format.mEncoders[i];
    // The shifted controller is used only when the format has one (nonzero) and bit 0x10 of mShift
    // is set.
    const uint8_t controller =
        encoder.mShiftedController != 0 && (surface.mShift & 0x10) ? encoder.mShiftedController : encoder.mController;
    switch (encoder.mEncoding) {
    case EncoderEncoding::None:
        return;
    case EncoderEncoding::TwosComplement:
        // Sent even when d is 0; d -5 becomes 0x7B.
        SendSurfaceMidi(surface, format.mEncoderStatus, controller, uint8_t(Clamp63(d) & 0x7F));
        return;
    case EncoderEncoding::SpeedCode:
        if (d != 0) {
            SendSurfaceMidi(surface, format.mEncoderStatus, controller, SpeedCode(d));
        }
        return;
    case EncoderEncoding::Direction:
        if (d != 0) {
            SendSurfaceMidi(surface, format.mEncoderStatus, controller, d > 0 ? 0x01 : 0x41);
        }
        return;
    case EncoderEncoding::WheelDivided: {
        // Summed in 32 bits: a turn of the whole counter range does not wrap.
        const int32_t sum = int32_t(surface.mHuiWheelRemainder) + d;
        // The arithmetic shift floors, so the remainder stays 0-15: a sum of 37 sends 2 and keeps
        // 5, and a sum of -5 sends -1 and keeps 11.
        d = sum >> 4;
        surface.mHuiWheelRemainder = int16_t(sum - 16 * d);
        if (d == 0) {
            return;
        }
        [[fallthrough]];
    }
    case EncoderEncoding::SignMagnitude: {
        const int32_t c = Clamp63(d);
        // Bit 0x40 marks a positive turn: d 5 sends 0x45, d -5 sends 0x05.
        SendSurfaceMidi(surface, format.mEncoderStatus, controller, uint8_t(c > 0 ? 0x40 + c : -c));
        return;
    }
    case EncoderEncoding::HostVariant:
        if (d != 0) {
            HostVariantEncoder(surface, i, d, SpeedCode(d));
        }
        return;
    }
}

// The edges of one button byte, lowest bit first.
void HandleButtonEdges(SurfaceEmulator& surface, const uint16_t* codes, uint8_t edges, ButtonEvent event)
{
    // bits &= bits - 1 clears the lowest set bit and countr_zero gives its index; a code of 0 is a
    // bit with no button.
    for (uint32_t bits = edges; bits != 0; bits &= bits - 1) {
        const uint16_t code = codes[std::countr_zero(bits)];
        if (code != 0) {
            HandleButtonEvent(surface, code, event);
        }
    }
}

} // namespace

void ScanSurface(SurfaceEmulator& surface, const uint32_t* statusWords)
{
    uint8_t buttons[kSurfaceButtonBytes];
    for (uint32_t b = 0; b < kSurfaceButtonBytes; ++b) {
        // Button byte b is byte b%4 of word 6 + b/4; a byte whose half did not arrive reads 0xFF,
        // which is all released because the buttons are active low.
        buttons[b] = Received(surface, kButtonHalf + b / 2) ? uint8_t(statusWords[6 + b / 4] >> (8 * (b % 4))) : 0xFF;
    }
    ScanButtons(surface, buttons);

    uint16_t fields[kSurfaceFields];
    for (uint32_t i = 0; i < kSurfaceFields; ++i) {
        fields[i] = Half(statusWords, kFaderFieldHalf + i);
    }
    if (!Received(surface, kTouchFieldHalf)) {
        // All ones means no fader is touched.
        fields[11] = 0xFFFF;
    }
    ScanFaders(surface, fields);

    // The counters are not replaced here, because ScanEncoders skips the halves that did not
    // arrive.
    uint16_t counters[kSurfaceEncoders];
    for (uint32_t i = 0; i < kSurfaceEncoders; ++i) {
        counters[i] = Half(statusWords, kEncoderHalf + i);
    }
    ScanEncoders(surface, counters);
}

void ScanButtons(SurfaceEmulator& surface, const uint8_t (&buttons)[kSurfaceButtonBytes])
{
    uint8_t falling[kSurfaceButtonBytes];
    uint8_t rising[kSurfaceButtonBytes];
    uint8_t any = 0;
    for (uint32_t b = 0; b < kSurfaceButtonBytes; ++b) {
        const uint8_t previous = surface.mPrevButtons[b];
        // Active low: a change from 1 to 0 is a press and from 0 to 1 a release; bits not marked
        // in mButtonPresent never give an edge.
        falling[b] = uint8_t(previous & ~buttons[b] & surface.mButtonPresent[b]);
        rising[b] = uint8_t(~previous & buttons[b] & surface.mButtonPresent[b]);
        surface.mPrevButtons[b] = buttons[b];
        any |= falling[b] | rising[b];
    }
    if (any == 0) {
        return;
    }
    // Works byte by byte, handling each byte's presses before its releases.
    for (uint32_t b = 0; b < kSurfaceButtonBytes; ++b) {
        HandleButtonEdges(surface, &surface.mButtonCode[b * 8], falling[b], kButtonPress);
        HandleButtonEdges(surface, &surface.mButtonCode[b * 8], rising[b], kButtonRelease);
    }
}

void ScanFaders(SurfaceEmulator& surface, const uint16_t (&fields)[kSurfaceFields])
{
    const SurfaceFormat* format = SurfaceFormatOf(SurfaceMode(surface));
    const SurfacePumpCells& pumps = surface.mPumps;

    // The touch bits are active low in the low nine bits of field 11; after inversion, bit i set
    // means fader i is touched.
    const uint16_t touch = uint16_t(~fields[11] & 0x1FF);
    const uint16_t newly = uint16_t(touch & ~surface.mTouchPrev);
    const uint16_t released = uint16_t(surface.mTouchPrev & ~touch);
    surface.mTouchPrev = touch;
    if ((newly | released) != 0) {
        for (uint32_t i = 0; i < kSurfaceFaders; ++i) {
            const bool on = newly >> i & 1;
            if (!on && !(released >> i & 1)) {
                continue;
            }
            if (pumps.mTouched != nullptr) {
                StoreCell(pumps.mTouched[i], uint8_t(on));
            }
            // A new touch also asks for a resync of that fader, and the format hears the touch
            // with the last tracked position.
            if (on && pumps.mFaderResync != nullptr) {
                StoreCell(pumps.mFaderResync[i], uint8_t(1));
            }
            if (format != nullptr) {
                format->mTouch(surface, i, on, surface.mFaderPos[i]);
            }
        }
    }

    for (uint32_t i = 0; i < 11; ++i) {
        const uint16_t v = fields[i];
        uint16_t& p = surface.mFaderPos[i];
        // Position follows with a deadband of 2, but the ends snap: with p 500, v 503 gives 501, v
        // 502 leaves p alone, and v 1023 gives 1023 at once.
        if (v == 1023 && p != 1023) {
            p = 1023;
        } else if (v == 0 && p != 0) {
            p = 0;
        } else if (v > p + 2) {
            p = uint16_t(v - 2);
        } else if (v + 2 < p) {
            p = uint16_t(v + 2);
        } else {
            continue;
        }
        // Every field's position is tracked, but it is reported only for a touched fader; fields
        // at or beyond kSurfaceFaders have no touch bit.
        const bool touched = i < kSurfaceFaders && (surface.mTouchPrev >> i & 1);
        if (touched && format != nullptr) {
            format->mPosition(surface, i, p);
        }
    }
}

void ScanEncoders(SurfaceEmulator& surface, const uint16_t (&counters)[kSurfaceEncoders])
{
    const SurfaceFormat* format = SurfaceFormatOf(SurfaceMode(surface));
    for (uint32_t i = 0; i < kSurfaceEncoders; ++i) {
        if (!Received(surface, kEncoderHalf + i)) {
            continue;
        }
        const int16_t c = int16_t(counters[i]);
        // The counters run freely: the first one seen is where this encoder stands.
        if (!(surface.mEncoderBaselined >> i & 1)) {
            surface.mEncoderBaselined = uint16_t(surface.mEncoderBaselined | 1u << i);
            surface.mEncoderPrev[i] = c;
            surface.mEncoderCount[i] = c;
            continue;
        }
        if (c == surface.mEncoderPrev[i]) {
            continue;
        }
        surface.mEncoderPrev[i] = c;
        if (surface.mCallbacks.mSendToHost == nullptr) {
            continue; // the turn is kept for when there is a host to send to
        }
        // Reading the 16-bit difference as signed handles wrap: a count of 0xFFFE and c of 0x0002
        // give d 4. mEncoderCount moves only when a turn is sent, so turns made without a host
        // arrive later as one sum.
        const int32_t d = int16_t(uint16_t(c - surface.mEncoderCount[i]));
        surface.mEncoderCount[i] = c;
        if (format != nullptr) {
            SendEncoder(surface, *format, i, d);
        }
    }
}

} // namespace core
