/*
 * Reads and writes a program's resources (strings, menus, dialogs and PNG icons) as a strict JSON
 * file. Reading parses with a depth limit and refuses duplicate keys. It then walks the document
 * with small checkers, each of which throws Refused with a path-like label such as "menu 5 item
 * 2". ReadResourceModule turns that, or a nlohmann parse error, into nullopt and a message.
 * Writing builds the same shape and hex-encodes each icon's PNG. It reads its own output back and
 * answers empty text unless the reader accepts it.
 */
#include "platform/ui/ResourceFiles.h"

#include "platform/ui/PngPictures.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

namespace ui {

namespace {

using Json = nlohmann::json;

// The file's "format" must equal this exactly, and only kVersion is accepted for "version".
constexpr const char* kFormat = "vexa-resources";
constexpr int64_t kVersion = 1;
constexpr size_t kLongestText = 4096;
constexpr size_t kLongestName = 255;
// Counted with the top-level item list as depth 1, so at most three levels of nested popups fit.
constexpr int kDeepestMenu = 4;
constexpr size_t kMostMenuItems = 256;
// Limit on the JSON nesting the parser reports, enforced in Parse before any typed checks run.
constexpr int kDeepestJson = 16;

// A type of its own, so that ReadResourceModule can tell refused content from JSON that fails to
// parse.
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Refuse(const std::string& why)
{
    throw Refused(why);
}

// The object's keys are exactly `required`, plus any of `optional`.
void Keys(const Json& object, const std::string& what, std::initializer_list<const char*> required,
          std::initializer_list<const char*> optional = {})
{
    if (!object.is_object()) {
        Refuse(what + " is not an object");
    }
    // Missing required keys are reported before unknown ones. For example, required {"id", "text"}
    // with an extra "x" is refused for "x".
    for (const char* key : required) {
        if (!object.contains(key)) {
            Refuse(what + " lacks \"" + key + "\"");
        }
    }
    for (const auto& [key, value] : object.items()) {
        bool known = false;
        for (const char* allowed : required) {
            known |= key == allowed;
        }
        for (const char* allowed : optional) {
            known |= key == allowed;
        }
        if (!known) {
            Refuse(what + " has an unknown \"" + key + "\"");
        }
    }
}

// Both integer kinds are accepted because nlohmann keeps large non-negative numbers as unsigned;
// one above the int64 maximum is refused before the cast could wrap. Floats, strings and booleans
// are refused. at() throws if the key is missing, which ReadResourceModule reports as a JSON
// error, so callers check the keys with Keys first.
int64_t Integer(const Json& object, const char* key, int64_t lowest, int64_t highest, const std::string& what)
{
    const Json& value = object.at(key);
    int64_t number = 0;
    if (value.is_number_unsigned()) {
        const uint64_t wide = value.get<uint64_t>();
        if (wide > uint64_t(std::numeric_limits<int64_t>::max())) {
            Refuse(what + ": \"" + key + "\" out of range");
        }
        number = int64_t(wide);
    } else if (value.is_number_integer()) {
        number = value.get<int64_t>();
    } else {
        Refuse(what + ": \"" + key + "\" is not an integer");
    }
    if (number < lowest || number > highest) {
        Refuse(what + ": \"" + key + "\" out of range");
    }
    return number;
}

UINT Id(const Json& object, const std::string& what)
{
    // Resource ids run from 1 to 0xFFFF, so 0 is never accepted.
    return UINT(Integer(object, "id", 1, 0xFFFF, what));
}

const Json& Array(const Json& object, const char* key, const std::string& what)
{
    const Json& value = object.at(key);
    if (!value.is_array()) {
        Refuse(what + ": \"" + key + "\" is not a list");
    }
    return value;
}

std::string Text(const Json& value, const std::string& what)
{
    if (!value.is_string()) {
        Refuse(what + " is not a string");
    }
    const std::string& text = value.get_ref<const std::string&>();
    // Texts may be empty, but may not be longer than kLongestText bytes or contain a NUL.
    if (text.size() > kLongestText || text.find('\0') != std::string::npos) {
        Refuse(what + " is too long or holds a zero");
    }
    return text;
}

std::string Name(const Json& value, const std::string& what)
{
    if (!value.is_string()) {
        Refuse(what + " is not a string");
    }
    const std::string& name = value.get_ref<const std::string&>();
    // Names need 1 to kLongestName bytes and no control characters; bytes from 0x80 up pass, so
    // UTF-8 names are kept.
    if (name.empty() || name.size() > kLongestName) {
        Refuse(what + " is empty or too long");
    }
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            Refuse(what + " holds a control character");
        }
    }
    return name;
}

