/*
 * Builds the text of a problem report and writes it to a file. build_problem_report first copies
 * what it needs from the Controller under its lock, then, with the lock released, asks the system,
 * the helper and the microphones, appending line by line to one string. The small text functions
 * before it turn single values into the form the report uses. The finished string passes through
 * redact_private_text once, at the very end, so any new line has to be appended before that call.
 */
#include "doctor/problem_report.h"

#include <cstring>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/folders.h"
#include "base/json_write.h"
#include "base/unicode.h"
#include "platform/os_release.h"
#include "platform/whole_file.h"

#include "audio/devices.h"
#include "audio/mic_voice.h"
#include "cloud/session.h"
#include "controller/controller.h"
#include "controller/status.h"
#include "doctor/redact.h"
#include "doctor/route_diagnosis.h"
#include "settings/settings.h"
#include "store/categories.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

// The order is fixed: helper_status_line fills its text by position, so "clsid_registered" at
// index 3 lands after "COM". Adding or moving a name here means changing that format text as well.
constexpr std::array<std::string_view, 10> kHelperMembers{"version",
                                                          "installed_device_name",
                                                          "dll_installed",
                                                          "clsid_registered",
                                                          "protection_disabled",
                                                          "consent_unsigned",
                                                          "slots",
                                                          "repair_count",
                                                          "last_repair_ms",
                                                          "problems"};

std::string json_text(const base::Json& v) {
    std::string out;
    base::JsonWriter(out).value(v);
    return out;
}

// Escapes only the quote and the backslash, so a"b becomes "a\"b"; line breaks and other control
// characters pass through unchanged.
std::string report_quoted(std::string_view s) {
    std::string out = "\"";
    for (char ch : s) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
    }
    out += '"';
    return out;
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

void write_string_list(base::JsonWriter& w, const std::vector<std::string>& list) {
    w.begin_array();
    for (const auto& s : list) w.string(s);
    w.end_array();
}

// The overloads write members only; mic_verdict_text opens and closes the object around them.
// std::visit needs an overload for each kind of verdict, so a new kind without one does not
// compile.
struct VerdictWriter {
    base::JsonWriter& w;
    void operator()(const MicRouteOk&) const { w.key("kind").string("ok"); }
    void operator()(const MicRouteNotInstalled& c) const {
        w.key("kind").string("not_installed");
        w.key("suggest");
        // The "suggest" member is written either way, as null when there is no suggestion.
        if (c.suggest)
            w.string(*c.suggest);
        else
            w.null();
    }
    void operator()(const MicRouteNobodyListening&) const {
        w.key("kind").string("nobody_listening");
    }
    void operator()(const MicRouteWrongDevice& c) const {
        w.key("kind").string("wrong_device");
        w.key("device").string(c.device);
        w.key("device_name").string(c.device_name);
        w.key("apps");
        write_string_list(w, c.apps);
        w.key("installed_name").string(c.installed_name);
    }
    void operator()(const MicRouteNotLoading& c) const {
        w.key("kind").string("not_loading");
        w.key("device").string(c.device);
        w.key("device_name").string(c.device_name);
        w.key("apps");
        write_string_list(w, c.apps);
        w.key("bluetooth").boolean(c.bluetooth);
    }
    void operator()(const MicRouteCableMissing&) const { w.key("kind").string("cable_missing"); }
};

// An empty list gives "[]". The names are quoted, so a comma inside one cannot be taken for the
// separator.
std::string apps_list_text(const std::vector<std::string>& apps) {
    std::string out = "[";
    for (std::size_t i = 0; i < apps.size(); ++i) {
        if (i) out += ", ";
        out += report_quoted(apps[i]);
    }
    return out + "]";
}

// The UTC+3 clock of the core log, to the minute.
std::string report_time_stamp() {
    // 10'800 seconds are three hours, added before gmtime_r splits the time, so the machine's own
    // time zone plays no part. 21:30 UTC comes out as 00:30 of the next day.
    const std::time_t t = static_cast<std::time_t>(base::now_ms() / 1000 + 10'800);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min);
}

std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n");
    // Blank or empty input ends here; otherwise substr would be given npos as its start and throw.
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

std::optional<std::string> pretty_name_from_file(const std::filesystem::path& path) {
    auto text = platform::read_regular_file_bounded(path, 65'536);
    if (!text) {
        // /etc/os-release is normally a link to /usr/lib/os-release.
        std::error_code ec;
        auto target = std::filesystem::canonical(path, ec);
        // A path that does not exist ends here with nothing, which lets the caller try its next
        // one.
        if (ec) return std::nullopt;
        text = platform::read_regular_file_bounded(target, 65'536);
        if (!text) return std::nullopt;
    }
    return os_release_pretty_name(*text);
}

}  // namespace

// Goes through all lines and keeps the last PRETTY_NAME, so a later one replaces an earlier. The
// line PRETTY_NAME="A \"B\"" first loses its outer quotes and then its backslashes, which gives A
// "B".
std::optional<std::string> os_release_pretty_name(std::string_view text) {
    std::optional<std::string> found;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string line = trim(text.substr(pos, end - pos));
        // After a last line with no line break this moves past the end of the text and so ends the
        // loop.
        pos = end + 1;
        constexpr std::string_view key = "PRETTY_NAME=";
        if (!line.starts_with(key)) continue;
        std::string v = line.substr(key.size());
        // The size test keeps a single quote character from counting as both the opening and the
        // closing one.
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
            v = v.substr(1, v.size() - 2);
        }
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            // A backslash is dropped only before a quote, a backslash, a dollar sign or a
            // backtick; before any other character it stays in the name.
            if (v[i] == '\\' && i + 1 < v.size() && std::strchr("\"\\$`", v[i + 1]) != nullptr) {
                ++i;
            }
            out += v[i];
        }
        found = std::move(out);
    }
    return found;
}

