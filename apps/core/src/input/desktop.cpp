#include "input/desktop.h"

#include <mutex>

namespace tulmo::core {

namespace {

std::mutex g_mutex;

// Process-wide and never destroyed (the process ends with _exit): closing an
// X connection at exit would only talk to a server that may be gone.
std::shared_ptr<platform::ForegroundSource> x11_foreground() {
    static std::once_flag once;
    static auto* source = new std::shared_ptr<platform::ForegroundSource>();
    std::call_once(once, [] {
        if (auto opened = platform::open_x11_foreground()) *source = std::move(*opened);
    });
    return *source;
}

DesktopServices& current() {
    static auto* services = new DesktopServices(real_desktop_services());
    return *services;
}

}  // namespace

DesktopServices real_desktop_services() {
    return {x11_foreground, platform::open_atspi_inspector, platform::open_x11_typer};
}

DesktopServices desktop_services() {
    std::lock_guard lock(g_mutex);
    return current();
}

void set_desktop_services(DesktopServices services) {
    std::lock_guard lock(g_mutex);
    current() = std::move(services);
}

}  // namespace tulmo::core
