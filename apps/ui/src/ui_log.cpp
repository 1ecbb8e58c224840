#include "ui_log.h"

#include <cstdio>
#include <mutex>
#include <string>

#include "base/clock.h"
#include "base/log.h"

namespace tulmo::ui {

void ui_log(std::string_view text) {
    static std::mutex mutex;
    std::string line = base::log_time_text(base::now_ms());
    line += " tulmo-ui: ";
    line += text;
    line += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace tulmo::ui
