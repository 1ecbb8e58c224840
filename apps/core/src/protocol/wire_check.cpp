/*
 * Compares messages of the core with a JSON description of the protocol that is built into the
 * program. `shape_problem` walks a value and its shape together and returns the first difference
 * as text with its path, or nothing when they agree. With TULMO_TEST_HOOKS defined, `method_call`
 * and `event` look up the entry for a message and abort the process on a difference. If a record
 * file is named in the environment, they append the message to it instead and check nothing.
 */
#include "protocol/wire_check.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "base/json_write.h"

namespace tulmo::core::wire_check {

using base::Json;

namespace {

// The description's text, put in by the build as one raw string literal.
constexpr std::string_view kDescriptionText =
#include "protocol_description.inc"
    ;

// A value in a message: short enough to read beside the shape it missed.
std::string brief(const Json& v) {
    // With the replace handler, bytes that are not valid UTF-8 are substituted instead of making
    // `dump` throw while a problem is being reported.
    std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 200) text = text.substr(0, 200) + "…";
    return text;
}

// "number" also accepts integers, while "integer" refuses 3.0. An unknown word matches no value,
// so a misspelled one in the description shows up as a mismatch instead of passing.
bool is_word(const Json& v, std::string_view word) {
    if (word == "any") return true;
    if (word == "null") return v.is_null();
    if (word == "boolean") return v.is_boolean();
    if (word == "integer") return v.is_number_integer();
    if (word == "number") return v.is_number();
    if (word == "string") return v.is_string();
    if (word == "object") return v.is_object();
    if (word == "array") return v.is_array();
    return false;
}

// Works in two passes: each member present must be described and fit its shape, then each
// described member must be present unless listed as optional. With members id and name, and name
// optional, {"id": 1} passes, {"name": "x"} lacks id, and {"id": 1, "z": 0} fails on z.
std::optional<std::string> object_problem(const Json& v, const Json& shape,
                                          std::string_view where) {
    if (!v.is_object()) return fmt::format("{}: {} is not an object", where, brief(v));
    const Json& members = shape.at("object");
    for (const auto& [key, value] : v.items()) {
        auto it = members.find(key);
        if (it == members.end()) {
            return fmt::format("{}: member \"{}\" is not in the description", where, key);
        }
        if (auto p = shape_problem(value, *it, fmt::format("{}.{}", where, key))) return p;
    }
    const Json optional = shape.value("optional", Json::array());
    for (const auto& [key, unused] : members.items()) {
        (void)unused;
        if (v.contains(key)) continue;
        bool may_lack = false;
        for (const Json& o : optional) may_lack = may_lack || o == key;
        if (!may_lack) return fmt::format("{}: member \"{}\" is missing", where, key);
    }
    return std::nullopt;
}

}  // namespace

// Parsed once, on first use, and kept until the program ends. `method_entry` and `event_entry`
// hand out pointers into this object, so it must never be replaced or changed.
const Json& description() {
    // A malformed description fails every test build at its first use.
    static const Json parsed = [] {
        auto r = base::parse_json(kDescriptionText);
        if (!r) {
            std::fprintf(stderr, "the protocol description is not JSON: %s\n",
                         r.error().text().c_str());
            std::abort();
        }
        return std::move(*r);
    }();
    return parsed;
}

