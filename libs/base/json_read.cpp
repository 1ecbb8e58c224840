/*
 * Turns nodes of a JSON tree into numbers, flags, text, enum indexes and whole records, or into a
 * one-line Error that names what was found and what was expected. The scalar readers switch on the
 * stored kind of the value, and their failures go through the shared message builders, so equal
 * faults read alike. Records are walked by one type-erased function, which hands each member to a
 * callback that knows the real type; a failing member ends the walk at once. A per-thread watch
 * pointer, when set, also receives the name and fields of the first record read after it.
 */
#include "base/json_read.h"

#include <cfloat>
#include <limits>

#include <fmt/format.h>

#include "base/record_watch.h"
#include "base/unicode.h"

namespace tulmo::base {
namespace {

// A text inside an error, as a debug listing writes it: quoted, with the
// quote, backslash, \n, \r, \t and \0 escaped and other control characters
// as \u{1b}, so the error stays one line.
void append_debug_quoted(std::string& out, std::string_view raw) {
    // Valid UTF-8 matters to the loop below: there C2 can only be a lead byte, so the test for C1
    // controls never hits the middle of another character.
    std::string clean = valid_utf8(raw) ? std::string(raw) : sanitize_utf8(raw);
    out += '"';
    for (std::size_t i = 0; i < clean.size();) {
        auto c = static_cast<unsigned char>(clean[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            case '\0':
                out += "\\0";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            out += fmt::format("\\u{{{:x}}}", c);
            ++i;
            continue;
        }
        // The C1 controls U+0080..U+009F are C2 80..C2 9F.
        if (c == 0xC2 && i + 1 < clean.size()) {
            auto d = static_cast<unsigned char>(clean[i + 1]);
            if (d >= 0x80 && d <= 0x9F) {
                out += fmt::format("\\u{{{:x}}}", d);
                i += 2;
                continue;
            }
        }
        // Longer characters pass through byte by byte, since their continuation bytes (80..BF)
        // match none of the tests above.
        out += clean[i];
        ++i;
    }
    out += '"';
}

// A word inside "unknown variant `...`": as given, except that control
// characters are escaped, so the message stays one line.
std::string plain_word(std::string_view word) {
    bool clean = valid_utf8(word);
    for (char ch : word) clean = clean && static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F;
    if (clean) return std::string(word);
    // Once one byte needs escaping the whole word is escaped, so quotes and backslashes gain a
    // backslash here, though a word returned above keeps them bare.
    std::string quoted;
    append_debug_quoted(quoted, word);
    // Drops the surrounding quotes, which are always added, so the size is at least 2 even for an
    // empty word.
    return quoted.substr(1, quoted.size() - 2);
}

// The threshold at and above which a double rounds to infinity as a 32-bit
// float: FLT_MAX plus half of its last step (2^128 - 2^103), a tie that rounds
// to the even neighbour, infinity.
constexpr double kF32Overflow = 340282356779733661637539395458142568448.0;

// The range tests must come before the cast, because C++ leaves the conversion of a double beyond
// float's range undefined. 1e39 gives infinity and -1e39 negative infinity.
float narrow_to_f32(double d) {
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    if (d >= kF32Overflow) return std::numeric_limits<float>::infinity();
    if (d <= -kF32Overflow) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

}  // namespace

std::string json_unexpected_float(double v) { return format_f64(v); }

std::string json_unexpected(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return v.get<bool>() ? "boolean `true`" : "boolean `false`";
        // The two integer forms are fetched by their own types: an unsigned value above 2^63 - 1
        // would not fit the signed one.
        case Json::value_t::number_unsigned:
            return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_float:
            return fmt::format("floating point `{}`", json_unexpected_float(v.get<double>()));
        case Json::value_t::string: {
            std::string out = "string ";
            append_debug_quoted(out, v.get_ref<const std::string&>());
            return out;
        }
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "null";
    }
}

std::string json_expected_words(std::span<const std::string_view> words) {
    // An empty list still yields a readable sentence end: "expected no variants".
    if (words.empty()) return "no variants";
    if (words.size() == 1) return fmt::format("`{}`", words[0]);
    if (words.size() == 2) return fmt::format("`{}` or `{}`", words[0], words[1]);
    std::string out = "one of ";
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) out += ", ";
        out += fmt::format("`{}`", words[i]);
    }
    return out;
}

