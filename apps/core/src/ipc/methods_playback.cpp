// The playback methods: the core status, playing sounds and files, pausing,
// seeking and stopping voices. Each reads its params before any lock.

#include <optional>
#include <string>

#include "base/json_read.h"

#include "audio/status_devices.h"
#include "controller/controller.h"
#include "controller/housekeeping.h"
#include "controller/play.h"
#include "controller/status.h"
#include "controller/voices.h"
#include "ipc/after_reply.h"
#include "ipc/dispatch.h"
#include "ipc/methods_quick.h"
#include "protocol/params.h"
#include "protocol/params_sounds.h"
#include "protocol/results_status.h"
#include "store/sound_store.h"

namespace tulmo::core {

namespace {

using base::FieldNeed;
using base::json_field;
using base::JsonField;

// Sound id, target (in the array form it must be present, so the shortest
// array is [id, null]), start position.
struct PlayParams {
    std::int64_t id = 0;
    std::optional<PlayTarget> target;
    // Stays 0, the beginning of the clip, when the request leaves it out.
    std::uint64_t start_ms = 0;
};
// play and play_from_memory both decode with this table, so they accept the same requests. The
// order is that of the array form: [12, null, 1500] means id 12, no target, start at 1500 ms.
constexpr std::array<JsonField<PlayParams>, 3> kPlayFields{
    json_field<&PlayParams::id>("id", FieldNeed::Required),
    json_field<&PlayParams::target>("target", FieldNeed::Optional),
    json_field<&PlayParams::start_ms>("start_ms"),
};

struct PlayFileParams {
    std::string path;
    std::optional<PlayTarget> target;
};
// There is no start position here; the array form is [path, target].
constexpr std::array<JsonField<PlayFileParams>, 2> kPlayFileFields{
    json_field<&PlayFileParams::path>("path", FieldNeed::Required),
    json_field<&PlayFileParams::target>("target", FieldNeed::Optional),
};

// "paused" names the wanted state and is required, so a request repeated with true asks for the
// same state again and does not toggle.
struct PauseParams {
    std::uint64_t voice = 0;
    bool paused = false;
};
constexpr std::array<JsonField<PauseParams>, 2> kPauseFields{
    json_field<&PauseParams::voice>("voice", FieldNeed::Required),
    json_field<&PauseParams::paused>("paused", FieldNeed::Required),
};

MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

// The lock only around core_status; the devices come from the kept state,
// which a busy sound server does not slow down.
MethodOutcome status(const ControllerHandle& state, base::Json&&) {
    // Declared outside the block so that the copy outlives the guard and can be completed without
    // the lock.
    CoreStatus s;
    {
        ControllerGuard c = lock_controller(state);
        s = core_status(c);
    }
    const StatusDevices devices = status_devices();
    // A device value replaces the one from core_status only when it is set; otherwise the core's
    // own value stays.
    if (devices.headset_mic) s.headset_mic_in_use = devices.headset_mic;
    if (devices.mic_device) {
        s.mic_device = devices.mic_device;
        // Copied together with the device, even when unset, so the level cannot be left over from
        // a different microphone.
        s.mic_level = devices.mic_level;
    }
    return core_status_to_json(s);
}

MethodOutcome play(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kPlayFields);
    if (!p) return bad_params(p.error());
    // An uncached clip is built without the lock, like play_file's.
    auto voice = play_sound_unlocked(state, p->id, p->target, p->start_ms);
    // A refused play leaves here, before any flush of the play counts is queued.
    if (!voice) return refused(voice.error());
    // The play count goes into the library while the reply is written.
    run_behind_reply([weak = std::weak_ptr(state)] {
        // The task holds only a weak reference, so waiting work does not keep the Controller
        // alive. If it is gone by then, the flush is skipped.
        if (auto held = weak.lock()) {
            // play holds no guard, so the task locks for itself. "held" is destroyed after "c",
            // which keeps the Controller alive until the lock is released.
            ControllerGuard c = lock_controller(held);
            flush_play_counts(c);
        }
    });
    return base::Json{{"voice", *voice}};
}

// Decodes without the lock; two calls decode in parallel.
MethodOutcome play_file(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kPlayFileFields);
    if (!p) return bad_params(p.error());
    // Checked before the file is opened for decoding; the refusal is reported as a failed command,
    // not as invalid params.
    if (auto refusal = check_local_path(p->path)) {
        return refused(CommandError::failed(std::move(*refusal)));
    }
    auto voice = play_audio_file(state, p->path, p->target);
    if (!voice) return refused(voice.error());
    return base::Json{{"voice", *voice}};
}

MethodOutcome pause(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kPauseFields);
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto paused = pause_voice(c, p->voice, p->paused);
    if (!paused) return refused(paused.error());
    // The state that pause_voice reports, not the one requested.
    return base::Json{{"paused", *paused}};
}

MethodOutcome seek(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_seek_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto offset = seek_voice(c, p->voice, p->ms);
    if (!offset) return refused(offset.error());
    // The offset seek_voice returned, which a caller should prefer to the position it asked for.
    return base::Json{{"offset_ms", *offset}};
}

MethodOutcome stop(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_voice_param(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // Only the error matters here; a successful stop answers null.
    if (auto stopped = stop_voice(c, p->voice); !stopped) return refused(stopped.error());
    return base::Json(nullptr);
}

// Has no failure path: the answer is null even when nothing was playing.
MethodOutcome stop_all(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    stop_all_voices(c);
    return base::Json(nullptr);
}

}  // namespace

// The caller already holds the lock, so nothing in here may take it again. An empty optional means
// there is no answer from memory and the caller has to choose another way. The params may be used
// up by then, so a caller that wants to go on to play needs its own copy. Malformed params count
// as an answer. Unlike play, no flush of the play counts is queued.
std::optional<MethodOutcome> play_from_memory(ControllerGuard& c, base::Json&& params) {
    auto p = decode_p(std::move(params), kPlayFields);
    if (!p) return bad_params(p.error());
    auto voice = play_sound_from_memory(c, p->id, p->target, p->start_ms);
    // Two layers are tested in turn: the optional tells whether memory could answer, the result
    // inside it whether the play succeeded.
    if (!voice) return std::nullopt;
    if (!*voice) return refused(voice->error());
    return base::Json{{"voice", **voice}};
}

// play_from_memory has no row, since it needs a guard and is called directly.
std::span<const MethodRow> playback_methods() {
    static constexpr MethodRow rows[] = {
        {"status", status}, {"play", play}, {"play_file", play_file}, {"pause", pause},
        {"seek", seek},     {"stop", stop}, {"stop_all", stop_all},
    };
    return rows;
}

}  // namespace tulmo::core
