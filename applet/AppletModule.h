#pragma once
// The applet's own resources, and the module its calls read them from: the
// export switches to the applet's module for the length of a call, so a
// host's current module never answers for the applet.

#include "platform/ui/Resources.h"

namespace applet {

inline constexpr ui::UINT kVexaResourceId = 1002;

const ui::ResourceModule& AppletResources();

// The module of the running call; the applet's own unless a test swapped it.
ui::HINSTANCE CurrentModule();

class ScopedModuleState {
public:
    explicit ScopedModuleState(ui::HINSTANCE module);
    ~ScopedModuleState();
    ScopedModuleState(const ScopedModuleState&) = delete;
    ScopedModuleState& operator=(const ScopedModuleState&) = delete;

private:
    ui::HINSTANCE mPrevious;
};

} // namespace applet