Error json_invalid_type(const Json& found, std::string_view expected) {
    return Error(fmt::format("invalid type: {}, expected {}", json_unexpected(found), expected));
}

// Unlike json_invalid_type, `found` is ready-made text, so a caller can describe the value in its
// own way, such as plain "map".
Error json_invalid_value(std::string_view found, std::string_view expected) {
    return Error(fmt::format("invalid value: {}, expected {}", found, expected));
}

Error json_invalid_length(std::size_t count, std::string_view expected) {
    return Error(fmt::format("invalid length {}, expected {}", count, expected));
}

Error json_missing_field(std::string_view key) {
    return Error(fmt::format("missing field `{}`", key));
}

Error json_duplicate_field(std::string_view key) {
    return Error(fmt::format("duplicate field `{}`", key));
}

Error json_unknown_variant(std::string_view word, std::span<const std::string_view> words) {
    return Error(fmt::format("unknown variant `{}`, expected {}", plain_word(word),
                             json_expected_words(words)));
}

// Integers beyond 2^53 may lose their last digits: 9007199254740993 becomes 9007199254740992.
Result<double> read_f64(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_unsigned:
            return static_cast<double>(v.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return static_cast<double>(v.get<std::int64_t>());
        case Json::value_t::number_float:
            return v.get<double>();
        default:
            return fail(json_invalid_type(v, "f64"));
    }
}

Result<float> read_f32(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_unsigned:
            // Converted directly rather than through double, which could round twice. No overflow
            // test is needed, as even 2^64 is far inside float's range.
            return static_cast<float>(v.get<std::uint64_t>());
        case Json::value_t::number_integer:
            return static_cast<float>(v.get<std::int64_t>());
        case Json::value_t::number_float:
            return narrow_to_f32(v.get<double>());
        default:
            return fail(json_invalid_type(v, "f32"));
    }
}

Result<float> read_f32_finite(const Json& v) {
    float f = TULMO_TRY(read_f32(v));
    // Only the floating point branch of read_f32 can give infinity, so the value holds a double
    // here. The message prints that double, not the narrowed result, so the reader sees the number
    // that was given.
    if (std::isinf(f))
        return fail(json_invalid_value(
            fmt::format("floating point `{}`", json_unexpected_float(v.get<double>())), "f32"));
    return f;
}

// Floating point is refused even when whole, so 5.0 is an invalid type; so is the text "-0", which
// the parser stores as a float. An integer outside the range is an invalid value instead: 300 with
// a max of 255 fails this way.
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected) {
    switch (v.type()) {
        case Json::value_t::number_unsigned: {
            auto n = v.get<std::uint64_t>();
            if (n > max) return fail(json_invalid_value(json_unexpected(v), expected));
            return n;
        }
        case Json::value_t::number_integer: {
            // Parsed text holds only negative numbers here, but a value built
            // in memory may hold any signed integer.
            auto n = v.get<std::int64_t>();
            // The sign is tested before the cast, which would turn -1 into 2^64 - 1 and let it
            // pass when max is the full 64-bit range.
            if (n < 0 || static_cast<std::uint64_t>(n) > max)
                return fail(json_invalid_value(json_unexpected(v), expected));
            return static_cast<std::uint64_t>(n);
        }
        default:
            return fail(json_invalid_type(v, expected));
    }
}

Result<std::int64_t> read_i64(const Json& v) {
    switch (v.type()) {
        case Json::value_t::number_unsigned: {
            auto n = v.get<std::uint64_t>();
            // Compared as unsigned, so the value is converted only once it is known to fit:
            // 9223372036854775807 passes, one more is refused.
            if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return fail(json_invalid_value(json_unexpected(v), "i64"));
            return static_cast<std::int64_t>(n);
        }
        case Json::value_t::number_integer:
            return v.get<std::int64_t>();
        default:
            return fail(json_invalid_type(v, "i64"));
    }
}

Result<bool> read_bool(const Json& v) {
    if (!v.is_boolean()) return fail(json_invalid_type(v, "a boolean"));
    return v.get<bool>();
}

Result<std::string> read_string(Json&& v, std::string_view expected) {
    if (!v.is_string()) return fail(json_invalid_type(v, expected));
    // Moves the text out of the tree instead of copying it; the caller's value must not be relied
    // on for its content afterwards.
    return std::move(v.get_ref<std::string&>());
}

