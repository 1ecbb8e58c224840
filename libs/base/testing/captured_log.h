#pragma once

// The core log's lines kept in memory, for tests that read what a background
// thread logged: `install_captured_log` sets the log sink once per process
// (the sink replaces standard error and core.log).

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.h"

namespace tulmo::base::testing {

namespace detail {
inline std::mutex g_captured_mutex;
inline std::vector<std::string> g_captured;
}  // namespace detail

inline void install_captured_log() {
    static const bool installed = [] {
        set_log_sink([](std::string_view line) {
            std::lock_guard lock(detail::g_captured_mutex);
            detail::g_captured.emplace_back(line);
        });
        return true;
    }();
    (void)installed;
}

inline std::vector<std::string> captured_log_lines() {
    std::lock_guard lock(detail::g_captured_mutex);
    return detail::g_captured;
}

// How many captured lines hold `part`.
inline int captured_log_count(std::string_view part) {
    int n = 0;
    for (const auto& line : captured_log_lines()) n += line.find(part) != std::string::npos;
    return n;
}

}  // namespace tulmo::base::testing
