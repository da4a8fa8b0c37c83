// The client library on the machine, with the bus driver loaded on a main
// and an expansion unit: processes that file, poll and follow a removal, set
// a parameter, write and decode a mapping word, and run the flash steps.
#include "tests/client/support/RecordingClient.h"
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "client/Crc16.h"
#include "platform/kernel/PnpManager.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/NotificationQueue.h"
#include "platform/win32/UserProcess.h"
#include "protocol/DeviceCommands.h"
#include "protocol/MidiMapping.h"
#include "protocol/ParameterRecord.h"
#include "protocol/UnitRegisters.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

using namespace clienttest;
using client::kNoHandle;

namespace {

// The identity GUID of the expansion unit, passed on as it is.
constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
// One simulated second, run after plugging and after commands so the machine finishes the
// resulting work before anything is checked.
constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;

class ClientOnTheMachine : public ::testing::Test {
protected:
    // Both units are plugged and given a second to settle, so every test starts with a main unit
    // and an expansion unit ready to enumerate.
    void SetUp() override
    {
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
        mDm.mMachine.Clock().RunFor(kSettle);
    }

    // Enumerates the units' interface class, opening and filing whatever units the running process
    // can see.
    void Open(RecordingClient& client) { client.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface); }

    // Registers the queue for the units' interfaces in the process.
    static void Register(win32::NotificationQueue& queue)
    {
        // The filter asks only for interfaces of the units' class; dbcc_size must hold the size of
        // the whole struct.
        win32::DEV_BROADCAST_DEVICEINTERFACE filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = win32::DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = windows::GUID_TarroDeviceInterface;
        // The queue's handle serves as the window handle that receives the notifications.
        ASSERT_NE(win32::RegisterDeviceNotification(queue.Handle(), &filter, win32::DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    }

    // Declared first: the units outlive the machine, the machine the processes.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    sim::Unit mExpansionUnit{sim::ExpansionUnitIdentity(kExpansionGuid)};
    wintest::DriverMachine mDm;
};

} // namespace

TEST_F(ClientOnTheMachine, AParameterOneProcessSetsIsReportedByTheOthersNextPoll)
{
    // The two processes each have their own client but share one kernel and one machine.
    win32::UserProcess watcherProcess(mDm.mMachine.Kernel());
    win32::UserProcess setterProcess(mDm.mMachine.Kernel());
    RecordingClient watcher;
    RecordingClient setter;
    watcherProcess.Run([&] {
        Open(watcher);
        EXPECT_TRUE(watcher.IsOpen());
        EXPECT_EQ(watcher.CountBrioUnits(), 1);
        watcher.PollState();
        // The first poll loads the settings. The threshold is the default, and because the
        // reported copy also starts at the default, no change is fired.
        ASSERT_EQ(watcher.mSettings.mOverloadThreshold, protocol::DefaultSettings().mOverloadThreshold);
        const std::vector<Fired> first = watcher.Take();
        EXPECT_EQ(std::count_if(first.begin(), first.end(), [](const Fired& f) { return f.mName == "OnOverloadThresholdChanged"; }), 0)
            << "the reported copy starts at the default threshold";
        watcher.PollState();
    });
    // Clears whatever the polls fired, so only the setter's change is counted later.
    watcher.Take();
    setterProcess.Run([&] {
        Open(setter);
        // The record names the parameter by the byte offset of mOverloadThreshold within
        // SettingsBlock and gives 40 as its value. It is sent to the expansion unit, not the main
        // one.
        protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion, offsetof(protocol::SettingsBlock, mOverloadThreshold), 40};
        uint32_t replyLength = 0;
        EXPECT_EQ(setter.SendCommand(setter.mBrioHandleList[0], protocol::CmdSetParameter, &record, sizeof record, 0, &replyLength), 0u);
    });
    // The clock runs a second so the set reaches the settings before the watcher polls again.
    mDm.mMachine.Clock().RunFor(kSettle);
    watcherProcess.Run([&] { watcher.PollState(); });
    const std::vector<Fired> fired = watcher.Take();
    // The watcher, which set nothing itself, reports the new threshold exactly once.
    EXPECT_EQ(std::count(fired.begin(), fired.end(), Fired{"OnOverloadThresholdChanged", 40}), 1);
}

