#pragma once
// CmdSetInputMonitor's request and its packing into the unit's monitor word.
// Gain and pan arrive as an ASIO host passes them (0-0x7FFFFFFF; gain
// 0x20000000 is 0 dB, pan 0 is left).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

struct InputMonitorRequest {
    uint32_t mInput; // device input channel
    uint32_t mState; // 0: monitoring off
    uint32_t mGain;
    uint32_t mPan;
};

static_assert(sizeof(InputMonitorRequest) == 16);
static_assert(std::is_trivially_copyable_v<InputMonitorRequest>);
static_assert(offsetof(InputMonitorRequest, mInput) == 0);
static_assert(offsetof(InputMonitorRequest, mState) == 4);
static_assert(offsetof(InputMonitorRequest, mGain) == 8);
static_assert(offsetof(InputMonitorRequest, mPan) == 12);

// Bit 31 monitoring off, bits 24-30 the input, bits 16-23 pan, bits 0-15 gain.
// Unsigned arithmetic that wraps, as the unit's firmware expects; the input is
// ORed in whole.
constexpr uint32_t MonitorControl(const InputMonitorRequest& request)
{
    uint32_t word = request.mState == 0 ? 0x80000000u : 0u;
    word |= request.mInput << 24;
    uint32_t pan = request.mPan + 0x400000u;
    if (pan > 0x7FFFFFFFu) {
        pan = 0x7FFFFFFFu;
    }
    word |= (pan >> 23) << 16;
    uint32_t gain = request.mGain + 0x2000u;
    if (gain > 0x3FFFFFFFu) {
        gain = 0x3FFFFFFFu;
    }
    word |= gain >> 14;
    return word;
}

} // namespace protocol
