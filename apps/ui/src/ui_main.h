#pragma once

// tulmo-ui's start: the flags file, the mode, the single instance, the deep
// link, the relay, and then the window "main" (or, in test builds, the test
// bridge in its place).

#include <optional>
#include <string>
#include <vector>

namespace tulmo::ui {

struct UiOptions {
    std::vector<std::string> argv;  // as given, argv[0] first
    bool test_bridge = false;
    std::optional<std::string> test_eval;  // the file of an async script
};

// The exit code (0 also for a second start that handed over to the first).
int ui_main(const UiOptions& options);

// The deep link among the arguments: the first that starts with "tulmo:".
std::optional<std::string> deep_link_argument(const std::vector<std::string>& argv);

}  // namespace tulmo::ui
