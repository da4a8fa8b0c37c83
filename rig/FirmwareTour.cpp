/*
 * Drives the firmware update panel against simulated main and expansion units and checks each
 * outcome. FirmwareTour writes four generated images to the machine's files and reads the units'
 * reported versions through a separate process. It then starts the firmware program twice through
 * StartAndUpdate: first with the main FPGA image damaged so that the digest check must refuse it,
 * then with good images and one injected flash fault; EndProgram stops each instance before the
 * next step. Finally it compares each flash partition with its padded image, expects one restart
 * request, power-cycles both units and requires the reported versions to equal the images'. Every
 * failed check ORs 1 into the result.
 */
#include "rig/FirmwareTour.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "panel/Update2.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/SystemShutdown.h"
#include "platform/ui/UserInput.h"
#include "protocol/UnitRegisters.h"
#include "rig/FirmwareProgram.h"
#include "rig/PanelTourSupport.h"
#include "rig/RigClient.h"
#include "rig/RigMachine.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace rig {

namespace {

// One image to publish: its command-line slot, its file path, the version written into its first
// word, its length, whether it belongs to the main unit, and the flash partition it must end up
// in; `bytes` is filled later by ImageBytes.
struct Image {
    const char* slot;
    const char* path;
    uint32_t version;
    size_t size;
    bool main;
    uint32_t partition;
    std::string bytes;
};

// An image of `size` bytes whose first four are its version word, little-endian.
std::string ImageBytes(size_t size, uint32_t version)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The filler depends on both the position and the version, so images differ; for version
        // 0x00020108, the byte at index 4 is uint8_t(4*131 + 0 + 0x20108) = 0x14.
        bytes[i] = char(uint8_t(i * 131 + (i >> 9) + version));
    }
    // Overwrites the first four bytes with the version, lowest byte first: 0x00020108 gives 08 01
    // 02 00.
    for (size_t i = 0; i < 4; ++i) {
        bytes[i] = char(uint8_t(version >> (8 * i)));
    }
    return bytes;
}

struct Versions {
    bool read = false;
    uint32_t mainArm = 0, mainFpga = 0, brioArm = 0, brioFpga = 0;
};

// The versions the units' StatusBlocks report (command 3), read by a second process.
Versions ReportedVersions(machine::Machine& machine)
{
    Versions versions;
    // The reads run inside a separate user process, which is exited before the result is returned.
    win32::UserProcess process(machine.Kernel());
    RigClient reader(nullptr);
    process.Run([&] {
        reader.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        protocol::StatusBlock main{};
        protocol::StatusBlock brio{};
        // The expansion unit is read only when the main unit's read succeeded; the version fields
        // are copied even on failure, so callers must check `read`.
        versions.read = reader.ReadStatus(reader.mMainHandle, &main) == client::kResultOk &&
                        reader.ReadStatus(reader.mBrioHandleList[0], &brio) == client::kResultOk;
        versions = Versions{versions.read, main.mArmVersion, main.mFpgaVersion, brio.mArmVersion, brio.mFpgaVersion};
        return versions.read;
    });
    process.Exit();
    return versions;
}

void PrintVersions(std::FILE* out, const char* when, const Versions& v)
{
    if (!v.read) {
        std::fprintf(out, "  versions %s: NOT read\n", when);
        return;
    }
    std::fprintf(out, "  versions %s (StatusBlock, command 3): main unit ARM 0x%08X FPGA 0x%08X; expansion unit ARM 0x%08X FPGA 0x%08X\n",
                 when, v.mainArm, v.mainFpga, v.brioArm, v.brioFpga);
}

// One start of the program with these images: Update2 shown, 1033 clicked,
// the run followed to its end. The page, or nullptr when it did not come up.
struct Run {
    // The desktop's id for the started program, used later to end it.
    uint32_t id = 0;
    FirmwareApp* app = nullptr;
    panel::Update2* page = nullptr;
    // The rows' colours as they changed during the run, with the virtual time.
    std::vector<std::string> colourChanges;
    // The virtual time at which the click was posted; status texts and colour changes are printed
    // relative to it.
    sim::Cycles clicked = 0;
};

// The expansion units' rows by their place under the main row.
std::string ExpansionRowName(int row)
{
    static const char* const kOrdinals[] = {"first", "second", "third", "fourth", "fifth", "sixth", "seventh", "eighth",
                                            "ninth", "tenth", "eleventh", "twelfth", "thirteenth", "fourteenth", "fifteenth"};
    // Keeps the table and the number of rows in step; `row` must lie in [0, kUpdateRows), and row
    // 0 reads "the first expansion row".
    static_assert(std::size(kOrdinals) == size_t(panel::kUpdateRows));
    return std::string("the ") + kOrdinals[row] + " expansion row";
}

