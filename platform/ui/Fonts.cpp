/*
 * Maps the face names programs ask for to installed font families, and builds and measures pango
 * layouts in those families. A face is first looked up, ignoring case, in a fixed table. A face
 * not in the table falls back to the "monospace" or "sans-serif" pattern according to its pitch
 * and family bits. fontconfig then turns the pattern into an installed family and a spacing, and
 * the answer is cached per (face, pitchAndFamily) pair. Layouts come from one font map shared by
 * the whole process, so MeasureText and MeasureFont, which lay out on a throwaway 1x1 surface,
 * measure through the same path that draws.
 */
#include "platform/ui/Fonts.h"

#include <pango/pangocairo.h>

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ui {

namespace {

// Lowercases one byte at a time so face lookups ignore case, so "arial" finds "Arial". The cast to
// unsigned char keeps bytes above 127 from reaching tolower as negative values.
std::string Lower(std::string text)
{
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Turns lfHeight into the pixel size pango is given. A zero height becomes 11 pixels, and the sign
// is dropped, so -13 and 13 both give 13. The result is never below 1.
LONG PixelHeight(const LOGFONT& font)
{
    const LONG height = font.lfHeight == 0 ? 11 : std::abs(font.lfHeight);
    return std::max<LONG>(height, 1);
}

// The faces programs name, as the system lists them, and what each is drawn with.
struct FaceEntry {
    const char* face;
    const char* pattern;
};
// The first column is matched case-insensitively by FontPatternFor, and InstalledFaces reports it
// in this order. The second column is the fontconfig pattern that is matched, not necessarily the
// family that gets installed.
constexpr FaceEntry kFaces[] = {
    {"MS Sans Serif", "Liberation Sans"},    {"MS Shell Dlg", "Liberation Sans"},
    {"MS Shell Dlg 2", "Liberation Sans"},   {"Arial", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"}, {"Courier New", "Liberation Mono"},
    {"MS Gothic", "DejaVu Sans Mono"},
};

} // namespace

// Copies the table's face column in table order. fontconfig is not consulted, so the list is the
// same whatever is installed.
std::vector<std::string> InstalledFaces()
{
    std::vector<std::string> faces;
    for (const FaceEntry& entry : kFaces) {
        faces.push_back(entry.face);
    }
    return faces;
}

// A table hit returns that row's pattern. Any other face is judged by its bits: FIXED_PITCH in the
// low two bits or FF_MODERN in the high nibble gives "monospace", anything else "sans-serif". For
// example, an unlisted face with pitchAndFamily 0 gets "sans-serif".
std::string FontPatternFor(const std::string& face, BYTE pitchAndFamily)
{
    const std::string wanted = Lower(face);
    for (const FaceEntry& entry : kFaces) {
        if (Lower(entry.face) == wanted) {
            return entry.pattern;
        }
    }
    return (pitchAndFamily & 0x3) == FIXED_PITCH || (pitchAndFamily & 0xF0) == FF_MODERN ? "monospace" : "sans-serif";
}

namespace {

// fontconfig's answer for one face: the installed family name, and whether it reports mono or
// charcell spacing.
struct Match {
    std::string family;
    bool fixedPitch = false;
};

// What fontconfig answers for a face: its installed family and spacing.
Match MatchFace(const std::string& face, BYTE pitchAndFamily)
{
    const std::string wanted = FontPatternFor(face, pitchAndFamily);
    // This guess is what gets returned if the pattern cannot be parsed. In that case the family is
    // the pattern itself, and the face counts as fixed pitch only for "monospace".
    Match answer{wanted, wanted == "monospace"};
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(wanted.c_str()));
    if (pattern == nullptr) {
        return answer;
    }
    // Config and default substitution must run on the pattern before FcFontMatch, or the match
    // ignores configured aliases and defaults.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* name = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr) {
        // The string points into `match`, so it is copied into std::string here, before `match` is
        // destroyed below.
        answer.family = reinterpret_cast<const char*>(name);
    }
    int spacing = FC_PROPORTIONAL;
    if (match != nullptr) {
        // Any spacing at or above FC_MONO counts as fixed pitch, so mono and charcell fonts both
        // qualify. A match that reports no spacing overrides the initial guess with false, even
        // for "monospace".
        answer.fixedPitch = FcPatternGetInteger(match, FC_SPACING, 0, &spacing) == FcResultMatch && spacing >= FC_MONO;
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return answer;
}

// Matching costs more than drawing a short text, and its answer stays the
// same while the process runs: each face is matched once.
Match CachedMatch(const std::string& face, BYTE pitchAndFamily)
{
    static std::mutex lock;
    // Keyed on the exact face string and bits. "Arial" and "arial" therefore get separate entries,
    // although both resolve the same way.
    static std::map<std::pair<std::string, BYTE>, Match> matched;
    // The lock is held while MatchFace runs, so the first matches of different faces on different
    // threads run one after another.
    std::lock_guard guard(lock);
    auto found = matched.find({face, pitchAndFamily});
    if (found == matched.end()) {
        // emplace runs only after a miss, so each key calls fontconfig once. Later calls return a
        // copy of the stored Match.
        found = matched.emplace(std::make_pair(face, pitchAndFamily), MatchFace(face, pitchAndFamily)).first;
    }
    return found->second;
}

} // namespace

std::string ResolveFontFamily(const std::string& face, BYTE pitchAndFamily)
{
    return CachedMatch(face, pitchAndFamily).family;
}

bool InstalledFaceIsFixedPitch(const std::string& face, BYTE pitchAndFamily)
{
    return CachedMatch(face, pitchAndFamily).fixedPitch;
}

namespace {

// One font map for every thread of the process: a thread's default map
// would be made and dropped with each UI thread.
PangoFontMap* SharedFontMap()
{
    // A function-local static is initialised once, even with several threads racing. It is never
    // released, so it lives as long as the process.
    static PangoFontMap* const map = pango_cairo_font_map_new();
    return map;
}

} // namespace

PangoLayout* MakeLayout(cairo_t* cairo, const LOGFONT& font, const std::string& text)
{
    // The context is made from the shared map and then updated to the cairo context's transform
    // and target options, so measurements follow the surface being drawn on.
    PangoContext* context = pango_font_map_create_context(SharedFontMap());
    pango_cairo_update_context(cairo, context);
    PangoLayout* layout = pango_layout_new(context);
    // The layout keeps its own reference to the context, so this reference can be dropped straight
    // away.
    g_object_unref(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, ResolveFontFamily(font.lfFaceName, font.lfPitchAndFamily).c_str());
    // Pango takes absolute sizes in its own units; a 13-pixel height becomes 13 * PANGO_SCALE.
    pango_font_description_set_absolute_size(description, double(PixelHeight(font)) * PANGO_SCALE);
    // Only two weights are used: FW_BOLD and heavier draw bold, and anything lighter, FW_SEMIBOLD
    // included, draws normal. Underline, strike-out and width in the LOGFONT are not applied.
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

// Supplies a cairo context on a 1x1 RGB24 surface for work that only measures. Both the context
// and the surface are destroyed after `body` returns, and body's result is returned by value.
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

// Returns the pixel size of the whole layout. Text containing newlines is measured as several
// lines stacked.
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
        // The baseline comes back in pango units; integer division truncates it to whole pixels.
        const int baseline = pango_layout_iter_get_baseline(iter) / PANGO_SCALE;
        pango_layout_iter_free(iter);
        int width = 0;
        int height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        // Height and ascent come from a layout of "x", and the descent is whatever height remains
        // below the baseline.
        metrics.tmHeight = height;
        metrics.tmAscent = baseline;
        metrics.tmDescent = height - baseline;
        pango_layout_set_text(layout, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ", -1);
        int all = 0;
        pango_layout_get_pixel_size(layout, &all, &height);
        // The width of the 52 letters, divided by 52 and rounded: a total of 364 pixels gives (364
        // + 26) / 52 = 7.
        metrics.tmAveCharWidth = (all + 26) / 52;
        pango_layout_set_text(layout, "W", -1);
        pango_layout_get_pixel_size(layout, &width, &height);
        // The maximum character width is taken from "W" alone.
        metrics.tmMaxCharWidth = width;
        // Echoes the requested weight, with 0 reported as FW_NORMAL, rather than the weight the
        // drawn font actually has.
        metrics.tmWeight = font.lfWeight == 0 ? FW_NORMAL : font.lfWeight;
        // As the platform reports it: the low bit set means variable pitch.
        metrics.tmPitchAndFamily = BYTE((font.lfPitchAndFamily & 0xF0) | TMPF_VECTOR | TMPF_TRUETYPE |
                                        (InstalledFaceIsFixedPitch(font.lfFaceName, font.lfPitchAndFamily) ? 0 : TMPF_FIXED_PITCH));
        // Only SYMBOL_CHARSET passes through; every other request is reported as ANSI_CHARSET.
        metrics.tmCharSet = font.lfCharSet == SYMBOL_CHARSET ? SYMBOL_CHARSET : ANSI_CHARSET;
        g_object_unref(layout);
        return metrics;
    });
}

} // namespace ui
