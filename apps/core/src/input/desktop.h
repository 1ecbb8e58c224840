#pragma once

// The desktop services the input code stands on, process-wide: the
// foreground window, the accessibility view of the focused element, and the
// injected keyboard. By default the X11 and AT-SPI backends, each opened at
// its first use (and not again when that failed: no display stays no
// display for the run); tests put fakes in their place.

#include <functional>
#include <memory>

#include "base/error.h"
#include "platform/input/foreground.h"
#include "platform/input/typer.h"

namespace tulmo::core {

struct DesktopServices {
    // Null when there is no display.
    std::function<std::shared_ptr<platform::ForegroundSource>()> foreground;
    std::function<base::Result<std::shared_ptr<platform::FocusInspector>>()> inspector;
    // A typer for one run of typing.
    std::function<base::Result<std::unique_ptr<platform::KeyTyper>>()> typer;
};

// The services in use. Callable from any thread.
DesktopServices desktop_services();

// Replaces the services (tests); nothing restores the real ones but a call
// with `real_desktop_services()`.
void set_desktop_services(DesktopServices services);
DesktopServices real_desktop_services();

}  // namespace tulmo::core