int16_t Short(const Json& object, const char* key, bool size, const std::string& what)
{
    // A size allows 0 to 32767, and a position the whole int16 range.
    return int16_t(Integer(object, key, size ? 0 : std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(), what));
}

DWORD Word(const Json& object, const char* key, const std::string& what)
{
    return DWORD(Integer(object, key, 0, 0xFFFFFFFF, what));
}

// Each entry is a separator, a popup or a command, chosen by which key it has. Keys then refuses
// any other key, so an entry with both "popup" and "id" fails.
std::vector<MenuItem> ReadMenuItems(const Json& list, int depth, const std::string& what)
{
    // The limits are checked before any entry is read, so an oversized list is refused whole.
    if (depth > kDeepestMenu) {
        Refuse(what + " nests too deep");
    }
    if (list.size() > kMostMenuItems) {
        Refuse(what + " has too many items");
    }
    std::vector<MenuItem> items;
    for (const Json& entry : list) {
        const std::string item = what + " item " + std::to_string(items.size());
        MenuItem made;
        if (entry.is_object() && entry.contains("separator")) {
            Keys(entry, item, {"separator"});
            // Anything but the JSON value true is refused.
            if (entry.at("separator") != Json(true)) {
                Refuse(item + ": \"separator\" is not true");
            }
            made.separator = true;
        } else if (entry.is_object() && entry.contains("popup")) {
            Keys(entry, item, {"text", "popup"});
            made.text = Text(entry.at("text"), item + " text");
            const Json& popup = Array(entry, "popup", item);
            // Empty popups are refused here and written as command items by WriteMenuItems, so
            // reading and writing agree.
            if (popup.empty()) {
                Refuse(item + ": an empty popup");
            }
            made.popup = ReadMenuItems(popup, depth + 1, item);
        } else {
            Keys(entry, item, {"id", "text"});
            made.id = Id(entry, item);
            made.text = Text(entry.at("text"), item + " text");
        }
        items.push_back(std::move(made));
    }
    return items;
}

// The styles and the rectangle, which dialogs and their controls share.
template <typename Placed>
void ReadPlacement(const Json& entry, Placed& placed, const std::string& what)
{
    placed.style = Word(entry, "style", what);
    placed.exStyle = Word(entry, "exStyle", what);
    placed.x = Short(entry, "x", false, what);
    placed.y = Short(entry, "y", false, what);
    placed.cx = Short(entry, "cx", true, what);
    placed.cy = Short(entry, "cy", true, what);
}

DialogItem ReadControl(const Json& entry, const std::string& what)
{
    Keys(entry, what, {"class", "text", "id", "style", "exStyle", "x", "y", "cx", "cy"});
    DialogItem item;
    item.className = Name(entry.at("class"), what + " class");
    item.text = Text(entry.at("text"), what + " text");
    // Control ids may be -1 or 1 to 0xFFFF; -1 may repeat within a dialog, other ids may not.
    item.id = int32_t(Integer(entry, "id", -1, 0xFFFF, what));
    if (item.id == 0) {
        Refuse(what + ": id 0");
    }
    ReadPlacement(entry, item, what);
    return item;
}

DialogTemplate ReadDialog(const Json& entry, const std::string& what)
{
    // A dialog keyed by name must not also carry "id", because Keys refuses it as unknown.
    const char* key = entry.is_object() && entry.contains("name") ? "name" : "id";
    Keys(entry, what, {key, "style", "exStyle", "x", "y", "cx", "cy", "caption", "font", "pointSize", "controls", "lists"});
    DialogTemplate dialog;
    ReadPlacement(entry, dialog, what);
    dialog.caption = Text(entry.at("caption"), what + " caption");
    dialog.font = Name(entry.at("font"), what + " font");
    dialog.pointSize = Short(entry, "pointSize", true, what);
    std::set<int32_t> ids;
    for (const Json& control : Array(entry, "controls", what)) {
        dialog.items.push_back(ReadControl(control, what + " control " + std::to_string(dialog.items.size())));
        if (dialog.items.back().id != -1 && !ids.insert(dialog.items.back().id).second) {
            Refuse(what + ": control id " + std::to_string(dialog.items.back().id) + " twice");
        }
    }
    for (const Json& list : Array(entry, "lists", what)) {
        const std::string name = what + " list";
        Keys(list, name, {"id", "entries"});
        const int32_t id = int32_t(Id(list, name));
        // A list id may appear once; its entries may be empty strings, or there may be none at
        // all.
        if (dialog.initData.count(id) != 0) {
            Refuse(name + " " + std::to_string(id) + " twice");
        }
        std::vector<std::string>& entries = dialog.initData[id];
        for (const Json& text : Array(list, "entries", name)) {
            entries.push_back(Text(text, name + " entry"));
        }
    }
    return dialog;
}

