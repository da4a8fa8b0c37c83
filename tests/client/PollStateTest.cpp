// The change poll: one command when nothing changed; otherwise the records
// re-read and one callback per changed field, in firing order, each after
// its reported copy was updated; the expansion-unit list.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

#include <cstddef>
#include <cstring>

using namespace clienttest;
using client::kNoHandle;
using protocol::SettingsBlock;
using protocol::StatusBlock;

namespace {

// Which block a watched field lives in and when it is compared: Settings and AnyUnit fields
// whatever unit is polled, MainUnit fields only while the main unit is the polled one, as the
// expansion-unit loop below expects.
enum class Group : uint8_t { Settings, AnyUnit, MainUnit };

// One watched field: its byte offset and width inside its block, and the callback a change of it
// fires.
struct FieldCase {
    Group mGroup;
    uint32_t mOffset;
    uint32_t mWidth;
    const char* mCallback;
};

// Every settings field is taken as four bytes wide.
#define SETTING(field, callback) {Group::Settings, offsetof(SettingsBlock, field), 4, #callback}
// Status fields take their width from the member's own size, so one-byte and wider fields mix in
// the table.
#define STATUS(group, field, callback) {Group::group, offsetof(StatusBlock, field), sizeof(StatusBlock::field), #callback}

// In firing order.
const FieldCase kFields[] = {
    SETTING(mClockSource, OnClockSourceChanged),
    SETTING(mSampleRate, OnSampleRateChanged),
    SETTING(mControlProtocol, OnControlProtocolChanged),
    SETTING(mParameter16, OnParameter16Changed),
    SETTING(mLatency, OnLatencyChanged),
    SETTING(mParameter24, OnParameter24Changed),
    SETTING(mParameter28, OnParameter28Changed),
    SETTING(mInputStreamMask, OnInputStreamMaskChanged),
    SETTING(mOutputStreamMask, OnOutputStreamMaskChanged),
    SETTING(mParameter64, OnParameter64Changed),
    SETTING(mConverterDelay, OnConverterDelayChanged),
    SETTING(mMasterFaderMode, OnMasterFaderModeChanged),
    SETTING(mOverloadThreshold, OnOverloadThresholdChanged),
    SETTING(mParameter48, OnParameter48Changed),
    SETTING(mCoaxSource, OnCoaxSourceChanged),
    SETTING(mParameter56, OnParameter56Changed),
    STATUS(AnyUnit, mUnitCount, OnUnitCountChanged),
    STATUS(AnyUnit, mEnableFlags, OnEnableFlagsChanged),
    STATUS(AnyUnit, mDeviceAlive, OnDeviceAliveChanged),
    STATUS(AnyUnit, mPresent, OnUnitPresentChanged),
    STATUS(MainUnit, mSampleRate, OnCurrentSampleRateChanged),
    STATUS(MainUnit, mRegisterVersion, OnRegisterVersionChanged),
    STATUS(MainUnit, mFpgaVersion, OnFpgaVersionChanged),
    STATUS(MainUnit, mArmVersion, OnArmVersionChanged),
    STATUS(MainUnit, mHardwareVersion, OnHardwareVersionChanged),
    STATUS(MainUnit, mStatusWord32, OnStatusWord32Changed),
    STATUS(MainUnit, mMidiMapping, OnMidiMappingChanged),
    STATUS(MainUnit, mUnitIndex, OnUnitIndexChanged),
    STATUS(MainUnit, mAudioRunning, OnAudioRunningChanged),
    STATUS(MainUnit, mMidiRunning, OnMidiRunningChanged),
    STATUS(MainUnit, mSyncLock, OnSyncLockChanged),
    STATUS(MainUnit, mActiveClock, OnActiveClockChanged),
    STATUS(MainUnit, mPanelToggleCount, OnPanelToggle),
    STATUS(MainUnit, mIndicator52, OnIndicator52Changed),
    STATUS(MainUnit, mIndicator53, OnIndicator53Changed),
    STATUS(MainUnit, mIndicator54, OnIndicator54Changed),
    STATUS(MainUnit, mIndicator55, OnIndicator55Changed),
    STATUS(MainUnit, mParameter64Copy, OnParameter64CopyChanged),
};

#undef SETTING
#undef STATUS

// Adds `delta` to the field in place; the new value.
uint32_t Bump(ScriptedUnit& unit, const FieldCase& field, uint32_t delta)
{
    // Both status groups live in the status block; only Settings selects the settings block.
    auto* bytes = field.mGroup == Group::Settings ? reinterpret_cast<uint8_t*>(&unit.mSettings) : reinterpret_cast<uint8_t*>(&unit.mStatus);
    uint32_t value = 0;
    // Copies the field's bytes into the start of value, leaving its other bytes zero.
    std::memcpy(&value, bytes + field.mOffset, field.mWidth);
    value += delta;
    if (field.mWidth == 1) {
        // Keeps a one-byte field's returned value equal to what is stored: 0x02 plus 0x101 is
        // 0x103, which is written back and returned as 0x03.
        value &= 0xFF;
    }
    std::memcpy(bytes + field.mOffset, &value, field.mWidth);
    return value;
}

// Fixture whose helpers file units quietly and mark a unit's records as changed.
class PollStateTest : public ClientFixture {
protected:
    // Filed, and the first poll's callbacks taken.
    void FileAndSync(size_t expansionUnits)
    {
        FileUnits(expansionUnits);
        mClient.PollState();
        // Discards the callbacks from comparing the filed unit with the start values, and clears
        // the requests, so a test sees only its own.
        mClient.Take();
        mMachine.ClearRequests();
    }
    // Bumping the change counter is what makes the next poll re-read the records; a field edited
    // without it goes unnoticed.
    void Changed(size_t unit) { ++mMachine.Unit(unit).mChangeCounter; }
};

} // namespace

