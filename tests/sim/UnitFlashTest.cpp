/*
 * Drives a unit's flash only through its bus registers and window: a step list writes registers,
 * arms the guard before each opcode, fills and programs the window and lets virtual time pass, and
 * each case then reads the status word from the opcode register and the unit's record of partition
 * 1. The fixture gives every case a fresh unit attached and connected to the bus and can
 * power-cycle it, after which the version registers show what finished partitions hold. Injected
 * faults, which hold for a given partition and attempt, and per-unit timings are checked the same
 * way.
 */
#include "sim/Unit.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace protocol;
using sim::FlashFault;
using sim::FlashPartitionState;

namespace {

// One thing the host does to the flash.
struct Step {
    // Run reads a and b by kind; kinds that need one number leave b at 0.
    enum Kind { Write, Opcode, WaitMs, Block, FullBlocks } kind;
    uint32_t a = 0; // offset, opcode, milliseconds, length or count
    uint32_t b = 0; // value
};
Step W(uint32_t offset, uint32_t value) { return {Step::Write, offset, value}; }
Step Op(uint32_t opcode) { return {Step::Opcode, opcode}; }
Step Ms(uint32_t ms) { return {Step::WaitMs, ms}; }
// The window's first `length` bytes are 43218765CBA9..., then programmed.
Step Block(uint32_t length) { return {Step::Block, length}; }
// `count` full blocks, each waited for.
Step FullBlocks(uint32_t count) { return {Step::FullBlocks, count}; }

// Four-byte groups reversed from 1234, 5678 and 9ABC; the partition keeps these bytes while the
// expected CRCs are those of "123456789ABC".
const char kGroups[] = "43218765CBA9";

class UnitFlashOnBus : public ::testing::Test {
protected:
    // clock is declared before bus, so it is built first and can be handed to the bus; Fresh then
    // gives every test a unit from the start.
    UnitFlashOnBus() : bus(clock) { Fresh(); }
    // Detaching here, before any member is destroyed, keeps the bus from holding the unit once
    // unit, the last member, goes first.
    ~UnitFlashOnBus() override { Leave(); }

    // A unit of its own for each case.
    void Fresh(const sim::UnitIdentity& identity = sim::MainUnitIdentity(0x0001F20012345678ull))
    {
        // The old unit leaves the bus before the assignment below deletes it.
        Leave();
        unit = std::make_unique<sim::Unit>(identity);
        bus.Attach(unit.get());
        // Attached first and connected second; Leave and PowerCycle undo these in the opposite
        // order.
        unit->ConnectBus(&bus);
    }
    void Leave()
    {
        if (unit) {
            unit->ConnectBus(nullptr);
            bus.Detach(unit.get());
        }
    }
    // Unplugged and plugged again.
    void PowerCycle()
    {
        // The same Unit object stays, so its flash survives, while the new attach is the power-on
        // the version test relies on.
        unit->ConnectBus(nullptr);
        bus.Detach(unit.get());
        bus.Attach(unit.get());
        unit->ConnectBus(&bus);
    }
    uint32_t Read(uint32_t offset)
    {
        uint8_t wire[4] = {};
        EXPECT_EQ(bus.Read(Node(), UnitAddress(offset), wire, 4), sim::BusStatus::Complete);
        // Registers travel big-endian: byte 0 is the most significant.
        return uint32_t(wire[0]) << 24 | uint32_t(wire[1]) << 16 | uint32_t(wire[2]) << 8 | wire[3];
    }

