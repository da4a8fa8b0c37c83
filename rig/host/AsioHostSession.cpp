/*
 * Runs an ASIO host session against a device handle through DeviceIoControl. The constructor opens
 * the device and notes whether the calling process is 32-bit, which fixes the layout of every
 * buffer request and reply. Begin reads the info, has the driver create buffers, decodes each
 * channel's two mapped half addresses, then starts with an event and receives the address of the
 * byte that names the current half. Each period the host waits on the event, works on that half in
 * place and signals output-ready; End stops and disposes, while Abandon and CloseWithoutEnding let
 * go without those calls.
 */
#include "rig/host/AsioHostSession.h"
#include "rig/host/BufferRequest.h"

#include "platform/win32/DeviceIo.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/UserProcess.h"
#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"

#include <cstring>

namespace asiohost {

namespace {

constexpr uint32_t kSampleWidth = 32;

// Copies one Entry out of the reply at a byte offset and returns its B or A address; memcpy avoids
// requiring the reply bytes to be aligned for Entry.
template <typename Entry>
void* At(const std::vector<uint8_t>& reply, size_t offset, bool halfB)
{
    Entry entry;
    std::memcpy(&entry, reply.data() + offset, sizeof entry);
    return reinterpret_cast<void*>(uintptr_t(halfB ? entry.mHalfB : entry.mHalfA));
}

} // namespace

// A failed open leaves mDevice null, so IsOpen is false and Begin refuses.
AsioHostSession::AsioHostSession(const std::u16string& path)
{
    win32::UserProcess* process = win32::CurrentUserProcess();
    mCaller32Bit = process != nullptr && process->Is32Bit();
    const win32::HANDLE device = win32::CreateFileW(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE, 0,
                                                    nullptr, win32::OPEN_EXISTING, 0, nullptr);
    if (device != win32::INVALID_HANDLE_VALUE) {
        mDevice = device;
    }
}

AsioHostSession::~AsioHostSession()
{
    if (mBegun) {
        End();
    }
    if (mEvent != nullptr) {
        win32::CloseHandle(mEvent);
    }
    if (mDevice != nullptr) {
        win32::CloseHandle(mDevice);
    }
}

// The byte count is reported even when the call fails.
bool AsioHostSession::Command(uint32_t command, const void* in, win32::DWORD inLength, void* out,
                              win32::DWORD outLength, win32::DWORD* returned)
{
    win32::DWORD bytes = 0;
    const win32::BOOL done = win32::DeviceIoControl(mDevice, protocol::CommandCode(command), const_cast<void*>(in),
                                                    inLength, out, outLength, &bytes, nullptr);
    if (returned != nullptr) {
        *returned = bytes;
    }
    return done != win32::FALSE;
}

// Entry i sits at the array's offset plus i entry sizes in the 32- or 64-bit reply layout; b 0
// takes half A and b 1 half B.
std::vector<AsioHostSession::Halves> AsioHostSession::EntriesOf(const std::vector<uint8_t>& reply, size_t count,
                                                                bool inputs, bool caller32Bit)
{
    std::vector<Halves> entries;
    for (size_t i = 0; i < count; ++i) {
        Halves halves{};
        for (int b = 0; b < 2; ++b) {
            if (caller32Bit) {
                const size_t base = inputs ? offsetof(protocol::AsioBufferReply32, mInputs)
                                           : offsetof(protocol::AsioBufferReply32, mOutputs);
                halves.mHalf[b] = static_cast<uint32_t*>(
                    At<protocol::AsioBufferEntry32>(reply, base + i * sizeof(protocol::AsioBufferEntry32), b == 1));
            } else {
                const size_t base = inputs ? offsetof(protocol::AsioBufferReply64, mInputs)
                                           : offsetof(protocol::AsioBufferReply64, mOutputs);
                halves.mHalf[b] = static_cast<uint32_t*>(
                    At<protocol::AsioBufferEntry64>(reply, base + i * sizeof(protocol::AsioBufferEntry64), b == 1));
            }
        }
        entries.push_back(halves);
    }
    return entries;
}

bool AsioHostSession::Begin(const HostPlan& plan)
{
    if (mDevice == nullptr || mBegun) {
        return false;
    }
    mPlan = plan;
    protocol::AsioInfo info{};
    if (!Command(protocol::CmdAsioGetInfo, nullptr, 0, &info, sizeof info) || info.mMagic != protocol::kAsioMagic) {
        return false;
    }
    mFrames = info.mBufferFrames;

    const BufferRequestSpec request{kSampleWidth, mFrames, uint32_t(plan.mOutputs.size()), plan.mOutputs,
                                    uint32_t(plan.mInputs.size()), plan.mInputs};
    std::vector<uint8_t> buffers = request.Bytes(mCaller32Bit);
    // The buffer grows to the reply's size so one buffer carries the request in and the reply out;
    // only the request's size is sent as input.
    buffers.resize(mCaller32Bit ? sizeof(protocol::AsioBufferReply32) : sizeof(protocol::AsioBufferReply64));
    const win32::DWORD requestBytes =
        mCaller32Bit ? sizeof(protocol::AsioBufferRequest32) : sizeof(protocol::AsioBufferRequest64);
    if (!Command(protocol::CmdAsioCreateBuffers, buffers.data(), requestBytes, buffers.data(),
                 win32::DWORD(buffers.size()))) {
        return false;
    }
    mInputs = EntriesOf(buffers, plan.mInputs.size(), true, mCaller32Bit);
    mOutputs = EntriesOf(buffers, plan.mOutputs.size(), false, mCaller32Bit);

    // Created once and kept across sessions; it auto-resets and starts unsignalled, so each wait
    // consumes one signal.
    if (mEvent == nullptr) {
        mEvent = win32::CreateEventW(nullptr, win32::FALSE, win32::FALSE, static_cast<const win32::WCHAR*>(nullptr));
    }
    const uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(mEvent));
    uint64_t index = 0;
    // Handle and index address are 4 bytes for a 32-bit caller, 8 otherwise; index starts at 0 so
    // a 4-byte reply leaves its upper bytes zero.
    const win32::DWORD handleBytes = mCaller32Bit ? 4 : 8;
    // On failure the buffers already created are disposed before returning false.
    if (mEvent == nullptr || !Command(protocol::CmdAsioStart, &handle, handleBytes, &index, handleBytes)) {
        Command(protocol::CmdAsioDisposeBuffers, nullptr, 0, nullptr, 0);
        return false;
    }
    mIndex = reinterpret_cast<const volatile uint8_t*>(uintptr_t(index));
    mBegun = true;
    return true;
}

