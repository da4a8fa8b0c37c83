/*
 * Exercises the device plug-in path on a CoreMachine holding simulated units. HandlePlugIn
 * identifies the unit, picks its settings, and sets up request handles, streams, address ranges
 * and packet pages before writing the unit's registers; HandleUnPlug gives all of it back.
 * TestPlatformDevice counts platform calls, can fail the nth call of an operation, and exposes the
 * settings, status block, held resources and slots. The tests cover where settings come from, how
 * unit register values replace settings fields, which registers are written, identity and serial
 * assignment, resources held and released, each failure point, repeated plug-ins and logging.
 */
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/CoreTestText.h"

#include "protocol/ControlWord.h"
#include "protocol/OverloadGain.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace coretest;
using namespace protocol;

namespace {

// Default settings with only latency and control protocol changed, which is enough to tell which
// source a plug-in used.
SettingsBlock StoredWith(uint32_t latency, uint32_t controlProtocol)
{
    SettingsBlock block = DefaultSettings();
    block.mLatency = latency;
    block.mControlProtocol = controlProtocol;
    return block;
}

} // namespace

TEST(PlugInSettings, SourceIsAnotherUnitThenTheStoredBlockThenTheDefaults)
{
    // How the preferences store looks to the unit under test: empty, valid, with a changed tag,
    // with version 8, or present but with the load call failing.
    enum class Stored { None, Valid, BadTag, Version8, LoadFails };
    const struct Case {
        const char* name;
        bool otherUnitPresent; // holds latency 2, protocol 2
        Stored stored;         // latency 6, protocol 3
        // In these cases the buffer frames follow the latency chosen: 2 gives 64, 4 gives 256 and
        // 6 gives 1024.
        uint32_t latency, protocol, frames;
    } cases[] = {
        {.name = "defaults when nothing is stored", .otherUnitPresent = false, .stored = Stored::None,
         .latency = 4, .protocol = 1, .frames = 256},
        {.name = "the stored block", .otherUnitPresent = false, .stored = Stored::Valid,
         .latency = 6, .protocol = 3, .frames = 1024},
        {.name = "defaults for a bad tag", .otherUnitPresent = false, .stored = Stored::BadTag,
         .latency = 4, .protocol = 1, .frames = 256},
        {.name = "defaults for version 8", .otherUnitPresent = false, .stored = Stored::Version8,
         .latency = 4, .protocol = 1, .frames = 256},
        {.name = "defaults when loading fails", .otherUnitPresent = false, .stored = Stored::LoadFails,
         .latency = 4, .protocol = 1, .frames = 256},
        {.name = "the unit present wins over the stored block", .otherUnitPresent = true, .stored = Stored::Valid,
         .latency = 2, .protocol = 2, .frames = 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreMachine machine;
        if (c.otherUnitPresent) {
            // The other unit is plugged in first with latency 2 and protocol 2, so its settings
            // are present when the unit under test arrives.
            machine.mStore.mPreferences = StoredWith(2, 2);
            ASSERT_EQ(machine.AddMainUnit().HandlePlugIn(), 0u);
        }
        // The store is emptied afterwards, so any stored block seen next belongs to this case
        // alone.
        machine.mStore.mPreferences.reset();
        if (c.stored != Stored::None) {
            SettingsBlock block = StoredWith(6, 3);
            if (c.stored == Stored::BadTag) {
                block.mTag = 0x51353757;
            } else if (c.stored == Stored::Version8) {
                block.mVersion = 8;
            }
            machine.mStore.mPreferences = block;
        }
        TestPlatformDevice& device = machine.AddExpansionUnit(9);
        if (c.stored == Stored::LoadFails) {
            device.FailCall(PlatformOp::LoadSettings, 1);
        }
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        EXPECT_EQ(device.StoredSettings().mLatency, c.latency);
        EXPECT_EQ(device.StoredSettings().mControlProtocol, c.protocol);
        EXPECT_EQ(device.WorkingSettings().mControlProtocol, c.protocol);
        EXPECT_EQ(device.BufferFrames(), c.frames);
        // With another unit present, the stored block is not even loaded.
        EXPECT_EQ(device.Calls(PlatformOp::LoadSettings), c.otherUnitPresent ? 0u : 1u);
    }
}

TEST(PlugInSettings, LatencyOutsideTheTableRunsWithTheDefaultBufferSize)
{
    // 0, 8 and the largest value lie outside the latency table; the buffer falls back to 256
    // frames while the stored latency stays as read.
    for (uint32_t latency : {0u, 8u, 0xFFFFFFFFu}) {
        CoreMachine machine;
        machine.mStore.mPreferences = StoredWith(latency, 1);
        TestPlatformDevice& device = machine.AddMainUnit();
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        EXPECT_EQ(device.BufferFrames(), 256u) << latency;
        EXPECT_EQ(device.StoredSettings().mLatency, latency) << "the block itself is kept";
    }
}

TEST(PlugInSettings, UnitStateReplacesClockRateAndControlFields)
{
    const struct Case {
        uint32_t rateClock, control, overloadIndex;
        uint32_t clock, rate;               // settings after plug-in
        // rateClock and control are the values the unit reports. appliedClock 0 marks cases whose
        // clock and rate codes are not taken, so settings keep clock 1 at 44100.
        uint32_t appliedClock, appliedRate; // 0: not taken from the unit
        uint32_t p16, master, p48, coax, p56;
        uint8_t i52, i53, i54, i55;
    } cases[] = {
        {.rateClock = 0x8203, .control = 0x52, .overloadIndex = 37,
         .clock = 3, .rate = 96000, .appliedClock = 3, .appliedRate = 96000,
         .p16 = 3, .master = 2, .p48 = 1, .coax = 2, .p56 = 1, .i52 = 6, .i53 = 6, .i54 = 4, .i55 = 5},
        {.rateClock = 0x0204, .control = 0x01000010, .overloadIndex = 0,
         .clock = 4, .rate = 48000, .appliedClock = 4, .appliedRate = 48000,
         .p16 = 2, .master = 1, .p48 = 1, .coax = 1, .p56 = 1, .i52 = 6, .i53 = 6, .i54 = 5, .i55 = 5},
        {.rateClock = 0x8102, .control = 0x8D, .overloadIndex = 50,
         .clock = 2, .rate = 88200, .appliedClock = 2, .appliedRate = 88200,
         .p16 = 1, .master = 1, .p48 = 4, .coax = 1, .p56 = 2, .i52 = 5, .i53 = 5, .i54 = 5, .i55 = 1},
        // unknown codes keep the settings
        {.rateClock = 0x0007, .control = 0x00, .overloadIndex = 25,
         .clock = 1, .rate = 44100, .appliedClock = 0, .appliedRate = 0,
         .p16 = 1, .master = 1, .p48 = 1, .coax = 1, .p56 = 1, .i52 = 6, .i53 = 6, .i54 = 5, .i55 = 5},
        {.rateClock = 0x0300, .control = 0x0A, .overloadIndex = 25,
         .clock = 1, .rate = 44100, .appliedClock = 0, .appliedRate = 0,
         .p16 = 1, .master = 1, .p48 = 2, .coax = 2, .p56 = 1, .i52 = 2, .i53 = 6, .i54 = 4, .i55 = 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.rateClock << " " << c.control);
        CoreMachine machine;
        TestPlatformDevice& device = machine.AddMainUnit();
        sim::Unit& unit = device.SimUnit();
        unit.SetRegister(kRegRateClock, c.rateClock);
        unit.SetRegister(kRegControl, c.control);
        // OverloadRegisterValue builds the register word for a threshold index; each case expects
        // that index back in both settings blocks.
        unit.SetRegister(kRegOverload, OverloadRegisterValue(c.overloadIndex));
        ASSERT_EQ(device.HandlePlugIn(), 0u);

        // Working and stored settings must both carry the values taken from the unit.
        for (const SettingsBlock* block : {&device.WorkingSettings(), &device.StoredSettings()}) {
            EXPECT_EQ(block->mClockSource, c.clock);
            EXPECT_EQ(block->mSampleRate, c.rate);
            EXPECT_EQ(block->mParameter16, c.p16);
            EXPECT_EQ(block->mMasterFaderMode, c.master);
            EXPECT_EQ(block->mParameter48, c.p48);
            EXPECT_EQ(block->mCoaxSource, c.coax);
            EXPECT_EQ(block->mParameter56, c.p56);
            EXPECT_EQ(block->mOverloadThreshold, c.overloadIndex);
        }
        // The settings pump started by the plug-in has caught up; of the
        // fields taken from the unit it wrote back only a clock and rate the
        // unit reported in codes the driver does not know.
        const SettingsBlock& applied = device.AppliedSettings();
        // Every field the pump compares must match between the applied copy and the working
        // settings.
        for (uint32_t SettingsBlock::*field :
             {&SettingsBlock::mClockSource, &SettingsBlock::mSampleRate, &SettingsBlock::mParameter16,
              &SettingsBlock::mLatency, &SettingsBlock::mParameter24, &SettingsBlock::mParameter28,
              &SettingsBlock::mMasterFaderMode, &SettingsBlock::mOverloadThreshold, &SettingsBlock::mParameter48,
              &SettingsBlock::mCoaxSource, &SettingsBlock::mParameter56, &SettingsBlock::mControlProtocol,
              &SettingsBlock::mInputStreamMask, &SettingsBlock::mOutputStreamMask, &SettingsBlock::mConverterDelay}) {
            EXPECT_EQ(applied.*field, device.WorkingSettings().*field);
        }
        EXPECT_EQ(applied.mParameter64, 0u) << "not a field the pump compares";
        EXPECT_EQ(applied.mTag, kTag);
        // For 0x0007 and 0x0300 the count is 2; the cases whose codes were taken expect a single
        // write.
        EXPECT_EQ(unit.WritesTo(kRegRateClock).size(), c.appliedClock == 0 ? 2u : 1u);
        // The only control write is the stop-streaming value, and the overload register is read
        // but never written.
        EXPECT_EQ(unit.WritesTo(kRegControl), std::vector<uint32_t>{kControlStopStreaming});
        EXPECT_TRUE(unit.WritesTo(kRegOverload).empty());

        const StatusBlock& status = device.Status();
        EXPECT_EQ(status.mActiveClock, c.clock);
        EXPECT_EQ(status.mSampleRate, c.rate);
        EXPECT_EQ(status.mIndicator52, c.i52);
        EXPECT_EQ(status.mIndicator53, c.i53);
        EXPECT_EQ(status.mIndicator54, c.i54);
        EXPECT_EQ(status.mIndicator55, c.i55);
        EXPECT_EQ(status.mParameter64Copy, 1);
        EXPECT_EQ(status.mPresent, 1);
        // The stream is set up with the same rate and clock as the status block.
        EXPECT_EQ(device.StreamRate(), c.rate);
        EXPECT_EQ(device.StreamClock(), c.clock);
    }
}

TEST(PlugInRegisters, StreamingStopsAndTheStreamRegistersAreWrittenOnce)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    device.SimUnit().SetRegister(kRegRateClock, 0x8202);
    device.SimUnit().SetRegister(kRegControl, 0x20); // streaming
    ASSERT_EQ(device.HandlePlugIn(), 0u);

    // LED writes are left out, so only the plug-in's own register sequence is compared.
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const sim::UnitAccess& access : device.SimUnit().Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write && access.mOffset != protocol::kRegLed) {
            writes.push_back({access.mOffset, access.mValue});
        }
    }
    // Order is compared too: streaming is stopped before the masks are cleared and the rate class
    // and rate-clock are written. The rate-clock value is the one read from the unit.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kRegControl, 0x200000}, {kRegInputMask, 0}, {kRegOutputMask, 0}, {kRegRateClass, 26}, {kRegRateClock, 0x8202},
    };
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(device.SimUnit().Register(kRegControl) & 0x20, 0u);
    EXPECT_EQ(device.WrittenRateClock(), 0x8202u);
    EXPECT_EQ(device.UnitStreaming(), 0u);
    EXPECT_EQ(device.Armed(), 0u);
}