    void Write(uint32_t offset, uint32_t value)
    {
        const uint8_t wire[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        ASSERT_EQ(bus.Write(Node(), UnitAddress(offset), wire, 4), sim::BusStatus::Complete);
    }
    // The window is written only when there are bytes, yet the length register always gets length,
    // which may be more than was written.
    void Program(const std::vector<uint8_t>& bytes, uint32_t length)
    {
        if (!bytes.empty()) {
            ASSERT_EQ(bus.Write(Node(), UnitAddress(kFlashWindow), bytes.data(), bytes.size()), sim::BusStatus::Complete);
        }
        Write(kRegFlashBlockLength, length);
        // The guard word goes in just before the opcode; without it, or with another value written
        // after it, the opcode is refused.
        Write(kRegFlashGuard, kFlashGuardWord);
        Write(kRegFlashOpcode, kFlashOpProgram);
    }
    void Run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            switch (step.kind) {
            case Step::Write: Write(step.a, step.b); break;
            case Step::Opcode:
                Write(kRegFlashGuard, kFlashGuardWord);
                Write(kRegFlashOpcode, step.a);
                break;
            // Time moves only here and in FullBlocks.
            case Step::WaitMs: clock.RunFor(sim::CyclesFromMilliseconds(step.a)); break;
            case Step::Block: {
                // The window bytes stop at kFlashWindowBytes while the length register still gets
                // step.a, so Block(8196) asks for more than the window holds.
                std::vector<uint8_t> bytes(std::min<uint32_t>(step.a, kFlashWindowBytes));
                for (size_t i = 0; i < bytes.size(); ++i) {
                    // Past the 12 group bytes each byte is i * 7 cut to 8 bits, so byte 40 is 280
                    // & 0xFF = 24.
                    bytes[i] = i < 12 ? uint8_t(kGroups[i]) : uint8_t(i * 7);
                }
                Program(bytes, step.a);
                break;
            }
            case Step::FullBlocks:
                for (uint32_t i = 0; i < step.a; ++i) {
                    // Block i is all byte i, and 20 ms lets each full block finish at the default
                    // timings before the next.
                    Program(std::vector<uint8_t>(kFlashWindowBytes, uint8_t(i)), kFlashWindowBytes);
                    clock.RunFor(sim::CyclesFromMilliseconds(20));
                }
                break;
            }
        }
    }
    // Dereferences the optional, so the unit must be attached.
    uint16_t Node() const { return *bus.NodeNumberOf(unit.get()); }

    sim::VirtualClock clock;
    sim::Bus bus;
    std::unique_ptr<sim::Unit> unit;
};

// Partition 1 erased, then the steps.
std::vector<Step> Erased(std::vector<Step> then)
{
    // The 3000 ms wait outlasts the default erase, which reads busy at 1 s and done at 4 s below.
    std::vector<Step> steps = {W(kRegFlashPartition, 1), Op(kFlashOpErase), Ms(3000)};
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

} // namespace

