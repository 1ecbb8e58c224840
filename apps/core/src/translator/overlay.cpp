#include "translator/overlay.h"

#include <mutex>

#include "base/log.h"
#include "platform/job.h"
#include "platform/process.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUiProgram = "tulmo-ui";

struct OverlayProcess {
    platform::Process child;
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
    auto status = p.child.try_wait();
    return status && !status->has_value();
}

void close_handles(OverlayProcess& p) { p.job.close(); }

std::optional<fs::path> own_folder() {
    auto exe = platform::current_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

}  // namespace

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
        base::log_line("çevirmen: ekran kartı için tulmo-ui.exe bulunamadı");
        return false;
    }
    // Kill-on-close only: no memory or process limits for a windowed program.
    platform::Job job;
    platform::SpawnOptions options;
    options.argv = {program.string(), "--overlay"};
    options.stdin_mode = platform::StdioMode::null;
    options.stdout_mode = platform::StdioMode::null;
    options.stderr_mode = platform::StdioMode::null;
    auto child = job.spawn(options);
    if (!child) {
        base::logf("çevirmen: ekran kartı başlatılamadı: {}", child.error().text());
        return false;
    }
    base::log_line("çevirmen: ekran kartı süreci açıldı");
    if (s.record) close_handles(*s.record);
    s.record = OverlayProcess{std::move(*child), std::move(job)};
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
