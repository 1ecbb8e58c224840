#pragma once

// The library's key-value table: every value a JSON value stored as its
// compact text.

#include <optional>
#include <string_view>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

// Inserts the key or replaces its value.
Status put_setting(const Library& lib, std::string_view key, const Json& value);
// The stored value; absent for no row and for a text that is not JSON.
Result<std::optional<Json>> get_setting(const Library& lib, std::string_view key);

// One whole JSON value, white space around it allowed; nothing when the text
// is anything else.
std::optional<Json> parse_json_text(std::string_view text);

}  // namespace tulmo::core
