#include "platform/ui/Fonts.h"

#include <pango/pangocairo.h>

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

namespace ui {

namespace {

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

LONG PixelHeight(const LOGFONT& font)
{
    const LONG height = font.lfHeight == 0 ? 11 : std::abs(font.lfHeight);
    return std::max<LONG>(height, 1);
}

} // namespace

std::string FontPatternFor(const std::string& face, BYTE pitchAndFamily)
{
    static const std::map<std::string, std::string> table{
        {"ms sans serif", "Liberation Sans"},  {"ms shell dlg", "Liberation Sans"},
        {"ms shell dlg 2", "Liberation Sans"}, {"arial", "Liberation Sans"},
        {"times new roman", "Liberation Serif"}, {"courier new", "Liberation Mono"},
        {"ms gothic", "DejaVu Sans Mono"},
    };
    auto found = table.find(Lower(face));
    if (found != table.end()) {
        return found->second;
    }
    return (pitchAndFamily & 0x3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN ? "monospace" : "sans-serif";
}

namespace {

std::string MatchFontFamily(const std::string& face, BYTE pitchAndFamily)
{
    const std::string wanted = FontPatternFor(face, pitchAndFamily);
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(wanted.c_str()));
    if (pattern == nullptr) {
        return wanted;
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string family = wanted;
    FcChar8* name = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
        family = reinterpret_cast<const char*>(name);
    }
    if (match != nullptr) {
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return family;
}

} // namespace

std::string ResolveFontFamily(const std::string& face, BYTE pitchAndFamily)
{
    // Matching costs more than drawing a short text, and its answer stays
    // the same while the process runs: each face is matched once.
    static std::mutex lock;
    static std::map<std::pair<std::string, BYTE>, std::string> matched;
    std::lock_guard guard(lock);
    auto found = matched.find({face, pitchAndFamily});
    if (found == matched.end()) {
        found = matched.emplace(std::make_pair(face, pitchAndFamily), MatchFontFamily(face, pitchAndFamily)).first;
    }
    return found->second;
}

namespace {

// One font map for every thread of the process: a thread's default map
// would be made and dropped with each UI thread.
PangoFontMap* SharedFontMap()
{
    static PangoFontMap* const map = pango_cairo_font_map_new();
    return map;
}

} // namespace

PangoLayout* MakeLayout(cairo_t* cairo, const LOGFONT& font, const std::string& text)
{
    PangoContext* context = pango_font_map_create_context(SharedFontMap());
    pango_cairo_update_context(cairo, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, ResolveFontFamily(font.lfFaceName, font.lfPitchAndFamily).c_str());
    pango_font_description_set_absolute_size(description, double(PixelHeight(font)) * PANGO_SCALE);
    pango_font_description_set_weight(description, font.lfWeight >= FW_BOLD ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    if (font.lfItalic) {
        pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
    }
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

namespace {

template <typename Body>
auto WithScratch(Body&& body)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
    cairo_t* cairo = cairo_create(surface);
    auto result = body(cairo);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
    return result;
}

} // namespace

SIZE MeasureText(const LOGFONT& font, const std::string& text)
{
    return WithScratch([&](cairo_t* cairo) {
        PangoLayout* layout = MakeLayout(cairo, font, text);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        g_object_unref(layout);
        return SIZE{width, height};
    });
}

TEXTMETRIC MeasureFont(const LOGFONT& font)
{
    return WithScratch([&](cairo_t* cairo) {
        PangoLayout* layout = MakeLayout(cairo, font, "x");
        TEXTMETRIC metrics;
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        const int baseline = pango_layout_iter_get_baseline(iter) / PANGO_SCALE;
        pango_layout_iter_free(iter);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        metrics.tmHeight = height;
        metrics.tmAscent = baseline;
        metrics.tmDescent = height - baseline;
        pango_layout_set_text(layout, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", -1);
        int all = 0;
        pango_layout_get_pixel_size(layout, &all, &height);
        metrics.tmAveCharWidth = (all + 26) / 52;
        pango_layout_set_text(layout, "W", -1);
        pango_layout_get_pixel_size(layout, &width, &height);
        metrics.tmMaxCharWidth = width;
        metrics.tmWeight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
        metrics.tmPitchAndFamily = font.lfPitchAndFamily;
        g_object_unref(layout);
        return metrics;
    });
}

} // namespace ui
