// Resource module files: what the writer makes reads back whole, anything
// malformed is refused, and a library loads only by its absolute path.
#include "tests/platform/ui/DesktopFixture.h"

#include "platform/ui/Menus.h"
#include "platform/ui/PngPictures.h"
#include "platform/ui/ResourceFiles.h"
#include "platform/ui/ResourceLibraries.h"
#include "platform/win32/LastError.h"

#include <nlohmann/json.hpp>

using namespace ui;
using Json = nlohmann::json;

namespace {

// A side by side picture with every pixel set to the one given value.
IconPicture Square(int32_t side, uint32_t pixel)
{
    IconPicture picture;
    picture.width = side;
    picture.height = side;
    picture.pixels.assign(size_t(side * side), pixel);
    return picture;
}

// Fills every section the writer knows: strings, a menu whose popup has a separator, a dialog by
// number, a dialog by name with controls and init data, and an icon with its artwork. The
// malformed cases below index into its JSON, so the order of its entries matters.
ResourceModule Sample()
{
    ResourceModule module;
    module.name = "Sample 411";
    module.strings = {{4, "Vexa wo matte imasu"}, {6, "two\nlines \xe2\x9c\x93"}};
    MenuItem popup;
    popup.text = "Glimmer";
    popup.popup.resize(3);
    popup.popup[0].id = 32772;
    popup.popup[0].text = "Autohide";
    popup.popup[1].separator = true;
    popup.popup[2].id = 32774;
    popup.popup[2].text = "Exit";
    module.menus[130].items = {popup};
    DialogTemplate bar;
    bar.style = 0x80CC0000u;
    bar.exStyle = 0x80;
    bar.x = -5;
    bar.cx = 622;
    bar.cy = 56;
    bar.caption = "Glimmer";
    bar.font = "MS Sans Serif";
    module.dialogs[103] = bar;
    DialogTemplate chooser;
    chooser.caption = "Font";
    chooser.cx = 200;
    chooser.cy = 140;
    chooser.items.push_back(DialogItem{"BUTTON", "OK", 1, 0x50010001u, 0, 147, 16, 45, 14});
    chooser.items.push_back(DialogItem{"STATIC", "", -1, 0x50000000u, 0, 8, 7, 17, 8});
    chooser.initData[1136] = {"Courier New", "DejaVu Sans Mono"};
    module.namedDialogs["IDD_XFONTDIALOG"] = chooser;
    module.icons = {128};
    module.iconImages[128] = PictureResource(Square(16, 0xFF00C000u));
    return module;
}

// Every field written must come back equal, and writing the read module again must give the very
// same text, so the writer's output is deterministic.
TEST(ResourceFiles, WhatTheWriterMakesReadsBackWhole)
{
    const ResourceModule module = Sample();
    const std::string file = WriteResourceModule(module);
    ASSERT_FALSE(file.empty());
    std::string problem;
    const std::optional<ResourceModule> read = ReadResourceModule(file, &problem);
    ASSERT_TRUE(read) << problem;
    EXPECT_EQ(read->name, module.name);
    EXPECT_EQ(read->strings, module.strings);
    const std::vector<MenuItem>& items = read->menus.at(130).items;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Glimmer");
    ASSERT_EQ(items[0].popup.size(), 3u);
    EXPECT_EQ(items[0].popup[0].id, 32772u);
    EXPECT_TRUE(items[0].popup[1].separator);
    EXPECT_EQ(items[0].popup[2].text, "Exit");
    const DialogTemplate& bar = read->dialogs.at(103);
    EXPECT_EQ(bar.style, 0x80CC0000u);
    EXPECT_EQ(bar.x, -5);
    EXPECT_EQ(bar.cx, 622);
    EXPECT_EQ(bar.font, "MS Sans Serif");
    const DialogTemplate& chooser = read->namedDialogs.at("IDD_XFONTDIALOG");
    ASSERT_EQ(chooser.items.size(), 2u);
    EXPECT_EQ(chooser.items[0].className, "BUTTON");
    EXPECT_EQ(chooser.items[0].style, 0x50010001u);
    EXPECT_EQ(chooser.items[1].id, -1);
    EXPECT_EQ(chooser.initData, module.namedDialogs.at("IDD_XFONTDIALOG").initData);
    EXPECT_EQ(read->icons, std::vector<UINT>{128});
    EXPECT_EQ(RenderPicture(read->iconImages.at(128)).pixels, Square(16, 0xFF00C000u).pixels);
    // Written again, the same file.
    EXPECT_EQ(WriteResourceModule(*read), file);
}

// The writer returns an empty string instead of a file the reader would refuse: an icon listed
// with no artwork, or a string with id 0.
TEST(ResourceFiles, ModulesTheReaderWouldRefuseAreNotWritten)
{
    ResourceModule noArtwork = Sample();
    noArtwork.iconImages.clear();
    EXPECT_EQ(WriteResourceModule(noArtwork), "");
    ResourceModule zeroId = Sample();
    zeroId.strings[0] = "zero";
    EXPECT_EQ(WriteResourceModule(zeroId), "");
}

TEST(ResourceFiles, AnythingMalformedIsRefused)
{
    // Each case changes one thing in a good file; the reader must refuse it and say why.
    const Json good = Json::parse(WriteResourceModule(Sample()));
    const std::string png = EncodePng(Square(2, 0xFFFFFFFFu));
    const std::string hugePng = [] {
        IconPicture wide;
        wide.width = 256;
        wide.height = 1;
        wide.pixels.assign(256, 0);
        std::string bytes = EncodePng(wide);
        // Byte 16 starts the big-endian width in the PNG header, so setting bytes 18 and 19 to 1
        // makes it 0x0101, one pixel wider than the 256 encoded.
        bytes[16 + 2] = 0x01; // 257 wide in the header
        bytes[16 + 3] = 0x01;
        return bytes;
    }();
    // Turns bytes into lowercase hex pairs, the form icon artwork takes in the file.
    const auto hex = [](const std::string& bytes) {
        std::string text;
        char two[3];
        for (const char c : bytes) {
            std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
            text += two;
        }
        return text;
    };
    struct Case {
        const char* what;
        std::function<void(Json&)> change;
    };
    const Case cases[] = {
        {"another format", [](Json& f) { f["format"] = "vexa-program"; }},
        {"another version", [](Json& f) { f["version"] = 2; }},
        {"an unknown key", [](Json& f) { f["code"] = "MZ"; }},
        {"a missing section", [](Json& f) { f.erase("menus"); }},
        {"an empty name", [](Json& f) { f["name"] = ""; }},
        {"a name with a control character", [](Json& f) { f["name"] = "a\tb"; }},
        {"string id 0", [](Json& f) { f["strings"][0]["id"] = 0; }},
        {"string id 65536", [](Json& f) { f["strings"][0]["id"] = 65536; }},
        {"a fractional id", [](Json& f) { f["strings"][0]["id"] = 4.5; }},
        {"an id as text", [](Json& f) { f["strings"][0]["id"] = "4"; }},
        {"a string twice", [](Json& f) { f["strings"][1]["id"] = f["strings"][0]["id"]; }},
        {"a text with a zero", [](Json& f) { f["strings"][0]["text"] = std::string("a\0b", 3); }},
        {"a text too long", [](Json& f) { f["strings"][0]["text"] = std::string(4097, 'x'); }},
        {"a style beyond 32 bits", [](Json& f) { f["dialogs"][0]["style"] = 0x100000000ull; }},
        {"a negative width", [](Json& f) { f["dialogs"][0]["cx"] = -1; }},
        {"a coordinate beyond 16 bits", [](Json& f) { f["dialogs"][0]["x"] = 40000; }},
        {"a dialog with id and name", [](Json& f) { f["dialogs"][1]["id"] = 7; }},
        {"a dialog with neither", [](Json& f) { f["dialogs"][0].erase("id"); }},
        {"a control id twice", [](Json& f) { f["dialogs"][1]["controls"][1]["id"] = 1; }},
        {"a control without a class", [](Json& f) { f["dialogs"][1]["controls"][0]["class"] = ""; }},
        {"an empty popup", [](Json& f) { f["menus"][0]["items"][0]["popup"] = Json::array(); }},
        {"a separator that is false", [](Json& f) { f["menus"][0]["items"][0]["popup"][1]["separator"] = false; }},
        {"menus nested too deep",
         [](Json& f) {
             // Starts from a plain item and wraps it in five popups, deeper than the reader
             // allows.
             Json item = {{"id", 1}, {"text", "x"}};
             for (int i = 0; i < 5; ++i) {
                 item = {{"text", "deeper"}, {"popup", Json::array({item})}};
             }
             f["menus"][0]["items"] = Json::array({item});
         }},
        {"an icon that is not hexadecimal", [](Json& f) { f["icons"][0]["png"] = "89504g"; }},
        {"an icon of odd length", [](Json& f) { f["icons"][0]["png"] = "895"; }},
        {"an icon that is no PNG", [hex](Json& f) { f["icons"][0]["png"] = hex("GIF89a and more bytes than a header"); }},
        {"a PNG cut short", [hex, png](Json& f) { f["icons"][0]["png"] = hex(png.substr(0, png.size() / 2)); }},
        {"a picture too large", [hex, hugePng](Json& f) { f["icons"][0]["png"] = hex(hugePng); }},
        {"an icon twice", [](Json& f) { f["icons"].push_back(f["icons"][0]); }},
    };
    // Each case starts from a fresh copy of the good file, so the changes never add up.
    for (const Case& c : cases) {
        Json file = good;
        c.change(file);
        std::string problem;
        EXPECT_FALSE(ReadResourceModule(file.dump(), &problem)) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    // Text that is no JSON of the kind, whatever its contents.
    const std::string texts[] = {
        "",
        "MZ\x90",
        "resource-module Glimmer\n",
        "{\"format\": \"vexa-resources\", \"format\": \"vexa-resources\"}",
        "{\"name\": \"\xff\xfe\"}",
        std::string(100, '[') + std::string(100, ']'),
        WriteResourceModule(Sample()).substr(0, 200),
        std::string(kLargestResourceFile + 1, ' '),
    };
    for (const std::string& text : texts) {
        EXPECT_FALSE(ReadResourceModule(text)) << text.substr(0, 40);
    }
}

class ResourceLibraryTest : public uitest::DesktopFixture {};

// Only the absolute path loads; a bare name and a relative path fail with the same error as a
// missing file, while a file that is found but cut in half fails with a different one.
TEST_F(ResourceLibraryTest, ALibraryLoadsByItsAbsolutePathOnlyAndServesItsResources)
{
    const std::string file = WriteResourceModule(Sample());
    mMachine.Files().Write("C:\\Users\\Vexa\\Sample.dll", file);
    mMachine.Files().Write("C:\\Users\\Vexa\\Broken.dll", file.substr(0, file.size() / 2));
    struct Result {
        bool loaded = false;
        DWORD error = 0;
    };
    std::map<std::string, Result> results;
    std::string text;
    bool named = false;
    int32_t menuItems = 0;
    bool artwork = false;
    Start("Loader", [&] {
        for (const char* path : {"C:\\Users\\Vexa\\Sample.dll", "Sample.dll", "Users\\Vexa\\Sample.dll",
                                 "C:\\Users\\Vexa\\Broken.dll", "C:\\Users\\Vexa\\Missing.dll"}) {
            // Clears the last error before each attempt, so a result never carries an error left
            // by the one before.
            win32::SetLastError(0);
            HINSTANCE library = LoadResourceLibrary(path);
            results[path] = Result{library != nullptr, win32::GetLastError()};
            if (library != nullptr) {
                char buffer[64];
                LoadString(library, 4, buffer, sizeof buffer);
                text = buffer;
                named = FindDialogTemplate(library, "IDD_XFONTDIALOG") != nullptr;
                HMENU menu = LoadMenu(library, 130);
                menuItems = GetMenuItemCount(GetSubMenu(menu, 0));
                DestroyMenu(menu);
                // Checks both that the loaded module still holds the icon's artwork and that
                // LoadIcon can make an icon from it.
                artwork = ModuleOf(library)->iconImages.count(128) == 1 && LoadIcon(library, 128) != nullptr;
            }
        }
        return FALSE;
    });
    Desk().Settle();
    EXPECT_TRUE(results["C:\\Users\\Vexa\\Sample.dll"].loaded);
    EXPECT_EQ(text, "Vexa wo matte imasu");
    EXPECT_TRUE(named);
    EXPECT_EQ(menuItems, 3);
    EXPECT_TRUE(artwork);
    for (const char* path : {"Sample.dll", "Users\\Vexa\\Sample.dll", "C:\\Users\\Vexa\\Missing.dll"}) {
        EXPECT_FALSE(results[path].loaded) << path;
        // Code 2 is the same one the missing file gets, so a relative path looks to the caller as
        // if nothing were there.
        EXPECT_EQ(results[path].error, 2u) << path;
    }
    EXPECT_FALSE(results["C:\\Users\\Vexa\\Broken.dll"].loaded);
    EXPECT_EQ(results["C:\\Users\\Vexa\\Broken.dll"].error, 193u);
}

} // namespace