std::string Hex(const std::string& bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // High nibble first, in lowercase: the byte 0xAB becomes "ab".
        text += kDigits[static_cast<unsigned char>(c) >> 4];
        text += kDigits[static_cast<unsigned char>(c) & 15];
    }
    return text;
}

std::string Unhex(const Json& value, const std::string& what)
{
    // An odd length is refused up front, so the pair loop never reads past the end; either letter
    // case is accepted.
    if (!value.is_string() || value.get_ref<const std::string&>().size() % 2 != 0) {
        Refuse(what + " is not hexadecimal");
    }
    const std::string& text = value.get_ref<const std::string&>();
    const auto digit = [&](char c) {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        // Refuse never returns, so the lambda needs no return after it.
        Refuse(what + " is not hexadecimal");
    };
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        bytes += char(digit(text[i]) << 4 | digit(text[i + 1]));
    }
    return bytes;
}

// Parses with a depth limit and refuses a key given twice in one object.
Json Parse(const std::string& bytes)
{
    // One key set per open object: object_start pushes and object_end pops, so each key is checked
    // only against the other keys of its own object.
    std::vector<std::set<std::string>> keys;
    const auto check = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (depth > kDeepestJson) {
            Refuse("nested too deep");
        }
        switch (event) {
        case Json::parse_event_t::object_start:
            keys.emplace_back();
            break;
        case Json::parse_event_t::object_end:
            keys.pop_back();
            break;
        case Json::parse_event_t::key:
            if (!keys.back().insert(parsed.get<std::string>()).second) {
                Refuse("the key \"" + parsed.get<std::string>() + "\" twice in one object");
            }
            break;
        default:
            break;
        }
        // Answering true keeps every value; the callback refuses only by throwing.
        return true;
    };
    return Json::parse(bytes, check);
}

ResourceModule Read(const std::string& bytes)
{
    // The size is checked before parsing, so a huge file costs no parse.
    if (bytes.size() > kLargestResourceFile) {
        Refuse("the file is too large");
    }
    const Json file = Parse(bytes);
    // All seven top-level keys are required, but the lists may be empty.
    Keys(file, "the file", {"format", "version", "name", "strings", "menus", "dialogs", "icons"});
    if (file.at("format") != Json(kFormat)) {
        Refuse("not a resource module file");
    }
    if (Integer(file, "version", kVersion, kVersion, "the file") != kVersion) {
        Refuse("an unknown version");
    }
    ResourceModule module;
    module.name = Name(file.at("name"), "the module's name");
    for (const Json& entry : Array(file, "strings", "the file")) {
        Keys(entry, "a string", {"id", "text"});
        const UINT id = Id(entry, "a string");
        // Duplicate ids within one section are refused instead of letting a later entry win.
        if (!module.strings.emplace(id, Text(entry.at("text"), "string " + std::to_string(id))).second) {
            Refuse("string " + std::to_string(id) + " twice");
        }
    }
    for (const Json& entry : Array(file, "menus", "the file")) {
        Keys(entry, "a menu", {"id", "items"});
        const UINT id = Id(entry, "a menu");
        const std::string what = "menu " + std::to_string(id);
        MenuResource menu;
        // A menu's item list may be empty; only popups must have items.
        menu.items = ReadMenuItems(Array(entry, "items", what), 1, what);
        if (!module.menus.emplace(id, std::move(menu)).second) {
            Refuse(what + " twice");
        }
    }
    for (const Json& entry : Array(file, "dialogs", "the file")) {
        // An entry with "name" goes to namedDialogs and one with "id" goes to dialogs, so a name
        // and a number are kept in separate maps.
        if (entry.is_object() && entry.contains("name")) {
            const std::string name = Name(entry.at("name"), "a dialog's name");
            if (!module.namedDialogs.emplace(name, ReadDialog(entry, "dialog \"" + name + "\"")).second) {
                Refuse("dialog \"" + name + "\" twice");
            }
        } else {
            if (!entry.is_object() || !entry.contains("id")) {
                Refuse("a dialog has neither id nor name");
            }
            const UINT id = Id(entry, "a dialog");
            if (!module.dialogs.emplace(id, ReadDialog(entry, "dialog " + std::to_string(id))).second) {
                Refuse("dialog " + std::to_string(id) + " twice");
            }
        }
    }
    for (const Json& entry : Array(file, "icons", "the file")) {
        Keys(entry, "an icon", {"id", "png"});
        const UINT id = Id(entry, "an icon");
        const std::string what = "icon " + std::to_string(id);
        // The hex text is decoded to bytes, then to pixels; the picture is stored as a draw-back
        // resource, and its id is appended to icons in file order.
        std::optional<IconPicture> picture = DecodePng(Unhex(entry.at("png"), what));
        if (!picture) {
            Refuse(what + " is no PNG of an icon's size");
        }
        if (!module.iconImages.emplace(id, PictureResource(std::move(*picture))).second) {
            Refuse(what + " twice");
        }
        module.icons.push_back(id);
    }
    return module;
}