TEST_F(PollStateTest, AnIdleTickCostsOneCommandAndNoUnitNone)
{
    // Before any unit is filed, a poll fires nothing.
    mClient.PollState();
    EXPECT_TRUE(mClient.mFired.empty());
    FileAndSync(1);
    mClient.PollState();
    // Nothing changed since FileAndSync, so the tick reads only the polled main unit's change
    // count and leaves the expansion unit alone.
    EXPECT_EQ(mMachine.CommandsOn(mMain), std::vector<uint32_t>{protocol::CmdGetChangeCount});
    EXPECT_TRUE(mMachine.CommandsOn(1).empty());
    EXPECT_TRUE(mClient.mFired.empty());
}

TEST_F(PollStateTest, TheFirstPollAfterFilingReportsEveryFieldThatDiffersFromTheStartValues)
{
    // The unit is added and edited before Enumerate, so the first poll compares these values with
    // the client's start values.
    mMain = mMachine.AddUnit(protocol::kUnitKindMain);
    ScriptedUnit& unit = mMachine.Unit(mMain);
    unit.mSettings.mSampleRate = 48000;
    unit.mSettings.mInputStreamMask = 0x3FF;
    unit.mSettings.mMasterFaderMode = 2;
    unit.mSettings.mOverloadThreshold = 25; // the start value: not reported
    unit.mStatus.mSampleRate = 48000;
    unit.mStatus.mFpgaVersion = 0x0102;
    unit.mStatus.mUnitCount = 2;
    unit.mStatus.mPanelToggleCount = 3; // synchronised by the attach
    unit.mStatus.mSyncLock = 2;
    // These zeros equal the start values, so none of the fields set to zero here fires.
    unit.mSettings.mParameter16 = 0;
    unit.mSettings.mParameter24 = 0;
    unit.mSettings.mParameter28 = 0;
    unit.mSettings.mParameter48 = 0;
    unit.mSettings.mCoaxSource = 0;
    unit.mSettings.mParameter56 = 0;
    unit.mSettings.mParameter64 = 0;
    unit.mSettings.mControlProtocol = 0;
    unit.mSettings.mLatency = 0;
    unit.mSettings.mClockSource = 0;
    unit.mStatus.mStatusWord32 = 0;
    Enumerate();
    mClient.PollState();
    // Fields not set above, such as the alive flag and the active clock, fire from the unit's own
    // defaults; the list callback comes after all the field callbacks.
    const std::vector<Fired> expected = {
        {"OnSampleRateChanged", 48000},   {"OnInputStreamMaskChanged", 0x3FF},
        {"OnMasterFaderModeChanged", 2},  {"OnUnitCountChanged", 2},
        {"OnDeviceAliveChanged", 1},      {"OnCurrentSampleRateChanged", 48000},
        {"OnFpgaVersionChanged", 0x0102}, {"OnSyncLockChanged", 2},
        {"OnActiveClockChanged", 1},      {"OnBrioListChanged", 0},
    };
    EXPECT_EQ(mClient.Take(), expected);
    EXPECT_EQ(mClient.mLists.size(), 1u) << "the list is reported even when empty";
}