// A string shape names a basic kind, an array lists alternatives, and an object is told by its
// key: record, array, map or object, tried in that order. `where` is the path so far and grows
// with each step down, as in `result.items[2].id`.
std::optional<std::string> shape_problem(const Json& v, const Json& shape, std::string_view where) {
    if (shape.is_string()) {
        const auto& word = shape.get_ref<const std::string&>();
        if (is_word(v, word)) return std::nullopt;
        return fmt::format("{}: {} is not {}", where, brief(v), word);
    }
    if (shape.is_array()) {
        // The first alternative that fits ends the search. The reasons of those that failed are
        // dropped, so the message gives the whole list: for "x" against ["integer","null"] it says
        // the value is none of them.
        for (const Json& one : shape) {
            if (!shape_problem(v, one, where)) return std::nullopt;
        }
        return fmt::format("{}: {} is none of {}", where, brief(v), shape.dump());
    }
    if (shape.contains("record")) {
        // A record is looked up by name at each use, so its shape can refer to itself inside a
        // member or an array. The path stays as it is, since no step into the value was taken.
        const Json& records = description().at("records");
        auto it = records.find(shape.at("record").get<std::string>());
        if (it == records.end()) return fmt::format("{}: no record {}", where, shape.dump());
        return shape_problem(v, *it, where);
    }
    if (shape.contains("array")) {
        if (!v.is_array()) return fmt::format("{}: {} is not an array", where, brief(v));
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (auto p = shape_problem(v[i], shape.at("array"), fmt::format("{}[{}]", where, i)))
                return p;
        }
        return std::nullopt;
    }
    if (shape.contains("map")) {
        if (!v.is_object()) return fmt::format("{}: {} is not an object", where, brief(v));
        // Keys are free in a map and the values share one shape; in an "object" shape each key
        // must be described.
        for (const auto& [key, value] : v.items()) {
            if (auto p = shape_problem(value, shape.at("map"), fmt::format("{}.{}", where, key)))
                return p;
        }
        return std::nullopt;
    }
    if (shape.contains("object")) return object_problem(v, shape, where);
    // A shape of no known form counts as a problem, so a mistake in the description cannot pass as
    // a match.
    return fmt::format("{}: the shape {} is not understood", where, shape.dump());
}

