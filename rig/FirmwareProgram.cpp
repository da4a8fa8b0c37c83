/*
 * Fills the panel's firmware update state from the program's command line, and builds that command
 * line for tests. Each image takes five arguments in order: slot, path, version, decimal size and
 * a 64-digit SHA-256. FirmwareImageArguments writes them, and FillUpdateState reads them back
 * through SlotOf and ParseDigest. FirmwareApp::InitInstance runs the carrying sheet with Update1
 * and Update2 and passes FillUpdateState in as the sheet's setup callback. FirmwareProgram
 * registers the app's factory together with the carried resources.
 */
#include "rig/FirmwareProgram.h"

#include "panel/CarriedResources.h"
#include "panel/CarryingSheetRun.h"
#include "panel/FirmwareImageCheck.h"
#include "panel/Update1.h"
#include "panel/Update2.h"
#include "platform/ui/Desktop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace rig {

namespace {

// Maps a slot name to its image in the state and points `version` at the matching version field;
// any other name returns nullptr and leaves `version` as it was.
panel::FirmwareImage* SlotOf(panel::FirmwareUpdateState& state, const std::string& slot, uint32_t*& version)
{
    if (slot == "main-firmware") {
        version = &state.mMainFirmwareVersion;
        return &state.mMainFirmwareImage;
    }
    if (slot == "main-fpga") {
        version = &state.mMainFpgaVersion;
        return &state.mMainFpgaImage;
    }
    if (slot == "brio-firmware") {
        version = &state.mBrioFirmwareVersion;
        return &state.mBrioFirmwareImage;
    }
    if (slot == "brio-fpga") {
        version = &state.mBrioFpgaVersion;
        return &state.mBrioFpgaImage;
    }
    return nullptr;
}

// Reads 64 hexadecimal digits two at a time into 32 bytes; each pair must be consumed whole, so
// "a5" gives 0xA5, but "g0" stops the parse and the result is false.
bool ParseDigest(const std::string& hex, std::array<uint8_t, 32>& digest)
{
    if (hex.size() != 64) {
        return false;
    }
    for (size_t i = 0; i < 32; ++i) {
        char* end = nullptr;
        const std::string pair = hex.substr(2 * i, 2);
        digest[i] = uint8_t(std::strtoul(pair.c_str(), &end, 16));
        if (end != pair.c_str() + 2) {
            return false;
        }
    }
    return true;
}

// The images the command line names; the update information exists when
// every one of them opened.
void FillUpdateState(panel::FirmwareUpdateState& state, const std::vector<std::string>& arguments)
{
    // Only a non-empty list made of whole groups of five is tried; the loop stops at the first
    // group whose slot, digest or file fails, and mVersionsFileFound reports whether every group
    // passed.
    bool all = !arguments.empty() && arguments.size() % 5 == 0;
    for (size_t at = 0; all && at + 5 <= arguments.size(); at += 5) {
        uint32_t* version = nullptr;
        panel::FirmwareImage* image = SlotOf(state, arguments[at], version);
        auto file = std::make_unique<mfc::CFile>();
        all = image != nullptr && ParseDigest(arguments[at + 4], image->mSha256) &&
              file->Open(arguments[at + 1].c_str(), mfc::CFile::modeRead | mfc::CFile::typeBinary);
        if (all) {
            image->mFile = std::move(file);
            *version = uint32_t(std::strtoul(arguments[at + 2].c_str(), nullptr, 0));
            image->mDeclaredSize = std::strtoull(arguments[at + 3].c_str(), nullptr, 10);
        }
    }
    state.mVersionsFileFound = all;
    std::snprintf(state.mUpdateText1, sizeof state.mUpdateText1, "%zu image(s) offered", arguments.size() / 5);
    std::snprintf(state.mUpdateText2, sizeof state.mUpdateText2, "Update every unit, or only the older ones.");
}

} // namespace

std::vector<std::string> FirmwareImageArguments(const char* slot, const std::string& path, uint32_t version,
                                                const std::string& bytes)
{
    // The digest is taken from the bytes passed in, not from the file at `path`, so whatever file
    // lies at that path when the program runs is checked against these bytes.
    const std::array<uint8_t, 32> digest = panel::Sha256Of(bytes.data(), bytes.size());
    std::string hex;
    char pair[3];
    for (uint8_t byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    char versionText[16];
    std::snprintf(versionText, sizeof versionText, "0x%08X", version);
    return {slot, path, versionText, std::to_string(bytes.size()), hex};
}

ui::BOOL FirmwareApp::InitInstance()
{
    panel::SheetExtras extras;
    extras.pages.push_back(std::make_unique<panel::Update1>());
    extras.pages.push_back(std::make_unique<panel::Update2>());
    panel::RunCarryingSheet(*this, std::move(extras), mSheet, [](panel::CMyPropertySheet& sheet) {
        FillUpdateState(sheet.mUpdateState, ui::CurrentProcess()->Arguments());
    });
    return ui::FALSE;
}

ui::Program FirmwareProgram()
{
    return ui::Program{"VexaPanelFirmware", [] { return std::make_unique<FirmwareApp>(); }, &panel::CarryingResources()};
}

} // namespace rig
