// The sound library methods that read and change sounds as rows: listing,
// importing, updating (one or many), removing (one or many), merging
// duplicates and setting the sound kind.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_read.h"
#include "base/log.h"

#include "controller/controller.h"
#include "controller/library_ops.h"
#include "ipc/dispatch.h"
#include "ipc/raw_result.h"
#include "protocol/events.h"
#include "protocol/params.h"
#include "protocol/params_sounds.h"
#include "protocol/sound_edit.h"
#include "store/sound_store.h"
#include "store/sounds.h"
#include "store/transcripts.h"

namespace tulmo::core {

namespace {

using base::FieldNeed;
using base::json_field;
using base::JsonField;

struct ImportParams {
    std::vector<std::string> paths;
};
constexpr std::array<JsonField<ImportParams>, 1> kImportFields{
    json_field<&ImportParams::paths>("paths", FieldNeed::Required)};

struct IdListParams {
    std::vector<std::int64_t> ids;
};
constexpr std::array<JsonField<IdListParams>, 1> kIdListFields{
    json_field<&IdListParams::ids>("ids", FieldNeed::Required)};

// `ids` is required but `kind` may be left out; an absent kind reaches set_user_kind as an empty
// optional instead of being rejected.
struct SetKindParams {
    std::vector<std::int64_t> ids;
    std::optional<std::string> kind;
};
constexpr std::array<JsonField<SetKindParams>, 2> kSetKindFields{
    json_field<&SetKindParams::ids>("ids", FieldNeed::Required),
    json_field<&SetKindParams::kind>("kind", FieldNeed::Optional),
};

// Groups after this many are dropped without a word.
constexpr std::size_t kMaxMergeGroups = 500;

MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }
// For rules checked in this file after decoding has succeeded: the text goes to the caller
// unchanged under the invalid-params code.
MethodOutcome invalid_params_text(std::string text) {
    return std::unexpected(RpcError{kRpcInvalidParams, std::move(text), std::nullopt});
}

base::Json sounds_to_json(const std::vector<Sound>& sounds) {
    base::Json out = base::Json::array();
    for (const Sound& s : sounds) out.push_back(sound_to_json(s));
    return out;
}

// The list does not travel in the return value. It is serialized to text while the lock is held
// and handed over through set_raw_result; the null returned afterwards only says that the call
// succeeded.
MethodOutcome sounds_list(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    auto sounds = list_sounds(c->library);
    if (!sounds) return std::unexpected(rpc_error_from_display(sounds.error()));
    // The largest result of all: written straight from the records.
    set_raw_result(sounds_json_text(*sounds));
    return base::Json(nullptr);
}

// Paths the local-path check refuses are reported first, never imported.
MethodOutcome sounds_import(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kImportFields);
    if (!p) return bad_params(p.error());
    // `accepted` and `accepted_texts` are filled in step, so the same index in both means the same
    // file: one as a filesystem path, the other as the text the caller sent.
    std::vector<std::filesystem::path> accepted;
    std::vector<std::string> accepted_texts;
    base::Json errors = base::Json::array();
    for (const std::string& path : p->paths) {
        // A refused path becomes an entry in `errors` and the loop goes on, so one bad path does
        // not fail the request. With three paths of which the second is refused, two go on to the
        // import and the reply already holds one error.
        if (auto refusal = check_local_path(path)) {
            errors.push_back(base::Json{{"path", path}, {"error", *refusal}});
            continue;
        }
        accepted.emplace_back(path);
        accepted_texts.push_back(path);
    }
    // The import gets the handle, not a guard, and no lock is held here, unlike in the update and
    // remove methods. Its own failures are appended after the refusals, in the same path and error
    // shape.
    const ImportReport report = import_sound_file(state, accepted, accepted_texts);
    for (const ImportFailure& f : report.errors) {
        errors.push_back(base::Json{{"path", f.path}, {"error", f.error}});
    }
    return base::Json{{"added", sounds_to_json(report.added)}, {"errors", std::move(errors)}};
}

MethodOutcome sounds_update(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_sound_update_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto sound = update_sound(c, p->id, p->edit);
    if (!sound) return refused(sound.error());
    return sound_to_json(*sound);
}

