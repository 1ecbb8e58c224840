/*
 * Turns library records into JSON and back. Constant field tables pair each JSON key with a struct
 * member, and the record writers walk those tables, so a member missing from its table does not
 * reach the output. Sound lists have a second path that writes text directly and must agree with
 * the tree path. Layer lists are read back strictly, ending at the first error. The restore
 * routines build three parallel lists (values, quoted names, placeholders) that belong together by
 * position.
 */
#include "store/records.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/json_read.h"
#include "base/json_write.h"

#include "protocol/effects_json.h"
#include "protocol/results_json.h"

namespace tulmo::core {

// Trims whole code points, not bytes, at both ends. The result is a view into the buffer of s, so
// it is valid only as long as that buffer is. Input that is all white space gives an empty view.
std::string_view trim_white_space(std::string_view s) {
    auto is_space_at = [&](std::size_t i, std::size_t* len) {
        UChar32 c;
        auto off = static_cast<std::int32_t>(i);
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), off,
                static_cast<std::int32_t>(s.size()), c);
        *len = static_cast<std::size_t>(off) - i;
        // U8_NEXT sets c negative for an ill-formed sequence, which therefore counts as text and
        // stops the trim.
        return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    };
    std::size_t b = 0, len = 0;
    while (b < s.size() && is_space_at(b, &len)) b += len;
    std::size_t e = s.size();
    while (e > b) {
        // Step back to the start of the last sequence.
        std::size_t start = e - 1;
        while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        // The sequence found must end exactly at e. In "a \x80" the step back passes the stray
        // byte and lands on the space at 1; its length is 1, and 1 + 1 is not 3, so both bytes
        // stay.
        if (!is_space_at(start, &len) || start + len != e) break;
        e = start;
    }
    return s.substr(b, e - b);
}

std::optional<PlayTarget> target_from_word(std::string_view stored) {
    // A word's index is cast straight to the enumerator, so the words must stand in the order of
    // the PlayTarget values.
    const auto& words = base::JsonEnum<PlayTarget>::words;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == stored) return static_cast<PlayTarget>(i);
    }
    return std::nullopt;
}

std::string target_word(PlayTarget target) {
    // Taken from the JSON form, so the stored word and the word on the pipe cannot drift apart.
    return play_target_to_json(target).get<std::string>();
}

std::string compact_json_text(const Json& v) { return base::json_to_text(v); }

namespace {

using base::json_field;

// The order here does not set the order of the output. The key "effects" is also looked up by name
// in sounds_json_text, which writes that member in its own way.
constexpr std::array kSoundFields{
    json_field<&Sound::id>("id"),
    json_field<&Sound::name>("name"),
    json_field<&Sound::path>("path"),
    json_field<&Sound::duration_ms>("duration_ms"),
    json_field<&Sound::lufs>("lufs"),
    json_field<&Sound::true_peak>("true_peak"),
    json_field<&Sound::volume>("volume"),
    json_field<&Sound::category_id>("category_id"),
    json_field<&Sound::hotkey>("hotkey"),
    json_field<&Sound::play_count>("play_count"),
    json_field<&Sound::added_ms>("added_ms"),
    json_field<&Sound::last_played_ms>("last_played_ms"),
    json_field<&Sound::origin>("origin"),
    json_field<&Sound::target>("target"),
    json_field<&Sound::trimmed>("trimmed"),
    json_field<&Sound::transcript>("transcript"),
    json_field<&Sound::transcript_lang>("transcript_lang"),
    json_field<&Sound::transcript_state>("transcript_state"),
    json_field<&Sound::pack_id>("pack_id"),
    json_field<&Sound::remote_id>("remote_id"),
    json_field<&Sound::missing>("missing"),
    json_field<&Sound::favorite>("favorite"),
    json_field<&Sound::file_size>("file_size"),
    json_field<&Sound::source_rate>("source_rate"),
    json_field<&Sound::source_channels>("source_channels"),
    json_field<&Sound::looped>("looped"),
    json_field<&Sound::kind>("kind"),
    json_field<&Sound::kind_sure>("kind_sure"),
    json_field<&Sound::kind_user>("kind_user"),
    json_field<&Sound::layers>("layers"),
    json_field<&Sound::effects>("effects"),
};

constexpr std::array kCategoryFields{
    json_field<&Category::id>("id"),
    json_field<&Category::name>("name"),
    json_field<&Category::color>("color"),
    json_field<&Category::parent_id>("parent_id"),
};

constexpr std::array kLayerFields{
    json_field<&Layer::idx>("idx"),     json_field<&Layer::kind>("kind"),
    json_field<&Layer::path>("path"),   json_field<&Layer::gain_db>("gain_db"),
    json_field<&Layer::muted>("muted"),
};

constexpr std::array kTrashFields{
    json_field<&TrashEntry::id>("id"),
    json_field<&TrashEntry::name>("name"),
    json_field<&TrashEntry::deleted_ms>("deleted_ms"),
    json_field<&TrashEntry::duration_ms>("duration_ms"),
    json_field<&TrashEntry::restorable>("restorable"),
};

constexpr std::array kCloudPackFields{
    json_field<&CloudPack::id>("id"),
    json_field<&CloudPack::name>("name"),
    json_field<&CloudPack::description>("description"),
    json_field<&CloudPack::owner_name>("owner_name"),
    json_field<&CloudPack::owner_avatar>("owner_avatar"),
    json_field<&CloudPack::cover_url>("cover_url"),
    json_field<&CloudPack::collab>("collab"),
    json_field<&CloudPack::mine>("mine"),
    json_field<&CloudPack::sounds>("sounds"),
    json_field<&CloudPack::updated_ms>("updated_ms"),
    json_field<&CloudPack::synced_ms>("synced_ms"),
    json_field<&CloudPack::local_sounds>("local_sounds"),
};

template <class R, std::size_t N>
Json record_list(const std::vector<R>& records, const std::array<base::JsonField<R>, N>& fields) {
    // Starts as an array because a default Json is null, and an empty list must come out as [].
    Json a = Json::array();
    for (const R& r : records) a.push_back(result_record<R>(r, fields));
    return a;
}

}  // namespace

