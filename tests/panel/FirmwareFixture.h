#pragma once
// The firmware-update pages on the machine: a program of the tests whose
// sheet carries Update1 and Update2, with the bus driver loaded on a main and
// an expansion unit. A test offers images (files on the machine, declared
// with their size and digest), clicks a button of Update2 and runs the
// virtual clock until the run is over.

#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "panel/CMyPropertySheet.h"
#include "panel/CarryingSheetRun.h"
#include "panel/FirmwareImageCheck.h"
#include "panel/FirmwareResources.h"
#include "panel/PanelResources.h"
#include "panel/Update1.h"
#include "panel/Update2.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "protocol/UnitRegisters.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace paneltest {

// Sent to the sheet: runs the fixture's fill on the sheet's thread.
inline constexpr ui::UINT kFillMessage = ui::WM_USER + 0x329;

class FirmwareApp : public mfc::CWinApp {
public:
    explicit FirmwareApp(std::function<void(panel::CMyPropertySheet&)>* fill) : mFill(fill) {}
    ui::BOOL InitInstance() override
    {
        panel::SheetExtras extras;
        extras.pages.push_back(std::make_unique<panel::Update1>());
        extras.pages.push_back(std::make_unique<panel::Update2>());
        panel::RunCarryingSheet(*this, std::move(extras), mSheet, [this](panel::CMyPropertySheet& sheet) {
            sheet.OnMessage(kFillMessage, [this, &sheet](ui::WPARAM, ui::LPARAM) {
                (*mFill)(sheet);
                return ui::LRESULT(0);
            });
        });
        return ui::FALSE;
    }
    panel::CMyPropertySheet* mSheet = nullptr;

private:
    std::function<void(panel::CMyPropertySheet&)>* mFill;
};

// The four images of the update state.
enum class Slot { MainFirmware, MainFpga, BrioFirmware, BrioFpga };

struct ImageOffer {
    ImageOffer(Slot s, std::string bytes, uint32_t v = 0) : slot(s), contents(std::move(bytes)), version(v) {}
    Slot slot;
    std::string contents;
    uint32_t version = 0;
    std::optional<uint64_t> declaredSize; // the contents' size when absent
    bool badDigest = false;
    std::optional<std::string> digestOf;  // the digest declared is of these bytes
};

// An image of `size` bytes that starts with its version word, little-endian.
inline std::string ImageBytes(size_t size, uint32_t version, uint8_t seed = 1)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = char(uint8_t(i * 31 + seed + (i >> 8)));
    }
    for (size_t i = 0; i < 4 && i < size; ++i) {
        bytes[i] = char(uint8_t(version >> (8 * i)));
    }
    return bytes;
}

// Public: the tables' cases act on the fixture.
class FirmwareFixture : public ::testing::Test {
public:
    static constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;

    void SetUp() override
    {
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
        mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
        StartProgram();
    }
    void TearDown() override
    {
        if (Desk().Running(mId)) {
            Desk().EndProcess(mId);
            Desk().Settle();
        }
    }
    void StartProgram()
    {
        mResources = panel::PanelResources();
        mResources.name = "Firmware";
        panel::AddFirmwareTemplates(mResources);
        const std::string path = mDm.mMachine.InstallProgram(
            "Firmware.exe", ui::Program{"Firmware", [this] { return std::make_unique<FirmwareApp>(&mFill); }, &mResources});
        mId = Desk().StartProgram(path, {});
        Desk().Settle();
        Desk().RunFor(1000);
        ASSERT_NE(Sheet(), nullptr);
        // Update2 is the fifth tab; its window is made when it is shown.
        ASSERT_EQ(mInput.Choose(Item(Sheet()->m_hWnd, mfc::AFX_IDC_TAB_CONTROL), 4), "");
        ASSERT_NE(Page().m_hWnd, nullptr);
    }

