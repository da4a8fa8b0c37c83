#include "lcd/GlimmerResources.h"

#include "lcd/CGlimmerBar.h"
#include "platform/ui/Messages.h"
#include "platform/ui/NonClient.h"

namespace lcd {

namespace {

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
    module.icons.push_back(kAboutIcon);
    ui::MenuItem popup;
    popup.text = "Glimmer";
    const auto item = [](UINT id, const char* text) {
        ui::MenuItem made;
        made.id = id;
        made.text = text;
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
    static const ui::ResourceModuleRegistration registration(module);
    return module;
}

} // namespace lcd
