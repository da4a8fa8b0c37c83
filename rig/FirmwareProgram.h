#pragma once
// The rig's panel variant for firmware updates (not a deliverable): the
// panel's sheet carrying Update1 and Update2, its update state filled from
// the command line, four arguments per image: the slot ("main-firmware",
// "main-fpga", "brio-firmware", "brio-fpga"), the image's path, its version
// and its size (decimal) and SHA-256 (64 hexadecimal digits).

#include "panel/CMyPropertySheet.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/Program.h"

#include <string>
#include <vector>

namespace rig {

inline constexpr const char* kFirmwareProgramFileName = "VexaPanelFirmware.exe";

class FirmwareApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override;
    panel::CMyPropertySheet* Sheet() const { return mSheet; }

private:
    panel::CMyPropertySheet* mSheet = nullptr;
};

ui::Program FirmwareProgram();

// The command line for one image.
std::vector<std::string> FirmwareImageArguments(const char* slot, const std::string& path, uint32_t version,
                                                const std::string& bytes);

} // namespace rig
