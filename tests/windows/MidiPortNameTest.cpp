// SetMidiPortName: the expansion unit's name written into the friendly name
// of its audio child device's MIDI port interfaces.
#include "tests/windows/support/AudioChildDevices.h"
#include "tests/windows/support/WinMachine.h"

#include "busdriver/windows/KsCategories.h"
#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using wintest::AudioChildDevices;
using wintest::WinMachine;

// The serial under which the tests register the unit's child in the driver's MIDI port table;
// kSerial + 1 stands for a serial that has no entry.
constexpr uint32_t kSerial = 0x00C0FFEE;

// A registry value as it sits in the store, with its type code and raw bytes, so the tests can
// write it and compare it byte for byte.
struct Stored {
    uint32_t type;
    std::vector<uint8_t> data;
};

// Builds the bytes of a REG_SZ value: UTF-16 code units plus a terminating NUL, two bytes each.
// For example, u"Old" becomes 4 units and 8 bytes, so a compare against this value also checks
// that the stored name ends in exactly one NUL.
Stored NameValue(const std::u16string& text)
{
    std::u16string withNul = text + u'\0';
    Stored value{kernel::REG_SZ, std::vector<uint8_t>(withNul.size() * 2)};
    std::memcpy(value.data.data(), withNul.data(), value.data.size());
    return value;
}

class MidiPortName : public ::testing::Test {
protected:
    // Writes the value through an opened interface key, as the driver does. That setup write
    // counts toward the value's write total, which is why a rename that writes shows 2 writes. The
    // handle is closed so that the open-handle checks start from zero.
    void SetFriendlyName(const std::u16string& link, const Stored& value)
    {
        kernel::HANDLE key = 0;
        // A failed ASSERT here returns only from this helper, and the calling test then goes on.
        ASSERT_EQ(kernel::IoOpenDeviceInterfaceRegistryKey(m.mKernel, link, kernel::KEY_ALL_ACCESS, &key),
                  kernel::STATUS_SUCCESS);
        kernel::ZwSetValueKey(m.mKernel, key, u"FriendlyName", 0, value.type, value.data.data(),
                              uint32_t(value.data.size()));
        kernel::ZwClose(m.mKernel, key);
    }
    // Reads the store directly by key path, so no handle is opened and the open-handle count is
    // unaffected. It gives nullopt when the value is absent.
    std::optional<kernel::Registry::Value> FriendlyName(const std::u16string& link)
    {
        return m.mKernel.GetRegistry().Read(m.mKernel.GetDeviceInterfaces().KeyPath(link), u"FriendlyName");
    }
    // The record starts zeroed and the name is copied without its NUL, cut to the size of mName. A
    // shorter name such as "Stage Left" (10 bytes) is therefore followed by zeros.
    uint32_t Rename(uint32_t serial, const char* name)
    {
        core::BrioRecord record{};
        record.mSerial = serial;
        std::memcpy(record.mName, name, std::min<size_t>(std::strlen(name), sizeof record.mName));
        return m.Device().SetMidiPortName(record);
    }

    // m must come before mChildren: members are built in declaration order, and mChildren is given
    // m's kernel.
    WinMachine m;
    AudioChildDevices mChildren{m.mKernel};
};

TEST_F(MidiPortName, RenamesTheMidiPortsOfTheUnitsChildInEveryClass)
{
    kernel::DeviceObject* child = mChildren.Add();
    // The rename finds the child only through this table entry, by serial.
    m.mDriver.MidiPorts().Add(child, kSerial);
    std::vector<std::u16string> ports;
    // A MidiBrio interface is registered in each of the three categories, and every one of them
    // must be renamed.
    for (const kernel::GUID* category :
         {&windows::KSCATEGORY_AUDIO, &windows::KSCATEGORY_RENDER, &windows::KSCATEGORY_CAPTURE}) {
        ports.push_back(mChildren.AddInterface(child, *category, u"MidiBrio"));
        SetFriendlyName(ports.back(), NameValue(u"Old"));
    }
    // These are controls: "Wave" is another reference string, and "Portmidibrio" ends in
    // "midibrio", which equals "MidiBrio" if case is ignored.
    const std::u16string wave = mChildren.AddInterface(child, windows::KSCATEGORY_AUDIO, u"Wave");
    const std::u16string lower = mChildren.AddInterface(child, windows::KSCATEGORY_RENDER, u"Portmidibrio");
    SetFriendlyName(wave, NameValue(u"Old"));
    SetFriendlyName(lower, NameValue(u"Old"));

    // A rename that took a reference on the child and kept it would raise this count.
    const int32_t references = child->ReferenceCount();
    EXPECT_EQ(Rename(kSerial, "Stage Left"), core::kResultOk);
    EXPECT_EQ(child->ReferenceCount(), references); // held only while it renames
    for (const std::u16string& port : ports) {
        EXPECT_EQ(FriendlyName(port)->data, NameValue(u"Stage Left").data);
    }
    EXPECT_EQ(FriendlyName(wave)->data, NameValue(u"Old").data);
    EXPECT_EQ(FriendlyName(lower)->data, NameValue(u"Old").data); // the suffix is matched exactly
    // After the rename, no registry handle is left open and no WDM-tagged pool memory is still
    // held.
    EXPECT_EQ(m.mKernel.GetRegistry().OpenHandles(), 0u);
    EXPECT_EQ(m.Held(wintest::kTagWdm), 0u);
}

