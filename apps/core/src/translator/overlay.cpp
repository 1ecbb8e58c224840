#include "translator/overlay.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"
#include "platform/fd.h"
#include "platform/job.h"
#include "platform/process.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUiProgram = "tulmo-ui";

// The process is shared with the thread that reads its standard error and
// logs how it ended; the job alone reaps it.
struct OverlayProcess {
    std::shared_ptr<platform::Process> child;
    platform::Job job;
};

struct OverlayState {
    std::mutex lock;
    std::optional<OverlayProcess> record;
};

// Never destroyed: the job of a live overlay must not close during exit.
OverlayState& overlay() {
    static auto* state = new OverlayState;
    return *state;
}

// A failure to ask counts as ended.
bool alive(OverlayProcess& p) {
    auto status = p.child->try_wait();
    return status && !status->has_value();
}

void close_handles(OverlayProcess& p) { p.job.close(); }

std::optional<fs::path> own_folder() {
    auto exe = platform::current_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

// Only the first line of the overlay's standard error is kept, cut here.
constexpr std::size_t kFirstLineMax = 1024;
// A reason is worth logging only for an overlay that ended this soon after
// its start (a failed set-up), not for one that ran for hours.
constexpr std::chrono::seconds kEarlyEnd{5};

// Reads the pipe to its end (the overlay and the web processes that inherit
// it are all gone), keeping the first line and discarding the rest so that a
// chatty overlay never blocks on a full pipe; then logs how it ended.
void watch_overlay_stderr(platform::UniqueFd pipe, std::shared_ptr<platform::Process> child,
                          std::chrono::steady_clock::time_point started) {
    std::string first;
    bool first_done = false;
    char buf[4096];
    for (;;) {
        auto got = platform::read_some(pipe.get(), buf, sizeof buf);
        if (!got || *got == 0) break;
        for (std::size_t i = 0; i < *got && !first_done; ++i) {
            if (buf[i] == '\n') {
                first_done = true;
            } else if (first.size() < kFirstLineMax) {
                first.push_back(buf[i]);
            }
        }
    }
    pipe.reset();
    auto status = child->wait();
    if (!status) return;
    const bool early = std::chrono::steady_clock::now() - started < kEarlyEnd;
    if (!first.empty() && first.back() == '\r') first.pop_back();
    const std::string how =
        *status < 0 ? fmt::format("sinyal {}", -*status) : fmt::format("kod {}", *status);
    if (early && !first.empty()) {
        base::logf("çevirmen: ekran kartı süreci bitti ({}): {}", how, first);
    } else {
        base::logf("çevirmen: ekran kartı süreci bitti ({})", how);
    }
}

}  // namespace

bool settings_want_overlay(const Settings& s) {
    return (s.translator.enabled && s.translator.overlay && s.translator.tier) || s.menu_hotkey ||
           (s.grab_hotkey && s.capture_buffer_secs != 0);
}

bool ensure_overlay_process(bool on) { return ensure_overlay_process_in(on, own_folder()); }

bool ensure_overlay_process_in(bool on, const std::optional<fs::path>& core_folder) {
    OverlayState& s = overlay();
    std::lock_guard guard(s.lock);
    const bool running = s.record && alive(*s.record);
    if (running && on) return false;
    if (!on) {
        if (s.record) close_handles(*s.record);
        s.record.reset();
        return false;
    }
    std::error_code ec;
    const fs::path program = core_folder ? *core_folder / kUiProgram : fs::path();
    if (!core_folder || !fs::is_regular_file(program, ec)) {
        base::log_line("çevirmen: ekran kartı için tulmo-ui bulunamadı");
        return false;
    }
    // Kill-on-close only: no memory or process limits for a windowed program.
    platform::Job job;
    platform::SpawnOptions options;
    options.argv = {program.string(), "--overlay"};
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    // A pipe, so that the reason of a failed start reaches the core's log.
    options.stderr_mode = platform::StdioMode::capture;
    const auto started = std::chrono::steady_clock::now();
    auto spawned = job.spawn(options);
    if (!spawned) {
        base::logf("çevirmen: ekran kartı başlatılamadı: {}", spawned.error().text());
        return false;
    }
    platform::UniqueFd err = spawned->take_stderr();
    auto child = std::make_shared<platform::Process>(std::move(*spawned));
    base::log_line("çevirmen: ekran kartı süreci açıldı");
    auto watcher = base::Thread::spawn_detached(
        "tulmo-overlay-err",
        [pipe = std::make_shared<platform::UniqueFd>(std::move(err)), child, started]() mutable {
            watch_overlay_stderr(std::move(*pipe), child, started);
        });
    if (!watcher) base::logf("çevirmen: ekran kartı izlenemedi: {}", watcher.error().text());
    if (s.record) close_handles(*s.record);
    s.record = OverlayProcess{std::move(child), std::move(job)};
    return true;
}

bool overlay_process_running() {
    OverlayState& s = overlay();
    std::lock_guard guard(s.lock);
    return s.record && alive(*s.record);
}

void close_overlay_process_handles() {
    OverlayState& s = overlay();
    std::lock_guard guard(s.lock);
    if (s.record) close_handles(*s.record);
}

}  // namespace tulmo::core
