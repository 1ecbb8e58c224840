#pragma once

// The sound edit fields of "sounds.update" and "sounds.update_many", the merge
// groups of "sounds.merge" and that method's reply.
//
// The edit fields stand beside the method's own key ("id" or "ids") in one
// object, so they are read by key only. `hotkey`, `category_id` and `target`
// tell null (clear the field) from absence (leave it); for the other five both
// leave the field as it is. Reading checks kinds only: a blank name, a volume
// outside 0..4 or an unknown category are the Controller's to refuse.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

#include "protocol/effects_json.h"
#include "settings/enums.h"

namespace tulmo::core {

// A member that asks for one of three things: leave the field (not given),
// clear it (given as null), or set it to `value`.
template <class T>
struct Tristate {
    enum class State : std::uint8_t { Absent, Null, Value };
    State state = State::Absent;
    T value{};  // meaningful in State::Value only

    static Tristate null() { return {State::Null, T{}}; }
    static Tristate of(T v) { return {State::Value, std::move(v)}; }
    bool absent() const { return state == State::Absent; }
    bool is_null() const { return state == State::Null; }
    bool has_value() const { return state == State::Value; }

    bool operator==(const Tristate&) const = default;
};

struct SoundEdit {
    std::optional<std::string> name;     // taken as given; trimmed when stored
    std::optional<double> volume;        // any number; 0..4 checked when applied
    Tristate<std::string> hotkey;        // hotkey text; null removes the hotkey
    Tristate<std::int64_t> category_id;  // null: out of its category
    Tristate<PlayTarget> target;         // null: follows the default target
    std::optional<Effects> effects;      // unclamped, as the client sent it
    std::optional<bool> favorite;
    std::optional<bool> looped;

    bool operator==(const SoundEdit&) const = default;
};

// Reads the edit fields from the members of a params object that are not the
// method's own key, in ascending key order; other keys are left alone. An
// object with none of the eight is a valid edit that changes nothing. Gives
// the raw decoding text; the caller makes it an invalid-parameter error.
base::Result<SoundEdit> decode_sound_edit(base::Json members);

// One merge group: the sound that stays and the sounds merged into it.
struct Group {
    std::int64_t keep = 0;
    std::vector<std::int64_t> others;  // client order, duplicates kept

    bool operator==(const Group&) const = default;
};

base::Result<Group> group_from_json(base::Json v);
void write_group(base::JsonWriter& w, const Group& g);
base::Json group_to_json(const Group& g);

// Reads the value of `groups`: an array of groups, each {keep, others} or
// [keep, others]. Raw decoding text, as above.
base::Result<std::vector<Group>> decode_merge_groups(base::Json v);

// The parameters of "sounds.merge": {"groups": [...]} or [[...]].
struct MergeParams {
    std::vector<Group> groups;
    bool operator==(const MergeParams&) const = default;
};
base::Result<MergeParams> decode_merge_params(base::Json params);

// The reply of "sounds.merge": {"removed": n, "removed_ids": [...], "skipped": n},
// from the ids moved to the trash (in that order) and the groups left out.
base::Json merge_sounds_reply_to_json(std::span<const std::int64_t> removed_ids,
                                      std::uint64_t skipped);

}  // namespace tulmo::core

TULMO_JSON_RECORD_CODEC(tulmo::core::Group, tulmo::core::group_from_json, tulmo::core::write_group,
                        tulmo::core::group_to_json);