// The main row's colour and those of the rows in use, as one line.
std::string RowColours(const panel::Update2& page)
{
    char text[64];
    std::snprintf(text, sizeof text, "main unit 0x%06X", page.mMainRow.ForeColor());
    std::string line = text;
    for (int row = 0; row < panel::kUpdateRows; ++row) {
        // Rows without a name are left out, so the line changes only when the colour of a row in
        // use changes.
        if (!page.mRowNames[row].IsEmpty()) {
            std::snprintf(text, sizeof text, " 0x%06X", page.mRows[row].ForeColor());
            line += ", " + ExpansionRowName(row) + text;
        }
    }
    return line;
}

Run StartAndUpdate(std::FILE* out, machine::Machine& machine, ui::UserInput& input, const std::vector<Image>& images,
                   const std::string& program)
{
    ui::Desktop& desktop = machine.Desktop();
    // Five arguments per image, in the images' order, so four images give twenty.
    std::vector<std::string> arguments;
    for (const Image& image : images) {
        for (std::string& argument : FirmwareImageArguments(image.slot, image.path, image.version, image.bytes)) {
            arguments.push_back(std::move(argument));
        }
    }
    Run run;
    run.id = desktop.StartProgram(program, arguments);
    desktop.Settle();
    desktop.RunFor(2 * panel::kPollMilliseconds);
    ui::ProgramProcess* process = desktop.Process(run.id);
    // The app is found by type; a process that has ended or runs a different app leaves `app`
    // null, and the run is reported as not started.
    run.app = process == nullptr ? nullptr : dynamic_cast<FirmwareApp*>(process->GetApp());
    panel::CMyPropertySheet* sheet = run.app == nullptr ? nullptr : run.app->Sheet();
    if (sheet == nullptr) {
        std::fprintf(out, "  %s did NOT start\n", program.c_str());
        return run;
    }
    // Selects the tab of each Update2 page through simulated user input before the page's window
    // is checked below; if several pages match, the last one is kept.
    for (int index = 0; index < sheet->GetPageCount(); ++index) {
        if (auto* page = dynamic_cast<panel::Update2*>(sheet->GetPage(index))) {
            input.Choose(Item(desktop, sheet->m_hWnd, mfc::AFX_IDC_TAB_CONTROL), index);
            run.page = page;
        }
    }
    if (run.page == nullptr || run.page->m_hWnd == nullptr) {
        std::fprintf(out, "  the update page is NOT carried\n");
        run.page = nullptr;
        return run;
    }
    // The end of the run is detected through wait-cursor calls: the count before the click is the
    // baseline, and the run counts as ended once two more calls have been made.
    const size_t cursorCalls = run.app->mWaitCursorCalls.size();
    const ui::HWND button = Item(desktop, run.page->m_hWnd, panel::kIdcUpdateAll);
    // Posted rather than sent, so the handler runs inside RunUntil, where the colour changes can
    // be sampled.
    desktop.Post(run.page->m_hWnd, ui::WM_COMMAND, ui::MAKEWPARAM(ui::WORD(panel::kIdcUpdateAll), ui::BN_CLICKED),
                 ui::LPARAM(reinterpret_cast<intptr_t>(button)));
    const sim::Cycles start = machine.Clock().Now();
    run.clicked = start;
    std::string colours = RowColours(*run.page);
    // The predicate is evaluated as virtual time advances; whenever the colours' line differs from
    // the last one kept, it is logged with the seconds since the click. The limit, 30 * 60 * 1000,
    // is thirty minutes of virtual time.
    const bool ended = desktop.RunUntil(
        [&] {
            const std::string now = RowColours(*run.page);
            if (now != colours) {
                char at[32];
                std::snprintf(at, sizeof at, "%9.3f s  ", double(machine.Clock().Now() - start) / sim::kCyclesPerSecond);
                run.colourChanges.push_back(at + now);
                colours = now;
            }
            return run.app->mWaitCursorCalls.size() >= cursorCalls + 2;
        },
        30 * 60 * 1000);
    desktop.RunFor(100);
    std::fprintf(out, "  \"Update All Units\" clicked: the run %s after %.3f s of virtual time\n", ended ? "ended" : "did NOT end",
                 double(machine.Clock().Now() - start) / sim::kCyclesPerSecond);
    return run;
}

