#include "audio/devices.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "base/folders.h"
#include "base/log.h"
#include "base/unicode.h"
#include "platform/audio/ids.h"
#include "platform/audio/process_table.h"
#include "platform/bounded_run.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/virtual_mic.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using audio::Flow;
using audio::Role;

namespace {

base::Result<std::unique_ptr<audio::DeviceEnumerator>> enumerator() {
    return audio::backend().create_enumerator();
}

// The default endpoint's id, or nothing (no default is no error).
std::optional<std::string> default_id(audio::DeviceEnumerator& e, Flow flow, Role role) {
    auto ep = e.default_endpoint(flow, role);
    if (!ep) return std::nullopt;
    auto id = (*ep)->id();
    if (!id) return std::nullopt;
    return std::move(*id);
}

bool slot_holds_feed(const std::string& value) {
    const std::string up = ascii_upper(value);
    if (up.size() == kFeedClsid.size()) return up == kFeedClsid;
    return up.find(kFeedClsid) != std::string::npos;
}

// A plain file: attributes readable, neither a folder nor a link.
enum class PathKind { Missing, Plain, NotPlain };
PathKind path_kind(const fs::path& p) {
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec || st.type() == fs::file_type::not_found) return PathKind::Missing;
    if (st.type() == fs::file_type::directory || st.type() == fs::file_type::symlink)
        return PathKind::NotPlain;
    return PathKind::Plain;
}

std::mutex& diagnosis_mutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::string& diagnosis_text() {
    static auto* t = new std::string();
    return *t;
}

}  // namespace

base::Result<std::vector<OutputDeviceInfo>> list_output_devices() {
    auto e = TULMO_TRY(enumerator());
    const auto def = default_id(*e, Flow::Render, Role::Console);
    auto endpoints = TULMO_TRY(e->enum_endpoints(Flow::Render, audio::kStateActive));
    std::vector<OutputDeviceInfo> out;
    for (auto& ep : endpoints) {
        OutputDeviceInfo info;
        info.id = TULMO_TRY(ep->id());
        info.name = read_friendly_name(*ep).value_or(info.id);
        info.is_default = def && *def == info.id;
        out.push_back(std::move(info));
    }
    return out;
}

bool endpoint_has_feed(std::string_view endpoint_id) {
    const std::string key =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\" +
        platform::audio::endpoint_key_part(endpoint_id) + "\\FxProperties";
    for (int slot : kFxSlots) {
        const auto v =
            read_registry_string(key, std::string(kFxPropertySet) + "," + std::to_string(slot));
        if (v && slot_holds_feed(*v)) return true;
    }
    return false;
}