Json sound_to_json(const Sound& s) { return result_record<Sound>(s, kSoundFields); }

std::string sounds_json_text(const std::vector<Sound>& sounds) {
    const base::JsonRecordSpec<Sound> spec{"", kSoundFields};
    // Indexes into kSoundFields in the order the keys are written. The table is constant, so the
    // order is worked out on the first call and kept for later ones.
    static const std::vector<std::size_t> order = base::record_value_order(spec);
    std::string out;
    // About 800 bytes a sound: one growth instead of a dozen.
    out.reserve(sounds.size() * 800 + 2);
    // The effects record, the one nested record, goes out without a tree of
    // its own too (a map of fifteen members for every sound).
    static const std::size_t effects_at =
        static_cast<std::size_t>(std::find_if(kSoundFields.begin(), kSoundFields.end(),
                                              [](const auto& f) { return f.key == "effects"; }) -
                                 kSoundFields.begin());
    base::JsonWriter w(out);
    w.begin_array();
    for (const Sound& s : sounds) {
        w.begin_object();
        for (std::size_t i : order) {
            w.key(kSoundFields[i].key);
            // Were the key not in the table, effects_at would be 31, the table's size, and effects
            // would go through to_value like the other members.
            if (i == effects_at)
                write_effects_value(w, s.effects);
            else
                w.value(kSoundFields[i].to_value(s));
        }
        w.end_object();
    }
    w.end_array();
    return out;
}

Json category_to_json(const Category& c) { return result_record<Category>(c, kCategoryFields); }

Json layer_list_to_json(const std::vector<Layer>& layers) {
    return record_list(layers, kLayerFields);
}

Json trash_list_to_json(const std::vector<TrashEntry>& entries) {
    return record_list(entries, kTrashFields);
}

Json cloud_pack_to_json(const CloudPack& p) {
    return result_record<CloudPack>(p, kCloudPackFields);
}

// --- layer list reader ---

namespace {}  // namespace

// Works byte by byte. Bytes from 0x80 up are copied as they are, so UTF-8 letters stay readable
// and ill-formed bytes pass through unchanged.
std::string debug_quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Where char is signed, a byte such as 0xC5 would be negative, fall below 0x20 and be
        // escaped as a control character.
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7f) {
            switch (c) {
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    out += fmt::format("\\u{{{:x}}}", u);
            }
        } else {
            out.push_back(c);
        }
    }
    out.push_back('"');
    return out;
}