std::string windows_version_text() {
    std::optional<std::string> pretty;
#ifdef TULMO_TEST_HOOKS
    if (auto file = base::env_var("TULMO_TEST_OS_RELEASE"); file && !file->empty()) {
        // With the variable set the system's own files are not tried, so an unreadable test file
        // gives "?".
        pretty = pretty_name_from_file(*file);
    } else
#endif
    {
        pretty = pretty_name_from_file("/etc/os-release");
        if (!pretty) pretty = pretty_name_from_file("/usr/lib/os-release");
    }
    // Either half falls back to "?" on its own, so the report gets its line even when nothing
    // could be read.
    return fmt::format("{} (derleme {})", pretty.value_or("?"),
                       platform::kernel_release().value_or("?"));
}

// The order of steps matters: the partial first line goes, then the filtered ones, and only then
// is the list shortened to its last `max_lines`. An unreadable file gives an empty list.
std::vector<std::string> read_log_tail(const std::filesystem::path& path, std::size_t max_lines) {
    auto bytes = platform::read_file_tail(path, kLogTailBytes);
    if (!bytes) return {};
    // read_file_tail keeps the whole file up to the limit: a longer file
    // was cut somewhere inside a line.
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // When the size cannot be read the text counts as whole, and its first line is kept.
    const bool cut = !ec && size > kLogTailBytes;
    // The cut can fall inside a multi-byte character, so the bytes are made valid UTF-8 before
    // being split.
    const std::string text = base::sanitize_utf8(*bytes);
    std::vector<std::string> lines;
    std::size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        auto end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.ends_with('\r')) line.pop_back();
        if (first && cut) {
            first = false;
            continue;
        }
        first = false;
        // Skipped before the limit is applied, so these lines do not use up places in the report.
        if (line.find("tulmo-test") != std::string::npos) continue;
        lines.push_back(std::move(line));
    }
    if (lines.size() > max_lines)
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(max_lines));
    return lines;
}

std::string report_level_text(const std::optional<float>& level) {
    if (!level) return "None";
    std::string n = base::format_f32(*level);
    // A whole number gets a decimal part: "1" becomes "Some(1.0)", while "0.5" stays as it is. The
    // letters in the search leave exponents, NaN and infinity without the suffix.
    if (n.find_first_of(".eEnN") == std::string::npos) n += ".0";
    return fmt::format("Some({})", n);
}

std::string report_option_text(const std::optional<std::string>& text) {
    if (!text) return "None";
    return fmt::format("Some({})", report_quoted(*text));
}

std::string mic_verdict_text(const MicRouteCheck& verdict) {
    std::string out;
    base::JsonWriter w(out);
    w.begin_object();
    std::visit(VerdictWriter{w}, verdict);
    w.end_object();
    return out;
}

