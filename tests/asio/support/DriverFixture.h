#pragma once
// The ASIO driver object in the test program itself, on a scripted main unit,
// in a 64-bit process whose threads run in lock-step with the clock. The
// host's callbacks record what they were given; what they do besides is the
// test's.

#include "asio/TarroAsio.h"
#include "asio/TarroAsioIds.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/UserProcess.h"
#include "protocol/DeviceCommands.h"
#include "tests/client/support/ScriptedUnits.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace asiotest {

struct Seen {
    int32_t mIndex;
    bool mTimeInfo;
    asio::ASIOTime mTime;
};

// What the host's callbacks see; they carry no context, so one at a time.
struct HostRecord {
    std::vector<Seen> mSwitches;
    std::vector<int32_t> mMessages;
    int32_t mTimeInfoAnswer = 1;
    // Run inside each callback, after it was recorded.
    std::function<void(int32_t index)> mOnSwitch;
    std::function<void(int32_t selector)> mOnMessage;
};
inline HostRecord* gHost = nullptr;

inline void RecordSwitch(int32_t index, asio::ASIOBool)
{
    gHost->mSwitches.push_back({index, false, {}});
    if (gHost->mOnSwitch) {
        gHost->mOnSwitch(index);
    }
}

inline asio::ASIOTime* RecordSwitchTimeInfo(asio::ASIOTime* time, int32_t index, asio::ASIOBool)
{
    gHost->mSwitches.push_back({index, true, *time});
    if (gHost->mOnSwitch) {
        gHost->mOnSwitch(index);
    }
    return nullptr;
}

inline void IgnoreRate(asio::ASIOSampleRate) {}

inline int32_t RecordMessage(int32_t selector, int32_t, void*, double*)
{
    gHost->mMessages.push_back(selector);
    if (gHost->mOnMessage) {
        gHost->mOnMessage(selector);
    }
    return selector == asio::kAsioSupportsTimeInfo ? gHost->mTimeInfoAnswer : 0;
}

inline asio::ASIOCallbacks gCallbacks = {RecordSwitch, IgnoreRate, RecordMessage, RecordSwitchTimeInfo};

class DriverFixture : public ::testing::Test {
protected:
    DriverFixture() { gHost = &mHost; }
    ~DriverFixture() override
    {
        ReleaseAll();
        mLockStep.reset();
        gHost = nullptr;
    }

    void SetUp() override
    {
        // The tests count the periods the switch thread takes, turn by turn.
        mProcess.SetLockStep(&*mLockStep);
        mProcess.KeepLockStep();
        mDriver = Create();
    }

    tarroasio::TarroAsio* Create()
    {
        return mProcess.Run([&] {
            com::HRESULT result = com::S_OK;
            com::INonDelegatingUnknown* created = tarroasio::TarroAsio::CreateInstance(nullptr, &result);
            created->NonDelegatingAddRef();
            auto* object = static_cast<tarroasio::TarroAsio*>(static_cast<com::CUnknown*>(created));
            mObjects.push_back(object);
            return object;
        });
    }

    void Release(tarroasio::TarroAsio* object)
    {
        std::erase(mObjects, object);
        mProcess.Run([&] { object->Release(); });
    }

    void ReleaseAll()
    {
        while (!mObjects.empty()) {
            Release(mObjects.back());
        }
        mDriver = nullptr;
    }

    template <typename Body>
    decltype(auto) In(Body&& body)
    {
        return mProcess.Run(std::forward<Body>(body));
    }

    // The shared-buffer commands and 13 the unit received since the last look.
    std::vector<uint32_t> TakeAsioCommands()
    {
        std::vector<uint32_t> commands;
        for (uint32_t command : mMachine.CommandsOn(mUnit)) {
            if (protocol::IsAsioCommand(command) || command == protocol::CmdSetInputMonitor) {
                commands.push_back(command);
            }
        }
        mMachine.ClearRequests();
        return commands;
    }

    // The input of the last request of that command.
    std::vector<uint8_t> LastInput(uint32_t command) const
    {
        std::vector<uint8_t> input;
        for (const clienttest::Request& request : mMachine.Requests()) {
            if (request.mCommand == command) {
                input = request.mInput;
            }
        }
        return input;
    }

    clienttest::ScriptedAsio& Script() { return mMachine.Unit(mUnit).mAsio; }

    // init, then createBuffers on these host channels.
    asio::ASIOError CreateBuffers(std::vector<asio::ASIOBufferInfo>& infos, int32_t frames = 256,
                                  asio::ASIOCallbacks* callbacks = &gCallbacks)
    {
        return In([&] {
            mDriver->init(nullptr);
            return mDriver->createBuffers(infos.data(), int32_t(infos.size()), frames, callbacks);
        });
    }

    static std::vector<asio::ASIOBufferInfo> Channels(std::vector<int32_t> inputs, std::vector<int32_t> outputs)
    {
        std::vector<asio::ASIOBufferInfo> infos;
        for (int32_t channel : inputs) {
            infos.push_back({asio::ASIOTrue, channel, {nullptr, nullptr}});
        }
        for (int32_t channel : outputs) {
            infos.push_back({asio::ASIOFalse, channel, {nullptr, nullptr}});
        }
        return infos;
    }

    // Runs the clock and the driver's thread until `done` or the time is up.
    bool RunUntil(const std::function<bool()>& done, sim::Cycles limit = sim::kCyclesPerSecond * 10)
    {
        return In([&] { return mLockStep->RunUntil(done, limit); });
    }

    std::string DebugText()
    {
        std::string text;
        for (const std::string& line : mProcess.DebugOutput().Lines()) {
            text += line + "\n";
        }
        return text;
    }

    HostRecord mHost;
    clienttest::ScriptedMachine mMachine;
    size_t mUnit = mMachine.AddUnit(1);
    win32::UserProcess mProcess{mMachine.mKernel};
    std::optional<win32::LockStep> mLockStep{std::in_place, mMachine.mClock};
    std::vector<tarroasio::TarroAsio*> mObjects;
    tarroasio::TarroAsio* mDriver = nullptr;
};

} // namespace asiotest
