// Device-interface notifications: posted to a queue the program drains on
// its own thread, arrival when a link is enabled and removal when it is
// disabled; none after unregistering or once the process has ended.
#include "platform/win32/DeviceNotification.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/LastError.h"
#include "platform/win32/NotificationQueue.h"
#include "platform/win32/SetupApi.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>

using namespace win32;
using win32test::TestMachine;

namespace {

// Builds a filter for one interface class with dbcc_size set to the full record. A shorter size is
// refused, as a later test shows.
DEV_BROADCAST_DEVICEINTERFACE Filter(const GUID& interfaceClass)
{
    DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = interfaceClass;
    return filter;
}

// Compares lengths, then each character after tolower. Casting to unsigned char keeps negative
// chars out of tolower, where they are undefined.
bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

class DeviceNotificationTest : public ::testing::Test {
protected:
    TestMachine mMachine;
    // Members initialise in declaration order, so this is built after mMachine, whose kernel it
    // joins.
    UserProcess mProcess{mMachine.mKernel};
};

} // namespace

TEST_F(DeviceNotificationTest, ArrivalAndRemovalAreQueuedForTheProgramsThread)
{
    // Added disabled, so the later Enable calls produce the arrival and the removal.
    const std::u16string path = mMachine.AddDevice(win32test::kUnitClass, false);
    // A device of another class, which must bring no record to this queue.
    mMachine.AddDevice(win32test::kOtherClass, false);
    NotificationQueue queue(mProcess);
    mProcess.Run([&] {
        DEV_BROADCAST_DEVICEINTERFACE filter = Filter(win32test::kUnitClass);
        ASSERT_NE(RegisterDeviceNotification(queue.Handle(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE), nullptr);
    });
    // Enabling posts an arrival and disabling posts a removal. Both wait in the queue until it is
    // drained below.
    mMachine.Enable(path);
    mMachine.Enable(path, false);
    // Exactly two records: none for adding devices and none for the other class.
    ASSERT_EQ(queue.Size(), 2u) << "only the class registered for";

    DeviceChange change;
    for (const DWORD event : {DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE}) {
        ASSERT_TRUE(queue.Next(&change));
        EXPECT_EQ(change.mEvent, event);
        EXPECT_EQ(change.Header()->dbch_devicetype, DBT_DEVTYP_DEVICEINTERFACE);
        const DEV_BROADCAST_DEVICEINTERFACE_A* record = change.Interface();
        EXPECT_TRUE(record->dbcc_classguid == win32test::kUnitClass);
        const std::string name = record->dbcc_name;
        // The record's size covers the header up to dbcc_name plus the name and its terminator. A
        // 40-character name gives offsetof(dbcc_name) + 41.
        EXPECT_EQ(record->dbcc_size, offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + name.size() + 1);
        // The name is the same path in another letter case, so a client must compare it ignoring
        // case.
        EXPECT_NE(name, Narrow(path)) << "the notification spells the path its own way";
        EXPECT_TRUE(SameIgnoringCase(name, Narrow(path)));
    }
    EXPECT_FALSE(queue.Next(&change));
}

TEST_F(DeviceNotificationTest, UnregisteringOrTheProcessEndingStopsThem)
{
    const std::u16string path = mMachine.AddDevice(win32test::kUnitClass, false);
    NotificationQueue queue(mProcess);
    mProcess.Run([&] {
        DEV_BROADCAST_DEVICEINTERFACE filter = Filter(win32test::kUnitClass);
        // The second unregistering of the same handle fails with ERROR_INVALID_HANDLE. The
        // registration made afterwards is the only one left in force.
        const HDEVNOTIFY registration = RegisterDeviceNotification(queue.Handle(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
        EXPECT_TRUE(UnregisterDeviceNotification(registration));
        EXPECT_FALSE(UnregisterDeviceNotification(registration));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        RegisterDeviceNotification(queue.Handle(), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    });
    mMachine.Enable(path);
    // Only the later registration delivers, so one enable brings one record.
    EXPECT_EQ(queue.Size(), 1u);
    mProcess.Exit();
    // After Exit the disable posts nothing, so the size stays at 1.
    mMachine.Enable(path, false);
    EXPECT_EQ(queue.Size(), 1u) << "nothing reaches a process that has ended";
}

TEST_F(DeviceNotificationTest, ABadRecipientFilterOrFlagIsRefused)
{
    NotificationQueue queue(mProcess);
    mProcess.Run([&] {
        DEV_BROADCAST_DEVICEINTERFACE filter = Filter(win32test::kUnitClass);
        DEV_BROADCAST_DEVICEINTERFACE shortFilter = filter;
        // A size below the full record and a device type other than DBT_DEVTYP_DEVICEINTERFACE
        // must each be refused.
        shortFilter.dbcc_size = 28;
        DEV_BROADCAST_DEVICEINTERFACE otherType = filter;
        otherType.dbcc_devicetype = 2;
        // The address of a plain int is passed as a recipient that is no queue handle, and it is
        // refused with ERROR_INVALID_HANDLE.
        int notAQueue = 0;
        struct Case {
            const char* mName;
            HANDLE mRecipient;
            void* mFilter;
            DWORD mFlags;
            DWORD mError;
        };
        const Case cases[] = {
            {"not a recipient", &notAQueue, &filter, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_HANDLE},
            {"no filter", queue.Handle(), nullptr, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
            {"a short filter", queue.Handle(), &shortFilter, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
            {"another device type", queue.Handle(), &otherType, DEVICE_NOTIFY_WINDOW_HANDLE, ERROR_INVALID_PARAMETER},
            {"a service recipient", queue.Handle(), &filter, 1, ERROR_INVALID_PARAMETER},
        };
        // Each refusal returns null and sets the error listed for its case.
        for (const Case& c : cases) {
            EXPECT_EQ(RegisterDeviceNotification(c.mRecipient, c.mFilter, c.mFlags), nullptr) << c.mName;
            EXPECT_EQ(GetLastError(), c.mError) << c.mName;
        }
    });
}

TEST_F(DeviceNotificationTest, ANotifiedPathOpensIntoAnEmptySetInAnyCase)
{
    const std::u16string path = mMachine.AddDevice(win32test::kUnitClass, true);
    const std::u16string disabled = mMachine.AddDevice(win32test::kUnitClass, false);
    mProcess.Run([&] {
        // A set with no class. The open below adds the interface to it.
        const HDEVINFO set = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        ASSERT_NE(set, INVALID_HANDLE_VALUE);
        // The path is upper-cased because a notified name may arrive in another case and must
        // still open.
        std::string upper = Narrow(path);
        for (char& c : upper) {
            c = char(std::toupper(static_cast<unsigned char>(c)));
        }
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        ASSERT_TRUE(SetupDiOpenDeviceInterface(set, upper.c_str(), 0, &data));
        EXPECT_TRUE(data.InterfaceClassGuid == win32test::kUnitClass);
        DWORD needed = 0;
        // The size query with no buffer fails with ERROR_INSUFFICIENT_BUFFER. It reports the
        // offset of DevicePath plus the narrow path and its terminator.
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailA(set, &data, nullptr, 0, &needed, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(needed, offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
        // Opening the same path again succeeds with null data. The set still holds one entry, so
        // index 1 below finds nothing.
        EXPECT_TRUE(SetupDiOpenDeviceInterface(set, upper.c_str(), 0, nullptr)) << "once in the set";
        SP_DEVICE_INTERFACE_DATA second{};
        second.cbSize = sizeof second;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &win32test::kUnitClass, 1, &second));

        // A disabled interface cannot be opened into a set.
        EXPECT_FALSE(SetupDiOpenDeviceInterface(set, Narrow(disabled).c_str(), 0, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_DEVICE_INTERFACE);
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        // After destruction the set's handle is refused.
        EXPECT_FALSE(SetupDiOpenDeviceInterface(set, upper.c_str(), 0, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
}