TEST_F(ClientOnTheMachine, ADisplayChangeReachesOnDisplayTextW)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    RecordingClient client;
    process.Run([&] {
        Open(client);
        client.PollDisplay();
    });
    // Clears what the first display poll fired, so the change below is the only event expected.
    client.Take();
    // A non-ASCII character shows that the UTF-16 text passes through unchanged; the text is
    // padded with spaces to the full display width.
    std::u16string text = u"Track 1 \u00e9";
    text.resize(protocol::kDisplayCells, u' ');
    windows::VexaDevice* device = mDm.Device(mMainUnit);
    ASSERT_NE(device, nullptr);
    // char16_t and uint16_t have the same size, so the cells are handed over as 16-bit values.
    device->GetSelectedUnit()->OnDisplayChanged(reinterpret_cast<const uint16_t*>(text.data()));
    process.Run([&] { client.PollDisplay(); });
    EXPECT_EQ(client.Take(), (std::vector<Fired>{{"OnDisplayTextW", 0}}));
    ASSERT_EQ(client.mTextsW.size(), 1u);
    EXPECT_EQ(client.mTextsW[0], text);
}

TEST_F(ClientOnTheMachine, UnpluggingAUnitAClientHoldsDeliversItsRemovalAndPluggingItInFilesItAgain)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    win32::NotificationQueue queue(process);
    RecordingClient client;
    process.Run([&] {
        Register(queue);
        Open(client);
    });
    ASSERT_NE(client.mBrioHandleList[0], kNoHandle);
    kernel::DeviceObject* physical = mDm.mMachine.UnitDevice(mExpansionUnit);
    kernel::PnpManager& pnp = mDm.mMachine.Kernel().GetPnp();

    mDm.mMachine.UnplugUnit(mExpansionUnit);
    // Unplugging while the client still holds a handle leaves the unit surprise-removed, with the
    // removal not yet finished.
    EXPECT_EQ(pnp.StateOf(physical), kernel::PnpState::SurpriseRemoved) << "removal waits for the client's handle";
    win32::DeviceChange change;
    ASSERT_TRUE(queue.Next(&change));
    EXPECT_EQ(change.mEvent, win32::DBT_DEVICEREMOVECOMPLETE);
    // RemoveDevicePath takes the path from the notification, clears the expansion entry and drops
    // its map entry. After that the unit's state is Unknown.
    process.Run([&] { client.RemoveDevicePath(change.Interface()->dbcc_name); });
    EXPECT_EQ(client.mBrioHandleList[0], kNoHandle);
    EXPECT_EQ(client.mHandleMap.size(), 1u);
    EXPECT_EQ(pnp.StateOf(physical), kernel::PnpState::Unknown) << "the machine completed the removal";

    ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
    mDm.mMachine.Clock().RunFor(kSettle);
    ASSERT_TRUE(queue.Next(&change));
    EXPECT_EQ(change.mEvent, win32::DBT_DEVICEARRIVAL);
    // The arrival's path is filed again into the first expansion entry, bringing the map back to
    // two entries.
    process.Run([&] { client.AddDevicePath(change.Interface()->dbcc_name); });
    EXPECT_NE(client.mBrioHandleList[0], kNoHandle);
    EXPECT_EQ(client.mHandleMap.size(), 2u);
    // Exactly one removal and one arrival were queued.
    EXPECT_FALSE(queue.Next(&change));

    process.Exit();
    // Exiting the process ends its handles before the driver's unload is checked.
    EXPECT_TRUE(mDm.UnloadBalanced());
}

TEST_F(ClientOnTheMachine, SetParameterReachesEveryUnitTheUnitsControlWordAndTheNextPoll)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    RecordingClient client;
    process.Run([&] {
        Open(client);
        client.PollState();
    });
    client.Take();
    mMainUnit.ClearAccesses();
    const uint32_t coaxSource = offsetof(protocol::SettingsBlock, mCoaxSource);
    // SetParameter takes the offset of mCoaxSource as the parameter and 2 as its value, and
    // returns 0.
    EXPECT_EQ(process.Run([&] { return client.SetParameter(coaxSource, 2); }), 0u);
    mDm.mMachine.Clock().RunFor(kSettle);

    // The main unit sees a single control-register write, 0x200. After settling, bit 0x02 of that
    // register reads as set.
    EXPECT_EQ(mMainUnit.WritesTo(protocol::kRegControl), std::vector<uint32_t>{0x200}) << "the set word of coax source 2";
    EXPECT_NE(mMainUnit.Register(protocol::kRegControl) & 0x02, 0u);
    process.Run([&] {
        // Both the main unit and the expansion unit report coax source 2, so the one call reached
        // each unit.
        for (const client::HANDLE unit : {client.mMainHandle, client.mBrioHandleList[0]}) {
            protocol::SettingsBlock block{};
            ASSERT_EQ(client.ReadSettings(unit, &block), 0u);
            EXPECT_EQ(block.mCoaxSource, 2u);
        }
        client.PollState();
    });
    const std::vector<Fired> fired = client.Take();
    // The next poll reports the change exactly once.
    EXPECT_EQ(std::count(fired.begin(), fired.end(), Fired{"OnCoaxSourceChanged", 2}), 1);
}