namespace {

using base::read_bool;
using base::read_f64;
using base::read_i64;

// Passes on a copy, so the list being read keeps its own text.
base::Result<std::string> read_text(const Json& v) { return base::read_string(Json(v)); }

base::Result<Layer> read_layer(const Json& v) {
    Layer l;
    if (v.is_object()) {
        // Optionals tell a key that was not given from one given as 0, false or an empty text.
        std::optional<std::int64_t> idx;
        std::optional<std::string> kind, path;
        std::optional<double> gain;
        std::optional<bool> muted;
        // A value of the wrong type fails here, before the checks for missing keys. An object with
        // kind 5 and no path reports the kind.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string& k = it.key();
            if (k == "idx") {
                idx = TULMO_TRY(read_i64(*it));
            } else if (k == "kind") {
                kind = TULMO_TRY(read_text(*it));
            } else if (k == "path") {
                path = TULMO_TRY(read_text(*it));
            } else if (k == "gain_db") {
                gain = TULMO_TRY(read_f64(*it));
            } else if (k == "muted") {
                muted = TULMO_TRY(read_bool(*it));
            }
        }
        // Checked in the order of the struct, so an empty object reports idx.
        if (!idx) return base::fail(base::json_missing_field("idx"));
        if (!kind) return base::fail(base::json_missing_field("kind"));
        if (!path) return base::fail(base::json_missing_field("path"));
        if (!gain) return base::fail(base::json_missing_field("gain_db"));
        if (!muted) return base::fail(base::json_missing_field("muted"));
        return Layer{*idx, std::move(*kind), std::move(*path), *gain, *muted};
    }
    if (v.is_array()) {
        // Must come before the indexing below, as reading past the end of a const array is
        // undefined.
        if (v.size() < 5) {
            return base::fail(base::json_invalid_length(v.size(), "struct Layer with 5 elements"));
        }
        l.idx = TULMO_TRY(read_i64(v[0]));
        l.kind = TULMO_TRY(read_text(v[1]));
        l.path = TULMO_TRY(read_text(v[2]));
        l.gain_db = TULMO_TRY(read_f64(v[3]));
        l.muted = TULMO_TRY(read_bool(v[4]));
        // Checked after the five reads, so a six-element array with a bad first element reports
        // that element and not the length.
        if (v.size() > 5) {
            return base::fail(base::json_invalid_length(v.size(), "fewer elements in array"));
        }
        return l;
    }
    return base::fail(base::json_invalid_type(v, "struct Layer"));
}

}  // namespace

// The first layer that fails ends the read with its error; a partly filled list is not returned.
base::Result<std::vector<Layer>> decode_layer_list(const Json& value) {
    if (!value.is_array()) return base::fail(base::json_invalid_type(value, "a sequence"));
    std::vector<Layer> out;
    out.reserve(value.size());
    for (const Json& e : value) out.push_back(TULMO_TRY(read_layer(e)));
    return out;
}

// --- restore routines ---

std::vector<RestorePair> collect_restore_values(const Json& saved,
                                                const std::vector<std::string>& columns) {
    std::vector<RestorePair> out;
    // A saved value that is not an object gives no pairs, not an error.
    if (!saved.is_object()) return out;
    for (auto it = saved.begin(); it != saved.end(); ++it) {
        bool is_column = false;
        for (const auto& c : columns) {
            if (c == it.key()) {
                is_column = true;
                break;
            }
        }
        // Keys without a column today are dropped, so a row saved under another table layout can
        // still be inserted.
        if (!is_column) continue;
        const Json& v = *it;
        // Starts as monostate, which stands for NULL; the null case leaves it so.
        RestoreValue value;
        switch (v.type()) {
            case Json::value_t::null:
                break;
            case Json::value_t::boolean:
                // Statement values have no boolean, so true becomes 1 and false 0.
                value = std::int64_t{v.get<bool>() ? 1 : 0};
                break;
            case Json::value_t::number_integer:
                value = v.get<std::int64_t>();
                break;
            case Json::value_t::number_unsigned: {
                auto u = v.get<std::uint64_t>();
                // The JSON parser stores non-negative integers as unsigned, so an ordinary id of 7
                // arrives here too. Values up to 9223372036854775807 stay integers; larger ones
                // become the nearest double instead of wrapping to a negative number.
                if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                    value = static_cast<std::int64_t>(u);
                } else {
                    value = static_cast<double>(u);
                }
                break;
            }
            case Json::value_t::number_float:
                value = v.get<double>();
                break;
            case Json::value_t::string:
                value = v.get<std::string>();
                break;
            default:
                // Arrays and objects are kept as their JSON text: [[1, "a"]] becomes [[1,"a"]].
                value = compact_json_text(v);
                break;
        }
        out.emplace_back(it.key(), std::move(value));
    }
    return out;
}

// Keeps the order of the pairs, so name i, value i and placeholder ?(i + 1) describe the same
// column.
std::vector<std::string> quote_column_names(const std::vector<RestorePair>& pairs) {
    std::vector<std::string> out;
    out.reserve(pairs.size());
    for (const auto& p : pairs) out.push_back("\"" + p.first + "\"");
    return out;
}

std::vector<std::string> numbered_placeholders(std::size_t n) {
    std::vector<std::string> out;
    out.reserve(n);
    // Counts from 1 because SQLite numbers its parameters from 1. With n = 0 the loop does not run
    // and the list is empty.
    for (std::size_t i = 1; i <= n; ++i) out.push_back("?" + std::to_string(i));
    return out;
}

}  // namespace tulmo::core
