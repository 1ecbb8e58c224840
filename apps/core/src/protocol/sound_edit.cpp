/*
 * Turns the JSON of sound edits and merge requests into structs, and builds the merge reply. An
 * edit is walked member by member: `decode_sound_edit` passes each value to `read_edit_member`,
 * which picks a reader by key and runs it inside `read_tristate` or `read_optional`, so what null
 * means is settled in those two templates. Groups and merge parameters go through constexpr field
 * tables instead, and for `Group` the same table drives both reading and writing. Decoding stops
 * at the first member that fails.
 */
#include "protocol/sound_edit.h"

#include <array>
#include <string_view>
#include <utility>

#include "protocol/params.h"

namespace tulmo::core {
namespace {

using base::FieldNeed;
using base::Json;
using base::json_field;
using base::JsonField;
using base::JsonRecordSpec;

// `out` is assigned on null or after a successful read; a failed read passes its error on and
// leaves `out` untouched.
template <class T, class Read>
base::Status read_tristate(Json&& v, Tristate<T>& out, Read&& read) {
    if (v.is_null()) {
        out = Tristate<T>::null();
        return {};
    }
    auto x = read(std::move(v));
    if (!x) return base::fail(std::move(x).error());
    out = Tristate<T>::of(std::move(*x));
    return {};
}

template <class T, class Read>
base::Status read_optional(Json&& v, std::optional<T>& out, Read&& read) {
    if (v.is_null()) return {};  // null leaves the field as it is, like absence
    auto x = read(std::move(v));
    if (!x) return base::fail(std::move(x).error());
    out = std::move(*x);
    return {};
}

// A target word; beside the usual forms, {"word": {}} stands for {"word": null}.
base::Result<PlayTarget> read_edit_target(Json&& v) {
    // Objects with no key or several keys pass through unchanged, so `read_enum` words their
    // error. {"both": {}} becomes {"both": null} and reads as Both, while {"mic": 1} keeps its 1
    // and fails.
    if (v.is_object() && v.size() == 1) {
        auto& value = v.begin().value();
        if (value.is_object() && value.empty()) value = nullptr;
    }
    return base::read_enum<PlayTarget>(std::move(v));
}

base::Result<std::string> read_text(Json&& v) { return base::read_string(std::move(v)); }
base::Result<bool> read_flag(Json&& v) { return base::read_bool(v); }

// The eight keys, in ascending byte order.
base::Status read_edit_member(std::string_view key, Json&& v, SoundEdit& e) {
    if (key == "category_id")
        return read_tristate(std::move(v), e.category_id,
                             [](Json&& x) { return base::read_i64(x); });
    if (key == "effects") return read_optional(std::move(v), e.effects, effects_from_value);
    if (key == "favorite") return read_optional(std::move(v), e.favorite, read_flag);
    if (key == "hotkey") return read_tristate(std::move(v), e.hotkey, read_text);
    if (key == "looped") return read_optional(std::move(v), e.looped, read_flag);
    if (key == "name") return read_optional(std::move(v), e.name, read_text);
    if (key == "target") return read_tristate(std::move(v), e.target, read_edit_target);
    if (key == "volume")
        return read_optional(std::move(v), e.volume, [](Json&& x) { return base::read_f64(x); });
    return {};  // not an edit field: left alone
}

// The order here is also the order of the array form: [4, [5]] gives keep 4 and others {5}.
// Swapping the rows would change what clients' arrays mean.
constexpr std::array<JsonField<Group>, 2> kGroupFields{
    json_field<&Group::keep>("keep", FieldNeed::Required),
    json_field<&Group::others>("others", FieldNeed::Required),
};
constexpr JsonRecordSpec<Group> kGroupSpec{"Group", kGroupFields};

constexpr std::array<JsonField<MergeParams>, 1> kMergeFields{
    json_field<&MergeParams::groups>("groups", FieldNeed::Required),
};
constexpr JsonRecordSpec<MergeParams> kMergeSpec{"P", kMergeFields};

}  // namespace

base::Result<SoundEdit> decode_sound_edit(Json members) {
    SoundEdit e;
    if (!members.is_object()) return e;  // nothing set aside
    // The object's iteration order, not the order of the ifs in `read_edit_member`, decides which
    // of several bad members is reported.
    for (auto& [key, value] : members.get_ref<Json::object_t&>())
        TULMO_CHECK(read_edit_member(key, std::move(value), e));
    return e;
}

base::Result<Group> group_from_json(Json v) {
    return base::read_record(std::move(v), kGroupSpec, Group{});
}

void write_group(base::JsonWriter& w, const Group& g) { base::write_record(w, g, kGroupSpec); }

Json group_to_json(const Group& g) { return base::record_to_value(g, kGroupSpec); }

base::Result<std::vector<Group>> decode_merge_groups(Json v) {
    return base::JsonCodec<std::vector<Group>>::read(std::move(v));
}

base::Result<MergeParams> decode_merge_params(Json params) {
    return decode_params(std::move(params), kMergeSpec);
}

Json merge_sounds_reply_to_json(std::span<const std::int64_t> removed_ids, std::uint64_t skipped) {
    Json out = Json::object();
    // Counted from the same span as the list below, so the two cannot disagree: ids 4, 2, 9 give
    // 3.
    out["removed"] = static_cast<std::uint64_t>(removed_ids.size());
    Json ids = Json::array();
    for (auto id : removed_ids) ids.push_back(id);
    out["removed_ids"] = std::move(ids);
    out["skipped"] = skipped;
    return out;
}

}  // namespace tulmo::core
