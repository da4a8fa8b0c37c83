#pragma once
// An ASIO host's use of the device's shared buffers, as a user-mode program
// makes it through the platform's calls in the calling thread's process: the
// info, the buffers mapped into the process, the start with its wake-up
// event, one wait per period (on the virtual clock), the input halves read
// and the output halves written in place through the process's own mappings,
// output-ready, and at the end the stop and the dispose.

#include "platform/win32/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace asiohost {

struct HostPlan {
    std::vector<uint32_t> mOutputs; // device output channels, in mapping order
    std::vector<uint32_t> mInputs;  // device input channels
    win32::DWORD mWaitMilliseconds = 100;
};

class AsioHostSession {
public:
    // Opens the device at `path` (a device-interface path).
    explicit AsioHostSession(const std::u16string& path);
    // Ends a session still running and closes what it opened.
    ~AsioHostSession();
    AsioHostSession(const AsioHostSession&) = delete;
    AsioHostSession& operator=(const AsioHostSession&) = delete;

    bool IsOpen() const { return mDevice != nullptr; }
    // Info, buffers and start; false when any of them fails (what was made
    // is given back).
    bool Begin(const HostPlan& plan);
    uint32_t BufferFrames() const { return mFrames; }

    // The half of every mapped channel to process now, or nullopt when no
    // period came within the plan's wait.
    std::optional<uint32_t> WaitForPeriod();
    const uint32_t* Input(size_t position, uint32_t half) const;
    uint32_t* Output(size_t position, uint32_t half) const;
    bool OutputReady();
    // The device's request that the host resets (reported once).
    uint32_t TakeResetRequest();

    // Stop, then dispose; false when either fails.
    bool End();
    // Lets go of the session and its handles without a call, as a program
    // that dies does: the system closes the handles when the process ends.
    void Abandon();
    // Closes the device handle (and the event) mid-session, without the
    // stop and the dispose, as a careless program does.
    void CloseWithoutEnding();

    uint64_t WakeUps() const { return mWakeUps; }
    uint64_t TimeOuts() const { return mTimeOuts; }

private:
    bool Command(uint32_t command, const void* in, win32::DWORD inLength, void* out, win32::DWORD outLength,
                 win32::DWORD* returned = nullptr);
    // The two halves of each mapped channel: A, then B.
    struct Halves {
        uint32_t* mHalf[2];
    };
    static std::vector<Halves> EntriesOf(const std::vector<uint8_t>& reply, size_t count, bool inputs,
                                         bool caller32Bit);

    win32::HANDLE mDevice = nullptr;
    win32::HANDLE mEvent = nullptr;
    bool mCaller32Bit = false;
    bool mBegun = false;
    HostPlan mPlan;
    uint32_t mFrames = 0;
    const volatile uint8_t* mIndex = nullptr;
    std::vector<Halves> mInputs;
    std::vector<Halves> mOutputs;
    uint64_t mWakeUps = 0;
    uint64_t mTimeOuts = 0;
};

} // namespace asiohost