// No status at all gives the line saying that the helper could not be run. A status that is not an
// object, or lacks a member, shows null in the places concerned.
std::string helper_status_line(const std::optional<base::Json>& status) {
    if (!status) return "Kurulum aracı: çalıştırılamadı";
    std::array<std::string, kHelperMembers.size()> v;
    for (std::size_t i = 0; i < v.size(); ++i) {
        v[i] = "null";
        if (status->is_object()) {
            auto it = status->find(std::string(kHelperMembers[i]));
            // The value is written as JSON, so strings keep their quotes and lists their brackets.
            if (it != status->end()) v[i] = json_text(*it);
        }
    }
    return fmt::format(
        "Kurulum aracı: sürüm {} · kurulu cihaz {} · DLL {} · COM {} · korumalı ses kapalı {} · "
        "onay {} · yuva {} · onarım {} (son {}) · sorunlar {}",
        v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

// The answer has three entries in a fixed order: login name, cloud name, cloud user name. The last
// two are empty when no cloud user is known.
std::vector<std::string> report_redaction_names(const ControllerHandle& state) {
    std::string name;
    std::string username;
    {
        ControllerGuard c = lock_controller(state);
        if (c->cloud) {
            if (auto user = cloud_status(*c->cloud).user) {
                name = user->name;
                username = user->username;
            }
        }
    }
    return {base::login_name(), std::move(name), std::move(username)};
}

std::string build_problem_report(const ControllerHandle& state) {
    std::string cloud_name;
    std::string cloud_username;
    CoreStatus status;
    Settings settings = default_settings();
    std::uint64_t sounds = 0;
    std::uint64_t categories = 0;
    {
        ControllerGuard c = lock_controller(state);
        if (c->cloud) {
            if (auto user = cloud_status(*c->cloud).user) {
                cloud_name = user->name;
                cloud_username = user->username;
            }
        }
        status = core_status(c);
        settings = c->settings;
        // A listing that fails leaves its count at 0, so the report shows the same figure as for
        // an empty library.
        if (auto list = list_sounds(c->library)) sounds = list->size();
        if (auto list = list_categories(c->library)) categories = list->size();
    }
    std::uint8_t route_state = 0;
    {
        ControllerGuard c = lock_controller(state);
        if (c->mic_shared) {
            route_state = c->mic_shared->route.route_state.load(std::memory_order_acquire);
        }
    }
    // Values 0 to 3 pass through and anything above becomes 0, so a 7 reaches diagnose_mic_route
    // as 0.
    if (route_state > 3) route_state = 0;

    const std::string system = windows_version_text();
    const std::string stamp = report_time_stamp();

    bool registered = false;
    bool missing = false;
    if (auto dll = apo_registered_dll_path()) {
        std::error_code ec;
        // The path itself is judged, not what a link points to, so a registered link is reported
        // as a missing file. With nothing registered both flags stay false, which sets that case
        // apart from a registration whose file is gone.
        const auto st = std::filesystem::symlink_status(*dll, ec);
        const bool regular = !ec && st.type() == std::filesystem::file_type::regular;
        registered = regular;
        missing = !regular;
    }

    std::string out;
    out += fmt::format("Tulmo sorun raporu — {} (TSİ)\n", stamp);
    // The platform's name precedes its text, as the report's reader expects.
    out += fmt::format("Sürüm: {} · Linux {}\n", status.version, system);
    out += fmt::format(
        "Mikrofon: kip {}, durum {}, bileşen kayıtlı {}, dosya eksik {}, kayıt seviyesi {}\n",
        status.mic_output == MicRoute::Cable ? "cable" : "apo", mic_route_state_text(status.mic),
        yes_no(registered), yes_no(missing), report_level_text(status.mic_level));
    out += fmt::format("Hoparlör: {} · kulaklık mikrofonu açık: {}\n",
                       report_option_text(status.speaker),
                       report_option_text(status.headset_mic_in_use));
    out += helper_status_line(run_helper_status());
    out += '\n';
    out += fmt::format("Kütüphane: {} ses, {} kategori\n", sounds, categories);

    auto scan = scan_mic_endpoints(true);
    if (!scan) {
        out += fmt::format("Mikrofonlar okunamadı: {}\n", scan.error().text());
    } else {
        // Copied first because the diagnosis takes the scan by move, and the device lines below
        // still need the list.
        std::vector<DeviceInfo> devices = *scan;
        MicDiagnosis d = diagnose_mic_route(settings.mic_output == MicRoute::Cable, route_state,
                                            registered, std::move(*scan));
        out += fmt::format("Teşhis: {}\n", mic_verdict_text(d.verdict));
        out += "Mikrofonlar:\n";
        for (const auto& dev : devices) {
            out += fmt::format(
                "  - {} | Tulmo {} | Bluetooth {} | varsayılan {} | iletişim {} | "
                "kullanan {}\n",
                dev.name, yes_no(dev.apo), yes_no(dev.bluetooth), yes_no(dev.is_default),
                yes_no(dev.is_default_communications), apps_list_text(dev.apps));
        }
    }
    std::string settings_text;
    write_settings_json(settings_text, settings);
    out += fmt::format("Ayarlar: {}\n", settings_text);
    out += "Son günlük:\n";
    for (const auto& line : read_log_tail(base::resolve_data_dir() / "core.log", kReportLogLines)) {
        out += "  ";
        out += line;
        out += '\n';
    }
    // Redacting the joined text covers the device names, the settings and the log lines in one go.
    // The cloud names are those copied under the first lock.
    return redact_private_text(out, {base::login_name(), cloud_name, cloud_username});
}

base::Status write_report_file(const std::filesystem::path& path, std::string_view text) {
    return platform::replace_file(path, text, 0666);
}

}  // namespace tulmo::core
