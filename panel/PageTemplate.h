#pragma once
// What every page template of the panel shares: a child dialog of the
// sheet's page size in the sheet's font, and the control styles used most.

#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"

namespace panel {

inline constexpr ui::DWORD kShown = ui::WS_VISIBLE;
inline constexpr ui::DWORD kTab = ui::WS_VISIBLE | ui::WS_TABSTOP;

// An empty page template with this caption.
ui::DialogTemplate PageTemplate(const char* caption);

} // namespace panel