TEST(PlugInIdentity, KindSerialAndLayoutComeFromTheUnit)
{
    const struct Case {
        // In these cases, 1 in the upper half of the register version gives an expansion unit and
        // 0 or 2 a main unit. Layout B appears when bits 16-23 of the hardware version are
        // nonzero.
        uint32_t registerVersion, hardwareVersion;
        uint64_t guid;
        uint32_t kind, serial;
        core::SurfaceLayout layout;
    } cases[] = {
        {.registerVersion = 0x00000014, .hardwareVersion = 0x00000001, .guid = 0xAB00001234ull,
         .kind = kUnitKindMain, .serial = 0, .layout = core::SurfaceLayout::A},
        {.registerVersion = 0x00010014, .hardwareVersion = 0x00000001, .guid = 0xAB00001234ull,
         .kind = kUnitKindExpansion, .serial = 0x1234, .layout = core::SurfaceLayout::A},
        {.registerVersion = 0x00010000, .hardwareVersion = 0x00000000, .guid = 0xAB00000000ull,
         .kind = kUnitKindExpansion, .serial = 1, .layout = core::SurfaceLayout::A},
        {.registerVersion = 0x0001FFFF, .hardwareVersion = 0x00FF0000, .guid = 0xAB00000007ull,
         .kind = kUnitKindExpansion, .serial = 7, .layout = core::SurfaceLayout::B},
        {.registerVersion = 0x00020000, .hardwareVersion = 0x00010000, .guid = 0xAB00000007ull,
         .kind = kUnitKindMain, .serial = 0, .layout = core::SurfaceLayout::B},
        {.registerVersion = 0x0000FFFF, .hardwareVersion = 0xFF00FFFF, .guid = 0xAB00000007ull,
         .kind = kUnitKindMain, .serial = 0, .layout = core::SurfaceLayout::A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.registerVersion);
        CoreMachine machine;
        // The fields are the register version, two version words reported back as FPGA and ARM
        // versions, the hardware version and the guid.
        TestPlatformDevice& device = machine.AddUnit({c.registerVersion, 0x11, 0x22, c.hardwareVersion, c.guid});
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        EXPECT_EQ(device.UnitKind(), c.kind);
        // An expansion unit's serial is the guid's low 32 bits (0x1234, 7), and a zero there
        // becomes 1; a main unit gets 0.
        EXPECT_EQ(device.Serial(), c.serial);
        EXPECT_EQ(device.Status().mUnitKind, c.kind);
        EXPECT_EQ(device.Status().mSerial, c.serial);
        EXPECT_EQ(device.Status().mRegisterVersion, c.registerVersion);
        EXPECT_EQ(device.Status().mFpgaVersion, 0x11u);
        EXPECT_EQ(device.Status().mArmVersion, 0x22u);
        EXPECT_EQ(device.Status().mHardwareVersion, c.hardwareVersion);
        EXPECT_EQ(device.Layout(), c.layout);
        // An expansion unit holds two address ranges, a main unit one.
        EXPECT_EQ(device.HeldNow().mAddressRanges, c.kind == kUnitKindMain ? 1u : 2u);
    }
}

