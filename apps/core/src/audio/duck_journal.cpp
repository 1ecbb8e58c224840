/*
 * Converts the list of lowered sessions to JSON text and back, and moves that text to and from
 * disk. Reading is all or nothing: one bad entry discards the whole journal, and read_duck_journal
 * then returns an empty list, just as for a missing file.
 */
#include "audio/duck_journal.h"

#include <cmath>

#include "base/json.h"
#include "base/json_write.h"
#include "platform/whole_file.h"

namespace tulmo::core {

namespace {

// JSON has no NaN or infinity. The null written instead is refused by read_number, so callers
// should keep such values out of the list.
void append_number(std::string& out, float v) {
    if (std::isfinite(v))
        out += base::format_f32(v);
    else
        out += "null";
}

bool read_number(const base::Json& v, float& out) {
    if (!v.is_number()) return false;
    out = float(v.get<double>());
    return true;
}

// Accepts an array of exactly three items or an object with the three members; others in the
// object are ignored. The flags applied and stale are not stored and start false.
std::optional<Saved> read_entry(const base::Json& e) {
    Saved s;
    if (e.is_array()) {
        if (e.size() != 3 || !e[0].is_string() || !read_number(e[1], s.original) ||
            !read_number(e[2], s.set))
            return std::nullopt;
        s.instance = e[0].get<std::string>();
        return s;
    }
    if (!e.is_object()) return std::nullopt;
    const auto instance = e.find("instance");
    const auto original = e.find("original");
    const auto set = e.find("set");
    if (instance == e.end() || original == e.end() || set == e.end()) return std::nullopt;
    if (!instance->is_string() || !read_number(*original, s.original) || !read_number(*set, s.set))
        return std::nullopt;
    s.instance = instance->get<std::string>();
    return s;
}

}  // namespace

std::filesystem::path duck_journal_path(const std::filesystem::path& data_dir) {
    return data_dir / "duck.json";
}

// One session gives [{"instance":"a","original":0.5,"set":0.25}], and no entries give [].
std::string duck_journal_text(const std::vector<Saved>& entries) {
    std::string out = "[";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ',';
        out += "{\"instance\":";
        base::append_json_string(out, entries[i].instance);
        out += ",\"original\":";
        append_number(out, entries[i].original);
        out += ",\"set\":";
        append_number(out, entries[i].set);
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<std::vector<Saved>> parse_duck_journal(std::string_view text) {
    // A repeated member anywhere makes the file unreadable.
    auto parsed = base::parse_json(text, base::RepeatedKeys::Refuse);
    if (!parsed || !parsed->is_array()) return std::nullopt;
    std::vector<Saved> entries;
    for (const base::Json& e : *parsed) {
        auto s = read_entry(e);
        // Returns nothing at all, so entries already read are dropped too.
        if (!s) return std::nullopt;
        entries.push_back(std::move(*s));
    }
    return entries;
}

base::Status write_duck_journal(const std::filesystem::path& path,
                                const std::vector<Saved>& entries) {
    return platform::replace_file(path, duck_journal_text(entries));
}

std::vector<Saved> read_duck_journal(const std::filesystem::path& path) {
    auto text = platform::read_file(path);
    if (!text) return {};
    return parse_duck_journal(*text).value_or(std::vector<Saved>{});
}

}  // namespace tulmo::core
