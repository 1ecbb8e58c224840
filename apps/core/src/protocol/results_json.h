#pragma once

// The shared rules of every result record and event payload the core sends:
// every member is written (an absent value as null); a 32-bit float is widened
// to 64 bits and written as that value; a NaN or infinite value is null;
// objects are value trees, so their keys go out sorted. Encoding cannot fail.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"

namespace tulmo::core {

inline base::Json result_value(float v) { return base::json_float_value(v); }
inline base::Json result_value(double v) { return base::json_float_value(v); }
inline base::Json result_value(bool v) { return base::Json(v); }
inline base::Json result_value(std::uint8_t v) { return base::Json(std::uint64_t{v}); }
inline base::Json result_value(std::uint32_t v) { return base::Json(std::uint64_t{v}); }
inline base::Json result_value(std::uint64_t v) { return base::Json(v); }
inline base::Json result_value(std::int64_t v) { return base::Json(v); }
inline base::Json result_value(const std::string& v) { return base::Json(v); }
inline base::Json result_value(std::string_view v) { return base::Json(std::string(v)); }
// Without this a literal would become a flag (pointer to bool beats string_view).
inline base::Json result_value(const char* v) { return base::Json(std::string(v)); }
inline base::Json result_value(const base::Json& v) { return v; }

template <class T>
base::Json result_value(const std::optional<T>& v) {
    return v ? result_value(*v) : base::Json();
}
template <class T>
base::Json result_value(const std::vector<T>& v) {
    base::Json out = base::Json::array();
    for (const auto& x : v) out.push_back(result_value(x));
    return out;
}
template <class A, class B>
base::Json result_value(const std::pair<A, B>& v) {
    return base::Json::array({result_value(v.first), result_value(v.second)});
}
template <class T>
base::Json result_value(const std::map<std::string, T>& v) {
    base::Json out = base::Json::object();
    for (const auto& [k, x] : v) out[k] = result_value(x);
    return out;
}

// A result record from its field table (json_field rows): every field by
// its codec, under the rules above; the value tree sorts the keys.
template <class R>
base::Json result_record(const R& record, std::span<const base::JsonField<R>> fields) {
    return base::record_to_value(record, base::JsonRecordSpec<R>{"", fields});
}

// The start of a variant's object, {key: word}; the caller adds the variant's
// own members.
inline base::Json tagged_object(std::string_view key, std::string_view word) {
    base::Json out = base::Json::object();
    out[std::string(key)] = std::string(word);
    return out;
}

// An event payload: {"type": type, key: value}.
inline base::Json event_payload(std::string_view type, std::string_view key, base::Json value) {
    base::Json out = base::Json::object();
    out["type"] = std::string(type);
    out[std::string(key)] = std::move(value);
    return out;
}

}  // namespace tulmo::core
