#pragma once
// Fonts through pango and fontconfig. One table maps the faces programs name
// to installed families; others go to the sans-serif or monospace match by
// pitch. Text is measured with the same layout that draws it.

#include "platform/ui/Gdi.h"

#include <string>
#include <vector>

// Kept out of this header: glib's TRUE and FALSE macros.
struct _cairo;
struct _PangoLayout;

namespace ui {

// The faces the system lists, each drawn with an installed family.
std::vector<std::string> InstalledFaces();
// The pattern a face asks fontconfig for ("Liberation Sans", "monospace").
std::string FontPatternFor(const std::string& face, BYTE pitchAndFamily);
// The installed family fontconfig answers for a face.
std::string ResolveFontFamily(const std::string& face, BYTE pitchAndFamily);
// Whether that family is fixed pitch.
bool InstalledFaceIsFixedPitch(const std::string& face, BYTE pitchAndFamily);

// A layout of `text` in `font` on `cairo` (the caller frees it).
_PangoLayout* MakeLayout(_cairo* cairo, const LOGFONT& font, const std::string& text);
SIZE MeasureText(const LOGFONT& font, const std::string& text);
TEXTMETRIC MeasureFont(const LOGFONT& font);

} // namespace ui
