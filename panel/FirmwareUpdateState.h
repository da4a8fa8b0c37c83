#pragma once
// What the firmware-update pages read from the sheet: whether update
// information exists, two texts, the four open images with their versions.
// The program leaves it empty; whoever has the images fills it.

#include "platform/mfc/File.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace panel {

// One image: raw partition contents, with the size and SHA-256 it was
// published with, so that a damaged file is refused before any unit is touched.
struct FirmwareImage {
    std::unique_ptr<mfc::CFile> mFile; // absent when null
    uint64_t mDeclaredSize = 0;
    std::array<uint8_t, 32> mSha256{};
    // The bytes the check read and passed. Every attempt sends these, so a
    // file changed after the check cannot reach the flash.
    std::vector<uint8_t> mChecked;

    bool Present() const { return mFile != nullptr; }
};

struct FirmwareUpdateState {
    bool mVersionsFileFound = false;
    char mUpdateText1[128] = {};
    char mUpdateText2[128] = {};
    FirmwareImage mMainFirmwareImage;
    FirmwareImage mMainFpgaImage;
    FirmwareImage mBrioFirmwareImage;
    FirmwareImage mBrioFpgaImage;
    uint32_t mMainFirmwareVersion = 0;
    uint32_t mMainFpgaVersion = 0;
    uint32_t mBrioFirmwareVersion = 0;
    uint32_t mBrioFpgaVersion = 0;

    // Closes the four images and clears them.
    void CloseImages();
};

} // namespace panel
