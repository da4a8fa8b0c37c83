/*
 * Closes any of the four images that has a file, then resets every one to an empty default.
 */
#include "panel/FirmwareUpdateState.h"

namespace panel {

void FirmwareUpdateState::CloseImages()
{
    for (FirmwareImage* image : {&mMainFirmwareImage, &mMainFpgaImage, &mBrioFirmwareImage, &mBrioFpgaImage}) {
        if (image->mFile != nullptr) {
            image->mFile->Close();
        }
        *image = FirmwareImage{};
    }
}

} // namespace panel