TEST_F(UnitFlashOnBus, RegisterSequencesGiveStateCrcAndContents)
{
    const uint16_t kCrcOfGroups = 0x8806; // CRC-16/XMODEM of "123456789ABC"
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        uint32_t state;
        // nullopt skips the CRC check, used where the contents are whole blocks of index bytes.
        std::optional<uint16_t> crc;
        FlashPartitionState partition;
        // Bytes programmed into partition 1 so far.
        uint32_t position;
        uint32_t erases;
    } cases[] = {
        {.name = "no guard", .steps = {W(kRegFlashPartition, 1), W(kRegFlashOpcode, kFlashOpErase), Ms(4000)},
         .state = kFlashStateRefused, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 0},
        {.name = "another value in 0x180 disarms",
         .steps = {W(kRegFlashPartition, 1), W(kRegFlashGuard, kFlashGuardWord), W(kRegFlashGuard, 7),
                   W(kRegFlashOpcode, kFlashOpErase), Ms(4000)},
         .state = kFlashStateRefused, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 0},
        {.name = "an unknown opcode", .steps = {W(kRegFlashPartition, 1), Op(0x12345678), Ms(4000)},
         .state = kFlashStateRefused, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 0},
        {.name = "partition 3", .steps = {W(kRegFlashPartition, 3), Op(kFlashOpErase), Ms(4000)},
         .state = kFlashStateRefused, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 0},
        {.name = "a program before any erase", .steps = {W(kRegFlashPartition, 1), Block(12), Ms(100)},
         .state = kFlashStateProgramFailed, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 0},
        {.name = "an erase read at 1 s", .steps = {W(kRegFlashPartition, 1), Op(kFlashOpErase), Ms(1000)},
         .state = kFlashStateBusy, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 1},
        {.name = "an erase read at 4 s", .steps = {W(kRegFlashPartition, 1), Op(kFlashOpErase), Ms(4000)},
         .state = kFlashStateDone, .crc = 0, .partition = FlashPartitionState::Erased, .position = 0, .erases = 1},
        {.name = "an opcode while busy is refused, the erase goes on",
         .steps = {W(kRegFlashPartition, 1), Op(kFlashOpErase), Ms(10), Op(kFlashOpFinish), Ms(4000)},
         .state = kFlashStateRefused, .crc = 0, .partition = FlashPartitionState::Erased, .position = 0, .erases = 1},
        {.name = "a block folded and appended", .steps = Erased({Block(12), Ms(20)}),
         .state = kFlashStateDone, .crc = kCrcOfGroups, .partition = FlashPartitionState::Erased, .position = 12, .erases = 1},
        {.name = "a block read before its time", .steps = Erased({Block(12), Ms(1)}),
         .state = kFlashStateBusy, .crc = 0, .partition = FlashPartitionState::Erased, .position = 0, .erases = 1},
        {.name = "an empty block succeeds and changes nothing", .steps = Erased({Block(12), Ms(20), Block(0), Ms(20)}),
         .state = kFlashStateDone, .crc = kCrcOfGroups, .partition = FlashPartitionState::Erased, .position = 12, .erases = 1},
        {.name = "L above 8192", .steps = Erased({Block(12), Ms(20), Block(8196), Ms(100)}),
         .state = kFlashStateProgramFailed, .crc = kCrcOfGroups, .partition = FlashPartitionState::Erased, .position = 12,
         .erases = 1},
        {.name = "a finish", .steps = Erased({Block(12), Ms(20), Op(kFlashOpFinish), Ms(10)}),
         .state = kFlashStateDone, .crc = kCrcOfGroups, .partition = FlashPartitionState::Finished, .position = 12, .erases = 1},
        {.name = "a program after the finish",
         .steps = Erased({Block(12), Ms(20), Op(kFlashOpFinish), Ms(10), Block(12), Ms(20)}),
         .state = kFlashStateProgramFailed, .crc = kCrcOfGroups, .partition = FlashPartitionState::Finished, .position = 12,
         .erases = 1},
        {.name = "a finish of a partition not erased", .steps = {W(kRegFlashPartition, 1), Op(kFlashOpFinish), Ms(10)},
         .state = kFlashStateFinishFailed, .crc = 0, .partition = FlashPartitionState::Neither, .position = 0, .erases = 0},
        {.name = "up to the capacity", .steps = Erased({FullBlocks(kFlashFirmwareCapacity / kFlashBlockBytes)}),
         .state = kFlashStateDone, .crc = std::nullopt, .partition = FlashPartitionState::Erased,
         .position = kFlashFirmwareCapacity, .erases = 1},
        {.name = "past the capacity", .steps = Erased({FullBlocks(kFlashFirmwareCapacity / kFlashBlockBytes), Block(4), Ms(20)}),
         .state = kFlashStateProgramFailed, .crc = std::nullopt, .partition = FlashPartitionState::Erased,
         .position = kFlashFirmwareCapacity, .erases = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own unit, so nothing carries over from the one before.
        Fresh();
        Run(c.steps);
        // The status word is read back from the opcode register.
        const uint32_t status = Read(kRegFlashOpcode);
        EXPECT_EQ(FlashStatusState(status), c.state);
        if (c.crc) {
            EXPECT_EQ(FlashStatusCrc(status), *c.crc);
        }
        const sim::FlashPartition p = unit->FlashPartitionOf(1);
        EXPECT_EQ(p.mState, c.partition);
        EXPECT_EQ(p.mPosition, c.position);
        EXPECT_EQ(p.mErases, c.erases);
        // Contents exist only once the partition has been erased, and then span the whole
        // capacity.
        if (p.mErases > 0 && c.partition != FlashPartitionState::Neither) {
            ASSERT_EQ(p.mContents.size(), kFlashFirmwareCapacity);
            if (c.position == 12) {
                EXPECT_EQ(std::string(p.mContents.begin(), p.mContents.begin() + 12), kGroups);
            }
            if (c.position < kFlashFirmwareCapacity) {
                // Erase leaves 0xFF and a program writes only up to the position, so the next byte
                // stays 0xFF.
                EXPECT_EQ(p.mContents[c.position], 0xFF) << "erased past the position";
            }
        }
        // No case touches partition 2.
        EXPECT_EQ(unit->FlashPartitionOf(2).mErases, 0u);
    }
}

