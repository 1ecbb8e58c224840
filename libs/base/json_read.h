#pragma once

// Reading records out of JSON values, with the system's one-line error texts:
//   invalid type: {found}, expected {expected}
//   invalid value: {found}, expected {expected}
//   invalid length {n}, expected {expected}
//   missing field `k`     duplicate field `k`
//   unknown variant `w`, expected one of `a`, `b`, `c`
// where {found} is null, boolean `true`, integer `5`, floating point `7.0`,
// string "abc", sequence or map.
//
// A record is read from an object (members walked in ascending byte order of
// their keys, exact key match, unknown keys skipped) or from an array
// (positional, in declaration order). Fields missing from either form take the
// record's default; a field without one fails. Nested errors pass through
// unchanged and the first error wins.
//
// Every kind of value is a JsonCodec<T>: `read` (consumes the value), `write`
// (the text form, through JsonWriter) and `to_value` (the value form, in which
// a 32-bit float is widened to 64 bits and a float that is not finite is null).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_write.h"

namespace tulmo::base {

// ---- Error texts ---------------------------------------------------------

// How a value is named inside an error: null, boolean `true`, integer `5`,
// floating point `7.0`, string "a\"b", sequence, map.
std::string json_unexpected(const Json& v);
std::string json_unexpected_float(double v);
// The accepted words: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string json_expected_words(std::span<const std::string_view> words);

Error json_invalid_type(const Json& found, std::string_view expected);
Error json_invalid_value(std::string_view found, std::string_view expected);
Error json_invalid_length(std::size_t count, std::string_view expected);
Error json_missing_field(std::string_view key);
Error json_duplicate_field(std::string_view key);
Error json_unknown_variant(std::string_view word, std::span<const std::string_view> words);

// ---- Scalar kinds --------------------------------------------------------

// Any number; integers become the nearest double. Expected "f64".
Result<double> read_f64(const Json& v);
// Any number, narrowed to the nearest 32-bit float; beyond the 32-bit range it
// becomes infinite. Expected "f32".
Result<float> read_f32(const Json& v);
// As read_f32, but a number beyond the 32-bit range is refused
// ("invalid value: floating point `1e39`, expected f32").
Result<float> read_f32_finite(const Json& v);
// Only the two integer forms, within 0..max; `expected` names the type ("u32").
Result<std::uint64_t> read_unsigned(const Json& v, std::uint64_t max, std::string_view expected);
// Only the two integer forms, within the signed 64-bit range. Expected "i64".
Result<std::int64_t> read_i64(const Json& v);
// Only true or false. Expected "a boolean".
Result<bool> read_bool(const Json& v);
// Any text, unchanged. Expected "a string" (or `expected`, e.g. "path string").
Result<std::string> read_string(Json&& v, std::string_view expected = "a string");
// An enumeration: its word as text, or an object whose one key is the word and
// whose value is null. Returns the word's index. Other kinds: expected
// "string or map"; a non-null value: expected "unit".
Result<std::size_t> read_enum_index(Json&& v, std::span<const std::string_view> words);

// ---- Codecs --------------------------------------------------------------

template <class T, class = void>
struct JsonCodec;  // read(Json&&) -> Result<T>, write(JsonWriter&, const T&), to_value(const T&)

// Enumerations opt in with JsonEnum<E>::words, the value words in declaration
// order (the enum's values are 0, 1, 2, ...).
template <class E>
struct JsonEnum;

template <class E>
concept JsonEnumType = std::is_enum_v<E> && requires {
    JsonEnum<E>::words;
};

template <class E>
requires JsonEnumType<E>
constexpr std::string_view enum_word(E e) {
    constexpr auto& words = JsonEnum<E>::words;
    auto i = static_cast<std::size_t>(e);
    return i < words.size() ? words[i] : words[words.size() - 1];
}

// Reads a value of enumeration E by the enumeration rule above.
template <class E>
requires JsonEnumType<E> Result<E> read_enum(Json&& v) {
    constexpr auto& words = JsonEnum<E>::words;
    auto i = TULMO_TRY(read_enum_index(std::move(v), std::span<const std::string_view>(words)));
    return static_cast<E>(i);
}

// The value form of a float: widened to 64 bits; not finite becomes null.
inline Json json_float_value(double v) { return std::isfinite(v) ? Json(v) : Json(nullptr); }

struct JsonF64 {
    static Result<double> read(Json&& v) { return read_f64(v); }
    static void write(JsonWriter& w, double v) { w.f64(v); }
    static Json to_value(double v) { return json_float_value(v); }
};
struct JsonF32 {
    static Result<float> read(Json&& v) { return read_f32(v); }
    static void write(JsonWriter& w, float v) { w.f32(v); }
    static Json to_value(float v) { return json_float_value(v); }
};
// A 32-bit float field whose stored document must stay readable: a number
// beyond the 32-bit range is refused instead of becoming infinite.
struct JsonF32Finite : JsonF32 {
    static Result<float> read(Json&& v) { return read_f32_finite(v); }
};

template <class T, std::uint64_t Max, const char* Name>
struct JsonUnsignedOf {
    static Result<T> read(Json&& v) {
        auto n = TULMO_TRY(read_unsigned(v, Max, Name));
        return static_cast<T>(n);
    }
    static void write(JsonWriter& w, T v) { w.u64(v); }
    static Json to_value(T v) { return Json(static_cast<std::uint64_t>(v)); }
};
inline constexpr char kJsonU8[] = "u8";
inline constexpr char kJsonU16[] = "u16";
inline constexpr char kJsonU32[] = "u32";
inline constexpr char kJsonU64[] = "u64";
inline constexpr char kJsonUsize[] = "usize";
using JsonU8 = JsonUnsignedOf<std::uint8_t, 0xFF, kJsonU8>;
using JsonU16 = JsonUnsignedOf<std::uint16_t, 0xFFFF, kJsonU16>;
using JsonU32 = JsonUnsignedOf<std::uint32_t, 0xFFFFFFFF, kJsonU32>;
using JsonU64 = JsonUnsignedOf<std::uint64_t, UINT64_MAX, kJsonU64>;
// std::size_t is std::uint64_t here; size fields name their own type.
using JsonUsize = JsonUnsignedOf<std::size_t, UINT64_MAX, kJsonUsize>;

struct JsonI64 {
    static Result<std::int64_t> read(Json&& v) { return read_i64(v); }
    static void write(JsonWriter& w, std::int64_t v) { w.i64(v); }
    static Json to_value(std::int64_t v) { return Json(v); }
};
struct JsonBool {
    static Result<bool> read(Json&& v) { return read_bool(v); }
    static void write(JsonWriter& w, bool v) { w.boolean(v); }
    static Json to_value(bool v) { return Json(v); }
};
struct JsonText {
    static Result<std::string> read(Json&& v) { return read_string(std::move(v)); }
    static void write(JsonWriter& w, const std::string& v) { w.string(v); }
    static Json to_value(const std::string& v) { return Json(v); }
};
// A file path given as text, unchanged. Expected "path string".
struct JsonPath {
    static Result<std::filesystem::path> read(Json&& v) {
        auto s = TULMO_TRY(read_string(std::move(v), "path string"));
        return std::filesystem::path(std::move(s));
    }
    static void write(JsonWriter& w, const std::filesystem::path& v) { w.string(v.native()); }
    static Json to_value(const std::filesystem::path& v) { return Json(v.native()); }
};
// Any value, null included, kept unchanged.
struct JsonAny {
    static Result<Json> read(Json&& v) { return std::move(v); }
    static void write(JsonWriter& w, const Json& v) { w.value(v); }
    static Json to_value(const Json& v) { return v; }
};

template <>
struct JsonCodec<double> : JsonF64 {};
template <>
struct JsonCodec<float> : JsonF32 {};
template <>
struct JsonCodec<std::uint8_t> : JsonU8 {};
template <>
struct JsonCodec<std::uint16_t> : JsonU16 {};
template <>
struct JsonCodec<std::uint32_t> : JsonU32 {};
template <>
struct JsonCodec<std::uint64_t> : JsonU64 {};
template <>
struct JsonCodec<std::int64_t> : JsonI64 {};
template <>
struct JsonCodec<bool> : JsonBool {};
template <>
struct JsonCodec<std::string> : JsonText {};
template <>
struct JsonCodec<std::filesystem::path> : JsonPath {};
template <>
struct JsonCodec<Json> : JsonAny {};

template <class E>
struct JsonCodec<E, std::enable_if_t<JsonEnumType<E>>> {
    static Result<E> read(Json&& v) { return read_enum<E>(std::move(v)); }
    static void write(JsonWriter& w, E v) { w.string(enum_word(v)); }
    static Json to_value(E v) { return Json(std::string(enum_word(v))); }
};

// null is absent; anything else is read as T.
template <class T, class Inner = JsonCodec<T>>
struct JsonOptionalOf {
    static Result<std::optional<T>> read(Json&& v) {
        if (v.is_null()) return std::optional<T>();
        auto x = TULMO_TRY(Inner::read(std::move(v)));
        return std::optional<T>(std::move(x));
    }
    static void write(JsonWriter& w, const std::optional<T>& v) {
        if (v)
            Inner::write(w, *v);
        else
            w.null();
    }
    static Json to_value(const std::optional<T>& v) { return v ? Inner::to_value(*v) : Json(); }
};
template <class T>
struct JsonCodec<std::optional<T>> : JsonOptionalOf<T> {};

// An array whose elements are read in order. Expected "a sequence".
template <class T, class Inner = JsonCodec<T>>
struct JsonListOf {
    static Result<std::vector<T>> read(Json&& v) {
        if (!v.is_array()) return fail(json_invalid_type(v, "a sequence"));
        std::vector<T> out;
        auto& items = v.get_ref<Json::array_t&>();
        out.reserve(items.size());
        for (auto& item : items) out.push_back(TULMO_TRY(Inner::read(std::move(item))));
        return out;
    }
    static void write(JsonWriter& w, const std::vector<T>& v) {
        w.begin_array();
        for (const auto& x : v) Inner::write(w, x);
        w.end_array();
    }
    static Json to_value(const std::vector<T>& v) {
        Json out = Json::array();
        for (const auto& x : v) out.push_back(Inner::to_value(x));
        return out;
    }
};
template <class T>
struct JsonCodec<std::vector<T>> : JsonListOf<T> {};

// An object whose members are read in key order, keys unchanged. Expected
// "a map".
template <class T, class Inner = JsonCodec<T>>
struct JsonMapOf {
    using Map = std::map<std::string, T>;
    static Result<Map> read(Json&& v) {
        if (!v.is_object()) return fail(json_invalid_type(v, "a map"));
        Map out;
        for (auto& [k, member] : v.get_ref<Json::object_t&>())
            out.emplace_hint(out.end(), k, TULMO_TRY(Inner::read(std::move(member))));
        return out;
    }
    static void write(JsonWriter& w, const Map& v) {
        w.begin_object();
        for (const auto& [k, x] : v) {
            w.key(k);
            Inner::write(w, x);
        }
        w.end_object();
    }
    static Json to_value(const Map& v) {
        Json out = Json::object();
        for (const auto& [k, x] : v) out[k] = Inner::to_value(x);
        return out;
    }
};
template <class T>
struct JsonCodec<std::map<std::string, T>> : JsonMapOf<T> {};

namespace detail {
Error json_too_many(std::size_t count);
}  // namespace detail

// An array of exactly N elements. Expected "an array of length N".
template <class T, std::size_t N, class Inner = JsonCodec<T>>
struct JsonArrayOf {
    static Result<std::array<T, N>> read(Json&& v) {
        auto expected = fmt::format("an array of length {}", N);
        if (!v.is_array()) return fail(json_invalid_type(v, expected));
        auto& items = v.get_ref<Json::array_t&>();
        std::array<T, N> out{};
        for (std::size_t i = 0; i < N; ++i) {
            if (i >= items.size()) return fail(json_invalid_length(i, expected));
            out[i] = TULMO_TRY(Inner::read(std::move(items[i])));
        }
        if (items.size() > N) return fail(detail::json_too_many(items.size()));
        return out;
    }
    static void write(JsonWriter& w, const std::array<T, N>& v) {
        w.begin_array();
        for (const auto& x : v) Inner::write(w, x);
        w.end_array();
    }
    static Json to_value(const std::array<T, N>& v) {
        Json out = Json::array();
        for (const auto& x : v) out.push_back(Inner::to_value(x));
        return out;
    }
};
template <class T, std::size_t N>
struct JsonCodec<std::array<T, N>> : JsonArrayOf<T, N> {};

// An array of exactly two values. Expected "a tuple of size 2".
template <class A, class B>
struct JsonCodec<std::pair<A, B>> {
    static Result<std::pair<A, B>> read(Json&& v) {
        constexpr std::string_view expected = "a tuple of size 2";
        if (!v.is_array()) return fail(json_invalid_type(v, expected));
        auto& items = v.get_ref<Json::array_t&>();
        if (items.empty()) return fail(json_invalid_length(0, expected));
        auto a = TULMO_TRY(JsonCodec<A>::read(std::move(items[0])));
        if (items.size() < 2) return fail(json_invalid_length(1, expected));
        auto b = TULMO_TRY(JsonCodec<B>::read(std::move(items[1])));
        if (items.size() > 2) return fail(detail::json_too_many(items.size()));
        return std::pair<A, B>(std::move(a), std::move(b));
    }
    static void write(JsonWriter& w, const std::pair<A, B>& v) {
        w.begin_array();
        JsonCodec<A>::write(w, v.first);
        JsonCodec<B>::write(w, v.second);
        w.end_array();
    }
    static Json to_value(const std::pair<A, B>& v) {
        return Json::array({JsonCodec<A>::to_value(v.first), JsonCodec<B>::to_value(v.second)});
    }
};

// ---- Records -------------------------------------------------------------

// What a record field takes when the document does not give it.
enum class FieldNeed {
    Default,   // the value of the record's default, in both forms
    Optional,  // absent (the default's value) in the object form; its element
               // is required in the array form, where null makes it absent
    Required,  // "missing field `k`", or an invalid length in the array form
};

template <class R>
struct JsonField {
    std::string_view key;
    FieldNeed need;
    Status (*read)(Json&& v, R& record);
    void (*write)(JsonWriter& w, const R& record);
    Json (*to_value)(const R& record);
};

// A record's type name ("Settings": errors say "struct Settings") and its
// fields in declaration order (the text form's member order and the array
// form's positions).
template <class R>
struct JsonRecordSpec {
    std::string_view name;
    std::span<const JsonField<R>> fields;
};

namespace detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
    using Record = R;
    using Type = T;
};
}  // namespace detail

