/*
 * Walks three pages of the panel's sheet as a user would, checking each action down to the main
 * unit's registers and the settings the driver stores. ChooseRate, TickOutputPair and
 * ProgramAControl run in that order on the same RigMachine and sheet, so each one starts from the
 * state the previous one left. The tour then returns to the Settings tab and pictures it. Register
 * effects are read from the simulated unit's write history, the stored blocks through a separate
 * client process, and the echoes from the sheet's reported fields once poll periods have passed.
 */
#include "rig/PanelPagesTour.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "panel/CMyPropertySheet.h"
#include "panel/PanelIds.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "protocol/MidiMapping.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"
#include "rig/PanelTourSupport.h"
#include "rig/RigClient.h"

#include <string>
#include <vector>

namespace rig {

namespace {

// The status word the unit reports its mapping word in.
constexpr uint32_t kMappingStatusWord = 56;
// Upper bound on the relock wait, polled in 10 ms steps.
constexpr uint32_t kRelockLimitMs = 3000;

uint32_t LastWrite(const sim::Unit& unit, uint32_t offset)
{
    const std::vector<uint32_t> writes = unit.WritesTo(offset);
    // 0xFFFFFFFF when the offset was never written, so comparing it with an expected code fails.
    return writes.empty() ? 0xFFFFFFFF : writes.back();
}

// The milliseconds until the main unit's stream, broken now or soon, is in
// sync again; -1 when it never broke or never came back.
int AwaitRelock(RigMachine& rig, ui::Desktop& desktop)
{
    const windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    bool lost = false;
    // With no device it returns -1 at once. The stream counts as in sync only at sync state 2 and
    // not broken. A time is returned only after a loss has been seen and then a regain: lost at 0
    // ms and back at the check at 300 ms gives 300. A stream that never breaks within 3000 ms also
    // gives -1.
    for (int waited = 0; device != nullptr && waited < int(kRelockLimitMs); waited += 10) {
        const bool inSync = device->SyncState() == 2 && !device->IsStreamBroken();
        if (lost && inSync) {
            return waited;
        }
        lost = lost || !inSync;
        desktop.RunFor(10);
    }
    return -1;
}

// The stored blocks of both units, read by a second process.
std::vector<protocol::SettingsBlock> StoredBlocks(machine::Machine& machine)
{
    std::vector<protocol::SettingsBlock> blocks;
    win32::UserProcess process(machine.Kernel());
    RigClient reader(nullptr);
    process.Run([&] {
        reader.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        // Main unit first, then the first expansion unit; failed reads are skipped, so fewer than
        // two blocks means a read failed.
        for (win32::HANDLE handle : {reader.mMainHandle, reader.mBrioHandleList[0]}) {
            protocol::SettingsBlock block{};
            if (reader.ReadSettings(handle, &block) == client::kResultOk) {
                blocks.push_back(block);
            }
        }
        return true;
    });
    process.Exit();
    return blocks;
}

int ChooseRate(std::FILE* out, RigMachine& rig, ui::UserInput& input, panel::CMyPropertySheet& sheet)
{
    ui::Desktop& desktop = rig.Machine().Desktop();
    panel::MainSettings& page = sheet.mSettingsPage;
    // Item 1 of the rate list is the one the checks below expect to be 48 kHz.
    const std::string why = input.Choose(Item(desktop, page.m_hWnd, panel::kIdcRateList), 1);
    // The relock wait comes first, so the register and the echo are read once the stream is back
    // in sync.
    const int relocked = AwaitRelock(rig, desktop);
    const uint32_t rateClock = LastWrite(rig.mMainUnit, protocol::kRegRateClock);
    // The register code expected for the internal clock at 48000 Hz.
    const uint32_t wanted = protocol::RateClockValue(protocol::kClockInternal, 48000);
    // One more poll period lets the sheet's reported settings echo the new rate.
    desktop.RunFor(panel::kPollMilliseconds);
    const bool ok = why.empty() && relocked >= 0 && rateClock == wanted &&
                    sheet.mReportedSettings.mSampleRate == 48000 && page.mRateSelection == 1;
    std::fprintf(out, "  Settings, \"48.0 kHz\" chosen (%s): command 11 {id 12, 48000}; register 0x228 now 0x%08X%s; the stream %s\n",
                 Verdict(why), rateClock, rateClock == wanted ? " (48 kHz, internal clock)" : ", NOT the 48 kHz code",
                 relocked >= 0 ? ("locked again after " + std::to_string(relocked) + " ms").c_str() : "did NOT lock again");
    std::fprintf(out, "    echo at the next tick: rate %u Hz, the list shows item %d\n", sheet.mReportedSettings.mSampleRate,
                 page.mRateSelection);
    return ok ? 0 : 1;
}

int TickOutputPair(std::FILE* out, RigMachine& rig, ui::UserInput& input, panel::CMyPropertySheet& sheet)
{
    ui::Desktop& desktop = rig.Machine().Desktop();
    const ui::HWND tabs = Item(desktop, sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL);
    // Tab index 2 is taken as Quick Start, whose check box is looked for next.
    std::string why = input.Choose(tabs, 2);
    const panel::QuickStart& page = sheet.mQuickStartPage;
    if (why.empty()) {
        // The box sits kStreamPairs + 8 ids past the first stream box, and it is clicked only when
        // the tab was chosen.
        why = input.Click(Item(desktop, page.m_hWnd, panel::kIdcFirstStreamBox + panel::kStreamPairs + 8));
    }
    const int relocked = AwaitRelock(rig, desktop);
    const std::vector<protocol::SettingsBlock> blocks = StoredBlocks(rig.Machine());
    // Both blocks must be present and each must hold the mask 0x30000.
    bool stored = blocks.size() == 2;
    for (const protocol::SettingsBlock& block : blocks) {
        stored = stored && block.mOutputStreamMask == 0x30000;
    }
    const uint32_t outputs = LastWrite(rig.mMainUnit, protocol::kRegOutputMask);
    // Both bits of 0x30000 must be set in the last value written to the output mask register.
    const bool streaming = (outputs & 0x30000) == 0x30000;
    std::fprintf(out, "  Quick Start, \"SPDIF 1:2\" under Outputs ticked (%s): command 11 {id 72, 0x%X}, then the immediate poll\n",
                 Verdict(why), page.mOutputMask);
    std::fprintf(out, "    stored output mask: main unit 0x%X, expansion unit 0x%X; the main unit's output mask register 0x%08X%s (stream %s)\n",
                 blocks.size() > 0 ? blocks[0].mOutputStreamMask : 0, blocks.size() > 1 ? blocks[1].mOutputStreamMask : 0, outputs,
                 streaming ? ", S/PDIF 1-2 streaming with no client" : ", S/PDIF 1-2 NOT streaming",
                 relocked >= 0 ? "relocked" : "not broken or not relocked");
    std::fprintf(out, "    echo: the page's output mask 0x%X, box %s\n", page.mOutputMask, page.mChecks[panel::kStreamPairs + 8] ? "ticked" : "NOT ticked");
    return why.empty() && stored && streaming && page.mOutputMask == 0x30000 ? 0 : 1;
}

int ProgramAControl(std::FILE* out, RigMachine& rig, ui::UserInput& input, panel::CMyPropertySheet& sheet,
                    const std::filesystem::path& pictures)
{
    ui::Desktop& desktop = rig.Machine().Desktop();
    panel::MidiProg& page = sheet.mMidiPage;
    int failed = 0;
    // A button mapping word from the helper, ORed with the programming-mode flag and 60.
    const uint32_t word = protocol::MidiMappingWord(protocol::kControlKindButton, 0x30, 0, protocol::kAssignmentController) |
                          protocol::kMappingProgrammingMode | 60;
    // Setting the unit's status word puts it in programming mode; one surface scan plus one poll
    // lets the panel notice and switch pages.
    rig.mMainUnit.SetStatusWord(kMappingStatusWord, word);
    desktop.RunFor(kSurfaceScanMs + panel::kPollMilliseconds);
    const std::string name = Text(desktop, Item(desktop, page.m_hWnd, panel::kIdcControlName));
    // The sheet must have switched to page index 1 and named the control "Select 1".
    const bool opened = sheet.GetActiveIndex() == 1 && name == "Select 1";
    std::fprintf(out, "  the unit in MIDI programming mode for a button (its status word 56, the StatusBlock's mapping word mMidiMapping, = 0x%08X): "
                      "the sheet shows page %d, "
                      "control \"%s\", bank \"%s\", number %s, channel %s\n",
                 word, sheet.GetActiveIndex(), name.c_str(), Text(desktop, Item(desktop, page.m_hWnd, panel::kIdcBankName)).c_str(),
                 Text(desktop, Item(desktop, page.m_hWnd, panel::kIdcNumberEdit)).c_str(),
                 Text(desktop, Item(desktop, page.m_hWnd, panel::kIdcChannelEdit)).c_str());
    failed |= opened ? 0 : 1;
    failed |= Picture(out, desktop, sheet, pictures, "panel-midi-programming") ? 0 : 1;

    const ui::HWND channel = Item(desktop, page.m_hWnd, panel::kIdcChannelEdit);
    std::string why = input.Click(channel);
    // Selecting all the text makes "10" replace the field's contents.
    desktop.Send(channel, ui::EM_SETSEL, 0, -1);
    if (why.empty()) {
        why = input.Type("10");
    }
    // Enter is pressed even when the typing failed, and `why` then carries that failure.
    input.Enter();
    desktop.RunFor(kSurfaceScanMs);
    // The typed channel 10 is expected as 9 from bit 8 up, so the word gains 0x900.
    const uint32_t expected = word | 9u << 8;
    const uint32_t mapping = LastWrite(rig.mMainUnit, protocol::kRegMidiMapping);
    std::fprintf(out, "  \"10\" typed into the channel field, Enter (%s): command 8 {0x410, 0x%08X}; register 0x410 now 0x%08X%s\n",
                 Verdict(why), expected, mapping, mapping == expected ? "" : ", NOT the new word");
    std::fprintf(out, "    echo (at once, command 8 to 0x410 notifies): the page's word 0x%08X, channel field \"%s\"\n", page.mMapping,
                 Text(desktop, channel).c_str());
    failed |= why.empty() && mapping == expected && page.mMapping == expected ? 0 : 1;

    // Clearing the programming-mode flag in the status word ends the mode; the page's controls
    // should then hide.
    rig.mMainUnit.SetStatusWord(kMappingStatusWord, word & ~protocol::kMappingProgrammingMode);
    desktop.RunFor(kSurfaceScanMs + panel::kPollMilliseconds);
    const ui::Window* field = desktop.Find(channel);
    // A missing field counts as still shown.
    const bool hidden = field != nullptr && !field->Visible();
    std::fprintf(out, "  programming mode ended: the page's controls %s, the hint reads \"%s\"\n", hidden ? "hidden" : "STILL SHOWN",
                 Text(desktop, Item(desktop, page.m_hWnd, panel::kIdcHint)).c_str());
    failed |= hidden ? 0 : 1;
    return failed;
}

} // namespace

int PanelPagesTour(std::FILE* out, RigMachine& rig, ui::UserInput& input, panel::CMyPropertySheet& sheet,
                   const std::filesystem::path& pictures)
{
    ui::Desktop& desktop = rig.Machine().Desktop();
    std::fprintf(out, "  the pages as a person uses them:\n");
    int failed = ChooseRate(out, rig, input, sheet);
    failed |= TickOutputPair(out, rig, input, sheet);
    failed |= ProgramAControl(out, rig, input, sheet, pictures);
    // Returns to tab 0 so the final picture shows the Settings page at 48 kHz.
    const std::string why = input.Choose(Item(desktop, sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL), 0);
    std::fprintf(out, "  the Settings tab clicked: %s\n", Verdict(why));
    failed |= why.empty() ? 0 : 1;
    failed |= Picture(out, desktop, sheet, pictures, "panel-settings-48k") ? 0 : 1;
    return failed;
}

} // namespace rig
