#pragma once

// The Controller: the core's one command layer, behind one mutex in a shared,
// reference-counted holder. Every pipe method, hotkey action, remote command
// and housekeeping step reaches the core's state through it.
//
// Lock discipline in types: the Controller inside the holder is reachable only
// through a ControllerGuard, which holds the mutex for as long as it lives.
// Functions that need the lock take a `ControllerGuard&`; functions that must
// not hold it take the `ControllerHandle` and lock it themselves, around their
// state changes only. An operation that aborts while it holds the guard
// releases the mutex on the way out; the next caller locks as usual and uses
// the state as the aborted operation left it (std::mutex has no poisoning).
// Nothing that holds the guard waits for the main loop, another process, the
// network or device enumeration.
//
// The event bus is created with the Controller. The holder keeps a sender of
// its own beside the mutex, so that reaching the bus (subscribing, publishing)
// never waits for the lock.
//
// The operations live beside this file, one file per area: play.h (the play
// path and preload), voices.h (voice control and the now-playing queries),
// status.h, settings_apply.h, hotkey_actions.h, housekeeping.h (weekly plays).
// Every field of the Controller is declared here.

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/json.h"
#include "engine/clip_cache.h"
#include "engine/effects.h"
#include "engine/mixer.h"
#include "engine/rate_guard.h"

#include "audio/duck.h"
#include "audio/mic_shared.h"
#include "audio/record.h"
#include "audio/speaker.h"
#include "cloud/session.h"
#include "controller/busy_state.h"
#include "controller/command_error.h"
#include "controller/controller_slot.h"
#include "controller/edit_state.h"
#include "controller/hold_state.h"
#include "input/hotkey_bindings.h"
#include "net/update_state.h"
#include "protocol/event_bus.h"
#include "protocol/results_speech.h"
#include "settings/hotkey.h"
#include "settings/settings.h"
#include "store/db.h"
#include "store/hotkeys.h"

namespace tulmo::core {

// A reading of the monotonic clock: voice deadlines, pause times, the
// play-rate guard and holds are ordered by it, never stored.
using Instant = std::chrono::steady_clock::time_point;
using ControllerClock = std::function<Instant()>;

// What Controller operations give: a value, or the CommandError that the
// dispatcher turns into the reply.
template <class T>
using CommandResult = std::expected<T, CommandError>;
using CommandStatus = std::expected<void, CommandError>;

// What the focus test answers the hotkey path.
enum class FocusAnswer : std::uint8_t { TextInput, NoTextInput, Unknown };
using FocusProbe = std::function<FocusAnswer()>;

// The clip length of a voice and the moment it becomes audible (its start
// plus the push-to-talk lead), for seeking and for event lengths.
struct VoiceClipInfo {
    std::uint64_t frames = 0;  // stereo frames at 48000 Hz
    Instant audible_from;
};

// A hold a UI session put on the hotkeys ("hotkeys.hold").
struct HotkeyHold {
    std::uint64_t until_ms = 0;  // Controller clock
    std::uint64_t seq = 0;
    bool menu = false;  // the menu hotkey still fires
};

// The key of the weekly play counts: a sound's name and its remote id.
struct WeeklyKey {
    std::string name;
    std::optional<std::string> remote_id;
    bool operator==(const WeeklyKey&) const = default;
};
struct WeeklyKeyHash {
    std::size_t operator()(const WeeklyKey& k) const noexcept;
};

// A sound's clip being built with the lock let go (play.h): what it is built
// from and its result once done. A play of the same sound from the same file,
// effects and clip generation waits for that result instead of decoding the
// file a second time beside it.
struct ClipBuild {
    std::string path;
    engine::Effects effects;
    std::uint64_t generation = 0;
    std::shared_future<std::expected<engine::Clip, CommandError>> result;
};

// 256 MiB of decoded clips; the play-rate guard's defaults are SpamGuard's.
inline constexpr std::uint64_t kClipCacheBytes = engine::kClipCacheBudget;

// What construction is handed: the library and the mixer handles (moved in),
// the shared audio state.
struct ControllerParts {
    Library library;
    engine::MixerHandle mic_mixer;
    engine::MixerHandle speaker_mixer;
    std::shared_ptr<MicShared> mic_shared;
    std::shared_ptr<SpeakerShared> speaker_shared;
};

struct Controller {
    // Takes over the library, the mixer handles and the shared audio state;
    // every other field starts as declared. controller_new finishes the job.
    explicit Controller(ControllerParts parts);