// One field bound to a data member, read and written by `Codec` (by default
// the codec of the member's type). Usable in constexpr field tables:
//   json_field<&Settings::mic_volume>("mic_volume")
//   json_field<&Settings::voice_boost_db, JsonF32Finite>("voice_boost_db")
template <auto Member, class Codec = JsonCodec<typename detail::MemberOf<decltype(Member)>::Type>>
constexpr JsonField<typename detail::MemberOf<decltype(Member)>::Record> json_field(
    std::string_view key, FieldNeed need = FieldNeed::Default) {
    using R = typename detail::MemberOf<decltype(Member)>::Record;
    return JsonField<R>{
        key,
        need,
        [](Json&& v, R& r) -> Status {
            auto x = Codec::read(std::move(v));
            if (!x) return fail(std::move(x).error());
            r.*Member = std::move(*x);
            return {};
        },
        [](JsonWriter& w, const R& r) { Codec::write(w, r.*Member); },
        [](const R& r) -> Json { return Codec::to_value(r.*Member); },
    };
}

namespace detail {
// The record rules, with the record behind a type-erased pointer so that the
// walk is compiled once.
struct ErasedField {
    std::string_view key;
    FieldNeed need;
};
Status read_record_erased(Json&& v, std::string_view name, std::span<const ErasedField> fields,
                          const void* spec, void* record,
                          Status (*read_at)(const void* spec, std::size_t i, Json&& v,
                                            void* record));
}  // namespace detail

