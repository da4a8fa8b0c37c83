// Surprise removal under a streaming ASIO host. Each round plugs the main
// unit, opens it from a new host process, maps the buffers, streams a few
// periods and pulls the unit; the host then carries on in one of four ways,
// round by round. Every way must end with nothing mapped and the device
// removed, and the driver must unload balanced.
#include "rig/RemovalStorm.h"

#include "rig/PrintfNumbers.h"
#include "rig/RigMachine.h"
#include "rig/VerifierTally.h"
#include "rig/host/AsioHostSession.h"

#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Process.h"
#include "busdriver/windows/VexaDevice.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"

#include <cstring>
#include <string>

namespace rig {

namespace {

// Count is not a way: it is the number of ways. It sizes the tallies, and round r takes way r %
// Count, so rounds 1 to 5 run KeepUsingTheMapping, Close, EndWithoutClosing, MapAgain and then
// KeepUsingTheMapping again.
enum class CarryOn : uint32_t { KeepUsingTheMapping, Close, EndWithoutClosing, MapAgain, Count };

const char* NameOf(CarryOn way)
{
    switch (way) {
    case CarryOn::KeepUsingTheMapping: return "keeps using its mapping, then stops and disposes";
    case CarryOn::Close: return "closes its handle mid-session";
    case CarryOn::EndWithoutClosing: return "ends without closing anything";
    case CarryOn::MapAgain: return "disposes and maps again on the removed unit";
    case CarryOn::Count: break;
    }
    // Count and any value outside the enum report "?".
    return "?";
}

// A round counts as streaming only when all of these periods arrive before the unit is pulled.
constexpr uint32_t kPeriodsBeforeRemoval = 8;
// Caps Stream's loop in virtual time, so a stream that stops delivering periods still ends the
// round.
constexpr sim::Cycles kStreamLimit = 8 * sim::kCyclesPerSecond;

// One tally per way. mFirstFailure keeps only the first failing round's text, and mMappedAgain
// counts MapAgain rounds where Begin succeeded on the removed unit; that count is reported but is
// not judged.
struct WayTally {
    uint32_t mRounds = 0;
    uint32_t mFailed = 0;
    uint32_t mMappedAgain = 0;
    std::string mFirstFailure;
};

// Periods of the host with its output written; how many came.
uint32_t Stream(asiohost::AsioHostSession& session, sim::VirtualClock& clock, uint32_t wanted)
{
    uint32_t periods = 0;
    const sim::Cycles start = clock.Now();
    while (periods < wanted && clock.Now() - start < kStreamLimit) {
        const std::optional<uint32_t> half = session.WaitForPeriod();
        // A wait that brings no period is retried until the time cap is reached.
        if (!half) {
            continue;
        }
        // Fills channel 0's half with 0x11 bytes, four bytes for each frame.
        std::memset(session.Output(0, *half), 0x11, session.BufferFrames() * 4);
        session.OutputReady();
        ++periods;
    }
    return periods;
}

// What the host does once its unit is gone; "" when all went as it should.
std::string CarryOnAfterRemoval(CarryOn way, asiohost::AsioHostSession& session, const std::u16string& path,
                                const asiohost::HostPlan& plan, WayTally& tally)
{
    switch (way) {
    case CarryOn::KeepUsingTheMapping:
        // The pages stay mapped until the session ends: both halves of every
        // channel can still be read and written.
        for (int turn = 0; turn < 3; ++turn) {
            session.WaitForPeriod();
            for (uint32_t half = 0; half < 2; ++half) {
                std::memset(session.Output(0, half), 0x22, session.BufferFrames() * 4);
                volatile uint32_t sample = session.Input(0, half)[session.BufferFrames() - 1];
                (void)sample;
            }
            session.OutputReady();
        }
        session.End();
        return "";
    case CarryOn::Close: session.CloseWithoutEnding(); return "";
    case CarryOn::EndWithoutClosing: session.Abandon(); return "";
    case CarryOn::MapAgain: {
        session.End();
        // Whether Begin succeeds here is only counted; the check that follows is that the device
        // path of the removed unit can no longer be opened.
        if (session.Begin(plan)) {
            ++tally.mMappedAgain;
        }
        const win32::HANDLE another = win32::CreateFile(path.c_str(), win32::GENERIC_READ | win32::GENERIC_WRITE,
                                                        win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE, nullptr,
                                                        win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (another != win32::INVALID_HANDLE_VALUE) {
            win32::CloseHandle(another);
            return "a removed unit opened again";
        }
        return "";
    }
    case CarryOn::Count: break;
    }
    // Reached only by Count or an out-of-range value.
    return "no such way";
}

// One round; "" when it went as it should.
std::string Round(RigMachine& rig, CarryOn way, WayTally& tally)
{
    machine::Machine& machine = rig.Machine();
    kernel::PnpManager& pnp = machine.Kernel().GetPnp();
    kernel::DeviceObject* physical = machine.PlugUnit(rig.mMainUnit);
    if (physical == nullptr || machine.StateOf(rig.mMainUnit) != kernel::PnpState::Started) {
        return "the unit did not start";
    }
    const asiohost::HostPlan plan{{0, 1}, {0, 1}, 100};
    // A new process for each round, so each round's handles and mappings start from nothing.
    win32::UserProcess process(machine.Kernel());
    const windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    if (device == nullptr) {
        return "the unit has no functional device";
    }
    const std::u16string path = win32::UserPathOf(device->DeviceInterfaceLink());
    std::string failure = process.Run([&]() -> std::string {
        asiohost::AsioHostSession session(path);
        if (!session.IsOpen() || !session.Begin(plan)) {
            return "the session did not begin";
        }
        if (Stream(session, rig.Clock(), kPeriodsBeforeRemoval) != kPeriodsBeforeRemoval) {
            return "no periods before the removal";
        }
        // The unplug happens while the session's handle is open, so the unit must stop at
        // SurpriseRemoved rather than go away.
        machine.UnplugUnit(rig.mMainUnit);
        if (pnp.StateOf(physical) != kernel::PnpState::SurpriseRemoved) {
            return "no surprise removal while the handle is open";
        }
        return CarryOnAfterRemoval(way, session, path, plan, tally);
    });
    // The session ended with the lambda, closing its handle; at that point no mapping may remain
    // and the unit must be gone. EndWithoutClosing still holds its handle at this point, so it is
    // judged only after the process exits.
    if (failure.empty() && way != CarryOn::EndWithoutClosing) {
        if (process.KernelProcess()->MappingCount() != 0) {
            failure = std::to_string(process.KernelProcess()->MappingCount()) + " mappings left after the handle closed";
        } else if (pnp.StateOf(physical) != kernel::PnpState::Unknown) {
            failure = "not removed once the handle closed";
        }
    }
    process.Exit();
    // Once the process has exited, every way, including EndWithoutClosing, must leave the unit
    // removed.
    if (failure.empty() && pnp.StateOf(physical) != kernel::PnpState::Unknown) {
        failure = "not removed once the process ended";
    }
    return failure;
}

} // namespace

int RemovalStorm(std::FILE* out, const Options& options)
{
    // Created first, so the tally covers every round and the unload as well.
    VerifierTally verifier(out);
    RigMachine rig(out, options);
    // Only the driver is loaded here, because each round plugs the main unit itself.
    if (rig.LoadDriver() != 0) {
        rig.Finish();
        return 1;
    }
    std::fprintf(out, "\n%u rounds: plug the main unit, open it from a new host process, map, stream %u periods, "
                      "surprise-remove it; the host then, in turn:\n",
                 options.mCount, kPeriodsBeforeRemoval);
    WayTally tallies[uint32_t(CarryOn::Count)];
    for (uint32_t round = 0; round < options.mCount; ++round) {
        const CarryOn way = CarryOn(round % uint32_t(CarryOn::Count));
        WayTally& tally = tallies[uint32_t(way)];
        ++tally.mRounds;
        const std::string failure = Round(rig, way, tally);
        if (!failure.empty()) {
            // The post-increment records the text only for the first failure of each way.
            if (tally.mFailed++ == 0) {
                tally.mFirstFailure = "round " + std::to_string(round + 1) + ": " + failure;
            }
        }
    }
    int failed = 0;
    for (uint32_t w = 0; w < uint32_t(CarryOn::Count); ++w) {
        const WayTally& tally = tallies[w];
        std::fprintf(out, "  %-50s %4u rounds, %u failed%s%s\n", NameOf(CarryOn(w)), tally.mRounds, tally.mFailed,
                     tally.mFailed != 0 ? "; first: " : "", tally.mFirstFailure.c_str());
        if (CarryOn(w) == CarryOn::MapAgain) {
            std::fprintf(out, "  %-50s %4u of them mapped again before the removal finished\n", "", tally.mMappedAgain);
        }
        failed |= tally.mFailed != 0 ? 1 : 0;
    }
    failed |= rig.Finish();
    std::fprintf(out, "driver verifier: %llu failures\n", U(verifier.Count()));
    // Any failed round, any problem reported by Finish, or any verifier failure makes the result
    // 1.
    return failed | (verifier.Count() == 0 ? 0 : 1);
}

} // namespace rig