TEST_F(MidiPortName, AnUnknownSerialRenamesNothing)
{
    kernel::DeviceObject* known = mChildren.Add();
    kernel::DeviceObject* other = mChildren.Add();
    m.mDriver.MidiPorts().Add(known, kSerial);
    // The other child gets a MidiBrio port, but its table entry is removed below, so serial
    // kSerial + 1 finds no child. The rename still returns kResultOk.
    const std::u16string otherPort = mChildren.AddInterface(other, windows::KSCATEGORY_AUDIO, u"MidiBrio");
    SetFriendlyName(otherPort, NameValue(u"Old"));
    m.mDriver.MidiPorts().Add(other, kSerial + 1);
    m.mDriver.MidiPorts().Remove(other, kSerial + 1);

    EXPECT_EQ(Rename(kSerial + 1, "New"), core::kResultOk);
    EXPECT_EQ(Rename(kSerial, "New"), core::kResultOk); // another unit's ports are not its own
    EXPECT_EQ(FriendlyName(otherPort)->data, NameValue(u"Old").data);
    // One write is only the setup write, so neither rename touched this value.
    EXPECT_EQ(FriendlyName(otherPort)->writes, 1u);
}

TEST_F(MidiPortName, WhatIsStoredDecidesWhetherItIsRewritten)
{
    // A stored name of 63 characters (128 bytes with its NUL) is read and replaced. With 64
    // characters, the rename returns kResultOk but leaves the value untouched.
    const std::u16string name63(63, u'n');
    const std::u16string name64(64, u'n');
    const std::string record63(63, 'r');
    struct Case {
        const char* name;
        std::optional<Stored> stored;
        std::string record;
        uint32_t result;
        std::optional<Stored> after; // nothing: no value
        uint64_t writes;             // of the value, in all
    };
    // A REG_DWORD holding 1 in little-endian order. A value that is not a string makes the rename
    // fail and leaves the value as it was.
    const Stored dword{kernel::REG_DWORD, {1, 0, 0, 0}};
    // "equal name" shows that an unchanged name is not rewritten, and "no name" shows that a
    // missing value is not created. A 64-character record fills mName with no NUL and still yields
    // a 63-character name.
    const Case cases[] = {
        {.name = "older name", .stored = NameValue(u"Old"), .record = "New",
         .result = core::kResultOk, .after = NameValue(u"New"), .writes = 2},
        {.name = "equal name", .stored = NameValue(u"Same"), .record = "Same",
         .result = core::kResultOk, .after = NameValue(u"Same"), .writes = 1},
        {.name = "no name", .stored = std::nullopt, .record = "New",
         .result = core::kResultOk, .after = std::nullopt, .writes = 0},
        {.name = "63-character name", .stored = NameValue(name63), .record = "New",
         .result = core::kResultOk, .after = NameValue(u"New"), .writes = 2},
        {.name = "name too long to read", .stored = NameValue(name64), .record = "New",
         .result = core::kResultOk, .after = NameValue(name64), .writes = 1},
        {.name = "not a string", .stored = dword, .record = "New",
         .result = core::kResultFailed, .after = dword, .writes = 1},
        {.name = "record without its NUL", .stored = NameValue(u"Old"), .record = std::string(64, 'r'),
         .result = core::kResultOk, .after = NameValue(std::u16string(63, u'r')), .writes = 2},
        {.name = "63-character record", .stored = NameValue(u"Old"), .record = record63,
         .result = core::kResultOk, .after = NameValue(std::u16string(63, u'r')), .writes = 2},
    };
    for (const Case& c : cases) {
        // Each case gets its own machine, so write counts, handles and pool use all start at zero.
        WinMachine machine;
        AudioChildDevices children(machine.mKernel);
        kernel::DeviceObject* child = children.Add();
        machine.mDriver.MidiPorts().Add(child, kSerial);
        const std::u16string port = children.AddInterface(child, windows::KSCATEGORY_AUDIO, u"MidiBrio");
        kernel::HANDLE key = 0;
        ASSERT_EQ(kernel::IoOpenDeviceInterfaceRegistryKey(machine.mKernel, port, kernel::KEY_ALL_ACCESS, &key),
                  kernel::STATUS_SUCCESS);
        // Without a stored value, the key is still opened and closed, so it exists with no
        // FriendlyName in it.
        if (c.stored) {
            kernel::ZwSetValueKey(machine.mKernel, key, u"FriendlyName", 0, c.stored->type, c.stored->data.data(),
                                  uint32_t(c.stored->data.size()));
        }
        kernel::ZwClose(machine.mKernel, key);

        core::BrioRecord record{};
        record.mSerial = kSerial;
        std::memcpy(record.mName, c.record.data(), std::min(c.record.size(), sizeof record.mName));
        EXPECT_EQ(machine.Device().SetMidiPortName(record), c.result) << c.name;

        const auto value = machine.mKernel.GetRegistry().Read(machine.mKernel.GetDeviceInterfaces().KeyPath(port),
                                                              u"FriendlyName");
        // ASSERT, not EXPECT: on a mismatch, the code below would dereference an empty c.after.
        ASSERT_EQ(value.has_value(), c.after.has_value()) << c.name;
        if (value) {
            EXPECT_EQ(value->type, c.after->type) << c.name;
            EXPECT_EQ(value->data, c.after->data) << c.name;
            EXPECT_EQ(value->writes, c.writes) << c.name;
        }
        EXPECT_EQ(machine.mKernel.GetRegistry().OpenHandles(), 0u) << c.name;
        EXPECT_EQ(machine.Held(wintest::kTagWdm), 0u) << c.name;
    }
}

} // namespace