base::Result<std::vector<DeviceInfo>> scan_mic_endpoints(bool with_usage) {
    auto e = TULMO_TRY(enumerator());
    const auto console = default_id(*e, Flow::Capture, Role::Console);
    const auto comms = default_id(*e, Flow::Capture, Role::Communications);
    auto endpoints = TULMO_TRY(e->enum_endpoints(Flow::Capture, audio::kStateActive));
    const std::uint32_t own_pid = audio::current_process_id();
    std::vector<DeviceInfo> out;
    for (auto& ep : endpoints) {
        DeviceInfo info;
        info.id = TULMO_TRY(ep->id());
        const auto name = read_friendly_name(*ep);
        info.name = name.value_or(info.id);
        // On Linux the device carrying Tulmo's sounds is its own virtual
        // microphone; a registry feed slot still counts for a component
        // that reads the shared-memory feed.
        info.apo =
            platform::is_virtual_mic_source(info.id, info.name) || endpoint_has_feed(info.id);
        info.is_default = console && *console == info.id;
        info.is_default_communications = comms && *comms == info.id;
        if (auto vol = ep->activate_endpoint_volume(); vol) {
            if (auto level = (*vol)->master_scalar(); level) info.level = *level;
        }
        if (with_usage) {
            info.bluetooth = is_bluetooth_endpoint(*ep, info.name);
            for (const SessionProcess& s : list_endpoint_sessions(*ep)) {
                if (s.pid == own_pid || has_product_prefix(s.name)) continue;
                if (std::find(info.apps.begin(), info.apps.end(), s.name) != info.apps.end())
                    continue;
                info.apps.push_back(s.name);
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

base::Result<std::vector<std::string>> list_playing_apps() {
    const std::uint32_t own_pid = audio::current_process_id();
    auto e = TULMO_TRY(enumerator());
    auto endpoints = TULMO_TRY(e->enum_endpoints(Flow::Render, audio::kStateActive));
    std::vector<std::string> names;
    for (auto& ep : endpoints) {
        for (const SessionProcess& s : list_endpoint_sessions(*ep)) {
            if (s.pid == 0 || s.pid == own_pid || s.name == "?" || has_product_prefix(s.name))
                continue;
            if (std::find(names.begin(), names.end(), s.name) != names.end()) continue;
            names.push_back(s.name);
        }
    }
    sort_app_names(names);
    return names;
}

base::Result<std::optional<OutputDeviceMic>> find_output_device_mic() {
    auto e = TULMO_TRY(enumerator());
    auto out_ep = e->default_endpoint(Flow::Render, Role::Console);
    if (!out_ep) return std::optional<OutputDeviceMic>();
    const auto container = endpoint_property_text(**out_ep);
    if (!container || container->empty()) return std::optional<OutputDeviceMic>();
    auto mics = TULMO_TRY(e->enum_endpoints(Flow::Capture, audio::kStateActive));
    for (auto& mic : mics) {
        const auto c = endpoint_property_text(*mic);
        if (!c || *c != *container) continue;
        auto pids = collect_u32_fields(list_endpoint_sessions(*mic));
        if (pids.empty()) continue;
        OutputDeviceMic answer;
        answer.name = read_friendly_name(*mic).value_or("");
        answer.pids = std::move(pids);
        return std::optional<OutputDeviceMic>(std::move(answer));
    }
    return std::optional<OutputDeviceMic>();
}

base::Result<float> set_endpoint_volume(std::string_view endpoint_id, float level) {
    auto e = TULMO_TRY(enumerator());
    auto ep = TULMO_TRY(e->get_device(endpoint_id));
    auto vol = TULMO_TRY(ep->activate_endpoint_volume());
    // A NaN passes the clamp unchanged; the device answers it.
    const float clamped = std::isnan(level) ? level : std::clamp(level, 0.0f, 1.0f);
    TULMO_CHECK(vol->set_master_scalar(clamped));
    if (auto muted = vol->mute(); muted && *muted) (void)vol->set_mute(false);
    return vol->master_scalar().value_or(clamped);
}

std::optional<std::string> apo_registered_dll_path() {
    auto path = read_registry_string(
        std::string("SOFTWARE\\Classes\\CLSID\\") + std::string(kFeedClsid) + "\\InprocServer32",
        "");
    if (!path) return std::nullopt;
    std::string_view p = *path;
    while (!p.empty() && p.front() == '"') p.remove_prefix(1);
    while (!p.empty() && p.back() == '"') p.remove_suffix(1);
    return std::string(p);
}

bool apo_dll_present() {
    const auto path = apo_registered_dll_path();
    return path && path_kind(*path) == PathKind::Plain;
}

bool apo_dll_missing() {
    const auto path = apo_registered_dll_path();
    return path && path_kind(*path) != PathKind::Plain;
}

std::optional<base::Json> parse_helper_status_output(std::string_view bytes) {
    const std::string text = base::sanitize_utf8(bytes);
    const auto brace = text.find('{');
    if (brace == std::string::npos) return std::nullopt;
    auto value = base::parse_json(std::string_view(text).substr(brace));
    if (!value) return std::nullopt;
    return std::move(*value);
}

namespace {

std::mutex g_helper_stop_lock;
std::optional<base::QuitFlag> g_helper_stop;
std::atomic<bool> g_helper_timeout_logged{false};

std::optional<base::QuitFlag> helper_stop() {
    std::lock_guard lock(g_helper_stop_lock);
    return g_helper_stop;
}

}  // namespace

void set_helper_run_stop(base::QuitFlag quit) {
    std::lock_guard lock(g_helper_stop_lock);
    g_helper_stop = std::move(quit);
}

std::optional<base::Json> run_helper_status_at(const fs::path& helper) {
    if (path_kind(helper) != PathKind::Plain) return std::nullopt;
    platform::SpawnOptions opts;
    opts.argv = {helper.string(), "status"};
    opts.stdin_mode = platform::StdioMode::null;
    opts.stdout_mode = platform::StdioMode::capture;
    opts.stderr_mode = platform::StdioMode::null;
    const auto stop = helper_stop();
    platform::RunBounds bounds;
    bounds.timeout_ms = kHelperStatusTimeoutMs;
    bounds.max_output = kHelperStatusMaxOutput;
    bounds.stop = stop ? &*stop : nullptr;
    auto run = platform::run_captured_bounded(std::move(opts), bounds);
    if (!run) return std::nullopt;
    if (run->end == platform::RunEnd::TimedOut) {
        // A hung helper shows once; later ones would only repeat it.
        if (!g_helper_timeout_logged.exchange(true)) {
            base::logf("doktor: tulmo-helper status {} sn içinde bitmedi, durduruldu",
                       kHelperStatusTimeoutMs / 1000);
        }
        return std::nullopt;
    }
    if (run->end != platform::RunEnd::Exited) return std::nullopt;
    return parse_helper_status_output(run->output);
}

std::optional<base::Json> run_helper_status() {
#ifdef TULMO_TEST_HOOKS
    if (auto program = base::env_var("TULMO_TEST_HELPER_PROGRAM"); program && !program->empty()) {
        return run_helper_status_at(*program);
    }
#endif
    auto exe = platform::current_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return run_helper_status_at(exe->parent_path() / kHelperProgram);
}

std::optional<std::string> read_registry_string(std::string_view key, std::string_view value_name) {
    auto value =
        platform::Registry::machine().get(platform::RegHive::LocalMachine, key, value_name);
    if (!value || !*value) return std::nullopt;
    const platform::RegValue& v = **value;
    if (v.type != platform::RegType::Sz && v.type != platform::RegType::MultiSz)
        return std::nullopt;
    // Each string is split at NULs, empty pieces dropped, the rest joined
    // with ";", stopping at the first piece that is not valid text.
    std::string out;
    bool first = true;
    for (const std::string& s : v.strings) {
        std::size_t at = 0;
        while (at <= s.size()) {
            const std::size_t end = std::min(s.find('\0', at), s.size());
            const std::string_view piece = std::string_view(s).substr(at, end - at);
            if (!piece.empty()) {
                if (!base::valid_utf8(piece)) return out;
                if (!first) out += ';';
                out += piece;
                first = false;
            }
            at = end + 1;
        }
    }
    return out;
}

DiagnosisLog last_diagnosis_log() {
    return DiagnosisLog{std::unique_lock<std::mutex>(diagnosis_mutex()), diagnosis_text()};
}

}  // namespace tulmo::core
