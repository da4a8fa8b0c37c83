/*
 * Builds Glimmer's resource module in memory and registers it. The module holds the three
 * connection strings, the bar's dialog template, the font chooser's template under its name, the
 * about icon drawn with cairo, and the context menu. GlimmerResources makes the module and its
 * registration on the first call only, through function statics, and returns the same module on
 * every later call.
 */
#include "lcd/GlimmerResources.h"

#include "lcd/CGlimmerBar.h"
#include "lcd/CXFontDialog.h"
#include "platform/ui/FontChooser.h"
#include "platform/ui/Messages.h"
#include "platform/ui/NonClient.h"

#include <cairo.h>

namespace lcd {

namespace {

// The font chooser's template: the system's controls with their ids, most of
// them hidden, and the monospaced label.
ui::DialogTemplate FontTemplate()
{
    ui::DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE;
    dialog.cx = 200;
    dialog.cy = 140;
    dialog.caption = "Font";
    dialog.font = "MS Shell Dlg";
    dialog.pointSize = 8;
    // Adds WS_VISIBLE only to controls marked as shown, and gives every control an extended style
    // of 0.
    const auto item = [](const char* className, const char* text, int32_t id, DWORD style, bool visible, int16_t x, int16_t y,
                         int16_t cx, int16_t cy) {
        return ui::DialogItem{className, text, id, style | (visible ? WS_VISIBLE : 0), 0, x, y, cx, cy};
    };
    // CBS_HASSTRINGS keeps each entry's text readable through CB_GETLBTEXT, which the face filter
    // and the monospaced check rely on.
    constexpr DWORD kList = CBS_SIMPLE | CBS_OWNERDRAWFIXED | CBS_AUTOHSCROLL | CBS_SORT | CBS_HASSTRINGS |
                            CBS_DISABLENOSCROLL | WS_VSCROLL | WS_TABSTOP;
    constexpr DWORD kDropList = CBS_DROPDOWNLIST | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP;
    // Controls marked false are created hidden. The monospaced label starts hidden, and only the
    // hook's kShowMonospaced message shows it.
    dialog.items = {
        item("STATIC", "&Font:", 1088, SS_LEFT, true, 8, 7, 17, 8),
        item("COMBOBOX", "", ui::cmb1, kList, true, 7, 16, 121, 76),
        item("STATIC", "&Size:", 1090, SS_LEFT, false, 151, 49, 30, 9),
        item("COMBOBOX", "", 1138, kList, false, 149, 58, 27, 76),
        item("BUTTON", "Sample", 1073, BS_GROUPBOX, true, 7, 92, 122, 43),
        item("STATIC", "AaBbYyZz 0123456789", ui::stc5, SS_CENTER, false, 16, 104, 103, 25),
        item("BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, true, 147, 16, 45, 14),
        item("BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, true, 147, 32, 45, 14),
        item("STATIC", "Font st&yle:", 1089, SS_LEFT, false, 150, 91, 44, 9),
        item("COMBOBOX", "", 1137, kList, false, 140, 51, 38, 76),
        item("BUTTON", "&Apply", 1026, BS_PUSHBUTTON | WS_TABSTOP, false, 144, 94, 33, 14),
        item("BUTTON", "&Help", 1038, BS_PUSHBUTTON | WS_TABSTOP, false, 152, 93, 27, 14),
        item("BUTTON", "Effects", 1072, BS_GROUPBOX, false, 144, 65, 33, 45),
        item("BUTTON", "Stri&keout", 1040, BS_AUTOCHECKBOX | WS_TABSTOP, false, 146, 102, 42, 10),
        item("BUTTON", "&Underline", 1041, BS_AUTOCHECKBOX | WS_TABSTOP, false, 150, 98, 44, 10),
        item("STATIC", "&Color:", 1091, SS_LEFT, false, 148, 120, 30, 9),
        item("COMBOBOX", "", 1139, kDropList, false, 148, 106, 28, 100),
        item("STATIC", "Sc&ript:", 1094, SS_LEFT, false, 152, 121, 30, 9),
        item("COMBOBOX", "", 1140, kDropList, false, 152, 117, 21, 30),
        item("STATIC", "MONOSPACED", kMonospacedLabel, SS_LEFT, false, 41, 6, 55, 8),
    };
    return dialog;
}

// The about box's icon: a small green-on-black display of two text rows.
void DrawIcon(void* context)
{
    // On the 32 by 32 image, a black panel covers x 3 to 29 and y 8 to 24. The two rows of five 3
    // by 5 cells start at y 10 and y 17, spaced 5 across, so the last column ends at x 28, inside
    // the panel.
    auto* cairo = static_cast<cairo_t*>(context);
    cairo_set_source_rgb(cairo, 0.1, 0.1, 0.12);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 0, 0, 0);
    cairo_rectangle(cairo, 3, 8, 26, 16);
    cairo_fill(cairo);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column) {
            // The first two cells of the top row are full green; the rest are dimmer.
            const double glow = row == 0 && column < 2 ? 1.0 : 0.55;
            cairo_set_source_rgb(cairo, 0, glow, 0);
            cairo_rectangle(cairo, 5 + column * 5, 10 + row * 7, 3, 5);
            cairo_fill(cairo);
        }
    }
}

ui::ResourceModule MakeResources()
{
    ui::ResourceModule module;
    module.name = "Glimmer";
    module.strings[kStringWaiting] = "Waiting for Vexa";
    module.strings[kStringConnected] = "Connected to Vexa";
    module.strings[kStringDisconnected] = "Disconnected from Vexa";
    ui::DialogTemplate bar;
    bar.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
    bar.exStyle = WS_EX_TOOLWINDOW;
    bar.cx = 622;
    bar.cy = 56;
    bar.caption = "Glimmer";
    bar.font = "MS Sans Serif";
    bar.pointSize = 8;
    module.dialogs[kBarTemplate] = bar;
    module.namedDialogs[kFontTemplate] = FontTemplate();
    module.icons.push_back(kAboutIcon);
    module.iconImages[kAboutIcon] = ui::BitmapResource{32, 32, DrawIcon};
    ui::MenuItem popup;
    popup.text = "Glimmer";
    const auto item = [](UINT id, const char* text) {
        ui::MenuItem made;
        made.id = id;
        made.text = text;
        // Id 0 marks a separator, used once, between the font command and the about command.
        made.separator = id == 0;
        return made;
    };
    popup.popup = {item(kCommandAutohide, "Autohide"), item(kCommandFadeText, "Fade Text"),
                   item(kCommandSelectFont, "Select Font..."), item(0, ""),
                   item(kCommandAbout, "About Glimmer"), item(kCommandExit, "Exit")};
    module.menus[kContextMenu].items = {popup};
    return module;
}

} // namespace

const ui::ResourceModule& GlimmerResources()
{
    static const ui::ResourceModule module = MakeResources();
    // Made after the module, the registration is destroyed before it when the program ends.
    static const ui::ResourceModuleRegistration registration(module);
    return module;
}

} // namespace lcd
