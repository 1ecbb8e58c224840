/*
 * Queries and changes the sound server through one pattern: a call starts a libpulse operation
 * inside `with_context`, hands it to `wait_op`, and a callback writes the answer into a small
 * struct on the caller's stack. Each struct starts in a state that means "no answer", so a
 * callback that never reports success is told apart from a real result. The public functions turn
 * that struct into a value or an error.
 */
#include "platform/audio/modules/pulse_modules.h"

#include <fmt/format.h>

namespace tulmo::platform::audio {

namespace {

struct ServerCtx {
    PulseServerInfo info;
    bool got = false;
};

void server_cb(pa_context*, const pa_server_info* i, void* ud) {
    auto* c = static_cast<ServerCtx*>(ud);
    // A null info means the request failed: `got` stays false and `pulse_server_info` returns an
    // error. The strings are copied below because libpulse keeps them valid only during the
    // callback.
    if (!i) return;
    c->got = true;
    c->info.server_name = i->server_name ? i->server_name : "";
    c->info.server_version = i->server_version ? i->server_version : "";
    c->info.default_sink = i->default_sink_name ? i->default_sink_name : "";
    c->info.default_source = i->default_source_name ? i->default_source_name : "";
}

struct IndexCtx {
    // Stays invalid until a load succeeds, and `pulse_load_module` tests for exactly this value.
    std::uint32_t index = PA_INVALID_INDEX;
};

void index_cb(pa_context*, std::uint32_t idx, void* ud) { static_cast<IndexCtx*>(ud)->index = idx; }

struct SuccessCtx {
    bool ok = false;
};

void success_cb(pa_context*, int ok, void* ud) { static_cast<SuccessCtx*>(ud)->ok = ok != 0; }

// Holds one of three outcomes: `found` is set, `missing` is set, or neither, which means the
// lookup failed for another reason.
struct FindCtx {
    std::optional<PulseNamedDevice> found;
    bool missing = false;  // the server answered "no such entity"
};

template <class Info>
void fill(FindCtx* c, const Info* i) {
    PulseNamedDevice d;
    d.index = i->index;
    if (i->owner_module != PA_INVALID_INDEX) d.owner_module = i->owner_module;
    if (const char* m = pa_proplist_gets(i->proplist, "device.master_device")) d.master_device = m;
    d.description = i->description ? i->description : "";
    c->found = std::move(d);
}

// libpulse calls this with `eol` 0 for an entry, then with a positive value at the end of the list
// or a negative one on an error. An unknown name arrives as such an error, so the error code
// decides whether the device is merely absent.
void sink_cb(pa_context* ctx, const pa_sink_info* i, int eol, void* ud) {
    auto* c = static_cast<FindCtx*>(ud);
    if (eol < 0 && pa_context_errno(ctx) == PA_ERR_NOENTITY) c->missing = true;
    if (eol == 0 && i) fill(c, i);
}

void source_cb(pa_context* ctx, const pa_source_info* i, int eol, void* ud) {
    auto* c = static_cast<FindCtx*>(ud);
    if (eol < 0 && pa_context_errno(ctx) == PA_ERR_NOENTITY) c->missing = true;
    if (eol == 0 && i) fill(c, i);
}

PulseLink& link() { return PulseLink::control(); }

Result<std::optional<PulseNamedDevice>> find_device(std::string_view name, bool sink) {
    FindCtx c;
    // libpulse needs a null-terminated string, which a string_view does not promise.
    const std::string n(name);
    TULMO_CHECK(link().with_context([&](pa_context* ctx) -> Status {
        pa_operation* op = sink ? pa_context_get_sink_info_by_name(ctx, n.c_str(), sink_cb, &c)
                                : pa_context_get_source_info_by_name(ctx, n.c_str(), source_cb, &c);
        return link().wait_op(ctx, op);
    }));
    // An absent device is a normal answer and returns an empty optional; only a lookup with
    // neither outcome becomes an error.
    if (!c.found && !c.missing)
        return base::fail(Error(fmt::format("ses sunucusu cihazı okuyamadı: {}", name)));
    return c.found;
}

Status set_default(std::string_view name, bool sink) {
    SuccessCtx c;
    const std::string n(name);
    Status st = link().with_context([&](pa_context* ctx) -> Status {
        pa_operation* op = sink ? pa_context_set_default_sink(ctx, n.c_str(), success_cb, &c)
                                : pa_context_set_default_source(ctx, n.c_str(), success_cb, &c);
        TULMO_CHECK(link().wait_op(ctx, op));
        // An operation can complete and still have been refused by the server, so the callback's
        // flag is checked as well. The error is built here because `pulse_error` needs the
        // context.
        if (!c.ok)
            return base::fail(
                PulseLink::pulse_error(ctx, fmt::format("varsayılan {} geri alınamadı: {}",
                                                        sink ? "ses çıkışı" : "mikrofon", name)));
        return {};
    });
    return st;
}

}  // namespace

Result<PulseServerInfo> pulse_server_info() {
    ServerCtx c;
    TULMO_CHECK(link().with_context([&](pa_context* ctx) -> Status {
        return link().wait_op(ctx, pa_context_get_server_info(ctx, server_cb, &c));
    }));
    if (!c.got) return base::fail(Error("ses sunucusu bilgisi okunamadı"));
    return c.info;
}

bool is_pipewire_server(const PulseServerInfo& info) {
    // The match is case-sensitive: "PulseAudio (on PipeWire 0.3.65)" passes, "pulseaudio" does
    // not.
    return info.server_name.find("PipeWire") != std::string::npos;
}

Result<std::uint32_t> pulse_load_module(std::string_view name, std::string_view arguments) {
    IndexCtx c;
    const std::string n(name), a(arguments);
    TULMO_CHECK(link().with_context([&](pa_context* ctx) -> Status {
        TULMO_CHECK(
            link().wait_op(ctx, pa_context_load_module(ctx, n.c_str(), a.c_str(), index_cb, &c)));
        if (c.index == PA_INVALID_INDEX)
            return base::fail(PulseLink::pulse_error(
                ctx, fmt::format("ses sunucusu {} modülünü yüklemedi", name)));
        return {};
    }));
    return c.index;
}

Status pulse_unload_module(std::uint32_t index) {
    SuccessCtx c;
    return link().with_context([&](pa_context* ctx) -> Status {
        TULMO_CHECK(link().wait_op(ctx, pa_context_unload_module(ctx, index, success_cb, &c)));
        // Read right after the operation, since the context keeps just its latest error code.
        if (!c.ok && pa_context_errno(ctx) != PA_ERR_NOENTITY)
            return base::fail(PulseLink::pulse_error(
                ctx, fmt::format("ses sunucusu {} numaralı modülü kaldırmadı", index)));
        return {};
    });
}

Result<std::optional<PulseNamedDevice>> pulse_find_sink(std::string_view name) {
    return find_device(name, true);
}

Result<std::optional<PulseNamedDevice>> pulse_find_source(std::string_view name) {
    return find_device(name, false);
}

Status pulse_set_default_sink(std::string_view name) { return set_default(name, true); }

Status pulse_set_default_source(std::string_view name) { return set_default(name, false); }

}  // namespace tulmo::platform::audio
