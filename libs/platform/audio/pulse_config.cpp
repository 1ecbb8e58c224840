// The sound server's set-up for the doctor: modules, devices with their
// owners and masters, and the streams recording from sources. Only reads.

#include <map>

#include "platform/audio/pulse_link.h"
#include "platform/audio/server_config.h"

namespace tulmo::platform::audio {

namespace {

// Filled by the callbacks of one read. Devices refer to each other by index and the lists are
// answered separately, so the index maps are kept until the names can be put in.
struct ConfigCtx {
    ServerConfig config;
    std::map<std::uint32_t, std::string> sink_names;                  // by index
    std::map<std::uint32_t, std::string> source_names;                // by index
    std::map<std::uint32_t, std::uint32_t> monitor_of;                // source index -> sink index
    std::vector<std::pair<std::uint32_t, ServerRecorder>> recorders;  // by source index
    bool failed = false;
};

std::map<std::string, std::string> props_of(const pa_proplist* pl) {
    std::map<std::string, std::string> out;
    if (!pl) return out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(pl, &state)) {
        if (const char* v = pa_proplist_gets(pl, key)) out[key] = v;
    }
    return out;
}

template <class Info>
ServerDevice device_of(const Info* i) {
    ServerDevice d;
    d.name = i->name ? i->name : "";
    d.description = i->description ? i->description : "";
    // Left unset when no module owns the device, so that the invalid index does not pass for a
    // module number.
    if (i->owner_module != PA_INVALID_INDEX) d.owner_module = i->owner_module;
    if (const char* m = pa_proplist_gets(i->proplist, "device.master_device")) d.master_device = m;
    return d;
}

void server_cb(pa_context*, const pa_server_info* i, void* ud) {
    auto* c = static_cast<ConfigCtx*>(ud);
    if (!i) {
        c->failed = true;
        return;
    }
    // PipeWire's PulseAudio server names itself in the server name, for example "PulseAudio (on
    // PipeWire 1.0.0)".
    c->config.pipewire = i->server_name && std::string_view(i->server_name).find("PipeWire") !=
                                               std::string_view::npos;
}

void module_cb(pa_context*, const pa_module_info* i, int eol, void* ud) {
    auto* c = static_cast<ConfigCtx*>(ud);
    // A negative `eol` is an error and a positive one the end of the list; only 0 comes with an
    // entry.
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    c->config.modules.push_back({i->index, i->name ? i->name : "", i->argument ? i->argument : ""});
}

void sink_cb(pa_context*, const pa_sink_info* i, int eol, void* ud) {
    auto* c = static_cast<ConfigCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    c->sink_names[i->index] = i->name ? i->name : "";
    c->config.sinks.push_back(device_of(i));
}

void source_cb(pa_context*, const pa_source_info* i, int eol, void* ud) {
    auto* c = static_cast<ConfigCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    c->source_names[i->index] = i->name ? i->name : "";
    if (i->monitor_of_sink != PA_INVALID_INDEX) c->monitor_of[i->index] = i->monitor_of_sink;
    c->config.sources.push_back(device_of(i));
}

void source_output_cb(pa_context*, const pa_source_output_info* i, int eol, void* ud) {
    auto* c = static_cast<ConfigCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    // The source name stays empty for now; its index is kept beside the recorder and resolved
    // after the lists are in.
    c->recorders.emplace_back(i->source, ServerRecorder{{}, props_of(i->proplist)});
}

}  // namespace

Result<ServerConfig> read_pulse_server_config() {
    ConfigCtx c;
    PulseLink& link = PulseLink::control();
    TULMO_CHECK(link.with_context([&](pa_context* ctx) -> Status {
        std::vector<pa_operation*> ops = {
            pa_context_get_server_info(ctx, server_cb, &c),
            pa_context_get_module_info_list(ctx, module_cb, &c),
            pa_context_get_sink_info_list(ctx, sink_cb, &c),
            pa_context_get_source_info_list(ctx, source_cb, &c),
            pa_context_get_source_output_info_list(ctx, source_output_cb, &c),
        };
        Status result;
        // Each operation is waited for even after one has failed, because their callbacks write
        // into `c` on this stack. The first error is the one returned.
        for (pa_operation* op : ops) {
            auto st = link.wait_op(ctx, op);
            if (!st && result) result = st;
        }
        return result;
    }));
    if (c.failed) return base::fail(Error("ses sunucusu yapılandırması okunamadı"));
    // Monitors and recorders name their device by index: the names are
    // known once every list has answered.
    for (ServerDevice& d : c.config.sources) {
        // Matches by name, since ServerDevice carries no index. With source 5 monitoring sink 3,
        // the source named source_names[5] gets sink_names[3] as its monitor_of.
        for (const auto& [source, sink] : c.monitor_of) {
            if (c.source_names[source] == d.name) d.monitor_of = c.sink_names[sink];
        }
    }
    for (auto& [source, rec] : c.recorders) {
        // A recorder whose source is not in the list, for example one that appeared between the
        // two answers, is still reported, with an empty source name.
        if (auto it = c.source_names.find(source); it != c.source_names.end())
            rec.source = it->second;
        c.config.recorders.push_back(std::move(rec));
    }
    return std::move(c.config);
}

}  // namespace tulmo::platform::audio