// Reads a record by the rules at the top of this file; `defaults` supplies
// every field the document does not give.
template <class R>
Result<R> read_record(Json&& v, const JsonRecordSpec<R>& spec, R defaults) {
    std::vector<detail::ErasedField> erased;
    erased.reserve(spec.fields.size());
    for (const auto& f : spec.fields) erased.push_back({f.key, f.need});
    auto read_at = [](const void* s, std::size_t i, Json&& value, void* rec) -> Status {
        return static_cast<const JsonRecordSpec<R>*>(s)->fields[i].read(std::move(value),
                                                                        *static_cast<R*>(rec));
    };
    TULMO_CHECK(
        detail::read_record_erased(std::move(v), spec.name, erased, &spec, &defaults, read_at));
    return defaults;
}

// The text form: every field in declaration order.
template <class R>
void write_record(JsonWriter& w, const R& record, const JsonRecordSpec<R>& spec) {
    w.begin_object();
    for (const auto& f : spec.fields) {
        w.key(f.key);
        f.write(w, record);
    }
    w.end_object();
}

// The value form: an object of every field (kept in key order by the tree).
template <class R>
Json record_to_value(const R& record, const JsonRecordSpec<R>& spec) {
    Json out = Json::object();
    for (const auto& f : spec.fields) out[std::string(f.key)] = f.to_value(record);
    return out;
}