std::optional<uint32_t> AsioHostSession::WaitForPeriod()
{
    // A session not begun and any wait result other than a signal both count as a timeout. Only
    // bit 0 of the shared byte is used, giving half 0 or 1, or 0 with no index address.
    if (!mBegun || win32::WaitForSingleObject(mEvent, mPlan.mWaitMilliseconds) != win32::WAIT_OBJECT_0) {
        ++mTimeOuts;
        return std::nullopt;
    }
    ++mWakeUps;
    return mIndex != nullptr ? uint32_t(*mIndex & 1) : 0;
}

// Positions out of range give null; half is masked, e.g. half 3 selects B.
const uint32_t* AsioHostSession::Input(size_t position, uint32_t half) const
{
    return position < mInputs.size() ? mInputs[position].mHalf[half & 1] : nullptr;
}

uint32_t* AsioHostSession::Output(size_t position, uint32_t half) const
{
    return position < mOutputs.size() ? mOutputs[position].mHalf[half & 1] : nullptr;
}

bool AsioHostSession::OutputReady() { return Command(protocol::CmdAsioOutputReady, nullptr, 0, nullptr, 0); }

// A failed query reports 0, the same as no request.
uint32_t AsioHostSession::TakeResetRequest()
{
    protocol::AsioClockStatus status{};
    return Command(protocol::CmdAsioGetClockStatus, nullptr, 0, &status, sizeof status) ? status.mResetRequest : 0;
}

// Forgets the handles without closing them, so the destructor later closes nothing and does not
// call End.
void AsioHostSession::Abandon()
{
    mBegun = false;
    mDevice = nullptr;
    mEvent = nullptr;
}

// The handles are copied before Abandon nulls them, then both are closed with no stop or dispose.
void AsioHostSession::CloseWithoutEnding()
{
    const win32::HANDLE device = mDevice;
    const win32::HANDLE event = mEvent;
    Abandon();
    mInputs.clear();
    mOutputs.clear();
    mIndex = nullptr;
    if (device != nullptr) {
        win32::CloseHandle(device);
    }
    if (event != nullptr) {
        win32::CloseHandle(event);
    }
}

// mBegun is cleared first so the session counts as ended whatever the calls return; dispose is
// sent even when stop fails.
bool AsioHostSession::End()
{
    if (!mBegun) {
        return false;
    }
    mBegun = false;
    // The addresses go with the mappings.
    mInputs.clear();
    mOutputs.clear();
    mIndex = nullptr;
    const bool stopped = Command(protocol::CmdAsioStop, nullptr, 0, nullptr, 0);
    const bool disposed = Command(protocol::CmdAsioDisposeBuffers, nullptr, 0, nullptr, 0);
    return stopped && disposed;
}

} // namespace asiohost
