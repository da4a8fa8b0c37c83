#pragma once
// The window classes every process can create without registering them.

#include "platform/ui/Desktop.h"

#include <vector>

namespace ui {

std::vector<WindowClass> PredefinedClasses();

} // namespace ui
