#pragma once

// Main mode on the desktop: the GTK/WebKit host, the router behind its
// message handler, the relay, and window "main".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/webview/shell_host.h"

#include "instance.h"

namespace tulmo::ui {

struct WindowOptions {
    bool gpu = true;
    std::optional<std::string> test_eval;  // the script file
    std::vector<std::string> argv;
};

using WatchEvents = std::function<base::Status(Instance&, platform::ShellHost&)>;

int run_window(Instance& instance, const WindowOptions& options, const WatchEvents& watch);

}  // namespace tulmo::ui
