/*
 * Builds the panel's resource module once, on first use. It holds the caption strings, the
 * Settings, MIDI Programming and Quick Start page templates, an icon id, and two bitmaps whose
 * pixels come from cairo drawing callbacks. Each page starts from PageTemplate and appends its
 * items in order, with combo-box entries kept in initData under the control's id. A
 * namespace-scope registration object calls PanelResources() during static initialisation, so the
 * module is built before main runs.
 */
#include "panel/PanelResources.h"

#include "panel/PanelIds.h"
#include "platform/mfc/WinApp.h"
#include "panel/PageTemplate.h"
#include "platform/ui/Messages.h"

#include <cairo.h>

namespace panel {

namespace {

using namespace ui;

// Carries no WS_VISIBLE: a box built with kCheck alone is created hidden, as the two extra port
// boxes and the unlisted Quick Start pairs are.
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;

DialogItem Group(int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy, DWORD shown = kShown)
{
    // Passing 0 for shown builds the box hidden, as the version group is.
    return {"BUTTON", text, id, BS_GROUPBOX | shown, 0, x, y, cx, cy};
}

DialogItem Label(int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy = 8, DWORD shown = kShown)
{
    // The height defaults to 8, one line of the 8-point font.
    return {"STATIC", text, id, SS_LEFT | shown, 0, x, y, cx, cy};
}

DialogItem List(int32_t id, int16_t x, int16_t y, int16_t cx)
{
    // A drop-down list takes no typed text: a selection can only be one of its initData entries.
    return {"COMBOBOX", "", id, CBS_DROPDOWNLIST | kTab, 0, x, y, cx, 14};
}

DialogTemplate SettingsPage()
{
    DialogTemplate page = PageTemplate("Settings");
    // Items are created in list order, which is also the tab order. The version group, its four
    // labels and the two test buttons carry no WS_VISIBLE, so they start hidden.
    page.items = {
        Group(-1, "Control Protocol", 7, 4, 150, 32),
        List(kIdcProtocolList, 14, 16, 136),
        Group(-1, "Clocking", 7, 40, 150, 62),
        Label(-1, "Sample Rate", 14, 52, 60),
        List(kIdcRateList, 76, 50, 74),
        Label(-1, "Clock Source", 14, 70, 60),
        List(kIdcClockList, 76, 68, 74),
        Label(kIdcSyncText, "", 14, 86, 136, 10),
        Group(-1, "Audio Latency", 7, 106, 150, 50),
        {"msctls_trackbar32", "", kIdcLatencySlider, TBS_AUTOTICKS | kTab, 0, 14, 118, 136, 16},
        Group(-1, "Audio", 165, 4, 159, 92),
        Label(-1, "OVR Threshold (dBFS)", 172, 18, 80),
        {"EDIT", "-2.5", kIdcThresholdEdit, ES_AUTOHSCROLL | WS_BORDER | kTab, 0, 256, 16, 30, 12},
        // The page writes the edit's text itself: no buddy-text style.
        {"msctls_updown32", "", kIdcThresholdSpin, UDS_AUTOBUDDY | UDS_ARROWKEYS | kShown, 0, 286, 16, 10, 12},
        {"BUTTON", "Master Fader Affects ANLG 1:2 Gain", kIdcMasterFader, kCheck | kShown, 0, 172, 34, 145, 10},
        Label(-1, "Coax Output Source", 172, 50, 80),
        List(kIdcCoaxList, 172, 60, 145),
        {"BUTTON", "Compensate for Converter Delays (WDM)", kIdcConverterDelay, kCheck | kShown, 0, 172, 78, 150, 10},
        Group(kIdcVersionGroup, "Unit Versions", 165, 100, 159, 50, 0),
        Label(kIdcRegisterText, "Register: ", 172, 112, 70, 8, 0),
        Label(kIdcHardwareText, "Hardware: ", 246, 112, 70, 8, 0),
        Label(kIdcArmText, "ARM: ", 172, 126, 70, 8, 0),
        Label(kIdcFpgaText, "FPGA: ", 246, 126, 70, 8, 0),
        {"BUTTON", "LED test", kIdcLedTest, BS_PUSHBUTTON | WS_TABSTOP, 0, 172, 134, 50, 14},
        {"BUTTON", "Fader test", kIdcFaderTest, BS_PUSHBUTTON | WS_TABSTOP, 0, 228, 134, 50, 14},
        {"STATIC", "", -1, SS_BITMAP | kShown, 0, 280, 156, 35, 41},
        Label(-1, "Version 1.80", 165, 204, 80),
    };
    // The latency labels stand under the slider's seven positions.
    const char* const sizes[] = {"32", "64", "128", "256", "512", "1024", "2048"};
    for (int i = 0; i < 7; ++i) {
        // Label i sits at 12 + 20i and is 18 wide, so its centre is at 21 + 20i, from 21 to 141.
        // It stands at 138, just below the slider, which ends at 134.
        page.items.push_back({"STATIC", sizes[i], -1, SS_CENTER | kShown, 0, int16_t(12 + i * 20), 138, 18, 8});
    }
    page.initData[kIdcProtocolList] = {"Vexa Native", "Mackie Control Emulation", "HUI Emulation"};
    page.initData[kIdcRateList] = {"44.1 kHz", "48.0 kHz", "88.2 kHz", "96.0 kHz"};
    page.initData[kIdcClockList] = {"Internal", "Digital In SPDIF", ""};
    page.initData[kIdcCoaxList] = {"SPDIF 1:2", "Duplicate of ANLG 1:2"};
    return page;
}

DialogTemplate MidiProgPage()
{
    DialogTemplate page = PageTemplate("MIDI Programming");
    // The radios carry WS_VISIBLE but not WS_TABSTOP; only the first one in the group adds a tab
    // stop.
    const DWORD radio = BS_AUTORADIOBUTTON | kShown;
    // UDS_AUTOBUDDY attaches each spin to the control created just before it, so each spin must
    // follow its edit in the list. UDS_SETBUDDYINT makes the spin write its number into that edit.
    const DWORD spin = UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ARROWKEYS | kShown;
    // The Controller radio opens a group with WS_GROUP, and the number edit's WS_GROUP closes it,
    // so the arrow keys move among the three radios only; the last two start disabled.
    page.items = {
        Label(kIdcHint, "Enter MIDI programming mode by pressing SHIFT + MIDI CTRL on the Vexa.", 7, 4, 317, 16),
        Label(kIdcControlLabel, "Control:", 7, 26, 40),
        Label(kIdcControlName, "", 50, 26, 150),
        Label(kIdcBankLabel, "Bank:", 7, 38, 40),
        Label(kIdcBankName, "", 50, 38, 150),
        Group(kIdcActionGroup, "Action", 7, 54, 100, 56),
        {"BUTTON", "Controller", kIdcController, radio | WS_GROUP | WS_TABSTOP, 0, 14, 66, 86, 10},
        {"BUTTON", "Toggled Controller", kIdcToggledController, radio | WS_DISABLED, 0, 14, 80, 86, 10},
        {"BUTTON", "Note On/Off", kIdcNoteOnOff, radio | WS_DISABLED, 0, 14, 94, 86, 10},
        Label(kIdcNumberLabel, "Controller", 115, 58, 60),
        {"EDIT", "", kIdcNumberEdit, ES_AUTOHSCROLL | WS_BORDER | kTab | WS_GROUP, 0, 115, 70, 40, 12},
        {"msctls_updown32", "", kIdcNumberSpin, spin, 0, 155, 70, 10, 12},
        Group(kIdcChannelGroup, "Channel", 175, 54, 70, 40),
        {"EDIT", "", kIdcChannelEdit, ES_AUTOHSCROLL | WS_BORDER | kTab, 0, 182, 68, 36, 12},
        {"msctls_updown32", "", kIdcChannelSpin, spin, 0, 218, 68, 10, 12},
        Group(kIdcPortGroup, "Port", 7, 116, 160, 40),
        Label(kIdcPort1Label, "1", 14, 128, 20),
        Label(kIdcPort2Label, "2", 44, 128, 20),
        Label(kIdcVp1Label, "VP1", 74, 128, 20),
        Label(kIdcVp2Label, "VP2", 104, 128, 20),
        {"BUTTON", "", kIdcPort1, kCheck | kShown, 0, 14, 140, 12, 10},
        {"BUTTON", "", kIdcPort2, kCheck | kShown, 0, 44, 140, 12, 10},
        {"BUTTON", "", kIdcPortVp1, kCheck | kShown, 0, 74, 140, 12, 10},
        {"BUTTON", "", kIdcPortVp2, kCheck | kShown, 0, 104, 140, 12, 10},
        {"BUTTON", "", kIdcPortBit14, kCheck, 0, 134, 128, 12, 10},
        {"BUTTON", "", kIdcPortBit15, kCheck, 0, 134, 140, 12, 10},
    };
    return page;
}

DialogTemplate QuickStartPage()
{
    DialogTemplate page = PageTemplate("Quick Start");
    page.items = {
        Label(kIdcHint, "Enable a channel-pair's associated checkbox to make those channels stream continuously.", 7, 4,
              317, 18),
        Label(-1,
              "If all of the channels used by your WDM application are enabled, playback and record operations will "
              "begin more quickly. However, each enabled channel consumes additional resources and 1394 bandwidth.",
              7, 24, 317, 26),
        Group(-1, "Inputs", 7, 56, 155, 140),
        Group(-1, "Outputs", 169, 56, 155, 140),
    };
    // Pair k labels both input box 1200 + k and output box 1209 + k.
    const char* const pairs[kStreamPairs] = {"Analog 1:2", "Analog 3:4", "Analog 5:6", "Analog 7:8", "ADAT 1:2",
                                             "ADAT 3:4",   "ADAT 5:6",   "ADAT 7:8",   "SPDIF 1:2"};
    // Visible: inputs analog 1-8 and S/PDIF, outputs analog 1-2 and S/PDIF.
    const auto inputShown = [](int k) { return k <= 3 || k == 8; };
    const auto outputShown = [](int k) { return k == 0 || k == 8; };
    // Rows are 14 units apart from 68, so pair 8 sits at 180, inside group boxes that end at 196.
    for (int k = 0; k < kStreamPairs; ++k) {
        const int16_t y = int16_t(68 + k * 14);
        page.items.push_back({"BUTTON", pairs[k], kIdcFirstStreamBox + k, kCheck | (inputShown(k) ? kShown : 0), 0, 14, y, 140, 10});
    }
    for (int k = 0; k < kStreamPairs; ++k) {
        const int16_t y = int16_t(68 + k * 14);
        // Output ids continue after the inputs: pair k is 1200 + 9 + k.
        page.items.push_back({"BUTTON", pairs[k], kIdcFirstStreamBox + kStreamPairs + k,
                              kCheck | (outputShown(k) ? kShown : 0), 0, 176, y, 140, 10});
    }
    return page;
}

// Our own artwork: a badge with the word "Vexa" and a plain logo band.
void DrawWord(cairo_t* cairo, const char* word, double size, double x, double y)
{
    // Draws bold sans-serif text in the source colour already set, with the left end of its
    // baseline at (x, y).
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cairo, size);
    cairo_move_to(cairo, x, y);
    cairo_show_text(cairo, word);
}

void DrawBadge(void* context)
{
    auto* cairo = static_cast<cairo_t*>(context);
    // The callback receives a cairo context as void*, for a canvas the size of the registered
    // bitmap: 52 by 67 here.
    cairo_set_source_rgb(cairo, 0.16, 0.22, 0.36);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 0.95, 0.72, 0.20);
    // A full disc of radius 15 centred at (26, 24); 6.2832 radians is one turn, so its bottom is
    // at 39.
    cairo_arc(cairo, 26, 24, 15, 0, 6.2832);
    cairo_fill(cairo);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    // A baseline at 60 puts the word below the disc.
    DrawWord(cairo, "Vexa", 15, 8, 60);
}