TEST_F(ClientOnTheMachine, TheFlashStepsAsTheUnitSeesThem)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    RecordingClient client;
    process.Run([&] { Open(client); });
    mMainUnit.ClearAccesses();
    const uint32_t words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
    uint16_t crc = 0;
    process.Run([&] {
        EXPECT_EQ(client.StartFlashErase(client.mMainHandle, 1), 0u);
        // Length 10 rounds up to 12 bytes, which is three whole words.
        EXPECT_EQ(client.ProgramFlashBlock(client.mMainHandle, words, 10, &crc), 0u);
        EXPECT_EQ(client.FinishFlashPartition(client.mMainHandle), 0u);
    });

    using protocol::kFlashGuardWord;
    // The unit's view, in order: partition, guard, erase opcode; the 12-byte block and its length;
    // guard and program opcode; guard and finish opcode.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {protocol::kRegFlashPartition, 1}, {protocol::kRegFlashGuard, kFlashGuardWord}, {protocol::kRegFlashOpcode, protocol::kFlashOpErase},
        {protocol::kFlashWindow, 12},      {protocol::kRegFlashBlockLength, 12},        {protocol::kRegFlashGuard, kFlashGuardWord},
        {protocol::kRegFlashOpcode, protocol::kFlashOpProgram}, {protocol::kRegFlashGuard, kFlashGuardWord},
        {protocol::kRegFlashOpcode, protocol::kFlashOpFinish},
    };
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    // Only block writes, and register writes from kRegFlashBlockLength through kRegFlashOpcode,
    // are kept; each kept register write must have been answered.
    for (const sim::UnitAccess& access : mMainUnit.Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::BlockWrite) {
            seen.emplace_back(access.mOffset, uint32_t(access.mBytes.size()));
        } else if (access.mKind == sim::UnitAccess::Kind::Write && access.mOffset >= protocol::kRegFlashBlockLength &&
                   access.mOffset <= protocol::kRegFlashOpcode) {
            EXPECT_TRUE(access.mAnswered);
            seen.emplace_back(access.mOffset, access.mValue);
        }
    }
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(mMainUnit.FlashOpcodes(),
              (std::vector<uint32_t>{protocol::kFlashOpErase, protocol::kFlashOpProgram, protocol::kFlashOpFinish}));
    const std::vector<uint8_t> flash = mMainUnit.FlashBuffer();
    EXPECT_EQ(std::memcmp(flash.data(), words, sizeof words), 0);
    // The client's CRC covers all three words, even though only 10 bytes were asked for.
    EXPECT_EQ(crc, client::Crc16OfWords(words, 3));

    // The program and the finish came while the erase ran: refused.
    const uint32_t status = process.Run([&] { return client.ReadFlashStatus(client.mMainHandle); });
    EXPECT_EQ(status, mMainUnit.FlashStatus());
    EXPECT_EQ(protocol::FlashStatusState(status), protocol::kFlashStateRefused);
}

