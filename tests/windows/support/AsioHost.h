#pragma once
// A host process on the test machine that talks to the device as the ASIO
// driver does: through a handle on the functional device object and the
// buffered device-control path of the kernel stand-in, so that the driver
// sees a system buffer of exactly max(in, out) bytes and runs in the
// process's context. RouteFileRequests gives the test machine's driver the
// handlers the functional device has: create and close succeed, cleanup ends
// what the file owns, device control goes to the Windows command entry.

#include "tests/windows/support/WinMachine.h"

#include "busdriver/windows/AudioClientInterface.h"
#include "platform/kernel/Process.h"
#include "rig/host/BufferRequest.h"
#include "protocol/AsioCommands.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wintest {

// The first output channel's slot in the unit's channel list.
inline constexpr uint32_t kOutputSlot = windows::AudioClientInterface::kDeviceChannels;
// How long a stream is given to come into step.
inline constexpr sim::Cycles kLockWithin = 3 * sim::kCyclesPerSecond;

void RouteFileRequests(WinMachine& m);
// Runs in the caller's thread as each routed device-control request arrives,
// before the device sees it: a test's window between a request's dispatch
// and its work (the handle's close meanwhile, say). An empty hook removes it.
void BeforeEachDeviceControl(std::function<void(uint32_t command)> hook);

// A named device object of the machine's driver whose requests go to the
// device as well, so that a user-mode program can open it by a path; gone
// when this goes.
class DevicePath {
public:
    explicit DevicePath(WinMachine& m);
    ~DevicePath();
    DevicePath(const DevicePath&) = delete;
    DevicePath& operator=(const DevicePath&) = delete;
    const std::u16string& UserPath() const { return mUserPath; }

private:
    kernel::DeviceObject* mObject = nullptr;
    std::u16string mUserPath;
};

// Bytes of the caller's output buffer that no reply reached.
inline constexpr uint8_t kUntouched = 0xEE;

struct CommandResult {
    kernel::NTSTATUS mStatus;
    uint32_t mReturned;
    std::vector<uint8_t> mOut;
};

// A request of command 259 before it is laid out for a caller; the channel
// lists may hold more entries than the counts say.
using asiohost::BufferRequestSpec;

// The channels' counts equal their lists.
BufferRequestSpec Request(uint32_t frames, std::vector<uint32_t> outputs, std::vector<uint32_t> inputs,
                          uint32_t sampleWidth = 32);

// The halves of one channel as the host sees them.
struct HostHalves {
    uint64_t mHalfA;
    uint64_t mHalfB;
};

class HostProcess {
public:
    HostProcess(WinMachine& m, bool is32Bit = false);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    kernel::HANDLE Open();
    kernel::HANDLE CreateEvent();
    CommandResult Command(kernel::HANDLE file, uint32_t command, const void* in, uint32_t inLength,
                          uint32_t outLength);
    CommandResult Command(kernel::HANDLE file, uint32_t command, const std::vector<uint8_t>& in, uint32_t outLength)
    {
        return Command(file, command, in.data(), uint32_t(in.size()), outLength);
    }
    // 259 with this caller's layout; the reply's entries in request order.
    CommandResult CreateBuffers(kernel::HANDLE file, const BufferRequestSpec& spec);
    std::vector<HostHalves> Inputs(const CommandResult& reply, uint32_t count) const;
    std::vector<HostHalves> Outputs(const CommandResult& reply, uint32_t count) const;
    // 257 with an event handle; the half index's address as replied.
    CommandResult Start(kernel::HANDLE file, kernel::HANDLE event);
    uint64_t Word(const CommandResult& reply) const;

    void Close(kernel::HANDLE handle) { mProcess->CloseHandle(handle); }
    // Ends the process as the system does: its handles are closed.
    void End();
    bool Is32Bit() const { return mIs32Bit; }
    uint32_t HandleBytes() const { return mIs32Bit ? 4 : 8; }
    size_t Mappings() const { return mProcess->MappingCount(); }
    kernel::Process& Process() { return *mProcess; }

private:
    WinMachine& mMachine;
    bool mIs32Bit;
    kernel::Process* mProcess;
};

} // namespace wintest