TEST_F(UnitFlashOnBus, VersionsComeFromTheFlashAtPowerOn)
{
    const sim::UnitIdentity factory = sim::MainUnitIdentity(0x0001F20012345678ull);
    // Erases, writes the 32-bit version little-endian then two bytes of 9, programs 8 bytes though
    // only 6 were written, and finishes if asked.
    auto flash = [&](uint32_t partition, uint32_t version, bool finish) {
        Write(kRegFlashPartition, partition);
        Run({Op(kFlashOpErase), Ms(3000)});
        const uint8_t head[6] = {uint8_t(version), uint8_t(version >> 8), uint8_t(version >> 16), uint8_t(version >> 24), 9, 9};
        ASSERT_EQ(bus.Write(Node(), UnitAddress(kFlashWindow), head, sizeof head), sim::BusStatus::Complete);
        Write(kRegFlashBlockLength, 8);
        Run({Op(kFlashOpProgram), Ms(20)});
        if (finish) {
            Run({Op(kFlashOpFinish), Ms(10)});
        }
    };
    // After power-on a partition never erased reports the factory version, a finished one the
    // first four bytes it holds, and one erased but not finished 0.
    const struct {
        const char* name;
        bool flashFirmware, finishFirmware, flashFpga, finishFpga;
        uint32_t arm, fpga;
    } cases[] = {
        {"never flashed", false, false, false, false, factory.mArmVersion, factory.mFpgaVersion},
        {"both finished", true, true, true, true, 0x00010206, 0x00020301},
        {"firmware erased, not finished", true, false, false, false, 0, factory.mFpgaVersion},
        {"FPGA finished, firmware finished", true, true, true, false, 0x00010206, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(factory);
        if (c.flashFirmware) {
            flash(1, 0x00010206, c.finishFirmware);
        }
        if (c.flashFpga) {
            flash(2, 0x00020301, c.finishFpga);
        }
        EXPECT_EQ(Read(kRegArmVersion), factory.mArmVersion) << "until the power goes";
        EXPECT_EQ(Read(kRegFpgaVersion), factory.mFpgaVersion);
        // The power cycle is what makes the unit read its versions from flash.
        PowerCycle();
        EXPECT_EQ(Read(kRegArmVersion), c.arm);
        EXPECT_EQ(Read(kRegFpgaVersion), c.fpga);
        EXPECT_EQ(FlashStatusState(Read(kRegFlashOpcode)), kFlashStateIdle) << "a new power-on has run nothing";
    }
    // Finished, then erased again and not finished since.
    Fresh(factory);
    flash(1, 0x00010206, true);
    Write(kRegFlashPartition, 1);
    Run({Op(kFlashOpErase), Ms(3000)});
    PowerCycle();
    // Erasing again after the finish leaves the partition not finished, so the version reads 0.
    EXPECT_EQ(Read(kRegArmVersion), 0u);
}

TEST_F(UnitFlashOnBus, FaultsHoldPerPartitionAndAttempt)
{
    using K = FlashFault::Kind;
    // One attempt: the erase, three blocks of the same 12 bytes, the finish,
    // with the status read after each.
    auto attempt = [&] {
        // Five statuses per attempt: after the erase, after each of three blocks and after the
        // finish.
        std::vector<uint32_t> statuses;
        Write(kRegFlashPartition, 1);
        Run({Op(kFlashOpErase), Ms(3000)});
        statuses.push_back(Read(kRegFlashOpcode));
        for (int block = 0; block < 3; ++block) {
            Run({Block(12), Ms(20)});
            statuses.push_back(Read(kRegFlashOpcode));
        }
        Run({Op(kFlashOpFinish), Ms(10)});
        statuses.push_back(Read(kRegFlashOpcode));
        return statuses;
    };
    // Builds the expected word from a state and a CRC as the unit reports them.
    auto st = [](uint32_t state, uint16_t crc) { return FlashStatusWord(state, crc); };
    const uint32_t D = kFlashStateDone, R = kFlashStateRefused, PF = kFlashStateProgramFailed;
    // CRC-16/XMODEM of "123456789ABC" once, twice, three times; with the
    // second block's sixth byte flipped ("123456689ABC"), then a good third.
    const uint16_t c1 = 0x8806, c2 = 0xC8FB, c3 = 0x0C03, bad2 = 0x8D5B, bad3 = 0xFC32;
    // The erase reports CRC 0; the CRC then covers all bytes programmed so far, c1 to c3, and the
    // finish keeps c3.
    const std::vector<uint32_t> good = {st(D, 0), st(D, c1), st(D, c2), st(D, c3), st(D, c3)};
    const struct {
        const char* name;
        FlashFault fault;
        std::vector<uint32_t> first, second; // the statuses of attempts 1 and 2
        FlashPartitionState after;           // partition 1 after attempt 1
        uint32_t position;
    } cases[] = {
        {"the erase fails", {K::EraseFails, 1},
         {st(kFlashStateEraseFailed, 0), st(PF, 0), st(PF, 0), st(PF, 0), st(kFlashStateFinishFailed, 0)},
         good, FlashPartitionState::Neither, 0},
        // Everything of attempt 1 and the erase of attempt 2 come while the
        // slow erase runs: refused, and the erase's end keeps the refusal.
        {"the erase takes 5 s", {K::EraseSlow, 1, 1, 1, sim::CyclesFromMilliseconds(5000)},
         {st(kFlashStateBusy, 0), st(R, 0), st(R, 0), st(R, 0), st(R, 0)},
         {st(R, 0), st(D, c1), st(D, c2), st(D, c3), st(D, c3)}, FlashPartitionState::Neither, 0},
        {"block 2 refused", {K::ProgramFails, 1, 1, 2},
         {st(D, 0), st(D, c1), st(PF, c1), st(D, c2), st(D, c2)}, good, FlashPartitionState::Finished, 24},
        {"block 2 corrupted in two attempts", {K::BlockCorrupted, 1, 2, 2},
         {st(D, 0), st(D, c1), st(D, bad2), st(D, bad3), st(D, bad3)},
         {st(D, 0), st(D, c1), st(D, bad2), st(D, bad3), st(D, bad3)}, FlashPartitionState::Finished, 36},
        {"the finish fails", {K::FinishFails, 1},
         {st(D, 0), st(D, c1), st(D, c2), st(D, c3), st(kFlashStateFinishFailed, c3)}, good,
         FlashPartitionState::Erased, 36},
        {"a fault of the other partition", {K::EraseFails, 2}, good, good, FlashPartitionState::Finished, 36},
    };
    // Each case runs two attempts on one unit with one fault injected, so the second attempt shows
    // whether the fault is used up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        unit->InjectFlashFault(c.fault);
        EXPECT_EQ(attempt(), c.first);
        const sim::FlashPartition p = unit->FlashPartitionOf(1);
        // In "block 2 refused" the refused block adds nothing: position 24, CRC c2 after the third
        // block, and the finish still succeeds; when the erase fails the partition stays Neither
        // and every later step of that attempt fails.
        EXPECT_EQ(p.mState, c.after);
        EXPECT_EQ(p.mPosition, c.position);
        EXPECT_EQ(attempt(), c.second);
    }
    // A corrupted block lands as the unit saw it.
    Fresh();
    // This time the first block is corrupted, as the contents below show.
    unit->InjectFlashFault({K::BlockCorrupted, 1, 1, 1});
    attempt();
    const sim::FlashPartition p = unit->FlashPartitionOf(1);
    // The sixth byte differs from kGroups, so the unit stores the corrupted bytes as it received
    // them.
    EXPECT_EQ(std::string(p.mContents.begin(), p.mContents.begin() + 12), "43218665CBA9");
    // One attempt, one erase.
    EXPECT_EQ(p.mErases, 1u);
}

TEST_F(UnitFlashOnBus, TimingsAreTheUnitsOwn)
{
    sim::FlashTimings quick;
    quick.mErase = sim::CyclesFromMilliseconds(500);
    // With a 100 µs base and 100 µs per KiB, 8 KiB takes 100 + 800 = 900 µs, inside the 1 ms wait.
    quick.mProgramBaseMicroseconds = 100;
    quick.mProgramPerKiBMicroseconds = 100;
    unit->SetFlashTimings(quick);
    // One millisecond short of the 500 ms erase, so it still reads busy.
    Run({W(kRegFlashPartition, 2), Op(kFlashOpErase), Ms(499)});
    EXPECT_EQ(FlashStatusState(Read(kRegFlashOpcode)), kFlashStateBusy);
    Run({Ms(1), Block(8192), Ms(1)});
    EXPECT_EQ(FlashStatusState(Read(kRegFlashOpcode)), kFlashStateDone) << "8 KiB in 0.9 ms";
    EXPECT_EQ(unit->FlashPartitionOf(2).mPosition, 8192u);
}