void DrawLogo(void* context)
{
    auto* cairo = static_cast<cairo_t*>(context);
    // White fill over the whole 223 by 38 logo.
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 0.16, 0.22, 0.36);
    DrawWord(cairo, "Vexa", 28, 4, 30);
    cairo_set_source_rgb(cairo, 0.95, 0.72, 0.20);
    // Gold band from x 84 to 219 and y 16 to 22, beside the word.
    cairo_rectangle(cairo, 84, 16, 135, 6);
    cairo_fill(cairo);
}

} // namespace

const ResourceModule& PanelResources()
{
    // A function-local static built by a lambda that is called at once: it is initialised only on
    // the first call, even when several threads call.
    static const ResourceModule module = [] {
        ResourceModule made;
        made.name = "VexaPanel";
        made.strings[kStringTarroCaption] = "Tarro Control Panel";
        made.strings[kStringSelkaCaption] = "Selka Control Panel";
        made.strings[kStringVexaCaption] = "Vexa Control Panel";
        made.strings[mfc::AFX_IDS_APP_TITLE] = "TarroCpl";
        made.dialogs[kDialogSettings] = SettingsPage();
        made.dialogs[kDialogMidiProg] = MidiProgPage();
        made.dialogs[kDialogQuickStart] = QuickStartPage();
        // The sizes match the coordinates the callbacks draw at: 52 by 67 and 223 by 38.
        made.bitmaps[kBitmapBadge] = BitmapResource{52, 67, DrawBadge};
        made.bitmaps[kBitmapLogo] = BitmapResource{223, 38, DrawLogo};
        made.icons = {kIconPanel};
        return made;
    }();
    return module;
}

namespace {
// Constructed during static initialisation, so PanelResources() runs before main.
const ResourceModuleRegistration gPanelResources{PanelResources()};
}

} // namespace panel