    // ---- core state (play path, voice control) ----
    // The runtime copy of the user settings; replaced only by apply_settings.
    Settings settings = default_settings();
    // The one open connection to library.db; used only under the lock.
    Library library;
    // Control sides of the two mixers: the only producers of their rings, so
    // every mixer command is written under the lock.
    engine::MixerHandle mic_mixer;
    engine::MixerHandle speaker_mixer;
    std::shared_ptr<MicShared> mic_shared;
    std::shared_ptr<SpeakerShared> speaker_shared;
    // Sender of the bus every event of the Controller goes through.
    EventSender events;
    engine::ClipCache clip_cache{kClipCacheBytes};
    // Raised after every removal of a clip because its sound changed; a
    // preload prepared under an older value is dropped.
    std::uint64_t clip_generation = 0;
    // The builds running now, by sound id; each builder removes its own.
    std::unordered_map<std::uint64_t, std::shared_ptr<const ClipBuild>> clip_builds;
    engine::SpamGuard spam_guard;
    // The monotonic clock and its origin: the spam guard and the hotkey
    // path count whole milliseconds since `started_at`.
    ControllerClock clock;
    Instant started_at;
    std::uint64_t next_voice_id = 1;
    // Every voice believed alive, with the instant it ends.
    std::unordered_map<std::uint64_t, Instant> voice_deadlines;
    // Paused voices with the milliseconds left to play (0 when looped).
    std::unordered_map<std::uint64_t, std::uint64_t> paused_voices;
    // The library sound a voice plays; files and previews have no entry.
    std::unordered_map<std::uint64_t, std::int64_t> voice_sounds;
    std::unordered_map<std::uint64_t, VoiceClipInfo> voice_clips;
    std::unordered_set<std::uint64_t> looped_voices;
    std::optional<std::int64_t> last_played_id;
    std::optional<std::string> last_played_name;
    // Plays not yet added to the library's counts: a play replies without
    // waiting for that write, and the next taker of the lock writes them
    // (housekeeping.h).
    std::vector<PlayCount> pending_plays;
    // When set, starts, stops, pauses and stop-all wake the ducking thread.
    std::shared_ptr<DuckWake> duck_wake;
    // The recorder of recordings and the replay buffer, and the one of the
    // push-to-talk capture; both over the data folder's "recordings".
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<Recorder> hold_recorder;

    // ---- hotkeys (hotkey_actions.h, settings_apply.h) ----
    // Controller-clock time of the latest unbound typing key.
    std::optional<std::uint64_t> last_typed_ms;
    FocusProbe focus_probe;
    std::unordered_map<Hotkey, HotkeyAction> hotkeys;
    bool hotkeys_paused = false;
    std::unordered_map<std::string, HotkeyHold> held_hotkeys;
    // Set by the grab hotkey, taken by the hotkey callback.
    bool grab_requested = false;
    // A menu request that waits for a freshly started overlay process to
    // take it ("menu.take_pending"), on `clock`.
    std::optional<Instant> menu_requested_at;
    // Starts (on) or ends the overlay process; true when this call started
    // it. Empty: ensure_overlay_process (tests put a stand-in here).
    std::function<bool(bool on)> overlay_process;
    // Handed down by start-up: asks the main loop to relabel the tray menu
    // after the tray language changed. Posts without waiting; empty in tests.
    std::function<void()> relabel_tray;

    // ---- weekly plays (housekeeping.h) ----
    std::unordered_map<WeeklyKey, std::uint32_t, WeeklyKeyHash> weekly_plays;
    std::optional<base::Json> pending_weekly_batch;

    // The state of the edits, library operations, recording save, the
    // translator and the cloud joins here, one section per area, as those
    // operations are built (their files beside this one).
    EditState edit;  // edit guards, sessions and undo (edit.h)
    BusyState busy;  // busy library operations (busy.h)

