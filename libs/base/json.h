#pragma once

// The JSON value tree and its parser.
//
// Values are nlohmann::json: null, flag, a number held as an unsigned 64-bit
// integer (integer text, not negative), a signed 64-bit integer (negative
// integer text) or a 64-bit float (text with a fraction or an exponent, "-0",
// and integer text too large for both integer forms), text, array, and an
// object that keeps its members in ascending byte order of their keys.
//
// Parsing never throws: every fault of the text is an Error whose message is
// one line. Writing is json_write.h (never nlohmann's dump); reading records
// out of a value is json_read.h.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

namespace tulmo::base {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects any JSON text may have, for the
// whole system: deeper text is a parse error, never a deep recursion later.
inline constexpr std::size_t kJsonMaxDepth = 128;

// What the parser does with a key that an object repeats.
enum class RepeatedKeys {
    KeepLast,  // the last occurrence wins (requests, stored settings)
    Refuse,    // "duplicate field `k`" (formats that forbid it: effects text, backup manifest)
};

// Parses one JSON value; white space may surround it, anything else after it
// is an error. Text that is not well-formed UTF-8 is an error.
Result<Json> parse_json(std::string_view text, RepeatedKeys keys = RepeatedKeys::KeepLast);

}  // namespace tulmo::base