// Each text of 1396 with the virtual time it was shown at.
std::vector<std::string> PrintStatusTexts(std::FILE* out, ui::Desktop& desktop, const panel::Update2& page, sim::Cycles since)
{
    std::vector<std::string> texts;
    const ui::Window* status = desktop.Find(Item(desktop, page.m_hWnd, panel::kIdcUpdateStatus));
    // A missing status window gives no lines; otherwise every text it has shown is printed, timed
    // from `since`, and returned in order so that the caller can test the last one.
    for (const ui::TextShown& shown : status == nullptr ? std::vector<ui::TextShown>{} : status->textHistory) {
        std::fprintf(out, "    %9.3f s  %s\n", double(shown.cycle - since) / sim::kCyclesPerSecond, shown.text.c_str());
        texts.push_back(shown.text);
    }
    return texts;
}

void EndProgram(ui::Desktop& desktop, uint32_t id)
{
    // Only a running program is ended, so a run that never started or has already exited is passed
    // over.
    if (desktop.Running(id)) {
        desktop.EndProcess(id);
        desktop.Settle();
    }
}

} // namespace

int FirmwareTour(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    int failed = rig.LoadDriverAndPlugUnits();
    // Without the driver and units there is nothing to test; Finish still runs, and its result is
    // ORed in.
    if (failed != 0) {
        return failed | rig.Finish();
    }
    machine::Machine& machine = rig.Machine();
    ui::Desktop& desktop = machine.Desktop();
    ui::UserInput input(desktop);
    std::vector<Image> images = {
        // Each above the version the units leave the factory with.
        {"main-firmware", "C:\\Users\\Vexa\\Firmware\\main-firmware.bin", 0x00020108, 20000, true, 1, {}},
        {"main-fpga", "C:\\Users\\Vexa\\Firmware\\main-fpga.bin", 0x00030203, 30001, true, 2, {}},
        {"brio-firmware", "C:\\Users\\Vexa\\Firmware\\brio-firmware.bin", 0x0002010A, 9000, false, 1, {}},
        {"brio-fpga", "C:\\Users\\Vexa\\Firmware\\brio-fpga.bin", 0x00030204, 12345, false, 2, {}},
    };
    std::fprintf(out, "\nfirmware images:\n");
    for (Image& image : images) {
        image.bytes = ImageBytes(image.size, image.version);
        machine.Files().Write(image.path, image.bytes);
        std::fprintf(out, "  %-13s %s: %zu bytes, version 0x%08X\n", image.slot, image.path, image.size, image.version);
    }
    const Versions before = ReportedVersions(machine);
    PrintVersions(out, "before", before);
    const std::string program = machine.InstallProgram(kFirmwareProgramFileName, FirmwareProgram());

    // One byte of the main FPGA image damaged after it was published.
    std::fprintf(out, "\nthe update with the main FPGA image damaged by one byte:\n");
    // A copy of the main FPGA image with bit 0x10 of byte 12345 flipped is written to its path,
    // while the arguments still carry the good bytes' digest, so the check must refuse it.
    std::string damaged = images[1].bytes;
    damaged[12345] = char(damaged[12345] ^ 0x10);
    machine.Files().Write(images[1].path, damaged);
    Run refused = StartAndUpdate(out, machine, input, images, program);
    if (refused.page != nullptr) {
        const std::vector<std::string> texts = PrintStatusTexts(out, desktop, *refused.page, refused.clicked);
        const bool refusedText =
            !texts.empty() && texts.back() == "ERROR: main FPGA image refused: bad checksum...nothing updated.";
        // The refusal must happen before anything touches a unit: neither unit may have received
        // flash opcodes, and the main unit must still be streaming.
        const bool untouched = rig.mMainUnit.FlashOpcodes().empty() && rig.mExpansionUnit.FlashOpcodes().empty() &&
                               rig.mMainUnit.StreamCounts().mStreaming;
        std::fprintf(out, "  refused: %s; no unit stopped or erased: %s\n", refusedText ? "yes" : "NO", untouched ? "yes" : "NO");
        failed |= refusedText && untouched ? 0 : 1;
    } else {
        failed = 1;
    }
    EndProgram(desktop, refused.id);

    // Good images; block 2 arrives corrupted on the main unit's first attempt at partition 1.
    std::fprintf(out, "\nthe update with good images, block 2 corrupted on the main unit's first attempt at partition 1:\n");
    // Puts the good main FPGA image back at its path before the second run.
    machine.Files().Write(images[1].path, images[1].bytes);
    rig.mMainUnit.InjectFlashFault({sim::FlashFault::Kind::BlockCorrupted, 1, 1, 2});
    // Session-end requests are counted from here, so that only the ones this run makes are judged.
    const size_t restartsBefore = desktop.Records().sessionEnds.size();
    Run run = StartAndUpdate(out, machine, input, images, program);
    if (run.page == nullptr) {
        return 1 | rig.Finish();
    }
    std::fprintf(out, "  the progress in 1396, from the click:\n");
    PrintStatusTexts(out, desktop, *run.page, run.clicked);
    std::fprintf(out, "  the rows' colours as they changed (0x7F dark red: updating, 0x7FFF orange: updated):\n");
    for (const std::string& change : run.colourChanges) {
        std::fprintf(out, "    %s\n", change.c_str());
    }
    for (const Image& image : images) {
        const sim::Unit& unit = image.main ? rig.mMainUnit : rig.mExpansionUnit;
        const sim::FlashPartition partition = unit.FlashPartitionOf(image.partition);
        // The image is rounded up to a multiple of four, with its tail expected as 0xFF: 30001
        // bytes become 30004 with three padding bytes, while 20000 and 9000 stay as they are.
        const size_t padded = (image.bytes.size() + 3) & ~size_t(3);
        std::string expected = image.bytes;
        expected.resize(padded, char(0xFF));
        // Holds only when the write position stopped exactly at the padded length and that prefix
        // of the partition equals the padded image; anything past it is not compared.
        const bool holds = partition.mContents.size() >= padded && partition.mPosition == padded &&
                           std::equal(expected.begin(), expected.end(), partition.mContents.begin(),
                                      [](char a, uint8_t b) { return uint8_t(a) == b; });
        const bool finished = partition.mState == sim::FlashPartitionState::Finished;
        // The CRC covers the bytes up to the write position and is only printed, not checked.
        const uint16_t crc = sim::FoldFlashCrc(0, partition.mContents.data(), partition.mPosition);
        std::string bytes = std::to_string(partition.mPosition) + " bytes";
        const bool hasPadding = padded != image.bytes.size();
        if (hasPadding) {
            bytes += " (" + std::to_string(padded - image.bytes.size()) + " of them padding)";
        }
        std::fprintf(out, "  %s unit, partition %u: %u attempt(s), %s, CRC 0x%04X, %s the image%s, %s\n",
                     image.main ? "main" : "expansion", image.partition, partition.mErases, bytes.c_str(), crc,
                     holds ? "equals" : "does NOT equal", hasPadding ? " with its padding" : "", finished ? "finished" : "NOT finished");
        failed |= holds && finished ? 0 : 1;
    }
    const std::vector<ui::SessionEndRequest>& ends = desktop.Records().sessionEnds;
    // Exactly one new request is expected, and its flags must be the plain EWX_REBOOT value; the
    // desktop only records the request.
    if (ends.size() == restartsBefore + 1) {
        std::fprintf(out, "  restart requested: flags 0x%X (%s), reason 0x%08X; recorded, not carried out\n", ends.back().flags,
                     ends.back().flags == ui::EWX_REBOOT ? "restart" : "NOT the ordinary restart", ends.back().reason);
        failed |= ends.back().flags == ui::EWX_REBOOT ? 0 : 1;
    } else {
        std::fprintf(out, "  restart requests: %zu (NOT one)\n", ends.size() - restartsBefore);
        failed = 1;
    }
    const bool written = desktop.WritePicture(run.app->Sheet()->m_hWnd, options.mPicturesFolder, "firmware-update2");
    std::fprintf(out, "  picture %s/firmware-update2.png: %s\n", options.mPicturesFolder.c_str(), written ? "written" : "FAILED");
    std::fprintf(out, "    its main row reads \"%s\": the page names the main unit's row so by design, not as a fault\n",
                 run.page->mMainName.Str().c_str());
    failed |= written ? 0 : 1;
    EndProgram(desktop, run.id);

    // The units power-cycled: unplugged and plugged again.
    for (sim::Unit* unit : {&rig.mMainUnit, &rig.mExpansionUnit}) {
        // Unplugging and replugging both units is the power cycle; PlugUnit returning nullptr
        // counts as a failure.
        machine.UnplugUnit(*unit);
    }
    desktop.RunFor(1000);
    for (sim::Unit* unit : {&rig.mMainUnit, &rig.mExpansionUnit}) {
        failed |= machine.PlugUnit(*unit) != nullptr ? 0 : 1;
    }
    desktop.RunFor(6000);
    std::fprintf(out, "\nthe units power-cycled:\n");
    PrintVersions(out, "before", before);
    const Versions after = ReportedVersions(machine);
    PrintVersions(out, "after", after);
    // Passes only when the read succeeded and each reported version equals the image written to
    // that partition, in the images' order: main ARM, main FPGA, expansion ARM, expansion FPGA.
    failed |= after.read && after.mainArm == images[0].version && after.mainFpga == images[1].version &&
                      after.brioArm == images[2].version && after.brioFpga == images[3].version
                  ? 0
                  : 1;
    return failed | rig.Finish();
}

} // namespace rig
