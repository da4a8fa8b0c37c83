/*
 * Holds the rig's scenario table (name, description, entry point) and three device-core scenarios
 * that run on the test platform without the kernel machine. Each of those builds a CoreMachine,
 * adds units, and plugs and starts each one through the functional-device entry points. It then
 * exercises the units, prints a report per device and unplugs everything. Each step's failure flag
 * is ORed into the result, so later steps still run. Scenarios hands out the table and its entry
 * count, and WithoutOptions adapts option-less entry points to the common signature.
 */
#include "rig/Scenarios.h"

#include "rig/AppletTour.h"
#include "rig/AudioRun.h"
#include "rig/BusDriverTour.h"
#include "rig/ControlPanelTour.h"
#include "rig/FirmwareTour.h"
#include "rig/LcdTour.h"
#include "rig/MachineTour.h"
#include "rig/MidiExchange.h"
#include "rig/PanelExtrasTour.h"
#include "rig/PanelTour.h"
#include "rig/RemovalStorm.h"
#include "rig/ResetStorm.h"
#include "rig/SettingsChange.h"
#include "rig/SurfaceTour.h"
#include "rig/UnitReport.h"
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/StreamHarness.h"

#include "protocol/OverloadGain.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

namespace rig {

namespace {

using coretest::CoreMachine;
using coretest::TestPlatformDevice;

// A main unit that runs at 48 kHz with a few routing choices made on it, and
// an expansion unit that came with the default settings.
TestPlatformDevice& AddMainUnit(CoreMachine& machine)
{
    TestPlatformDevice& device = machine.AddMainUnit(0x0001F20000000A01ull);
    device.SimUnit().SetRegister(protocol::kRegRateClock, 0x201);
    device.SimUnit().SetRegister(protocol::kRegControl, 0x52);
    // The overload register is built from a level of 30 by OverloadRegisterValue, not written as a
    // raw word.
    device.SimUnit().SetRegister(protocol::kRegOverload, protocol::OverloadRegisterValue(30));
    return device;
}

TestPlatformDevice& AddExpansionUnit(CoreMachine& machine, uint32_t serial)
{
    // The serial fills the low 32 bits, which are zero in the base GUID; serial 0x2A gives
    // 0x0001F2010000002A.
    return machine.AddExpansionUnit(0x0001F20100000000ull | serial);
}

// Plug-in and the start as the functional device runs them: MIDI for every
// unit, audio for a main unit.
int PlugAndStart(std::FILE* out, TestPlatformDevice& device)
{
    // A non-zero plug-in result stops before anything is started; a unit without a node number
    // prints 0xFFFF.
    const uint32_t result = device.HandlePlugIn();
    std::fprintf(out, "plug-in of node %u: result %u\n", device.SimUnit().NodeNumber().value_or(0xFFFF), result);
    if (result != 0) {
        return 1;
    }
    // Audio starts before MIDI and only on a main unit; a failed audio start returns without
    // starting MIDI.
    if (device.UnitKind() == protocol::kUnitKindMain && device.StartAudio() != 0) {
        return 1;
    }
    return device.StartMidi() == 0 ? 0 : 1;
}

void Report(std::FILE* out, CoreMachine& machine)
{
    // Reports follow the order the units were added to the machine.
    for (auto& device : machine.mDevices) {
        std::fprintf(out, "\n");
        PrintUnitReport(out, *device);
    }
}

int UnplugAll(std::FILE* out, CoreMachine& machine)
{
    uint32_t held = 0;
    // Every device is unplugged even when an earlier one still holds resources; the held counts
    // are summed, and any non-zero total fails.
    for (auto& device : machine.mDevices) {
        device->HandleUnPlug();
        held += device->HeldNow().Total();
    }
    std::fprintf(out, "\nunplugged every unit: %u platform resources still held\n", held);
    return held == 0 ? 0 : 1;
}

int TwoUnits(std::FILE* out)
{
    CoreMachine machine;
    machine.AddHost();
    TestPlatformDevice& main = AddMainUnit(machine);
    TestPlatformDevice& expansion = AddExpansionUnit(machine, 0x2A);
    // Ten inputs and four outputs in use, a unit clock a little fast.
    coretest::StreamHarness harness(machine.mClock, main);
    harness.UseChannels(0x3FF, 0xF);
    main.SimUnit().SetStreamPpm(120);
    // Taken before plug-in and handed to RunAudio, so the harness and clock rate are set before
    // the stream starts.
    const sim::Cycles audioStart = machine.mClock.Now();
    int failed = PlugAndStart(out, main);
    failed |= PlugAndStart(out, expansion);
    failed |= RunAudio(out, machine, main, harness, audioStart, 3);
    failed |= ExchangeMidi(out, machine, main, &expansion);
    failed |= ChangeSettings(out, main);
    Report(out, machine);
    failed |= UnplugAll(out, machine);
    return failed;
}

int ExpansionFirst(std::FILE* out)
{
    CoreMachine machine;
    TestPlatformDevice& expansion = AddExpansionUnit(machine, 0x2A);
    TestPlatformDevice& main = AddMainUnit(machine);
    int failed = PlugAndStart(out, expansion);
    std::fprintf(out, "selected before the main unit: %s\n",
                 expansion.Status().mSelected ? "the expansion unit" : "none");
    failed |= PlugAndStart(out, main);
    Report(out, machine);
    failed |= UnplugAll(out, machine);
    return failed;
}

int Handover(std::FILE* out)
{
    CoreMachine machine;
    TestPlatformDevice& main = AddMainUnit(machine);
    TestPlatformDevice& first = AddExpansionUnit(machine, 7);
    TestPlatformDevice& second = AddExpansionUnit(machine, 7); // same GUID: the next free serial
    // Bitwise OR rather than ||, so all three plug-ins run even if one fails.
    int failed = PlugAndStart(out, main) | PlugAndStart(out, first) | PlugAndStart(out, second);
    // The main unit leaves while both expansion units stay; UnplugAll later unplugs every device,
    // the main unit included.
    main.HandleUnPlug();
    std::fprintf(out, "main unit unplugged: %u resources still held by it\n", main.HeldNow().Total());
    Report(out, machine);
    failed |= UnplugAll(out, machine);
    return failed;
}

// The scenarios of the device core on its test platform take no options.
template <int (*Run)(std::FILE*)>
int WithoutOptions(std::FILE* out, const Options&)
{
    // The function is a template argument, so each instantiation is a plain function with the
    // table's entry signature, and the options are ignored.
    return Run(out);
}

// Entries come out of Scenarios in this order.
const Scenario kScenarios[] = {
    {"machine", "the bus driver on the machine: a main and an expansion unit plugged in, filed and polled by a client-library "
                "owner in user mode, settings changed from a second process and reported by the owner's poll, the panel key "
                "pressed with the panel attached, mapping words written and decoded for each surface layout, a host's native "
                "display write on the surface cable read back by the owner with an LED and a motor fader it drives, audio locking "
                "before and after a bus reset, an ASIO host, VexaWdm on the audio child devices with its subdevices, the test "
                "audio engine playing on \"WaveA1\" and recording from \"WaveC1\", the direct-call client, the desktop, the units "
                "unplugged with the owner following each removal and arrival, the pool balance of both drivers at unload",
     MachineTour},
    {"wdm-client", "the same machine with the WDM test client on the audio child devices in the WDM audio driver's place, "
                   "streaming and exchanging MIDI through them",
     WdmClientTour},
    {"panel", "the control panel on the machine's desktop: VexaPanel.exe started from the system folder with a main and an "
              "expansion unit, the filing and its first poll, a parameter set by a second process, a picture of each page "
              "(--pictures DIR), \"48.0 kHz\" chosen and the stream relocking, an always-streaming output ticked, a "
              "button programmed on the MIDI page, the unit's panel key hiding and showing the sheet, a second start handing over, Shift with OK "
              "ending it, the pool balance at unload",
     PanelTour},
    {"panel-extras", "the panel's sheet carrying the pages the panel does not construct, in a program of the rig's own, with a "
                     "main and two expansion units: the Brio page renaming the first unit, sending the names and moving it "
                     "down (the driver's list after each), its picture (--pictures DIR), its link clicked and the shell's request",
     PanelExtrasTour},
    {"firmware", "firmware updates through the update page of the rig's panel variant, with a main and an expansion unit: "
                 "images for both partitions of both kinds, a damaged one refused before any unit is touched, then every "
                 "partition flashed with block 2 corrupted once on the main unit, the page's progress with its virtual times, "
                 "each partition's contents and CRC, the restart request, the versions before and after a power cycle, "
                 "firmware-update2.png (--pictures DIR)",
     FirmwareTour},
    {"applet", "the Control Panel with the units plugged: the system folder's applet listed with its name, information and "
               "help file, its entry opened (the panel started by its absolute path) and opened again (a second panel hands "
               "over to the first and ends), the Control Panel closed and the applet unloaded",
     AppletTour},
    {"control-panel", "an ASIO host's control-panel request with the units plugged and the panel not running: the shell runs "
                      "rundll32.exe on the applet, which opens its entry and the panel starts by its absolute path with its "
                      "sheet shown; the request once more hands over to the running panel",
     ControlPanelTour},
    {"paced", "the same machine with the clock paced to wall time, a status line a second, until interrupted (or --seconds N)",
     PacedRun},
    {"resets", "bus resets while an ASIO host streams (--count N, default 100): each relock time, the slowest, the samples "
               "after the storm, the pool balance",
     ResetStorm},
    {"removals", "plug, open, map, stream and surprise-remove the main unit (--count N, default 100), the host carrying on "
                 "in each of four ways: keep using the mapping, close, end without closing, map again",
     RemovalStorm},
    {"lcd", "the LCD emulator on a 1280 x 800 desktop with a 40-pixel taskbar: Glimmer started with the units plugged, the "
            "two lines a host sends to the main unit's surface on its bar, a monospaced face chosen, the about box (its icon lcd-icon.png), the bar docked with its band (pictures lcd-desktop.png and lcd-bar.png, "
            "--pictures DIR), a second start refused, the main unit unplugged, the state saved at exit",
     LcdTour},
    {"two-units", "device core on its test platform: a main unit and an expansion unit plugged in and started, audio streaming, "
                  "MIDI both ways, settings changed, then unplugged",
     WithoutOptions<TwoUnits>},
    {"expansion-first", "device core on its test platform: the expansion unit plugs in first; the main unit takes the selection",
     WithoutOptions<ExpansionFirst>},
    {"handover", "device core on its test platform: main and two expansion units with one GUID; the main unit leaves",
     WithoutOptions<Handover>},
    {"surface", "device core on its test platform: buttons, faders and encoders of a layout-A and a layout-B main unit "
                "and an expansion unit in protocols 1-5, the MIDI the host receives, a host speaking the native protocol "
                "on both layouts (identity, display text, every LED command, a fader pair), a Mackie Control and a HUI host "
                "session on the layout-B main unit (version request or ping, display text, LEDs, motor faders), protocols 4 "
                "and 5 walking the EQ, aux and band keys as Mackie assignment presses, the unit switching rate by itself, "
                "the LED and fader sweeps",
     WithoutOptions<SurfaceTour>},
    {"bus-driver", "the 1394 bus driver stand-in: unit devices, request blocks, the record stream, a bus reset",
     WithoutOptions<BusDriverTour>},
};

} // namespace

const Scenario* Scenarios(size_t& count)
{
    // The count comes from the array's size, so adding an entry needs no other change.
    count = sizeof kScenarios / sizeof kScenarios[0];
    return kScenarios;
}

} // namespace rig
