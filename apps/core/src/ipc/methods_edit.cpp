// The sound editor's methods: trim, relink and effect applications (each
// under the sound's edit guard, the lock taken by the operation around its
// state changes), their previews (under the lock), and the edit session's
// undo, redo and end.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/json_read.h"

#include "controller/controller.h"
#include "controller/edit.h"
#include "controller/effects_edit.h"
#include "controller/relink.h"
#include "controller/trim.h"
#include "ipc/dispatch.h"
#include "protocol/params.h"
#include "protocol/params_edit.h"
#include "protocol/params_sounds.h"
#include "store/sound_store.h"

namespace tulmo::core {

namespace {

using base::FieldNeed;
using base::json_field;
using base::JsonField;

// Both fields are required: a request without "keep" is refused, not read as keeping the whole
// sound.
struct PreviewTrimParams {
    std::int64_t id = 0;
    std::vector<TimeRange> keep;
};
// The order here is also the order of the array form: in [7, [...]] the 7 is the id and the inner
// array the ranges.
constexpr std::array<JsonField<PreviewTrimParams>, 2> kPreviewTrimFields{
    json_field<&PreviewTrimParams::id>("id", FieldNeed::Required),
    json_field<&PreviewTrimParams::keep>("keep", FieldNeed::Required),
};

MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

// Common ending of the methods that answer with one sound: the error becomes the RPC error,
// otherwise the sound itself is the whole reply.
MethodOutcome sound_reply(const CommandResult<Sound>& sound) {
    if (!sound) return refused(sound.error());
    return sound_to_json(*sound);
}

// trim_sound gets the handle, not a guard, because it takes the lock itself. A caller must
// therefore not hold the lock here.
MethodOutcome sounds_trim(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_trim_params(std::move(params));
    if (!p) return bad_params(p.error());
    return sound_reply(trim_sound(state, p->id, p->keep, p->mode, p->name));
}

MethodOutcome sounds_relink(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_relink_params(std::move(params));
    if (!p) return bad_params(p.error());
    // A value from check_local_path means refusal and holds its text. It is reported as a failed
    // command, not as invalid params, and relink_sound is not reached.
    if (auto refusal = check_local_path(p->path.string())) {
        return refused(CommandError::failed(std::move(*refusal)));
    }
    return sound_reply(relink_sound(state, p->id, p->path));
}

MethodOutcome sounds_apply_effects(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_apply_effects_params(std::move(params));
    if (!p) return bad_params(p.error());
    // A request without a mode is an overwrite; any other way of saving has to be named.
    return sound_reply(apply_sound_effects(state, p->id, p->range, p->effects,
                                           p->mode.value_or(SaveMode::Overwrite), p->name,
                                           p->layer));
}

// Unlike apply, the preview works on a guard the method already holds. Decoding comes first, so
// malformed params are answered without waiting for the lock.
MethodOutcome sounds_preview_effects(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_preview_effects_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto voice = preview_effects(c, p->id, p->range, p->effects, p->layer);
    if (!voice) return refused(voice.error());
    return base::Json{{"voice", *voice}};
}

// The speaker's output latency lets the editor place its play head.
MethodOutcome sounds_preview_trim(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kPreviewTrimFields);
    if (!p) return bad_params(p.error());
    // One guard covers both the start of the preview and the read of speaker_shared below, which
    // belongs to the Controller.
    ControllerGuard c = lock_controller(state);
    auto voice = preview_trim(c, p->id, p->keep);
    if (!voice) return refused(voice.error());
    // With no speaker_shared the latency is reported as 0, so the field is present in every
    // successful reply.
    const std::uint32_t latency = c->speaker_shared ? c->speaker_shared->latency_ms.load() : 0;
    return base::Json{{"latency_ms", latency}, {"voice", *voice}};
}

// Shared body of undo and redo, which take the same params and differ only in the flag: false
// steps back, true steps forward.
MethodOutcome edit_step(const ControllerHandle& state, base::Json&& params, bool redo) {
    auto p = decode_edit_step_params(std::move(params));
    if (!p) return bad_params(p.error());
    auto moved = undo_redo_edit(state, p->id, redo);
    if (!moved) return refused(moved.error());
    // "redo" and "undo" come from the result of the step; "redo" does not echo the argument.
    return base::Json{
        {"redo", moved->redo}, {"sound", sound_to_json(moved->sound)}, {"undo", moved->undo}};
}

MethodOutcome sounds_edit_undo(const ControllerHandle& state, base::Json&& params) {
    return edit_step(state, std::move(params), false);
}

MethodOutcome sounds_edit_redo(const ControllerHandle& state, base::Json&& params) {
    return edit_step(state, std::move(params), true);
}

// Once the id decodes the answer is ok; the reply does not tell whether a session was open for it.
MethodOutcome sounds_edit_end(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_edit_end_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    end_edit_session(c, p->id);
    return base::Json{{"ok", true}};
}

}  // namespace

// The handlers are local to this file, so a new one can be reached by name only after it gets a
// row here.
std::span<const MethodRow> edit_methods() {
    static constexpr MethodRow rows[] = {
        {"sounds.trim", sounds_trim},
        {"sounds.relink", sounds_relink},
        {"sounds.apply_effects", sounds_apply_effects},
        {"sounds.preview_effects", sounds_preview_effects},
        {"sounds.preview_trim", sounds_preview_trim},
        {"sounds.edit_undo", sounds_edit_undo},
        {"sounds.edit_redo", sounds_edit_redo},
        {"sounds.edit_end", sounds_edit_end},
    };
    return rows;
}

}  // namespace tulmo::core