TEST(PlugInIdentity, DuplicateGuidsGetTheNextFreeSerial)
{
    const struct Case {
        // Units in each row are plugged in order. In {0, 0, 1}, the first gets 1, the second finds
        // 1 taken and gets 2, and the third finds 1 and 2 taken and gets 3.
        std::vector<uint64_t> guids;
        std::vector<uint32_t> serials;
    } cases[] = {
        {{5, 5}, {5, 6}},
        {{5, 5, 5}, {5, 6, 7}},
        {{6, 5, 5}, {6, 5, 7}}, // 5 is taken, so is 6: the search starts again from slot 1
        {{0, 0, 1}, {1, 2, 3}},
        {{0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 1}}, // never serial 0
    };
    for (const Case& c : cases) {
        CoreMachine machine;
        for (size_t i = 0; i < c.guids.size(); ++i) {
            // Only the low 32 bits vary; the upper part of the guid stays fixed.
            TestPlatformDevice& device = machine.AddExpansionUnit(0x00AB000000000000ull | c.guids[i]);
            ASSERT_EQ(device.HandlePlugIn(), 0u);
            EXPECT_EQ(device.Serial(), c.serials[i]) << "unit " << i;
            EXPECT_EQ(device.Status().mSerial, c.serials[i]);
        }
    }
}