// The value form written straight to `w`, without the tree: the fields in
// the byte order of their keys (`order`, from record_value_order), each as
// its value-form conversion. The same text as w.value(record_to_value(...)).
template <class R>
void write_record_value(JsonWriter& w, const R& record, const JsonRecordSpec<R>& spec,
                        std::span<const std::size_t> order) {
    w.begin_object();
    for (std::size_t i : order) {
        const auto& f = spec.fields[i];
        w.key(f.key);
        w.value(f.to_value(record));
    }
    w.end_object();
}

// The field indexes of `spec` in the byte order of their keys.
template <class R>
std::vector<std::size_t> record_value_order(const JsonRecordSpec<R>& spec) {
    std::vector<std::size_t> order(spec.fields.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return spec.fields[a].key < spec.fields[b].key;
    });
    return order;
}

}  // namespace tulmo::base

// Makes a record type a JsonCodec through its named reader and writers.
// Use at global scope:
//   TULMO_JSON_RECORD_CODEC(tulmo::core::CleanParams, tulmo::core::clean_params_from_json,
//                           tulmo::core::write_clean_params, tulmo::core::clean_params_to_json)
#define TULMO_JSON_RECORD_CODEC(Type, read_fn, write_fn, value_fn)                       \
    template <>                                                                          \
    struct tulmo::base::JsonCodec<Type> {                                                \
        static tulmo::base::Result<Type> read(tulmo::base::Json&& v) {                   \
            return read_fn(std::move(v));                                                \
        }                                                                                \
        static void write(tulmo::base::JsonWriter& w, const Type& r) { write_fn(w, r); } \
        static tulmo::base::Json to_value(const Type& r) { return value_fn(r); }         \
    }
