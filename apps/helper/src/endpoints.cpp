#include "endpoints.h"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "base/folders.h"
#include "platform/virtual_mic.h"

#include "persist.h"
#include "state.h"

namespace tulmo::helper {

namespace pa = platform::audio;

namespace {

const std::string& sink_name() {
    static const auto* n = new std::string(platform::kVirtualMicSinkName);
    return *n;
}
const std::string& source_name() {
    static const auto* n = new std::string(platform::kVirtualMicSourceName);
    return *n;
}
std::string monitor_name() { return sink_name() + ".monitor"; }

bool ours_as_sink(const std::string& name) { return name == sink_name(); }
bool ours_as_source(const std::string& name) {
    return name == source_name() || name == monitor_name();
}

base::Status unload_owner(const pa::PulseNamedDevice& d, std::string_view name) {
    if (!d.owner_module)
        return base::fail(
            fmt::format("{} bir modüle ait değil; ses sunucusundan kaldırılamadı", name));
    return pa::pulse_unload_module(*d.owner_module);
}

// Puts back the defaults that loading took over. An earlier default that has
// gone meanwhile (PulseAudio's stand-in "auto_null" leaves when a real sink
// comes) leaves nothing to put back. PipeWire may move the defaults a moment
// later (its session manager), so it is asked twice.
base::Status restore_defaults(const pa::PulseServerInfo& before, bool pipewire) {
    for (int round = 0; round < (pipewire ? 2 : 1); ++round) {
        if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto now = TULMO_TRY(pa::pulse_server_info());
        if (ours_as_sink(now.default_sink) && !before.default_sink.empty() &&
            !ours_as_sink(before.default_sink) &&
            TULMO_TRY(pa::pulse_find_sink(before.default_sink)))
            TULMO_CHECK(pa::pulse_set_default_sink(before.default_sink));
        if (ours_as_source(now.default_source) && !before.default_source.empty() &&
            !ours_as_source(before.default_source) &&
            TULMO_TRY(pa::pulse_find_source(before.default_source)))
            TULMO_CHECK(pa::pulse_set_default_source(before.default_source));
    }
    return {};
}

}  // namespace

base::Result<ServerKind> server_kind() {
    const auto info = TULMO_TRY(pa::pulse_server_info());
#ifdef TULMO_TEST_HOOKS
    if (base::env_var("TULMO_TEST_SERVER_KIND") == "pipewire") return ServerKind::PipeWire;
#endif
    return pa::is_pipewire_server(info) ? ServerKind::PipeWire : ServerKind::PulseAudio;
}

base::Result<DeviceProbe> probe_devices() {
    DeviceProbe p;
    p.sink = TULMO_TRY(pa::pulse_find_sink(sink_name()));
    p.source = TULMO_TRY(pa::pulse_find_source(source_name()));
    if (p.source)
        p.source_stale =
            platform::virtual_mic_source_stale(p.sink.has_value(), p.source->master_device);
    return p;
}

base::Result<EnsureOutcome> ensure_devices() {
    const auto before = TULMO_TRY(pa::pulse_server_info());
    const bool pipewire = pa::is_pipewire_server(before);
    DeviceProbe p = TULMO_TRY(probe_devices());
    EnsureOutcome out{p.sink.has_value(), p.source.has_value()};
    if (p.source && p.source_stale) {
        TULMO_CHECK(unload_owner(*p.source, source_name()));
        p.source.reset();
    }
    bool loaded = false;
    if (!p.sink) {
        TULMO_TRY(pa::pulse_load_module("module-null-sink", null_sink_arguments()));
        loaded = true;
    }
    if (!p.source) {
        TULMO_TRY(pa::pulse_load_module("module-remap-source", remap_source_arguments()));
        loaded = true;
    }
    if (loaded) TULMO_CHECK(restore_defaults(before, pipewire));
    return out;
}

base::Status remove_devices() {
    const DeviceProbe p = TULMO_TRY(probe_devices());
    // The source first: it stands on the sink.
    if (p.source) TULMO_CHECK(unload_owner(*p.source, source_name()));
    if (p.sink) TULMO_CHECK(unload_owner(*p.sink, sink_name()));
    return {};
}

}  // namespace tulmo::helper