TEST(PlugInIdentity, UnreachableUnitCountsAsAMainUnitWithSerial0)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddExpansionUnit(0x55);
    // With the unit gone identification cannot read it, so it counts as a main unit with serial 0.
    // The plug-in's result is not checked.
    device.SimUnit().SetGone(true);
    device.HandlePlugIn();
    EXPECT_EQ(device.UnitKind(), kUnitKindMain);
    EXPECT_EQ(device.Serial(), 0u);
}

TEST(PlugInResources, APluggedUnitHoldsItsShareAndUnplugGivesItAllBack)
{
    const struct Case {
        bool expansion;
        Held held;
    } cases[] = {
        {false, {12, 2, 1, 140, 0}},
        {true, {7, 0, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        CoreMachine machine;
        TestPlatformDevice& device = c.expansion ? machine.AddExpansionUnit(3) : machine.AddMainUnit();
        ASSERT_EQ(device.HandlePlugIn(), 0u);
        const Held held = device.HeldNow();
        EXPECT_EQ(held.mRequestHandles, c.held.mRequestHandles);
        EXPECT_EQ(held.mIsochStreams, c.held.mIsochStreams);
        EXPECT_EQ(held.mAddressRanges, c.held.mAddressRanges);
        EXPECT_EQ(held.mPacketPages, c.held.mPacketPages);
        // Unplug gives everything back and clears the first slot of all four lists.
        EXPECT_EQ(device.HandleUnPlug(), 0u);
        EXPECT_EQ(device.HeldNow().Total(), 0u);
        for (uint32_t list = 0; list < 4; ++list) {
            EXPECT_EQ(device.Slots(list)[0], nullptr);
        }
    }
}

TEST(PlugInResources, MainUnitPacketSlotsLieInsideItsClearedPages)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    const struct {
        uint32_t list;
        const core::PacketPage* pages;
        uint32_t bytes;
    } lists[] = {{0, device.InputPages(), 1220}, {1, device.InputPages(), 1220},
                 {2, device.OutputPages(), 1088}, {3, device.OutputPages(), 1088}};
    for (const auto& l : lists) {
        for (uint32_t k = 0; k < core::kSlotsPerList; ++k) {
            const uint8_t* slot = device.Slots(l.list)[k];
            bool inside = false;
            for (uint32_t p = 0; p < core::kPacketPagesPerDirection && !inside; ++p) {
                const uint8_t* base = l.pages[p].mAddress;
                if (slot >= base && slot + l.bytes <= base + core::kPacketPageBytes) {
                    inside = true;
                    const size_t offset = size_t(slot - base);
                    // No slot crosses a 4096-byte boundary.
                    EXPECT_EQ(offset / 4096, (offset + l.bytes - 1) / 4096) << "list " << l.list << " slot " << k;
                }
            }
            ASSERT_TRUE(inside) << "list " << l.list << " slot " << k;
        }
    }
    // Transmit slots hold empty packets; the rest of the memory is cleared.
    const uint8_t* lastInput = device.Slots(1)[core::kSlotsPerList - 1];
    // Every byte of the last input slot must be zero.
    for (uint32_t i = 0; i < 1220; ++i) {
        ASSERT_EQ(lastInput[i], 0) << i;
    }
    EXPECT_EQ(device.Slots(2)[0][4], 0xBE);
}

TEST(PlugInFailures, EachFailureEndsItsChainAndUnplugReleasesEverything)
{
    const struct Case {
        const char* name;
        bool expansion;
        PlatformOp op;
        uint32_t nth, injected, result;
        // nth picks which call of the operation fails. Packet page failures return 2 instead of
        // the injected value. By the case names, pages 1-70 are input pages and 71-140 output
        // pages.
        bool readsAnswer; // identification still saw the unit
    } cases[] = {
        {.name = "BeforePlugIn", .expansion = true, .op = PlatformOp::BeforePlugIn, .nth = 1, .injected = 99,
         .result = 99, .readsAnswer = false},
        {.name = "BeforeIdentify", .expansion = false, .op = PlatformOp::BeforeIdentify, .nth = 1, .injected = 5,
         .result = 5, .readsAnswer = false},
        {.name = "node and generation", .expansion = true, .op = PlatformOp::ExtractNodeAndGenerationIDs, .nth = 1,
         .injected = 99, .result = 99, .readsAnswer = false},
        {.name = "register base", .expansion = false, .op = PlatformOp::InitRegisterBase, .nth = 1, .injected = 99,
         .result = 99, .readsAnswer = false},
        {.name = "register-access handle", .expansion = true, .op = PlatformOp::CreateRequestHandle, .nth = 1, .injected = 99,
         .result = 99, .readsAnswer = false},
        {.name = "block-write handle", .expansion = false, .op = PlatformOp::CreateRequestHandle, .nth = 2, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "address-pump handle", .expansion = true, .op = PlatformOp::CreateRequestHandle, .nth = 7, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "a stream-enable handle", .expansion = false, .op = PlatformOp::CreateRequestHandle, .nth = 9, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "input stream object", .expansion = false, .op = PlatformOp::CreateIsochStream, .nth = 1, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "output stream object", .expansion = false, .op = PlatformOp::CreateIsochStream, .nth = 2, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "MIDI range", .expansion = false, .op = PlatformOp::AllocateFWMemorySpace, .nth = 1, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "status range", .expansion = true, .op = PlatformOp::AllocateFWMemorySpace, .nth = 2, .injected = 99,
         .result = 99, .readsAnswer = true},
        {.name = "first packet page", .expansion = false, .op = PlatformOp::AllocatePacketPage, .nth = 1, .injected = 99,
         .result = 2, .readsAnswer = true},
        {.name = "input page 35", .expansion = false, .op = PlatformOp::AllocatePacketPage, .nth = 35, .injected = 99,
         .result = 2, .readsAnswer = true},
        {.name = "first output page", .expansion = false, .op = PlatformOp::AllocatePacketPage, .nth = 71, .injected = 99,
         .result = 2, .readsAnswer = true},
        {.name = "last output page", .expansion = false, .op = PlatformOp::AllocatePacketPage, .nth = 140, .injected = 99,
         .result = 2, .readsAnswer = true},
        {.name = "after audio setup", .expansion = false, .op = PlatformOp::AfterAudioSetup, .nth = 1, .injected = 7,
         .result = 7, .readsAnswer = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreMachine machine;
        TestPlatformDevice& device = c.expansion ? machine.AddExpansionUnit(0x44) : machine.AddMainUnit();
        device.FailCall(c.op, c.nth, c.injected);
        EXPECT_EQ(device.HandlePlugIn(), c.result);
        EXPECT_FALSE(device.IsPlugged());
        EXPECT_EQ(device.Status().mPresent, 0);
        // Kind is expansion only when identification had read the unit before the failure;
        // otherwise it stays main.
        EXPECT_EQ(device.UnitKind(), c.readsAnswer && c.expansion ? kUnitKindExpansion : kUnitKindMain);
        // A failed unit is not entered in the table, so GetSelectedUnit returns the device itself
        // and mSelected stays 0.
        EXPECT_EQ(device.GetSelectedUnit(), &device) << "not in the table";
        EXPECT_EQ(device.Status().mSelected, 0);

        // Unplug after a failure must release whatever the partial plug-in took.
        device.HandleUnPlug();
        EXPECT_EQ(device.HeldNow().Total(), 0u);

        // With the failures cleared the same device plugs in fully, so the failure left nothing
        // that blocks a retry.
        device.ClearFailures();
        EXPECT_EQ(device.HandlePlugIn(), 0u) << "a later start plugs it in";
        EXPECT_TRUE(device.IsPlugged());
        device.HandleUnPlug();
        EXPECT_EQ(device.HeldNow().Total(), 0u);
    }
}

TEST(PlugInFailures, PageFailureWinsOverAnEarlierResultAndAnEmptyPageCountsAsFailed)
{
    for (bool empty : {false, true}) {
        CoreMachine machine;
        TestPlatformDevice& device = machine.AddMainUnit();
        // The second request handle fails with the default injected result, and then a packet page
        // is withheld or granted empty.
        device.FailCall(PlatformOp::CreateRequestHandle, 2);
        if (empty) {
            device.GrantEmptyPage(100);
        } else {
            device.FailCall(PlatformOp::AllocatePacketPage, 100);
        }
        EXPECT_EQ(device.HandlePlugIn(), 2u);
        EXPECT_EQ(device.PageFailure(), 1u);
        // All 140 pages are still asked for; the one missing leaves 139 held and no slots carved,
        // and the result is the page failure's 2.
        EXPECT_EQ(device.Calls(PlatformOp::AllocatePacketPage), 140u) << "every page is asked for";
        EXPECT_EQ(device.Slots(0)[0], nullptr) << "nothing is carved";
        EXPECT_EQ(device.HeldNow().mPacketPages, 139u);
        device.HandleUnPlug();
        EXPECT_EQ(device.HeldNow().Total(), 0u);
    }
}

TEST(PlugInFailures, AFailedPlugInThatIsRepeatedDoesNotLeak)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    // The first plug-in fails at the first address range. The second succeeds holding exactly one
    // unit's share, 140 pages and 12 handles, so nothing from the failed attempt stayed behind.
    device.FailCall(PlatformOp::AllocateFWMemorySpace, 1);
    EXPECT_EQ(device.HandlePlugIn(), 99u);
    EXPECT_EQ(device.HandlePlugIn(), 0u);
    EXPECT_EQ(device.HeldNow().mPacketPages, 140u);
    EXPECT_EQ(device.HeldNow().mRequestHandles, 12u);
    device.HandleUnPlug();
    EXPECT_EQ(device.HeldNow().Total(), 0u);
}

TEST(PlugIn, SecondPlugInOfAPluggedUnitFailsAndChangesNothing)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    const Held before = device.HeldNow();
    const size_t accesses = device.SimUnit().Accesses().size();
    // A second plug-in returns 99, takes no more resources and makes no unit access.
    EXPECT_EQ(device.HandlePlugIn(), 99u);
    EXPECT_EQ(device.HeldNow().Total(), before.Total());
    EXPECT_EQ(device.SimUnit().Accesses().size(), accesses);
}