#ifdef TULMO_TEST_HOOKS
namespace {

const char* need_word(base::FieldNeed need) {
    switch (need) {
        case base::FieldNeed::Required:
            return "required";
        case base::FieldNeed::Optional:
            return "optional";
        case base::FieldNeed::Default:
            return "default";
    }
    return "default";
}

// The index is built on the first call and points into the static description. The transparent
// comparator lets a string_view be looked up without building a string.
const Json* method_entry(std::string_view name) {
    static const std::map<std::string, const Json*, std::less<>> by_name = [] {
        std::map<std::string, const Json*, std::less<>> out;
        for (const Json& m : description().at("methods")) out[m.at("name").get<std::string>()] = &m;
        return out;
    }();
    auto it = by_name.find(name);
    return it == by_name.end() ? nullptr : it->second;
}

const Json* event_entry(std::string_view type) {
    for (const Json& e : description().at("events")) {
        if (e.at("type") == type) return &e;
    }
    return nullptr;
}

// The file of TULMO_PROTOCOL_RECORD, or nothing.
const char* record_file() {
    // The environment is read once, so changing the variable later in the run has no effect. A
    // variable set to the empty string counts as not set.
    static const char* path = std::getenv("TULMO_PROTOCOL_RECORD");
    return path && *path ? path : nullptr;
}

// Callers must have checked `record_file()`, as its result goes straight to `fopen`. The mutex
// orders threads of one process; for several processes, append mode and a buffer larger than the
// line keep it in one piece.
void append_line(const Json& line) {
    static std::mutex lock;
    std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard guard(lock);
    if (std::FILE* f = std::fopen(record_file(), "a")) {
        // One write, so lines of several cores running at once do not mix.
        std::setvbuf(f, nullptr, _IOFBF, text.size() + 1);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

[[noreturn]] void mismatch(const std::string& what) {
    std::fprintf(stderr, "tulmo-core: the protocol description and the core differ: %s\n",
                 what.c_str());
    // `abort` need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Both field lists are turned into text such as " id:required name:optional" and compared as a
// whole. A different order is therefore a difference too, and the message can show both sides.
std::optional<std::string> params_problem(const Json& entry, const base::RecordWatch& watch) {
    if (!watch.taken && watch.fields.empty()) return std::nullopt;  // answered before reading
    const Json& params = entry.at("params");
    if (params.value("read", "none") != "record") {
        return "reads a parameter record the description does not give";
    }
    std::string read;
    for (const auto& [key, need] : watch.fields)
        read += fmt::format(" {}:{}", key, need_word(need));
    std::string described;
    for (const Json& f : params.at("fields")) {
        // Members read by hand beside the record are not the record's.
        if (f.value("by_hand", false)) continue;
        described +=
            fmt::format(" {}:{}", f.at("key").get<std::string>(), f.at("need").get<std::string>());
    }
    if (read == described) return std::nullopt;
    return fmt::format("reads the parameters{} but the description gives{}", read, described);
}

}  // namespace

// `result` is set for an answered call and `error_code` for a failed one. Parameters are checked
// in both cases, before the answer. Recording comes first and returns, so a method not yet
// described can still be recorded.
void method_call(std::string_view method, const Json& params, const base::RecordWatch& watch,
                 const Json* result, std::optional<std::int64_t> error_code) {
    if (record_file()) {
        Json fields = Json::array();
        // Each field is stored as a pair, such as ["id","required"], in the order the record lists
        // them.
        for (const auto& [key, need] : watch.fields) fields.push_back({key, need_word(need)});
        Json line = {{"kind", "call"}, {"method", method}, {"params", params}, {"read", fields}};
        if (result) line["result"] = *result;
        if (error_code) line["error"] = *error_code;
        append_line(line);
        return;
    }
    const Json* entry = method_entry(method);
    if (!entry) {
        // An unknown name is answered -32601 by the dispatcher itself, and
        // every name of the cloud's prefixes "bulut kapalı" while signed out.
        const bool cloud = method.starts_with("cloud.") || method.starts_with("packs.");
        if (error_code == -32601 || (cloud && error_code == 3)) return;
        mismatch(fmt::format("\"{}\" is not in the description", method));
    }
    if (auto p = params_problem(*entry, watch)) mismatch(fmt::format("\"{}\" {}", method, *p));
    if (result) {
        if (auto p = shape_problem(*result, entry->at("result"), "result")) {
            mismatch(fmt::format("\"{}\" answered {}", method, *p));
        }
        return;
    }
    if (!error_code) return;
    // A code may be listed by the method itself or among those shared by all methods; if neither
    // list has it, the run stops.
    for (const Json& code : entry->at("errors")) {
        if (code == *error_code) return;
    }
    for (const Json& code : description().at("errors_of_every_method")) {
        if (code == *error_code) return;
    }
    mismatch(fmt::format("\"{}\" answered error code {}, which its description does not list",
                         method, *error_code));
}

void event(std::string_view notification) {
    auto parsed = base::parse_json(notification);
    // `mismatch` does not return, so `parsed` holds a value from here on.
    if (!parsed) mismatch(fmt::format("an event is not JSON: {}", notification));
    const Json params = parsed->value("params", Json());
    if (record_file()) {
        append_line({{"kind", "event"}, {"params", params}});
        return;
    }
    const std::string type = params.is_object() ? params.value("type", "") : "";
    const Json* entry = event_entry(type);
    if (!entry) mismatch(fmt::format("the event \"{}\" is not in the description", type));
    // Builds an ordinary object shape from the event's entry, so events go through the same checks
    // as results. The members are copied, and adding to them leaves the shared description alone.
    Json shape = {{"object", entry->at("members")},
                  {"optional", entry->value("optional", Json::array())}};
    // `type` is what the entry was found by, and it travels among the members. Without this line
    // the check would refuse it wherever the entry's members do not list it.
    shape["object"]["type"] = "string";
    if (auto p = shape_problem(params, shape, type)) mismatch(fmt::format("event {}", *p));
}
#endif

}  // namespace tulmo::core::wire_check