// One hold for the whole loop; the first error other than a missing sound
// ends it, what was done before stays done.
MethodOutcome sounds_update_many(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_ids_edit_params(std::move(params));
    if (!p) return bad_params(p.error());
    // Checked before the lock and before the first update, so a forbidden edit changes no sound at
    // all. A hotkey carrying a value is an assignment and is refused; an edit that only clears the
    // hotkey passes.
    if (p->edit.name || p->edit.hotkey.has_value()) {
        return invalid_params_text(
            "toplu işlemde ad ya da kısayol atanamaz (yalnız kısayol kaldırma)");
    }
    ControllerGuard c = lock_controller(state);
    std::uint64_t updated = 0;
    for (std::int64_t id : p->ids) {
        auto sound = update_sound(c, id, p->edit);
        if (sound) {
            ++updated;
            continue;
        }
        // A sound that no longer exists is passed over and not counted. For ids 4, 9, 12 with 9
        // gone, the reply is updated = 2; if 12 then fails for another reason, the caller gets
        // that error and no count, while 4 keeps its change.
        if (std::holds_alternative<CommandError::NotFound>(sound.error().kind())) continue;
        return refused(sound.error());
    }
    return base::Json{{"updated", updated}};
}

MethodOutcome sounds_remove(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_id_param(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    if (auto removed = remove_sound(c, p->id); !removed) return refused(removed.error());
    return base::Json(nullptr);
}

// Unlike sounds_update_many, no failure ends this loop: each id ends in exactly one of the three
// counters, so removed + missing + skipped equals the number of ids sent. The reply is therefore a
// success even when nothing could be removed.
MethodOutcome sounds_remove_many(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kIdListFields);
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    std::uint64_t removed = 0, missing = 0, skipped = 0;
    for (std::int64_t id : p->ids) {
        auto done = remove_sound(c, id);
        if (done) {
            ++removed;
        } else if (std::holds_alternative<CommandError::NotFound>(done.error().kind())) {
            ++missing;
        } else {
            // The reply carries only counts, so the log is where the id and the reason of a
            // skipped sound can be found.
            base::logf("toplu silme: #{} atlandı: {}", id, format_command_error(done.error()));
            ++skipped;
        }
    }
    base::logf("toplu silme: {} ses (bulunamayan {}, atlanan {})", removed, missing, skipped);
    return base::Json{{"missing", missing}, {"removed", removed}, {"skipped", skipped}};
}

MethodOutcome sounds_merge(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_merge_params(std::move(params));
    if (!p) return bad_params(p.error());
    // The list is cut before the merge, so with 501 groups the last one is left untouched, and the
    // group count logged below is 500, not the number sent.
    if (p->groups.size() > kMaxMergeGroups) p->groups.resize(kMaxMergeGroups);
    // Declared outside the block so the result outlives the guard: the lock covers only the merge,
    // and logging and building the reply happen after it is released.
    SoundMergeResult result;
    {
        ControllerGuard c = lock_controller(state);
        result = merge_sounds(c, p->groups);
    }
    base::logf("kopya birleştirme: {} grup, {} kopya çöpe (atlanan {})", p->groups.size(),
               result.removed_ids.size(), result.skipped);
    return merge_sounds_reply_to_json(result.removed_ids, result.skipped);
}

MethodOutcome sounds_set_kind(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kSetKindFields);
    if (!p) return bad_params(p.error());
    // An unknown kind is refused before the lock is taken, so it changes nothing. An absent kind
    // skips the test.
    if (p->kind && *p->kind != "music" && *p->kind != "speech" && *p->kind != "effect") {
        return invalid_params_text("tür music, speech ya da effect olmalı");
    }
    ControllerGuard c = lock_controller(state);
    std::optional<std::string_view> kind;
    // `kind` is a view into the string owned by `p`, so `p` must stay alive and unmodified until
    // the loop is done.
    if (p->kind) kind = *p->kind;
    for (std::int64_t id : p->ids) {
        if (auto set = set_user_kind(c->library, id, kind); !set) {
            return std::unexpected(rpc_error_from_display(set.error()));
        }
    }
    // set_user_kind receives only the library, not the controller with its event sender, so the
    // change is announced here: one event for the whole batch, sent while the lock is still held.
    // An empty id list also gets here and answers updated = 0.
    publish_event(c->events, event::LibraryChanged{});
    return base::Json{{"updated", p->ids.size()}};
}

}  // namespace

std::span<const MethodRow> sound_methods() {
    // The span returned below refers to this array, so it must be static; a local array would be
    // gone when the caller reads the rows.
    static constexpr MethodRow rows[] = {
        {"sounds.list", sounds_list},     {"sounds.import", sounds_import},
        {"sounds.update", sounds_update}, {"sounds.update_many", sounds_update_many},
        {"sounds.remove", sounds_remove}, {"sounds.remove_many", sounds_remove_many},
        {"sounds.merge", sounds_merge},   {"sounds.set_kind", sounds_set_kind},
    };
    return rows;
}

}  // namespace tulmo::core