    // ---- translator (translator_turns.h) ----
    // The finished turns, oldest first, at most 20.
    std::deque<TranslatorTurn> turn_history;
    // When the translator card hides; cleared by a cancel.
    std::optional<Instant> card_deadline;
    // The last finished clipboard translation, reused for the same text for
    // a while, and the key of the one running now (a second request for the
    // same text is dropped while it runs).
    struct ClipboardTranslation {
        std::string key;
        Instant made_at;
        TranslatorTurn turn;
    };
    std::optional<ClipboardTranslation> clipboard_cache;
    std::optional<std::string> clipboard_in_flight;
    // The clipboard's sequence number when the clipboard-translation hotkey
    // fired; the hotkey callback takes it and starts the read.
    std::optional<std::uint32_t> read_request;
    // The push-to-talk hold (translator_hold.h): a hold listens while
    // `hold_started` is set; an ended one leaves its audio and result for
    // the hand-over, and its language pair for the engine's warm-up.
    HoldKey hold_key;
    std::optional<Instant> hold_started;
    bool hold_is_dictation = false;
    std::optional<HoldPlan> hold_plan;
    std::optional<engine::DecodedAudio> hold_audio;
    std::optional<HoldResult> hold_result;
    // Set once the translator was first applied on: the microphone was
    // opened once ahead of the first hold.
    bool translator_primed = false;

    // ---- cloud ----
    // The core's one cloud session, stored by start-up once it is loaded.
    // While there is none, every cloud and pack method answers "bulut kapalı".
    std::shared_ptr<cloud::CloudSession> cloud;

    // ---- updates ----
    // The run's update state, attached by start-up; read by core_status and
    // taken out (under the lock, briefly) by the update methods.
    std::shared_ptr<OnlineState> online_state;

    // The reading of `clock` now.
    Instant now() const { return clock(); }
    // Whole milliseconds from `started_at` to `at` (0 when earlier).
    std::uint64_t ms_since_start(Instant at) const;
    std::uint64_t now_ms() const { return ms_since_start(now()); }
};

// Builds the Controller and applies the stored settings ("core.settings"):
// absent or unreadable ones give the defaults. Stored settings that the apply
// refuses also give the defaults (one log line, the stored value kept under
// kRejectedSettingsKey), so a bad document never stops the start. A library
// error fails, as does a refused apply of the defaults.
base::Result<Controller> controller_new(ControllerParts parts);

// Where a stored settings document the core refused is kept, so that nothing
// the user had is lost when the next save overwrites "core.settings".
inline constexpr std::string_view kRejectedSettingsKey = "core.settings.rejected";

// The locked Controller. Move-only; dropping it releases the lock.
class ControllerGuard {
  public:
    ControllerGuard(ControllerGuard&&) noexcept = default;
    ControllerGuard& operator=(ControllerGuard&&) noexcept = default;
    ControllerGuard(const ControllerGuard&) = delete;
    ControllerGuard& operator=(const ControllerGuard&) = delete;

    Controller& operator*() const { return *m_controller; }
    Controller* operator->() const { return m_controller; }

  private:
    friend class SharedController;
    // Construction applies the stored settings before the Controller is
    // shared: then nobody else can reach it, and the guard holds no mutex.
    friend base::Result<Controller> controller_new(ControllerParts parts);
    ControllerGuard(std::unique_lock<std::mutex> lock, Controller& controller)
        : m_lock(std::move(lock)), m_controller(&controller) {}

    std::unique_lock<std::mutex> m_lock;
    Controller* m_controller;
};

// The holder: the Controller behind its one mutex. Shared as ControllerHandle
// (shell/controller_slot.h).
class SharedController {
  public:
    explicit SharedController(Controller controller);
    SharedController(const SharedController&) = delete;
    SharedController& operator=(const SharedController&) = delete;

    // Waits for the mutex, then writes the plays an earlier holder left
    // uncounted, so every holder reads the counts as they are.
    ControllerGuard lock();
    // The mutex when it is free now; nothing when another holds it. For a
    // caller that must never wait (the pipe's I/O thread), which reads no
    // library counts: it leaves uncounted plays to the next lock().
    std::optional<ControllerGuard> try_lock();
    // Waits for the mutex and leaves uncounted plays where they are: for the
    // post-method hook, which reads no counts and must not hold up the reply
    // with a write.
    ControllerGuard lock_leaving_plays();
    // A sender of the Controller's bus, without the lock.
    const EventSender& event_sender() const { return m_events; }

  private:
    std::mutex m_mutex;
    Controller m_controller;
    const EventSender m_events;
};

// Puts the Controller behind its mutex.
ControllerHandle share_controller(Controller controller);

// Locks the shared Controller (waiting as long as another holder keeps it).
ControllerGuard lock_controller(const ControllerHandle& state);
// SharedController::lock_leaving_plays.
ControllerGuard lock_controller_leaving_plays(const ControllerHandle& state);

}  // namespace tulmo::core