Result<std::size_t> read_enum_index(Json&& v, std::span<const std::string_view> words) {
    auto find = [&](std::string_view w) -> Result<std::size_t> {
        for (std::size_t i = 0; i < words.size(); ++i)
            if (words[i] == w) return i;
        return fail(json_unknown_variant(w, words));
    };
    if (v.is_string()) return find(v.get_ref<const std::string&>());
    if (v.is_object()) {
        auto& members = v.get_ref<Json::object_t&>();
        // Both {} and an object with two or more members fail here, before any key is looked up.
        if (members.size() != 1) return fail(json_invalid_value("map", "map with a single key"));
        auto& [word, value] = *members.begin();
        // The word is checked before its value, so {"x": 5} with an unknown x reports the unknown
        // variant, not the 5.
        auto i = TULMO_TRY(find(word));
        if (!value.is_null()) return fail(json_invalid_type(value, "unit"));
        return i;
    }
    return fail(json_invalid_type(v, "string or map"));
}

namespace {
// One pointer per thread, so a watch sees only records read on the thread that set it; null means
// nobody is watching.
thread_local RecordWatch* t_record_watch = nullptr;
}  // namespace

// Only the pointer is kept, so the watch must stay alive until it is replaced or cleared with null
// on the same thread.
void watch_records(RecordWatch* watch) { t_record_watch = watch; }

// Adds a key ahead of the record's own fields. It has effect only before the record is read,
// because read_record_erased marks the watch as taken.
void note_leading_key(std::string_view key) {
    if (RecordWatch* watch = t_record_watch; watch && !watch->taken) {
        watch->fields.emplace_back(key, FieldNeed::Required);
    }
}

namespace detail {

Error json_too_many(std::size_t count) {
    return json_invalid_length(count, "fewer elements in array");
}

// `fields` and `spec` must list the same fields in the same order, since the index found in one is
// passed to `read_at` for the other. On failure `record` may be partly filled; read_record then
// returns the error and drops it.
Status read_record_erased(Json&& v, std::string_view name, std::span<const ErasedField> fields,
                          const void* spec, void* record,
                          Status (*read_at)(const void*, std::size_t, Json&&, void*)) {
    if (RecordWatch* watch = t_record_watch; watch && !watch->taken) {
        // Marked before any member is read, so records nested inside this one do not add their
        // fields to the watch.
        watch->taken = true;
        watch->name = name;
        for (const ErasedField& f : fields) watch->fields.emplace_back(f.key, f.need);
    }
    if (v.is_object()) {
        std::vector<bool> filled(fields.size());
        // Members come in key order, so if both "a" and "b" hold bad values the error is about
        // "a", wherever they stood in the text.
        for (auto& [key, value] : v.get_ref<Json::object_t&>()) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].key != key) ++i;
            if (i == fields.size()) continue;  // unknown keys are skipped unexamined
            if (filled[i]) return fail(json_duplicate_field(key));
            filled[i] = true;
            TULMO_CHECK(read_at(spec, i, std::move(value), record));
        }
        // Runs after the whole walk, so a bad value is reported before a missing field. Default
        // and Optional fields simply keep what `record` already held.
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (!filled[i] && fields[i].need == FieldNeed::Required)
                return fail(json_missing_field(fields[i].key));
        return {};
    }
    if (v.is_array()) {
        auto& items = v.get_ref<Json::array_t&>();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i < items.size()) {
                TULMO_CHECK(read_at(spec, i, std::move(items[i]), record));
            } else if (fields[i].need != FieldNeed::Default) {
                // `i` equals the number of elements present. With three fields, the second
                // Required, the array [1] gives "invalid length 1, expected struct R with 3
                // elements" for a record named R.
                return fail(json_invalid_length(
                    i, fmt::format("struct {} with {} element{}", name, fields.size(),
                                   fields.size() == 1 ? "" : "s")));
            }
        }
        // Surplus elements are reported only after every expected one was read, so a bad element
        // wins over a wrong length.
        if (items.size() > fields.size()) return fail(json_too_many(items.size()));
        return {};
    }
    return fail(json_invalid_type(v, fmt::format("struct {}", name)));
}

}  // namespace detail
}  // namespace tulmo::base
