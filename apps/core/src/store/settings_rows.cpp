/*
 * Stores settings as compact JSON text, one row a key, and parses that text again on reading.
 */
#include "store/settings_rows.h"

namespace tulmo::core {

std::optional<Json> parse_json_text(std::string_view text) {
    auto v = base::parse_json(text);
    if (!v) return std::nullopt;
    return std::move(*v);
}

// The conflict clause makes a repeated put overwrite the value in place.
Status put_setting(const Library& lib, std::string_view key, const Json& value) {
    TULMO_CHECK(execute(lib.db(),
                        "INSERT INTO settings (key, value) VALUES (?1, ?2) "
                        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                        {key, compact_json_text(value)}));
    return {};
}

Result<std::optional<Json>> get_setting(const Library& lib, std::string_view key) {
    auto s = TULMO_TRY(Stmt::prepare(lib.db(), "SELECT value FROM settings WHERE key = ?1", {key}));
    // A missing row, a NULL value and unreadable text look alike to the caller; only a failing
    // statement is an error.
    if (!TULMO_TRY(s.step())) return std::optional<Json>();
    auto text = s.get_text(0);
    if (!text) return std::optional<Json>();
    return parse_json_text(*text);
}

}  // namespace tulmo::core
