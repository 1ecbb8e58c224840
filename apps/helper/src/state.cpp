#include "state.h"

#include <cstdio>
#include <fstream>
#include <mutex>

#include "base/clock.h"
#include "base/folders.h"
#include "base/json_write.h"
#include "base/log.h"
#include "platform/whole_file.h"

namespace tulmo::helper {

namespace fs = std::filesystem;
using base::Json;
using platform::RegType;
using platform::RegValue;

namespace {

constexpr std::string_view kStateFile = "helper-state.json";
constexpr std::string_view kLogFile = "helper.log";

Json value_to_json(const RegValue& v) {
    switch (v.type) {
        case RegType::Sz:
            return Json{{"type", "sz"}, {"text", v.strings.empty() ? "" : v.strings[0]}};
        case RegType::MultiSz:
            return Json{{"type", "multi_sz"}, {"texts", v.strings}};
        case RegType::Dword:
            return Json{{"type", "dword"}, {"value", v.dword}};
    }
    return nullptr;
}

base::Error broken(std::string_view what) {
    return base::Error("helper-state.json bozuk", std::string(what));
}

base::Result<RegValue> value_from_json(const Json& j) {
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
        return base::fail(broken("kayıt değeri"));
    const std::string type = j["type"].get<std::string>();
    if (type == "sz" && j.contains("text") && j["text"].is_string())
        return RegValue::sz(j["text"].get<std::string>());
    if (type == "multi_sz" && j.contains("texts") && j["texts"].is_array()) {
        std::vector<std::string> texts;
        for (const Json& t : j["texts"]) {
            if (!t.is_string()) return base::fail(broken("kayıt değeri"));
            texts.push_back(t.get<std::string>());
        }
        return RegValue::multi_sz(std::move(texts));
    }
    if (type == "dword" && j.contains("value") && j["value"].is_number_unsigned() &&
        j["value"].get<std::uint64_t>() <= 0xffffffffu)
        return RegValue::from_dword(static_cast<std::uint32_t>(j["value"].get<std::uint64_t>()));
    return base::fail(broken("kayıt değeri"));
}

template <class T>
Json opt(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

// Members of the wrong kind make the whole file broken: a state that cannot
// be trusted must not drive an uninstall.
base::Result<std::optional<std::string>> opt_text(const Json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return std::optional<std::string>();
    if (!j[key].is_string()) return base::fail(broken(key));
    return std::optional<std::string>(j[key].get<std::string>());
}

base::Result<std::optional<std::int64_t>> opt_int(const Json& j, const char* key) {
    if (!j.contains(key) || j[key].is_null()) return std::optional<std::int64_t>();
    if (!j[key].is_number_integer()) return base::fail(broken(key));
    return std::optional<std::int64_t>(j[key].get<std::int64_t>());
}

base::Result<bool> flag(const Json& j, const char* key) {
    if (!j.contains(key)) return false;
    if (!j[key].is_boolean()) return base::fail(broken(key));
    return j[key].get<bool>();
}

std::mutex& log_mutex() {
    static auto* m = new std::mutex;
    return *m;
}
fs::path& log_path() {
    static auto* p = new fs::path;
    return *p;
}

void append_log(std::string_view line) {
    std::lock_guard lock(log_mutex());
    if (log_path().empty()) return;
    // Opened per line: the helper writes a handful of lines per run.
    std::FILE* f = std::fopen(log_path().c_str(), "ae");
    if (!f) return;
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
    std::error_code ec;
    fs::permissions(log_path(), fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace, ec);
}

}  // namespace

base::Result<fs::path> helper_data_dir() {
    if (auto d = base::env_var("TULMO_HELPER_DATA"); d && !d->empty()) return fs::path(*d);
    if (auto s = base::env_var("XDG_STATE_HOME"); s && !s->empty() && fs::path(*s).is_absolute())
        return fs::path(*s) / "Tulmo";
    auto home = base::env_var("HOME");
    if (!home || home->empty())
        return base::fail("yardımcının klasörü bulunamadı: HOME tanımlı değil");
    return fs::path(*home) / ".local" / "state" / "Tulmo";
}

base::Result<fs::path> ensure_helper_data_dir() {
    fs::path dir = TULMO_TRY(helper_data_dir());
    auto st = base::ensure_private_dir(dir);
    if (!st) return base::fail(st.error().context("yardımcının klasörü hazırlanamadı"));
    return dir;
}

std::string_view server_kind_word(ServerKind kind) {
    return kind == ServerKind::PipeWire ? "pipewire" : "pulseaudio";
}

Json state_to_json(const HelperState& s) {
    Json keys = Json::array();
    for (const KeyRecord& k : s.keys)
        keys.push_back(Json{{"key", k.key},
                            {"name", k.name},
                            {"before", k.before ? value_to_json(*k.before) : Json(nullptr)},
                            {"created_keys", k.created_keys}});
    return Json{
        {"installed", s.installed},
        {"device", opt(s.device)},
        {"consent", s.consent},
        {"comms_passthrough", opt(s.comms_passthrough)},
        {"installed_ms", opt(s.installed_ms)},
        {"repair_count", s.repair_count},
        {"last_repair_ms", opt(s.last_repair_ms)},
        {"server_kind",
         s.server_kind ? Json(std::string(server_kind_word(*s.server_kind))) : Json(nullptr)},
        {"component_file", opt(s.component_file)},
        {"sidecar_file", opt(s.sidecar_file)},
        {"default_pa", opt(s.default_pa)},
        {"default_pa_created", s.default_pa_created},
        {"default_pa_newline_added", s.default_pa_newline_added},
        {"default_pa_backup", opt(s.default_pa_backup)},
        {"keys", std::move(keys)},
    };
}

base::Result<HelperState> state_from_json(const Json& j) {
    if (!j.is_object()) return base::fail(broken("bir nesne değil"));
    HelperState s;
    s.installed = TULMO_TRY(flag(j, "installed"));
    s.device = TULMO_TRY(opt_text(j, "device"));
    s.consent = TULMO_TRY(flag(j, "consent"));
    s.comms_passthrough = TULMO_TRY(opt_text(j, "comms_passthrough"));
    s.installed_ms = TULMO_TRY(opt_int(j, "installed_ms"));
    s.repair_count = TULMO_TRY(opt_int(j, "repair_count")).value_or(0);
    s.last_repair_ms = TULMO_TRY(opt_int(j, "last_repair_ms"));
    if (auto kind = TULMO_TRY(opt_text(j, "server_kind"))) {
        if (*kind == "pipewire")
            s.server_kind = ServerKind::PipeWire;
        else if (*kind == "pulseaudio")
            s.server_kind = ServerKind::PulseAudio;
        else
            return base::fail(broken("server_kind"));
    }
    s.component_file = TULMO_TRY(opt_text(j, "component_file"));
    s.sidecar_file = TULMO_TRY(opt_text(j, "sidecar_file"));
    s.default_pa = TULMO_TRY(opt_text(j, "default_pa"));
    s.default_pa_created = TULMO_TRY(flag(j, "default_pa_created"));
    s.default_pa_newline_added = TULMO_TRY(flag(j, "default_pa_newline_added"));
    s.default_pa_backup = TULMO_TRY(opt_text(j, "default_pa_backup"));
    if (j.contains("keys")) {
        if (!j["keys"].is_array()) return base::fail(broken("keys"));
        for (const Json& k : j["keys"]) {
            if (!k.is_object()) return base::fail(broken("keys"));
            KeyRecord r;
            auto key = TULMO_TRY(opt_text(k, "key"));
            auto name = TULMO_TRY(opt_text(k, "name"));
            if (!key || !name) return base::fail(broken("keys"));
            r.key = std::move(*key);
            r.name = std::move(*name);
            if (k.contains("before") && !k["before"].is_null())
                r.before = TULMO_TRY(value_from_json(k["before"]));
            if (k.contains("created_keys")) {
                if (!k["created_keys"].is_array()) return base::fail(broken("created_keys"));
                for (const Json& c : k["created_keys"]) {
                    if (!c.is_string()) return base::fail(broken("created_keys"));
                    r.created_keys.push_back(c.get<std::string>());
                }
            }
            s.keys.push_back(std::move(r));
        }
    }
    return s;
}

base::Result<HelperState> load_state(const fs::path& dir) {
    const fs::path path = dir / kStateFile;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) return HelperState{};
    auto text = platform::read_file(path);
    if (!text) return base::fail(text.error().context("helper-state.json okunamadı"));
    auto json = base::parse_json(*text);
    if (!json) return base::fail(json.error().context("helper-state.json bozuk"));
    return state_from_json(*json);
}

base::Status save_state(const fs::path& dir, const HelperState& s) {
    auto st = platform::replace_file(dir / kStateFile,
                                     base::json_to_pretty_text(state_to_json(s)) + "\n");
    if (!st) return base::fail(st.error().context("helper-state.json yazılamadı"));
    return {};
}

void open_helper_log(const fs::path& dir) {
    std::lock_guard lock(log_mutex());
    log_path() = dir / kLogFile;
}

void silence_platform_log() {
    base::set_log_sink([](std::string_view) {});
}

void helper_log(std::string_view text) {
    std::string line = base::log_time_text(base::now_ms());
    line.push_back(' ');
    line.append(text);
    line.push_back('\n');
    append_log(line);
}

}  // namespace tulmo::helper