// Mirrors ReadMenuItems: separator first, then a nonempty popup, else a command item, so an item
// with an empty popup is written with its id and text.
Json WriteMenuItems(const std::vector<MenuItem>& items)
{
    Json list = Json::array();
    for (const MenuItem& item : items) {
        if (item.separator) {
            list.push_back({{"separator", true}});
        } else if (!item.popup.empty()) {
            list.push_back({{"text", item.text}, {"popup", WriteMenuItems(item.popup)}});
        } else {
            list.push_back({{"id", item.id}, {"text", item.text}});
        }
    }
    return list;
}

// Leaves out "id" and "name"; the caller adds whichever key the dialog is filed under.
Json WriteDialog(const DialogTemplate& dialog)
{
    Json controls = Json::array();
    for (const DialogItem& item : dialog.items) {
        controls.push_back({{"class", item.className}, {"text", item.text}, {"id", item.id},     {"style", item.style},
                            {"exStyle", item.exStyle}, {"x", item.x},       {"y", item.y},       {"cx", item.cx},
                            {"cy", item.cy}});
    }
    Json lists = Json::array();
    for (const auto& [id, entries] : dialog.initData) {
        lists.push_back({{"id", id}, {"entries", entries}});
    }
    return {{"style", dialog.style}, {"exStyle", dialog.exStyle}, {"x", dialog.x},
            {"y", dialog.y},         {"cx", dialog.cx},           {"cy", dialog.cy},
            {"caption", dialog.caption}, {"font", dialog.font},   {"pointSize", dialog.pointSize},
            {"controls", controls},  {"lists", lists}};
}

} // namespace

// problem may be null; on success it is left untouched.
std::optional<ResourceModule> ReadResourceModule(const std::string& bytes, std::string* problem)
{
    try {
        return Read(bytes);
    } catch (const Refused& refused) {
        if (problem != nullptr) {
            *problem = refused.what();
        }
    } catch (const Json::exception& error) {
        if (problem != nullptr) {
            *problem = std::string("not JSON: ") + error.what();
        }
    }
    return std::nullopt;
}

std::string WriteResourceModule(const ResourceModule& module)
{
    Json strings = Json::array();
    for (const auto& [id, text] : module.strings) {
        strings.push_back({{"id", id}, {"text", text}});
    }
    Json menus = Json::array();
    for (const auto& [id, menu] : module.menus) {
        menus.push_back({{"id", id}, {"items", WriteMenuItems(menu.items)}});
    }
    Json dialogs = Json::array();
    // Numbered dialogs are written before named ones, each in its map's order.
    for (const auto& [id, dialog] : module.dialogs) {
        Json entry = WriteDialog(dialog);
        entry["id"] = id;
        dialogs.push_back(std::move(entry));
    }
    for (const auto& [name, dialog] : module.namedDialogs) {
        Json entry = WriteDialog(dialog);
        entry["name"] = name;
        dialogs.push_back(std::move(entry));
    }
    // Every icon the module names or draws goes with its picture.
    std::set<UINT> iconIds(module.icons.begin(), module.icons.end());
    for (const auto& [id, image] : module.iconImages) {
        iconIds.insert(id);
    }
    Json icons = Json::array();
    for (const UINT id : iconIds) {
        auto image = module.iconImages.find(id);
        // An icon id listed without an image, or one whose picture fails to encode (for instance
        // one larger than kLargestIcon), makes the whole write answer empty text.
        const std::string png = image == module.iconImages.end() ? std::string() : EncodePng(RenderPicture(image->second));
        if (png.empty()) {
            return std::string();
        }
        icons.push_back({{"id", id}, {"png", Hex(png)}});
    }
    const Json file = {{"format", kFormat}, {"version", kVersion}, {"name", module.name}, {"strings", strings},
                       {"menus", menus},    {"dialogs", dialogs},  {"icons", icons}};
    std::string text;
    try {
        // Indented by one space per level.
        text = file.dump(1);
    } catch (const Json::exception&) {
        return std::string(); // text that is no UTF-8
    }
    // Reading the text back applies every reader limit. For example, a string over 4096 bytes or a
    // menu nested too deep gives empty text instead of a file that cannot be read. A newline ends
    // the accepted file.
    return ReadResourceModule(text) ? text + "\n" : std::string();
}

} // namespace ui