TEST_F(PollStateTest, EachWatchedFieldChangedAloneFiresExactlyItsCallbackWithItsValue)
{
    FileUnits(1);
    const size_t brio = 1;
    mClient.PollState();
    // Fields change one at a time, so each poll must fire exactly one callback.
    for (const FieldCase& field : kFields) {
        SCOPED_TRACE(field.mCallback);
        mClient.Take();
        // Adding 0x101 always moves the low byte by one, so even a one-byte field really changes.
        const uint32_t value = Bump(mMachine.Unit(mMain), field, 0x101);
        Changed(mMain);
        mClient.PollState();
        // The panel toggle callback carries 0 rather than the new count.
        const uint32_t reported = field.mCallback == std::string("OnPanelToggle") ? 0 : value;
        EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{field.mCallback, reported}}));
    }

    // The same changes while only the expansion unit is polled.
    mClient.CloseMainDevice();
    mClient.PollState();
    // Discards whatever the switch of polled unit fired.
    mClient.Take();
    for (const FieldCase& field : kFields) {
        SCOPED_TRACE(field.mCallback);
        const uint32_t value = Bump(mMachine.Unit(brio), field, 0x101);
        Changed(brio);
        mClient.PollState();
        const std::vector<Fired> expected =
            field.mGroup == Group::MainUnit ? std::vector<Fired>{} : std::vector<Fired>{{field.mCallback, value}};
        EXPECT_EQ(mClient.Take(), expected);
    }
}

namespace {

// Checks inside each callback that its reported copy is already the new value.
class CheckingClient : public RecordingClient {
public:
    // The reported copy must already hold the new mask when this runs.
    void OnInputStreamMaskChanged(uint32_t value) override
    {
        mSawUpdated &= mReportedSettings.mInputStreamMask == value;
        RecordingClient::OnInputStreamMaskChanged(value);
    }
    void OnMasterFaderModeChanged(uint32_t value) override
    {
        // This fires after the mask callback, so both copies must already be updated.
        mSawUpdated &= mReportedSettings.mMasterFaderMode == value && mReportedSettings.mInputStreamMask == 0xF0;
        RecordingClient::OnMasterFaderModeChanged(value);
    }
    // Cleared by any failed check; no callback sets it again.
    bool mSawUpdated = true;
};

} // namespace

TEST_F(PollStateTest, TwoChangesInOneTickFireInFiringOrderEachSeeingItsCopyUpdated)
{
    // A separate client so that its checking overrides are the ones called; it is enumerated
    // directly rather than through the fixture.
    CheckingClient client;
    mMain = mMachine.AddUnit(protocol::kUnitKindMain);
    client.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
    client.PollState();
    client.Take();
    // The first poll's callbacks may clear the flag, so it is reset to judge only the tick below.
    client.mSawUpdated = true;
    mMachine.Unit(mMain).mSettings.mMasterFaderMode = 2;
    mMachine.Unit(mMain).mSettings.mInputStreamMask = 0xF0;
    Changed(mMain);
    client.PollState();
    // The mask is edited second yet fires first: order follows the field table, not the order of
    // the edits.
    EXPECT_EQ(client.Take(), (std::vector<Fired>{{"OnInputStreamMaskChanged", 0xF0}, {"OnMasterFaderModeChanged", 2}}));
    EXPECT_TRUE(client.mSawUpdated);
}

TEST_F(PollStateTest, AChangeAndAChangeBackBetweenPollsFireNothing)
{
    FileAndSync(0);
    mMachine.Unit(mMain).mSettings.mLatency = 6;
    Changed(mMain);
    // Restored to the start value before any poll, so the re-read records match the reported
    // copies.
    mMachine.Unit(mMain).mSettings.mLatency = protocol::DefaultSettings().mLatency;
    Changed(mMain);
    mClient.PollState();
    EXPECT_TRUE(mClient.mFired.empty());
    // The records are still read after the counter change, even though nothing fires.
    EXPECT_EQ(mMachine.CommandsOn(mMain), (std::vector<uint32_t>{1, 2, 3, 17}));
}

TEST_F(PollStateTest, AFailedOrWrongSettingsReadFiresNothingNowOrAtTheNextPoll)
{
    struct Case {
        const char* mName;
        void (*mSpoil)(ScriptedUnit&);
    };
    const Case cases[] = {
        {"the read fails", [](ScriptedUnit& unit) { unit.mFaults[protocol::CmdReadSettings] = {Fault::Kind::Fail, 0, 1}; }},
        {"a short reply", [](ScriptedUnit& unit) { unit.mFaults[protocol::CmdReadSettings] = {Fault::Kind::Short, 1167, 1}; }},
        {"the wrong tag", [](ScriptedUnit& unit) { unit.mSettings.mTag = 0; }},
        {"the wrong version", [](ScriptedUnit& unit) { unit.mSettings.mVersion = 8; }},
        {"the status read fails", [](ScriptedUnit& unit) { unit.mFaults[protocol::CmdReadStatus] = {Fault::Kind::Fail, 0, 1}; }},
    };
    FileAndSync(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ScriptedUnit& unit = mMachine.Unit(mMain);
        // Each case adds one more to the latency, so there is always a change to report.
        unit.mSettings.mLatency += 1;
        c.mSpoil(unit);
        Changed(mMain);
        mClient.PollState();
        // Tag and version are restored before the next poll, but the change counter has not moved,
        // so that poll does not re-read.
        unit.mSettings.mTag = protocol::kTag;
        unit.mSettings.mVersion = protocol::kFormatVersion;
        mClient.PollState();
        EXPECT_TRUE(mClient.mFired.empty()) << "the change waits for the next counter change";
        Changed(mMain);
        mClient.PollState();
        // The latency fires only after a fresh counter change, showing that the spoiled read left
        // the reported copy alone.
        EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnLatencyChanged", unit.mSettings.mLatency}}));
    }
}

