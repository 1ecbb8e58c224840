#include "controller/controller.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "base/folders.h"
#include "base/log.h"

#include "controller/housekeeping.h"
#include "controller/settings_apply.h"
#include "input/foreground.h"
#include "store/settings_rows.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// Undo snapshots older than a day belong to cores that ended without
// cleaning up after themselves.
constexpr auto kUndoSnapshotAge = std::chrono::hours(24);

Instant steady_now() { return std::chrono::steady_clock::now(); }

// The focus watch's answer in the hotkey path's terms.
FocusAnswer typing_focus_probe() {
    switch (typing_probe()) {
        case 2:
            return FocusAnswer::TextInput;
        case 3:
            return FocusAnswer::NoTextInput;
        default:
            return FocusAnswer::Unknown;
    }
}

// Removes the entries of "tulmo-undo" in the user's temporary folder whose
// last write lies more than a day back; entries dated in the future stay.
// Every error is ignored, and the folder is not created.
void clean_undo_snapshots() {
    auto temp = base::user_temp_dir();
    if (!temp) return;
    std::error_code ec;
    fs::directory_iterator it(*temp / "tulmo-undo", ec);
    if (ec) return;
    const auto now = fs::file_time_type::clock::now();
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return;
        const auto written = it->last_write_time(ec);
        if (ec) {
            ec.clear();
            continue;
        }
        if (written < now && now - written > kUndoSnapshotAge) fs::remove_all(it->path(), ec);
        ec.clear();
    }
}

// Keeps a stored document the core will not use, so that the next save of
// "core.settings" does not lose what the user had. A failure only costs the
// copy.
void keep_rejected_settings(const Library& library, const base::Json& stored) {
    if (auto kept = put_setting(library, kRejectedSettingsKey, stored); !kept) {
        base::logf("ayarların kopyası saklanamadı: {}", kept.error().text());
    }
}

}  // namespace

std::size_t WeeklyKeyHash::operator()(const WeeklyKey& k) const noexcept {
    const std::size_t h = std::hash<std::string>()(k.name);
    if (!k.remote_id) return h;
    return h ^ (std::hash<std::string>()(*k.remote_id) * 31 + 1);
}

Controller::Controller(ControllerParts parts)
    : library(std::move(parts.library)),
      mic_mixer(std::move(parts.mic_mixer)),
      speaker_mixer(std::move(parts.speaker_mixer)),
      mic_shared(std::move(parts.mic_shared)),
      speaker_shared(std::move(parts.speaker_shared)) {}

std::uint64_t Controller::ms_since_start(Instant at) const {
    if (at <= started_at) return 0;
    return std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(at - started_at).count());
}

base::Result<Controller> controller_new(ControllerParts parts) {
    // 1. The stored settings; a database error ends the construction.
    auto stored = get_setting(parts.library, "core.settings");
    if (!stored) return base::fail(std::move(stored).error());
    // 2. Absent, not JSON (get_setting gives nothing for that) or of another
    //    shape: the defaults.
    std::optional<Settings> loaded;
    if (*stored) {
        if (auto decoded = settings_from_json(**stored)) loaded = std::move(*decoded);
    }

    // 3. The fields with their initial values.
    Controller c(std::move(parts));
    c.events = EventSender::create_bus(kEventBusCapacity);
    c.clock = steady_now;
    c.started_at = c.now();
    c.focus_probe = typing_focus_probe;
    // 4. Both recorders over "recordings" (created when first needed).
    const fs::path recordings = base::resolve_data_dir() / "recordings";
    c.recorder = std::make_unique<Recorder>(recordings);
    c.hold_recorder = std::make_unique<Recorder>(recordings);
    // 5. Undo snapshots left by earlier runs.
    clean_undo_snapshots();

    // 6. Apply the loaded record. A stored document that does not decode is
    //    kept aside silently; one that the apply refuses (restored from an
    //    older backup, written by a newer version) is kept aside with one log
    //    line, and the core starts on the defaults instead of refusing every
    //    later start, which the UI could not repair without a running core.
    ControllerGuard guard(std::unique_lock<std::mutex>(), c);
    if (loaded) {
        auto applied = apply_settings(guard, std::move(*loaded));
        if (applied) return c;
        base::logf("kayıtlı ayarlar geçersiz, varsayılanlar kullanılıyor: {}",
                   format_command_error(applied.error()));
        keep_rejected_settings(c.library, **stored);
    } else if (*stored) {
        keep_rejected_settings(c.library, **stored);
    }
    if (auto applied = apply_settings(guard, default_settings()); !applied) {
        return base::fail(playback_error_to_text(applied.error()));
    }
    // 7.
    return c;
}

SharedController::SharedController(Controller controller)
    : m_controller(std::move(controller)), m_events(m_controller.events) {}

ControllerGuard SharedController::lock() {
    ControllerGuard c(std::unique_lock<std::mutex>(m_mutex), m_controller);
    flush_play_counts(c);
    return c;
}

ControllerGuard SharedController::lock_leaving_plays() {
    return ControllerGuard(std::unique_lock<std::mutex>(m_mutex), m_controller);
}

std::optional<ControllerGuard> SharedController::try_lock() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return ControllerGuard(std::move(lock), m_controller);
}

ControllerHandle share_controller(Controller controller) {
    return std::make_shared<SharedController>(std::move(controller));
}

ControllerGuard lock_controller(const ControllerHandle& state) { return state->lock(); }

ControllerGuard lock_controller_leaving_plays(const ControllerHandle& state) {
    return state->lock_leaving_plays();
}

}  // namespace tulmo::core
