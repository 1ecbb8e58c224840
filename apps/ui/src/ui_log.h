#pragma once

// tulmo-ui's log: lines on standard error, with the time of day. The UI never
// writes the core's log file, whose tail the core reads to judge its own
// previous run.

#include <string_view>

#include <fmt/format.h>

namespace tulmo::ui {

void ui_log(std::string_view text);

template <class... Args>
void ui_logf(fmt::format_string<Args...> f, Args&&... args) {
    ui_log(fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace tulmo::ui