    ui::Desktop& Desk() { return mDm.mMachine.Desktop(); }
    FirmwareApp& App() { return *dynamic_cast<FirmwareApp*>(Desk().Process(mId)->GetApp()); }
    panel::CMyPropertySheet* Sheet() { return Desk().Running(mId) ? App().mSheet : nullptr; }
    panel::Update2& Page() { return *static_cast<panel::Update2*>(Sheet()->mCarriedPages[1].get()); }
    ui::HWND Item(ui::HWND parent, intptr_t id)
    {
        ui::Window* window = Desk().Find(parent);
        for (ui::Window* child : window == nullptr ? std::vector<ui::Window*>{} : window->children) {
            if (child->controlId == id) {
                return child->handle;
            }
        }
        return nullptr;
    }
    // Runs `fill` on the sheet's thread.
    void OnSheet(std::function<void(panel::CMyPropertySheet&)> fill)
    {
        mFill = std::move(fill);
        Desk().Send(Sheet()->m_hWnd, kFillMessage, 0, 0);
    }
    // Writes the images and fills the update state with them.
    void Offer(const std::vector<ImageOffer>& offers, bool versionsFileFound = true)
    {
        for (const ImageOffer& offer : offers) {
            EXPECT_TRUE(mDm.mMachine.Files().Write(PathOf(offer.slot), offer.contents));
        }
        OnSheet([offers, versionsFileFound](panel::CMyPropertySheet& sheet) {
            panel::FirmwareUpdateState& state = sheet.mUpdateState;
            state.mVersionsFileFound = versionsFileFound;
            for (const ImageOffer& offer : offers) {
                panel::FirmwareImage* image = nullptr;
                uint32_t* version = nullptr;
                switch (offer.slot) {
                case Slot::MainFirmware: image = &state.mMainFirmwareImage; version = &state.mMainFirmwareVersion; break;
                case Slot::MainFpga: image = &state.mMainFpgaImage; version = &state.mMainFpgaVersion; break;
                case Slot::BrioFirmware: image = &state.mBrioFirmwareImage; version = &state.mBrioFirmwareVersion; break;
                case Slot::BrioFpga: image = &state.mBrioFpgaImage; version = &state.mBrioFpgaVersion; break;
                }
                image->mFile = std::make_unique<mfc::CFile>();
                EXPECT_TRUE(image->mFile->Open(PathOf(offer.slot).c_str(), mfc::CFile::modeRead | mfc::CFile::typeBinary));
                image->mDeclaredSize = offer.declaredSize.value_or(offer.contents.size());
                const std::string& digested = offer.digestOf.value_or(offer.contents);
                image->mSha256 = panel::Sha256Of(digested.data(), digested.size());
                if (offer.badDigest) {
                    image->mSha256[0] ^= 1;
                }
                *version = offer.version;
            }
        });
    }
    static std::string PathOf(Slot slot)
    {
        const char* names[] = {"main-firmware.bin", "main-fpga.bin", "brio-firmware.bin", "brio-fpga.bin"};
        return std::string("C:\\Users\\Vexa\\Images\\") + names[int(slot)];
    }
    // Clicks a button of Update2 and runs until the run is over (its wait
    // cursor ended), or `limitMs` of virtual time.
    void Click(int id, uint32_t limitMs = 30 * 60 * 1000)
    {
        Press(id);
        FinishRun(limitMs);
    }
    // The click alone; FinishRun runs to its end.
    void Press(int id)
    {
        mCursorCallsBefore = App().mWaitCursorCalls.size();
        Desk().Post(Page().m_hWnd, ui::WM_COMMAND, ui::MAKEWPARAM(ui::WORD(id), ui::BN_CLICKED),
                    ui::LPARAM(reinterpret_cast<intptr_t>(Item(Page().m_hWnd, id))));
    }
    void FinishRun(uint32_t limitMs = 30 * 60 * 1000)
    {
        EXPECT_TRUE(Desk().RunUntil([&] { return App().mWaitCursorCalls.size() >= mCursorCallsBefore + 2; }, limitMs));
        Desk().RunFor(100);
    }
    // The texts 1396 showed, in order.
    std::vector<std::string> StatusTexts()
    {
        std::vector<std::string> texts;
        for (const ui::TextShown& shown : Desk().Find(Item(Page().m_hWnd, panel::kIdcUpdateStatus))->textHistory) {
            texts.push_back(shown.text);
        }
        return texts;
    }
    size_t Restarts() { return Desk().Records().sessionEnds.size(); }
    // The partition's bytes as the image with its padding would leave them.
    static bool Holds(const sim::FlashPartition& partition, const std::string& image)
    {
        const size_t padded = (image.size() + 3) & ~size_t(3);
        if (partition.mContents.size() < padded || partition.mPosition != padded) {
            return false;
        }
        for (size_t i = 0; i < padded; ++i) {
            if (partition.mContents[i] != (i < image.size() ? uint8_t(image[i]) : 0xFF)) {
                return false;
            }
        }
        return true;
    }
    void PowerCycle(sim::Unit& unit)
    {
        mDm.mMachine.UnplugUnit(unit);
        Desk().RunFor(1000);
        ASSERT_NE(mDm.mMachine.PlugUnit(unit), nullptr);
        Desk().RunFor(6000);
    }

    // Declared first: the units outlive the machine.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    sim::Unit mExpansionUnit{sim::ExpansionUnitIdentity(kExpansionGuid)};
    wintest::DriverMachine mDm;
    ui::UserInput mInput{mDm.mMachine.Desktop()};
    ui::ResourceModule mResources;
    std::function<void(panel::CMyPropertySheet&)> mFill;
    uint32_t mId = 0;
    size_t mCursorCallsBefore = 0;
};

} // namespace paneltest
