#pragma once
// A machine for the client library's tests: the clock, the kernel, and a
// small driver whose devices publish interfaces of the units' class and
// answer device commands from a script each test sets: the records, the
// counters, the display, the log, the enable flags and registers, creates to
// refuse, and per command a failure or a short reply. Every request is logged. The library runs on it through the
// real transport.

#include "platform/kernel/Kernel.h"
#include "protocol/AsioCommands.h"
#include "protocol/BrioRecord.h"
#include "protocol/InputMonitor.h"
#include "protocol/DisplayText.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"
#include "sim/VirtualClock.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {
class DeviceObject;
class Event;
class DriverObject;
class Irp;
struct IO_STACK_LOCATION;
} // namespace kernel

namespace clienttest {

struct Fault {
    enum class Kind : uint8_t { Fail, Short };
    Kind mKind = Kind::Fail;
    uint32_t mReplyBytes = 0; // Short: the bytes that come back
    int mTimes = -1;          // how many requests it hits; -1 every one
};

// The shared-buffer commands as the unit's script answers them: buffers and
// an index byte of its own, the 257 event referenced, periods run as clock
// events (the byte written, then the event set).
struct ScriptedAsio {
    static constexpr uint32_t kHalfSamples = protocol::kChannelHalfBytes / 4;

    protocol::AsioInfo mInfo = {protocol::kAsioMagic, 256, 10, 4, 24};
    protocol::AsioClockStatus mClock = {1, 48000, 0};
    uint8_t mHalfIndex = 0;
    bool mMapped = false;                 // between 259 and 260
    kernel::Event* mEvent = nullptr;      // referenced by the last 257
    uint32_t mOutputReadies = 0;
    std::vector<protocol::InputMonitorRequest> mMonitors; // every 13, in order
    std::vector<uint32_t> mSetRates;      // every 264
    std::vector<uint32_t> mSetClocks;     // every 262
    // 18 input then 18 output channels, two halves each.
    std::vector<uint32_t> mHalves = std::vector<uint32_t>(36 * 2 * kHalfSamples);

    uint32_t* Half(bool input, uint32_t channel, uint32_t half)
    {
        return &mHalves[((input ? 0 : 18) + channel) * 2 * kHalfSamples + half * kHalfSamples];
    }
};

struct ScriptedUnit {
    protocol::SettingsBlock mSettings = protocol::DefaultSettings();
    protocol::StatusBlock mStatus = protocol::InitialStatus();
    uint32_t mChangeCounter = 0;
    uint32_t mBrioListCounter = 0;
    protocol::BrioList mBrioList{};
    uint32_t mDisplayRevision = 0;
    protocol::DisplayText mText{};
    protocol::DisplayTextW mTextW{};
    uint32_t mPanelAttached = 0xFFFFFFFF; // the last value of command 12
    // What command 0 drains, as much as the reply has room for.
    std::string mLog;
    uint32_t mEnableFlags = 0;
    // What command 9 answers; a register not here reads 0.
    std::map<uint32_t, uint32_t> mRegisters;
    // As the driver for an unplugged unit: command 9 succeeds with no reply.
    bool mUnplugged = false;
    // The next this many creates are refused.
    uint32_t mRefusedCreates = 0;
    std::map<uint32_t, Fault> mFaults; // by command
    // As the bus driver: command 11 stores its value in mSettings and command
    // 8 to the mapping register in mStatus, each bumping the change counter.
    bool mStoresChanges = false;
    ScriptedAsio mAsio;
};

struct Request {
    size_t mUnit;
    uintptr_t mFile;   // which open of the machine, from 1
    uint32_t mCode;    // the I/O control code
    uint32_t mCommand;
    uint32_t mIn;
    uint32_t mOut;
    std::vector<uint8_t> mInput;
};

class ScriptedMachine {
public:
    ScriptedMachine();
    ~ScriptedMachine();
    ScriptedMachine(const ScriptedMachine&) = delete;
    ScriptedMachine& operator=(const ScriptedMachine&) = delete;

    // A unit of that kind whose interface is enabled; its index.
    size_t AddUnit(uint8_t kind);
    ScriptedUnit& Unit(size_t index) { return mUnits[index]->script; }
    // The user-mode path of the unit's interface, as enumeration gives it.
    std::string Path(size_t index) const;
    void SetInterface(size_t index, bool enabled);

    std::vector<Request> Requests() const;
    void ClearRequests();
    // The commands the unit received, in order.
    std::vector<uint32_t> CommandsOn(size_t index) const;
    uint32_t Creates(size_t index) const { return mUnits[index]->creates; }
    uint32_t Closes(size_t index) const { return mUnits[index]->closes; }
    // Handles on the unit that are open now.
    uint32_t OpenHandles(size_t index) const { return mUnits[index]->creates - mUnits[index]->closes; }

    // A period of the unit at `at`: its index byte becomes `half`, then the
    // event of the last 257 is set.
    void SchedulePeriod(size_t index, sim::Cycles at, uint8_t half);
    // `count` periods, one every `every` cycles from now, halves alternating
    // from `firstHalf`.
    void SchedulePeriods(size_t index, uint32_t count, sim::Cycles every, uint8_t firstHalf = 0);

    sim::VirtualClock mClock;
    kernel::Kernel mKernel{mClock};

private:
    struct Device {
        size_t index = 0;
        kernel::DeviceObject* object = nullptr;
        std::u16string hardwareId;
        std::u16string link;
        ScriptedUnit script;
        uint32_t creates = 0;
        uint32_t closes = 0;
    };

    static int32_t Dispatch(kernel::DeviceObject* object, kernel::Irp* irp);
    static int32_t Entry(kernel::DriverObject* driver, const std::u16string& registryPath);
    int32_t Control(Device& device, kernel::Irp* irp, kernel::IO_STACK_LOCATION* location);
    // The reply the unit's script gives; its length, or -1 for a failure.
    int64_t Answer(ScriptedUnit& unit, uint32_t command, uint8_t* buffer, uint32_t in, uint32_t out);
    int64_t AnswerAsio(ScriptedAsio& asio, uint32_t command, uint8_t* buffer, uint32_t in, uint32_t out);

    static inline ScriptedMachine* gMachine = nullptr;
    kernel::DriverObject* mDriver = nullptr;
    std::vector<std::unique_ptr<Device>> mUnits;
    mutable std::mutex mLock;
    std::vector<Request> mRequests;
    uintptr_t mFilesOpened = 0;
};

} // namespace clienttest
