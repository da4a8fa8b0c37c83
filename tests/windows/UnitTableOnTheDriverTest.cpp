// A main unit and sixteen expansion units on one bus, brought up by Plug and
// Play: the one that found no slot runs outside the table until an unplug
// frees one, then comes in as if it were plugged in at that moment.
#include "tests/windows/driver/DriverMachine.h"

#include "protocol/BrioRecord.h"
#include "protocol/DeviceCommands.h"
#include "protocol/OverloadGain.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"
#include "protocol/Tag.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using wintest::DriverMachine;

// The expansion units' GUIDs follow this one, as kFirstBrioGuid + n for n from 0 to 15.
constexpr uint64_t kFirstBrioGuid = 0x0001F20100000001ull;
// The seventeenth unit plugged, and the one that finds no slot.
constexpr size_t kSixteenth = 16; // units[0] is the main unit

// Changes mOverloadThreshold on the given device through CmdSetParameter; the reply is ignored.
void SetOverloadThreshold(windows::VexaDevice& device, uint32_t value)
{
    const protocol::ParameterRecord change{protocol::kTag, protocol::kFormatVersion,
                                           uint32_t(offsetof(protocol::SettingsBlock, mOverloadThreshold)), value};
    uint8_t buffer[sizeof change];
    std::memcpy(buffer, &change, sizeof change);
    uint32_t reply = 0;
    device.DeviceCommand(protocol::CmdSetParameter, buffer, sizeof buffer, 0, &reply);
}

// Reads the list with no input bytes and a whole BrioList of output, skips records whose serial is
// 0, and sorts the rest so the result can be compared without regard to order.
std::vector<uint32_t> ListedSerials(windows::VexaDevice& device)
{
    uint8_t buffer[sizeof(protocol::BrioList)] = {};
    uint32_t reply = 0;
    device.DeviceCommand(protocol::CmdReadBrioList, buffer, 0, sizeof buffer, &reply);
    protocol::BrioList list;
    std::memcpy(&list, buffer, sizeof list);
    std::vector<uint32_t> serials;
    for (const protocol::BrioRecord& record : list.mRecords) {
        if (record.mSerial != 0) {
            serials.push_back(record.mSerial);
        }
    }
    std::sort(serials.begin(), serials.end());
    return serials;
}

// Index 0 is the main unit and indexes 1 to 16 are expansion units; mPlugged records which of them
// are on the bus.
class SixteenBrios {
public:
    SixteenBrios()
    {
        mUnits.push_back(std::make_unique<sim::Unit>(sim::MainUnitIdentity(wintest::kMainGuid)));
        for (uint64_t n = 0; n < 16; ++n) {
            mUnits.push_back(std::make_unique<sim::Unit>(sim::ExpansionUnitIdentity(kFirstBrioGuid + n)));
        }
    }

    // Dereferences the machine's device without a check, so it is only used for plugged units.
    windows::VexaDevice& Device(size_t unit) { return *mMachine.Device(*mUnits[unit]); }
    const protocol::StatusBlock& Status(size_t unit) { return Device(unit).Status(); }
    // The plugged units, in plug order.
    std::vector<size_t> Present() const
    {
        std::vector<size_t> present;
        for (size_t unit = 0; unit < mUnits.size(); ++unit) {
            if (mPlugged[unit]) {
                present.push_back(unit);
            }
        }
        return present;
    }
    std::vector<size_t> Selected()
    {
        std::vector<size_t> selected;
        for (size_t unit : Present()) {
            if (Status(unit).mSelected) {
                selected.push_back(unit);
            }
        }
        return selected;
    }
    // mPlugged is set only when the plug succeeds; an ASSERT failure returns from this helper
    // only.
    void Plug(size_t unit)
    {
        ASSERT_NE(mMachine.mMachine.PlugUnit(*mUnits[unit]), nullptr) << unit;
        mPlugged[unit] = true;
    }
    void Unplug(size_t unit)
    {
        mMachine.mMachine.UnplugUnit(*mUnits[unit]);
        mPlugged[unit] = false;
    }
    sim::Unit& Unit(size_t unit) { return *mUnits[unit]; }