TEST_F(ClientOnTheMachine, FlashBlocksLandWholeAndTheUnitsCrcIsTheClients)
{
    win32::UserProcess process(mDm.mMachine.Kernel());
    RecordingClient client;
    process.Run([&] { Open(client); });
    // The lengths include one that is not a whole number of words and others up to a full
    // 8192-byte block; each block must land in the unit's window byte for byte.
    for (uint32_t length : {5u, 2048u, 2052u, 8192u}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> block(length);
        for (uint32_t i = 0; i < length; ++i) {
            block[i] = uint8_t(i * 13 + length);
        }
        EXPECT_EQ(process.Run([&] { return client.WriteFlashBuffer(client.mMainHandle, block.data(), length); }), 0u);
        const std::vector<uint8_t> window = mMainUnit.FlashBuffer();
        EXPECT_TRUE(std::equal(block.begin(), block.end(), window.begin()));
    }

    // An 8192-byte block in file order, as the update pages send it.
    std::vector<uint32_t> words(protocol::kFlashBlockBytes / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        // Wrapping multiples of 0x9E3779B9 fill the block with varied words.
        words[i] = uint32_t(i * 0x9E3779B9u);
    }
    uint16_t crc = 0;
    process.Run([&] { client.StartFlashErase(client.mMainHandle, protocol::kFlashPartitionFirmware); });
    // Three simulated seconds let the erase finish, so the program step is not refused as it was
    // in the test above.
    mDm.mMachine.Clock().RunFor(sim::CyclesFromMilliseconds(3000));
    process.Run([&] { client.ProgramFlashBlock(client.mMainHandle, words.data(), protocol::kFlashBlockBytes, &crc); });
    // 20 ms lets the program step finish before the status is read.
    mDm.mMachine.Clock().RunFor(sim::CyclesFromMilliseconds(20));
    const uint32_t status = process.Run([&] { return client.ReadFlashStatus(client.mMainHandle); });
    EXPECT_EQ(protocol::FlashStatusState(status), protocol::kFlashStateDone);
    // The unit's own CRC over the programmed block, carried in its status, must equal the client's
    // running CRC.
    EXPECT_EQ(protocol::FlashStatusCrc(status), crc);
    // A nonzero CRC keeps the match from being two untouched zeros.
    EXPECT_NE(crc, 0);
    const sim::FlashPartition partition = mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware);
    // The partition's write position moved on by exactly one block, and its contents are the words
    // in file order.
    EXPECT_EQ(partition.mPosition, protocol::kFlashBlockBytes);
    EXPECT_EQ(std::memcmp(partition.mContents.data(), words.data(), protocol::kFlashBlockBytes), 0);
}

// A mapping word written through the library comes back at the next poll,
// and its control is named by the table of the unit's surface layout.
TEST(MappingOnTheMachine, AWrittenWordIsReportedAtTheNextPollAndNamedForTheUnitsLayout)
{
    using namespace protocol;
    // Each case plugs a main unit with the given hardware version, and the same mapping word is
    // named differently per layout. For example, the button word is "Select 1" on 0x00000001 but
    // "Solo 1" on 0x00010001.
    const struct {
        uint32_t hardwareVersion;
        uint32_t word;
        const char* name;
        const char* bank;
    } cases[] = {
        {0x00000001, MidiMappingWord(kControlKindButton, 0x30, 1, kAssignmentNote) | 0x80, "Select 1", "Bank 2"},
        {0x00010001, MidiMappingWord(kControlKindButton, 0x30, 1, kAssignmentNote) | 0x80, "Solo 1", "Bank 2"},
        {0x00000001, MidiMappingWord(kControlKindEncoder, 0x80, 4, kAssignmentController) | 0x80, "Encoder 1", "-"},
        {0x00020001, MidiMappingWord(kControlKindEncoder, 0x80, 4, kAssignmentController) | 0x80, "Pan", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::UnitIdentity identity = sim::MainUnitIdentity(wintest::kMainGuid);
        identity.mHardwareVersion = c.hardwareVersion;
        // The unit is declared before the machine so that it outlives the machine, as in the
        // fixture.
        sim::Unit unit(identity);
        wintest::DriverMachine dm;
        ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
        dm.mMachine.Clock().RunFor(kSettle);
        win32::UserProcess process(dm.mMachine.Kernel());
        RecordingClient client;
        process.Run([&] {
            client.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
            client.PollState();
        });
        // Clears the first poll's events so that only the mapping change remains.
        client.Take();
        unit.ClearAccesses();

        EXPECT_EQ(process.Run([&] { return client.WriteMidiMapping(c.word); }), 0u);
        // The word, unchanged, is the only write to the mapping register.
        EXPECT_EQ(unit.WritesTo(kRegMidiMapping), std::vector<uint32_t>{c.word});
        process.Run([&] { client.PollState(); });
        // The next poll fires one OnMidiMappingChanged carrying the word.
        EXPECT_EQ(client.Take(), (std::vector<Fired>{{"OnMidiMappingChanged", c.word}}));
        // The client's status carries the unit's hardware version, by which the control is named.
        EXPECT_EQ(client.mStatus.mHardwareVersion, c.hardwareVersion);
        const char* name = client.GetControlName(c.word);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.name);
        // Encoders have no bank, so their bank name is "-".
        EXPECT_STREQ(client.GetControlBankName(c.word), c.bank);
        process.Exit();
    }
}
