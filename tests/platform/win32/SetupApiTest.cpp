// Listing the device interfaces of a class as a client does, in both widths.
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SetupApi.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

using namespace win32;
using win32test::TestMachine;

namespace {

// Every path of the class, by the size query, then the detail, as the client library lists them.
template <typename Detail, typename Path, typename GetDetail>
std::vector<Path> ListPaths(const GUID& interfaceClass, GetDetail getDetail)
{
    std::vector<Path> paths;
    // DIGCF_DEVICEINTERFACE is needed here, since a later test shows DIGCF_PRESENT alone is
    // refused.
    const HDEVINFO set = SetupDiGetClassDevs(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    EXPECT_NE(set, INVALID_HANDLE_VALUE);
    // Indices run from 0 until enumeration fails with ERROR_NO_MORE_ITEMS, which ends the list.
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        if (!SetupDiEnumDeviceInterfaces(set, nullptr, &interfaceClass, index, &data)) {
            EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
            break;
        }
        DWORD needed = 0;
        // The first call has no buffer, so it fails and only reports the byte count needed.
        EXPECT_FALSE(getDetail(set, &data, nullptr, 0, &needed, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        // Rounding up to whole uint64_t words keeps the record aligned. A need of 61 bytes gives 8
        // words, or 64 bytes.
        std::vector<uint64_t> storage((needed + 7) / 8);
        auto* detail = reinterpret_cast<Detail*>(storage.data());
        // cbSize is the fixed record size, not the buffer length. The buffer length there is
        // refused, as a later test shows.
        detail->cbSize = sizeof(Detail);
        // One byte short must still fail, so needed is the exact minimum.
        EXPECT_FALSE(getDetail(set, &data, detail, needed - 1, nullptr, nullptr)) << "one byte short";
        SP_DEVINFO_DATA info{};
        info.cbSize = sizeof info;
        // The full size succeeds and also fills in the device info.
        EXPECT_TRUE(getDetail(set, &data, detail, needed, nullptr, &info));
        paths.emplace_back(detail->DevicePath);
        // needed equals the offset of DevicePath plus the path and terminator in the record's
        // character width, which is two bytes each in the wide form.
        EXPECT_EQ(needed, offsetof(Detail, DevicePath) + (paths.back().size() + 1) * sizeof(detail->DevicePath[0]));
    }
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    return paths;
}

class SetupApiTest : public ::testing::Test {
protected:
    TestMachine mMachine;
    UserProcess mProcess{mMachine.mKernel};
};

} // namespace

TEST_F(SetupApiTest, OnlyEnabledLinksOfTheClassAreListed)
{
    const std::u16string enabled = mMachine.AddDevice(win32test::kUnitClass, true);
    const std::u16string disabled = mMachine.AddDevice(win32test::kUnitClass, false);
    mMachine.AddDevice(win32test::kOtherClass, true);
    mProcess.Run([&] {
        // Only the enabled unit-class link is listed, in both widths. The disabled link and the
        // other class are absent.
        EXPECT_EQ((ListPaths<SP_DEVICE_INTERFACE_DETAIL_DATA_W, std::u16string>(win32test::kUnitClass, SetupDiGetDeviceInterfaceDetailW)),
                  std::vector<std::u16string>{enabled});
        EXPECT_EQ((ListPaths<SP_DEVICE_INTERFACE_DETAIL_DATA_A, std::string>(win32test::kUnitClass, SetupDiGetDeviceInterfaceDetailA)),
                  std::vector<std::string>{Narrow(enabled)});
        // A listed path opens even with no sharing requested.
        const HANDLE device = CreateFile(enabled.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(device, INVALID_HANDLE_VALUE) << "a listed path opens";
        CloseHandle(device);
    });
    // A link enabled after the first listing shows up only in sets made afterwards.
    mMachine.Enable(disabled);
    mProcess.Run([&] {
        const auto paths = ListPaths<SP_DEVICE_INTERFACE_DETAIL_DATA_W, std::u16string>(win32test::kUnitClass, SetupDiGetDeviceInterfaceDetailW);
        EXPECT_EQ(paths.size(), 2u) << "a link enabled since is listed by a new set";
    });
}

TEST_F(SetupApiTest, BadSetsAndRecordsAreRefused)
{
    mMachine.AddDevice(win32test::kUnitClass, true);
    mProcess.Run([&] {
        EXPECT_EQ(SetupDiGetClassDevs(&win32test::kUnitClass, nullptr, nullptr, DIGCF_PRESENT), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
        const HDEVINFO set = SetupDiGetClassDevs(&win32test::kUnitClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        SP_DEVICE_INTERFACE_DATA data{};
        // A record one byte short of its size is refused with ERROR_INVALID_USER_BUFFER.
        data.cbSize = sizeof data - 1;
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &win32test::kUnitClass, 0, &data));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
        data.cbSize = sizeof data;
        // Asking a set for a class it was not made for yields nothing, as at the end of a list.
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &win32test::kOtherClass, 0, &data)) << "another class than the set's";
        EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
        ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &win32test::kUnitClass, 0, &data));
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        std::vector<uint64_t> storage((needed + 7) / 8);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        // cbSize set to the buffer length instead of the record's own size is refused.
        detail->cbSize = needed;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr)) << "cbSize is the record's own size";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
        SP_DEVICE_INTERFACE_DATA forged = data;
        // A record whose Reserved field was changed is refused as an invalid parameter.
        forged.Reserved = 7;
        EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &forged, nullptr, 0, &needed, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
        // A second destroy fails, and enumeration then refuses the same handle too.
        EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set)) << "a set destroyed once is gone";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &win32test::kUnitClass, 0, &data));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    });
}