TEST(PlugIn, LogsIdentityAndBusPositionAndForcesTheFirstLed)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddExpansionUnit(0x000A0000BEEF0042ull);
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    const std::string log = DrainLog(device);
    const char* lines[] = {
        "VexaDeviceHandlePlugIn\n",
        "   Driver Register Version  0000020\n",
        "   Vexa_REGISTER_VERSION 0x00010014\n",
        "   Vexa_HARDWARE_SERIAL  0xBEEF0042\n",
        "   Vexa_GUID_MSB         0x000A0000\n",
        "   Vexa_GUID_LSB         0xBEEF0042\n",
        "VexaDeviceHandlePlugIn mNodeNum               0x00000000\n",
        "VexaDeviceHandlePlugIn mlocalNodeNum          0x0000003F\n",
        "VexaDeviceHandlePlugIn mAsyncReceiveHi        0x00000001\n",
    };
    // Lines must appear in this order; each search starts where the previous line was found.
    size_t at = 0;
    for (const char* line : lines) {
        const size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << "\nin\n" << log;
        at = found;
    }
    EXPECT_EQ(device.LedWanted(4), 1);
    EXPECT_EQ(device.LedSent(4), 1) << "settled by the LED pump: no LED has a unit address yet";
    EXPECT_EQ(device.LedWanted(91), 1) << "RefreshAfterReset";
    // The callbacks point back to this device and have a log function set.
    EXPECT_EQ(device.Callbacks().mDevice, &device);
    EXPECT_NE(device.Callbacks().mLogValue, nullptr);
}