    DriverMachine mMachine;

private:
    std::vector<std::unique_ptr<sim::Unit>> mUnits;
    // One flag for each of the 17 units in mUnits.
    bool mPlugged[17] = {};
};

TEST(UnitTableOnTheDriver, TheUnitWithoutASlotTakesTheFirstToFreeAsIfPluggedInThen)
{
    SixteenBrios bus;
    // Units 0 to 16 in order, so unit 16 comes last and finds the table full.
    for (size_t unit = 0; unit <= kSixteenth; ++unit) {
        bus.Plug(unit);
    }
    // While it waits outside the table, unit 16 reports index 0 and count 0, whereas a unit in the
    // table counts all 16 expansion units.
    EXPECT_EQ(bus.Status(kSixteenth).mUnitIndex, 0);
    EXPECT_EQ(bus.Status(kSixteenth).mUnitCount, 0);
    EXPECT_EQ(bus.Status(1).mUnitCount, 16);

    // A change reaches the unit while it waits.
    SetOverloadThreshold(bus.Device(2), 30);
    EXPECT_EQ(bus.Device(kSixteenth).StoredSettings().mOverloadThreshold, 30u);

    const uint32_t sixteenthSerial = bus.Device(kSixteenth).Serial();
    // unplugged: the unit removed in this step; selected: the one unit expected to be selected
    // afterwards; the sixteenth unit's index and count; and the table's count as seen by unit 2.
    const struct Step {
        size_t unplugged;
        size_t selected;
        uint8_t sixteenthIndex;
        uint8_t sixteenthCount;
        uint8_t tableCount;
    } steps[] = {
        {0, 1, 0, 0, 15},           // slot 0 is no expansion unit's
        {1, kSixteenth, 1, 15, 15}, // the first expansion unit's slot
        {8, kSixteenth, 1, 14, 14}, // nothing waits any more
    };
    // Each step unplugs one unit and then lets the bus settle before checking. Freeing slot 0
    // leaves unit 16 still waiting, with the table at 15; freeing unit 1's slot brings unit 16 in
    // at index 1 with a count of 15; unplugging unit 8 then drops every count to 14.
    for (const Step& step : steps) {
        bus.Unplug(step.unplugged);
        bus.mMachine.mMachine.Clock().RunFor(wintest::kSettle);
        EXPECT_EQ(bus.Selected(), std::vector<size_t>{step.selected}) << step.unplugged;
        EXPECT_EQ(bus.Status(kSixteenth).mUnitIndex, step.sixteenthIndex) << step.unplugged;
        EXPECT_EQ(bus.Status(kSixteenth).mUnitCount, step.sixteenthCount) << step.unplugged;
        EXPECT_EQ(bus.Status(2).mUnitCount, step.tableCount) << step.unplugged;
    }

    // Each present expansion unit listed once, as another unit reads the list.
    std::vector<uint32_t> expected;
    // Unit 0 was unplugged in the first step, so Present() here holds only expansion units, unit
    // 16 among them.
    for (size_t unit : bus.Present()) {
        expected.push_back(bus.Device(unit).Serial());
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListedSerials(bus.Device(2)), expected);
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), sixteenthSerial));

    // Now that unit 16 holds a slot, a change sent through unit 3 must reach both its stored
    // settings and its overload register.
    SetOverloadThreshold(bus.Device(3), 20);
    bus.mMachine.mMachine.Clock().RunFor(wintest::kSettle);
    EXPECT_EQ(bus.Device(kSixteenth).StoredSettings().mOverloadThreshold, 20u);
    EXPECT_EQ(bus.Unit(kSixteenth).Register(protocol::kRegOverload), protocol::OverloadRegisterValue(20));

    for (size_t unit : bus.Present()) {
        bus.Unplug(unit);
    }
    // The streamed message is evaluated only when the expectation fails, so front() is read only
    // when there is a message.
    EXPECT_TRUE(bus.mMachine.mVerifier.mMessages.empty()) << bus.mMachine.mVerifier.mMessages.front();
    EXPECT_TRUE(bus.mMachine.UnloadBalanced());
}

} // namespace
