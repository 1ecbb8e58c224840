#include "commands.h"

#include <chrono>
#include <thread>

#include "base/clock.h"
#include "base/version.h"
#include "platform/named_lock.h"
#include "platform/registry.h"
#include "platform/virtual_mic.h"

#include "endpoints.h"
#include "persist.h"
#include "reg.h"
#include "state.h"

namespace tulmo::helper {

namespace fs = std::filesystem;
using base::Json;

namespace {

// Two installs at once could load two copies of the devices.
base::Result<platform::NamedLock> take_lock(const fs::path& dir) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    for (;;) {
        auto lock = platform::NamedLock::try_acquire_path(dir / "helper.lock");
        if (!lock) return base::fail(lock.error().context("kurulum kilidi alınamadı"));
        if (*lock) return std::move(**lock);
        if (std::chrono::steady_clock::now() >= deadline)
            return base::fail(
                "başka bir tulmo-helper kurulum işi sürüyor (10 saniye beklendi); biraz sonra "
                "yeniden deneyin");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

bool plain_file(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

base::Status install_locked(const fs::path& dir, HelperState& state, const HelperCommand& command,
                            bool repair) {
    const ServerKind kind = TULMO_TRY(server_kind());
    const fs::path config = TULMO_TRY(config_home());
    platform::Registry reg = platform::Registry::machine();

    const EnsureOutcome devices = TULMO_TRY(ensure_devices());
    const bool found_any = devices.sink_was_there || devices.source_was_there || state.installed ||
                           plain_file(component_file_path(kind, config)) ||
                           registered_path(reg).has_value() || slot_registered(reg);

    // A server that changed kind reads another file: the old one goes.
    if (state.server_kind && *state.server_kind != kind) TULMO_CHECK(remove_persistence(state));
    state.server_kind = kind;
    auto written = write_persistence(state, kind, config, dir);
    if (written) written = write_keys(reg, *state.component_file, state.keys);
    if (!written) {
        (void)save_state(dir, state);  // keeps the earlier values for an uninstall
        return written;
    }
    const std::int64_t now = base::now_ms();
    state.installed = true;
    state.device = command.device;
    state.consent = command.consent;
    state.comms_passthrough = command.comms_passthrough;
    if (!state.installed_ms || !found_any) state.installed_ms = now;
    if (repair || found_any) {
        state.repair_count += 1;
        state.last_repair_ms = now;
    }
    return save_state(dir, state);
}

}  // namespace

base::Status command_install(const fs::path& dir, const HelperCommand& command, bool repair) {
    auto lock = TULMO_TRY(take_lock(dir));
    HelperState state = TULMO_TRY(load_state(dir));
    return install_locked(dir, state, command, repair);
}

base::Status command_repair(const fs::path& dir) {
    auto lock = TULMO_TRY(take_lock(dir));
    HelperState state = TULMO_TRY(load_state(dir));
    if (!state.installed || !state.device)
        return base::fail(
            "onarılacak bir kurulum yok; önce \"tulmo-helper install --device <kimlik>\" "
            "çalıştırın");
    HelperCommand c;
    c.kind = HelperCommand::Kind::Install;
    c.device = *state.device;
    c.consent = state.consent;
    c.comms_passthrough = state.comms_passthrough;
    return install_locked(dir, state, c, true);
}

base::Status command_uninstall(const fs::path& dir) {
    auto lock = TULMO_TRY(take_lock(dir));
    HelperState state = TULMO_TRY(load_state(dir));
    // Files and keys go even when the server cannot be reached; its error
    // is the answer then.
    base::Status devices = remove_devices();
    base::Status files = remove_persistence(state);
    platform::Registry reg = platform::Registry::machine();
    base::Status keys = restore_keys(reg, state.keys);
    state.installed = false;
    state.device.reset();
    state.comms_passthrough.reset();
    state.installed_ms.reset();
    if (files && keys) state.server_kind.reset();
    base::Status saved = save_state(dir, state);
    for (base::Status* st : {&devices, &files, &keys, &saved})
        if (!*st) return std::move(*st);
    return {};
}

base::Result<Json> command_status(const fs::path& dir) {
    const HelperState state = TULMO_TRY(load_state(dir));
    const platform::Registry reg = platform::Registry::machine();
    Json problems = Json::array();

    std::optional<ServerKind> kind = state.server_kind;
    std::optional<DeviceProbe> probe;
    if (auto k = server_kind(); !k) {
        problems.push_back("ses sunucusuna ulaşılamıyor: " + k.error().text());
    } else {
        if (!kind) kind = *k;
        if (auto p = probe_devices(); p)
            probe = *p;
        else
            problems.push_back("ses sunucusu cihazları okunamadı: " + p.error().text());
    }

    std::vector<fs::path> candidates;
    if (state.component_file) candidates.emplace_back(*state.component_file);
    if (auto config = config_home()) {
        candidates.push_back(component_file_path(kind.value_or(ServerKind::PulseAudio), *config));
        candidates.push_back(component_file_path(
            kind == ServerKind::PipeWire ? ServerKind::PulseAudio : ServerKind::PipeWire, *config));
    }
    const std::optional<std::string> registered = registered_path(reg);
    bool clsid_registered = false;
    for (const auto& c : candidates) clsid_registered |= registered && *registered == c.string();
    const fs::path component = clsid_registered
                                   ? fs::path(*registered)
                                   : (candidates.empty() ? fs::path() : candidates.front());
    const bool dll_installed = !component.empty() && plain_file(component);
    const bool slot = slot_registered(reg);

    const bool expected = state.installed || clsid_registered || slot;
    if (expected && probe) {
        if (!probe->sink)
            problems.push_back("sanal mikrofonun girişi (tulmo_mic_sink) ses sunucusunda yok");
        if (!probe->source)
            problems.push_back("sanal mikrofon (tulmo_mic) ses sunucusunda yok");
        else if (probe->source_stale)
            problems.push_back("sanal mikrofon (tulmo_mic) Tulmo'nun girişine bağlı değil");
    }
    if (expected && !dll_installed)
        problems.push_back("bileşen dosyası yok: " + component.string());
    if (state.installed && (!clsid_registered || !slot))
        problems.push_back("kayıt değerleri kurulumla uyuşmuyor: bileşen kayıtlı görünmüyor");
    if (!state.installed && (clsid_registered || slot))
        problems.push_back("kayıt değerleri kurulumla uyuşmuyor: kurulum kaydı yok");
    if (!expected && probe && (probe->sink || probe->source))
        problems.push_back("sanal mikrofon cihazları var ama bileşen kurulu değil");

    Json status = {
        {"version", std::string(base::kProjectVersion)},
        {"dll_installed", dll_installed},
        {"clsid_registered", clsid_registered},
        {"installed_device",
         state.installed ? Json(platform::virtual_mic_source_id()) : Json(nullptr)},
        {"installed_device_name", state.installed
                                      ? Json(std::string(platform::kVirtualMicSourceDescription))
                                      : Json(nullptr)},
        {"consent_unsigned", state.consent},
        {"protection_disabled", nullptr},
        {"last_repair_ms", state.last_repair_ms ? Json(*state.last_repair_ms) : Json(nullptr)},
        {"repair_count", state.repair_count},
        {"slots", slot ? Json::array({kFxSlot}) : Json::array()},
        {"problems", std::move(problems)},
    };
    return status;
}

}  // namespace tulmo::helper