TEST_F(PollStateTest, ACounterChangeOfTheListReReadsItAndFiresEvenForTheSameList)
{
    FileAndSync(0);
    // The list counter moves without the change counter.
    ++mMachine.Unit(mMain).mBrioListCounter;
    mClient.PollState();
    EXPECT_TRUE(mClient.mFired.empty()) << "the list counter is read only after a change";
    Changed(mMain);
    mClient.PollState();
    // Fires with the same empty list as before.
    EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnBrioListChanged", 0}}));

    // A new first record, after which the callback carries 7.
    mMachine.Unit(mMain).mBrioList.mRecords[0] = protocol::MakeDefaultBrioRecord(7);
    ++mMachine.Unit(mMain).mBrioListCounter;
    Changed(mMain);
    mClient.PollState();
    EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnBrioListChanged", 7}}));
    EXPECT_EQ(std::string(mClient.mReportedBrioList.mRecords[0].mName), "Brio 7");
}

TEST_F(PollStateTest, AFailedListReadComesAfterTheFieldCallbacks)
{
    FileUnits(0);
    // The list read fails on the first poll after filing.
    mMachine.Unit(mMain).mFaults[protocol::CmdReadBrioList] = {};
    mClient.PollState();
    const std::vector<Fired> fired = mClient.Take();
    // The field callbacks from the first comparison still fire.
    ASSERT_FALSE(fired.empty());
    for (const Fired& f : fired) {
        EXPECT_NE(f.mName, "OnBrioListChanged");
    }
    // The list read is the tick's last command, after the field comparison.
    EXPECT_EQ(mMachine.CommandsOn(mMain).back(), protocol::CmdReadBrioList);
}

TEST_F(PollStateTest, TheLastUnitGoneGivesOneEmptyListOnce)
{
    FileUnits(0);
    mMachine.Unit(mMain).mBrioList.mRecords[0] = protocol::MakeDefaultBrioRecord(3);
    mClient.PollState();
    mClient.Take();
    // With no expansion unit filed, closing the main unit leaves nothing to poll.
    mClient.CloseMainDevice();
    mMachine.ClearRequests();
    mClient.PollState();
    mClient.PollState();
    // Two polls give one empty-list callback: the first reports the loss, and the second has
    // nothing new.
    EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnBrioListChanged", 0}}));
    // Neither poll sends a request.
    EXPECT_TRUE(mMachine.Requests().empty());
    EXPECT_EQ(mClient.mReportedSettings.mSampleRate, mMachine.Unit(mMain).mSettings.mSampleRate) << "the other copies are kept";
}

TEST_F(PollStateTest, TheMainUnitGoingAndComingBack)
{
    FileUnits(1);
    const size_t brio = 1;
    // The two units differ in main-unit fields as well as in latency, so a comparison of the wrong
    // group would show.
    mMachine.Unit(mMain).mStatus.mFpgaVersion = 0x55;
    mMachine.Unit(brio).mStatus.mFpgaVersion = 0x66;
    mMachine.Unit(brio).mStatus.mUnitIndex = 1;
    mMachine.Unit(brio).mSettings.mLatency = 6;
    mClient.PollState();
    mClient.Take();

    // Removing the main path moves polling to the first expansion handle.
    mClient.RemoveDevicePath(mMachine.Path(mMain));
    mMachine.ClearRequests();
    mClient.PollState();
    EXPECT_EQ(mClient.mPolledHandle, mClient.mBrioHandleList[0]);
    // Latency 6 differs from the reported copy and fires; the fpga version and unit index differ
    // too, but they belong to the main-unit group.
    EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnLatencyChanged", 6}, {"OnBrioListChanged", 0}}))
        << "the main-unit group is no longer compared";
    EXPECT_EQ(mMachine.CommandsOn(brio), (std::vector<uint32_t>{1, 2, 3, 17, 18}));

    mClient.AddDevicePath(mMachine.Path(mMain));
    // Re-adding the path makes the main unit the polled one again.
    mClient.PollState();
    EXPECT_EQ(mClient.mPolledHandle, mClient.mMainHandle);
    // The default latency fires now because the last reported value was the expansion unit's 6.
    EXPECT_EQ(mClient.Take(), (std::vector<Fired>{{"OnLatencyChanged", protocol::DefaultSettings().mLatency}, {"OnBrioListChanged", 0}}))
        << "compared with what was last reported";
}
