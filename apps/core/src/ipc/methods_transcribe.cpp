// The transcription methods. "transcribe.start" and "transcribe.cancel" touch
// only the process-wide queue; "transcribe.status" and "transcribe.clear"
// lock the Controller only where they read or change the library, never
// together with the queue's own lock.

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

#include "controller/controller.h"
#include "controller/transcribe_now.h"
#include "controller/transcribe_queue.h"
#include "ipc/dispatch.h"
#include "protocol/params_settings.h"
#include "speech/stt_engine.h"
#include "store/sounds.h"
#include "store/transcripts.h"

namespace tulmo::core {

namespace {

using base::Json;

// A success whose value is JSON null, the reply of methods that carry nothing back. A failure
// travels as std::unexpected instead, so null cannot be mistaken for one.
MethodOutcome null_result() { return Json(nullptr); }

MethodOutcome transcribe_start(const ControllerHandle&, Json&& params) {
    // Unreadable params ask for no retry; this method never fails.
    auto p = decode_transcribe_start_params(std::move(params));
    // The check on p short-circuits, so a failed decode counts as retry_failed = false:
    // {"retry_failed": "yes"} still requests a run, just without the retry.
    request_transcribe_run(*transcribe_queue(), p && p->retry_failed);
    return null_result();
}

MethodOutcome transcribe_status_method(const ControllerHandle& state, Json&&) {
    const TranscribeStatus status = transcribe_status(*transcribe_queue(), state);
    // Declared outside the block so that the copied value outlives the guard, whose scope ends the
    // lock.
    SttQuality quality;
    {
        ControllerGuard c = lock_controller(state);
        quality = c->settings.transcribe.quality;
    }
    // Looked up in the tools folder with no lock held.
    return transcribe_status_result_to_json(status, stt_download_bytes(quality));
}

// Gives one [start, text] pair per segment, in stored order, such as [0, "Merhaba dünya"]. No
// segments gives [], not null.
Json segments_json(const StoredTranscript& t) {
    Json out = Json::array();
    for (const auto& [start, text] : t.segments) out.push_back(Json::array({start, text}));
    return out;
}

Json words_json(const StoredTranscript& t) {
    Json out = Json::array();
    for (const auto& [start, end, word] : t.words) out.push_back(Json::array({start, end, word}));
    return out;
}

// An absent value becomes null, so the key stays in the reply either way.
Json optional_text(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

MethodOutcome transcribe_get(const ControllerHandle& state, Json&& params) {
    auto p = decode_transcribe_get_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    // One guard covers both reads below, so the transcript and the state word describe the library
    // at the same moment.
    ControllerGuard c = lock_controller(state);
    auto transcript = get_transcript(c->library, p->id);
    if (!transcript) return std::unexpected(internal_rpc_error(transcript.error()));
    // Two levels to tell apart: the outer result failing is a store error, answered as internal,
    // while an empty inner value means nothing was found for that id.
    if (!*transcript) return std::unexpected(RpcError{kRpcNotFound, "ses bulunamadı", {}});
    Json state_word = nullptr;
    // The state word is an extra. If the sound cannot be read, is missing or has no state, the
    // reply carries null there and the transcript is still answered.
    if (auto sound = get_sound(c->library, p->id); sound && *sound && (*sound)->transcript_state)
        state_word = *(*sound)->transcript_state;
    Json out = Json::object();
    out["lang"] = optional_text((*transcript)->lang);
    out["segments"] = segments_json(**transcript);
    out["state"] = std::move(state_word);
    out["text"] = optional_text((*transcript)->text);
    out["words"] = words_json(**transcript);
    return out;
}

MethodOutcome transcribe_redo(const ControllerHandle&, Json&& params) {
    auto p = decode_transcribe_redo_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    // Works on the shared Controller from the slot, not on the handle passed in, so it is refused
    // until the slot has been filled. Params are decoded first, so malformed ones are reported
    // even before that.
    auto controller = controller_slot().get();
    if (!controller) return std::unexpected(core_not_ready_error());
    if (auto started = transcribe_now(*controller, p->id); !started)
        return std::unexpected(internal_rpc_error(started.error()));
    return null_result();
}

MethodOutcome transcribe_cancel(const ControllerHandle&, Json&&) {
    cancel_transcribe_queue(*transcribe_queue());
    return null_result();
}

MethodOutcome transcribe_clear(const ControllerHandle& state, Json&& params) {
    auto p = decode_transcribe_clear_params(std::move(params));
    // Params that cannot be decoded keep the model files; they go only on a readable request for
    // it.
    const bool remove_models = p && p->remove_models;
    // The queue is cancelled before the rows are cleared, so a run requested earlier is dropped
    // first. This comes before the Controller guard, which keeps the two locks apart.
    cancel_transcribe_queue(*transcribe_queue());
    std::int64_t cleared = 0;
    {
        ControllerGuard c = lock_controller(state);
        auto rows = clear_all_transcripts(c->library);
        // Returning here leaves the model files in place, since they are removed only after the
        // rows were cleared.
        if (!rows) return std::unexpected(internal_rpc_error(rows.error()));
        cleared = *rows;
    }
    // The model files go with no lock held.
    const std::uint64_t freed = remove_models ? remove_other_whisper_models(std::nullopt) : 0;
    // The shift turns bytes into whole MB, rounding down: 190085487 >> 20 is 181. The reply keeps
    // the exact byte count.
    base::logf("transkript: {} kayıt temizlendi, {} MB boşaltıldı", cleared, freed >> 20);
    Json out = Json::object();
    out["cleared"] = cleared;
    out["freed_bytes"] = freed;
    return out;
}

}  // namespace

std::span<const MethodRow> transcribe_methods() {
    // Static storage, because the returned span points into this array after the function has
    // ended.
    static constexpr MethodRow rows[] = {
        {"transcribe.start", transcribe_start},   {"transcribe.status", transcribe_status_method},
        {"transcribe.get", transcribe_get},       {"transcribe.redo", transcribe_redo},
        {"transcribe.cancel", transcribe_cancel}, {"transcribe.clear", transcribe_clear},
    };
    return rows;
}

}  // namespace tulmo::core
