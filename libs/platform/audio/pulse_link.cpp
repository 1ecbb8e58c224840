/*
 * Runs libpulse's threaded main loops and turns its callback interface into blocking calls.
 * with_context() takes the loop's lock, gets a connection from connected_locked() and runs the
 * caller's requests; wait_op() sleeps with the lock released until a callback on the loop thread
 * signals. snapshot() builds on both: its callbacks fill a SnapCtx on the caller's stack, so each
 * operation must end or be cancelled before it returns. The loop's lock guards the connection and
 * its last failure, a separate lock the listeners.
 */
#include "platform/audio/pulse_link.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "base/clock.h"
#include "base/log.h"
#include "base/panic.h"

namespace tulmo::platform::audio {

namespace {

// A failed connection is not retried sooner than this.
constexpr std::int64_t kRetryMs = 500;

// Wakes the threads waiting on this loop, whatever they wait for, so a waiter has to test its own
// condition again. The 0 means that the signalling side does not wait for an answer.
void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

void operation_state_cb(pa_operation*, void* ud) {
    signal_loop(static_cast<pa_threaded_mainloop*>(ud));
}

struct TimeoutFlag {
    pa_threaded_mainloop* loop;
    bool fired = false;
};

void timeout_cb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* ud) {
    auto* t = static_cast<TimeoutFlag*>(ud);
    t->fired = true;
    signal_loop(t->loop);
}

std::map<std::string, std::string> props_of(const pa_proplist* pl) {
    std::map<std::string, std::string> out;
    if (!pl) return out;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(pl, &state)) {
        if (const char* v = pa_proplist_gets(pl, key)) out[key] = v;
    }
    return out;
}

struct SnapCtx {
    PulseSnapshot* snap;
    // Kept apart from the devices because the card list is requested after them; snapshot() joins
    // the two at the end.
    std::map<std::uint32_t, std::string> cards;
    bool failed = false;
};

void server_cb(pa_context*, const pa_server_info* i, void* ud) {
    auto* c = static_cast<SnapCtx*>(ud);
    if (!i) {
        c->failed = true;
        return;
    }
    c->snap->default_sink = i->default_sink_name ? i->default_sink_name : "";
    c->snap->default_source = i->default_source_name ? i->default_source_name : "";
}

template <class Info>
void fill_device(PulseDevice& d, const Info* i) {
    d.index = i->index;
    d.name = i->name ? i->name : "";
    d.description = i->description ? i->description : "";
    d.card = i->card;
    d.props = props_of(i->proplist);
    d.spec = i->sample_spec;
    d.volume = i->volume;
    d.muted = i->mute != 0;
    // Only a port known to be unavailable counts as unplugged. A device without ports, or one
    // whose port cannot tell, counts as plugged in.
    d.unplugged = i->active_port && i->active_port->available == PA_PORT_AVAILABLE_NO;
    d.latency_us = i->latency;
}

void sink_cb(pa_context*, const pa_sink_info* i, int eol, void* ud) {
    auto* c = static_cast<SnapCtx*>(ud);
    // libpulse calls this once per entry with `eol` 0, then once more with a positive value at the
    // end of the list or a negative one on error.
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    PulseDevice d;
    d.is_sink = true;
    fill_device(d, i);
    d.monitor_source = i->monitor_source_name ? i->monitor_source_name : "";
    c->snap->sinks.push_back(std::move(d));
}

void source_cb(pa_context*, const pa_source_info* i, int eol, void* ud) {
    auto* c = static_cast<SnapCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    PulseDevice d;
    d.is_sink = false;
    fill_device(d, i);
    d.monitor_of = i->monitor_of_sink;
    c->snap->sources.push_back(std::move(d));
}

template <class Info>
PulseStreamInfo stream_of(const Info* i, std::uint32_t device) {
    PulseStreamInfo s;
    s.index = i->index;
    s.device = device;
    const auto props = props_of(i->proplist);
    if (auto it = props.find(PA_PROP_APPLICATION_PROCESS_ID); it != props.end()) {
        const std::string& t = it->second;
        // The process id comes as text: "4711" gives 4711. Text that is no number, or a number too
        // large for the field, gives 0, and such a stream later forms a session of its own.
        if (std::from_chars(t.data(), t.data() + t.size(), s.pid).ec != std::errc()) s.pid = 0;
    }
    if (auto it = props.find(PA_PROP_APPLICATION_PROCESS_BINARY); it != props.end())
        s.binary = it->second;
    if (auto it = props.find(PA_PROP_MEDIA_ROLE); it != props.end()) s.role = it->second;
    s.corked = i->corked != 0;
    s.has_volume = i->has_volume != 0;
    s.volume = i->volume;
    return s;
}

void sink_input_cb(pa_context*, const pa_sink_input_info* i, int eol, void* ud) {
    auto* c = static_cast<SnapCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    c->snap->sink_inputs.push_back(stream_of(i, i->sink));
}

void source_output_cb(pa_context*, const pa_source_output_info* i, int eol, void* ud) {
    auto* c = static_cast<SnapCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    c->snap->source_outputs.push_back(stream_of(i, i->source));
}

void card_cb(pa_context*, const pa_card_info* i, int eol, void* ud) {
    auto* c = static_cast<SnapCtx*>(ud);
    if (eol < 0) c->failed = true;
    if (eol != 0 || !i) return;
    c->cards[i->index] = i->name ? i->name : "";
}

}  // namespace

// Streams have a connection and loop thread apart from those of control(), so a control request
// holding its loop's lock does not hold up the streams' callbacks.
PulseLink& PulseLink::streams() {
    static PulseLink* link = new PulseLink("tulmo-pulse", true);  // never destroyed
    return *link;
}

PulseLink& PulseLink::control() {
    static PulseLink* link = new PulseLink("tulmo-pulse-ctl", false);  // never destroyed
    return *link;
}

// Sets up the loop and its thread without contacting a server; that is left to connected_locked().
// Failure is a panic because the other methods rely on m_loop.
PulseLink::PulseLink(const char* name, bool realtime) : m_control(!realtime) {
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop) base::panic("ses: PulseAudio ana döngüsü kurulamadı");
    pa_threaded_mainloop_set_name(m_loop, name);
    if (pa_threaded_mainloop_start(m_loop) < 0)
        base::panic("ses: PulseAudio ana döngüsü başlatılamadı");
    if (!realtime) return;
    // Under the lock: the callback's one-shot event is made and then given
    // its destructor, and a loop thread free to run could fire and free it
    // between the two (libpulse then aborts on the dead event).
    pa_threaded_mainloop_lock(m_loop);
    pa_threaded_mainloop_once_unlocked(
        m_loop,
        [](pa_threaded_mainloop*, void* self) {
            auto* link = static_cast<PulseLink*>(self);
            // If either guard is not granted, the loop simply runs on without it.
            if (auto guard = ProAudioGuard::enter()) link->m_priority.emplace(std::move(*guard));
            // The streams' callbacks run here: the threads that fill them
            // join this one's CPU.
            if (auto cpu = SharedCpuGuard::enter()) link->m_cpu.emplace(std::move(*cpu));
        },
        this);
    pa_threaded_mainloop_unlock(m_loop);
}

// Runs on the loop thread. The signal makes wait_until() look at the new state, both while
// connecting and when the connection breaks during an operation.
void PulseLink::state_cb(pa_context* ctx, void* ud) {
    auto* self = static_cast<PulseLink*>(ud);
    signal_loop(self->m_loop);
    // A lost connection may have taken every device with it.
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx))) self->notify_listeners();
}

void PulseLink::event_cb(pa_context*, pa_subscription_event_type_t, std::uint32_t, void* ud) {
    static_cast<PulseLink*>(ud)->notify_listeners();
}

// The listeners run with the list locked, so they must not add or remove one. They may be on the
// loop thread, where waiting for the server is not allowed.
void PulseLink::notify_listeners() {
    std::lock_guard lock(m_listeners_lock);
    for (auto& [key, fn] : m_listeners) fn();
}

std::uint64_t PulseLink::add_listener(std::function<void()> fn) {
    std::lock_guard lock(m_listeners_lock);
    const std::uint64_t key = m_next_listener++;
    m_listeners.emplace(key, std::move(fn));
    return key;
}

void PulseLink::remove_listener(std::uint64_t key) {
    std::lock_guard lock(m_listeners_lock);
    m_listeners.erase(key);
}

const char* PulseLink::error_text(int err) {
    const char* text = pa_strerror(err);
    return text ? text : pa_strerror(PA_ERR_UNKNOWN);
}

Error PulseLink::pulse_error(pa_context* ctx, std::string message) {
    const int err = ctx ? pa_context_errno(ctx) : PA_ERR_UNKNOWN;
    return Error(std::move(message), error_text(err));
}

// The caller holds the loop's lock; the wait releases it during sleep so that callbacks can run.
// `done` is tested once more at the end, so an answer that arrives together with the timeout
// counts as success.
Status PulseLink::wait_until(pa_context* ctx, const std::function<bool()>& done,
                             std::int64_t timeout_ms) {
    TimeoutFlag flag{m_loop};
    pa_time_event* te = pa_context_rttime_new(
        ctx, pa_rtclock_now() + static_cast<pa_usec_t>(timeout_ms) * 1000, timeout_cb, &flag);
    while (!done() && !flag.fired) pa_threaded_mainloop_wait(m_loop);
    // The timer points to `flag` on this stack and has to be gone before the function returns.
    if (te) pa_threaded_mainloop_get_api(m_loop)->time_free(te);
    if (!done()) return base::fail(Error("ses sunucusu yanıt vermedi", "zaman aşımı"));
    return {};
}

// Takes over the reference to `op` and releases it whatever the outcome. A null `op` means
// libpulse could not start the request, and the context's error gives the reason.
Status PulseLink::wait_op(pa_context* ctx, pa_operation* op) {
    if (!op) return base::fail(pulse_error(ctx, "ses sunucusu isteği başarısız"));
    pa_operation_set_state_callback(op, operation_state_cb, m_loop);
    auto st = wait_until(
        ctx,
        [&] {
            // A broken connection ends the wait too, so the caller does not sit out the whole
            // timeout.
            return pa_operation_get_state(op) != PA_OPERATION_RUNNING ||
                   !PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx));
        },
        kPulseTimeoutMs);
    const bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    // After a timeout the request is still pending. Cancelling it keeps its callback from writing
    // into the caller's variables once they are gone.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    if (!st) return st;
    if (!done) return base::fail(pulse_error(ctx, "ses sunucusu bağlantısı koptu"));
    return {};
}

// Returns the ready connection or tries to make one; the caller holds the loop's lock. The context
// belongs to the link, so a caller that waits while using it takes its own reference, as
// with_context() does.
Result<pa_context*> PulseLink::connected_locked() {
    if (m_ctx) {
        const pa_context_state_t st = pa_context_get_state(m_ctx);
        if (st == PA_CONTEXT_READY) return m_ctx;
        base::logf("ses: ses sunucusu bağlantısı koptu: {}", error_text(pa_context_errno(m_ctx)));
        // The callback comes off first, because disconnecting changes the state and state_cb()
        // would notify the listeners again.
        pa_context_set_state_callback(m_ctx, nullptr, nullptr);
        pa_context_disconnect(m_ctx);
        pa_context_unref(m_ctx);
        m_ctx = nullptr;
        m_last_failure.reset();
    }
    const std::int64_t now = base::monotonic_ms();
    // The time counts from the start of the failed attempt: if that began at 10000 ms, a call at
    // 10300 gets the stored error and one at 10500 tries again. This spares callers a full timeout
    // on each call.
    if (m_last_failure && now - m_failed_at_ms < kRetryMs) return base::fail(*m_last_failure);

    pa_proplist* pl = pa_proplist_new();
    pa_proplist_sets(pl, PA_PROP_APPLICATION_NAME, "Tulmo");
    pa_proplist_sets(pl, PA_PROP_APPLICATION_ID, "tulmo");
    pa_context* ctx =
        pa_context_new_with_proplist(pa_threaded_mainloop_get_api(m_loop), "Tulmo", pl);
    pa_proplist_free(pl);
    if (!ctx) {
        // Failing to create a context tells nothing about the server, so server_running() must
        // report an error and not "no".
        m_failure_unknown = true;
        return base::fail(Error("ses sunucusuna bağlanılamadı", "bağlam kurulamadı"));
    }
    pa_context_set_state_callback(ctx, &PulseLink::state_cb, this);
    // Never start a server of our own: the user's session owns it.
    Status st;
    bool unknown = false;  // the server may be there: it did not get ready in time
    if (pa_context_connect(ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        st = base::fail(pulse_error(ctx, "ses sunucusuna bağlanılamadı"));
    } else {
        st = wait_until(
            ctx,
            [&] {
                const auto s = pa_context_get_state(ctx);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            },
            kPulseTimeoutMs);
        // Here the wait ended with a failed context, which counts as a definite no. Only the
        // timeout below leaves open whether a server is there.
        if (st && pa_context_get_state(ctx) != PA_CONTEXT_READY)
            st = base::fail(pulse_error(ctx, "ses sunucusuna bağlanılamadı"));
        else if (!st) {
            unknown = true;
            st = base::fail(Error("ses sunucusuna bağlanılamadı", "zaman aşımı"));
        }
    }
    if (!st) {
        pa_context_set_state_callback(ctx, nullptr, nullptr);
        pa_context_disconnect(ctx);
        pa_context_unref(ctx);
        m_failed_at_ms = now;
        m_failure_unknown = unknown;
        // A server that stays away gives one log line, not one per retry; a new reason gives a new
        // line.
        const bool changed = !m_last_failure || m_last_failure->text() != st.error().text();
        m_last_failure = st.error();
        if (m_control && (changed || !m_logged_failure)) {
            base::logf("ses: {} — ses cihazı yok sayılıyor", st.error().text());
            m_logged_failure = true;
        }
        return base::fail(st.error());
    }
    m_ctx = ctx;
    m_last_failure.reset();
    m_logged_failure = false;
    if (m_control) {
        // The streams' connection follows this one to the same server: one
        // line tells of both.
        const char* server = pa_context_get_server(ctx);
        base::logf("ses: ses sunucusuna bağlanıldı ({})", server ? server : "?");
        // Devices, cards and defaults: what decides which endpoint a thread
        // should use; recording streams: who uses a microphone. The answer is not waited for:
        // events follow it.
        pa_context_set_subscribe_callback(ctx, &PulseLink::event_cb, this);
        const auto mask = static_cast<pa_subscription_mask_t>(
            PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_CARD |
            PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT);
        if (pa_operation* op = pa_context_subscribe(ctx, mask, nullptr, nullptr))
            pa_operation_unref(op);
        // What changed while no connection was there is not told by events.
        notify_listeners();
    }
    return m_ctx;
}

// Has three answers: true with a connection, false after a definite failure, and an error when the
// attempt could not tell. m_failure_unknown outlasts the attempt, so a call answered from the
// stored failure is judged in the same way.
Result<bool> PulseLink::server_running() {
    pa_threaded_mainloop_lock(m_loop);
    auto ctx = connected_locked();
    const bool unknown = !ctx && m_failure_unknown;
    Result<bool> out = true;
    if (!ctx) out = unknown ? Result<bool>(base::fail(ctx.error())) : Result<bool>(false);
    pa_threaded_mainloop_unlock(m_loop);
    return out;
}

// `fn` runs with the loop's lock held, as libpulse demands for calls on a context from outside the
// loop thread. It may wait with wait_op(), which releases the lock in the meantime.
Status PulseLink::with_context(const std::function<Status(pa_context*)>& fn) {
    pa_threaded_mainloop_lock(m_loop);
    Status st;
    auto ctx = connected_locked();
    if (!ctx) {
        st = base::fail(ctx.error());
    } else {
        // `fn`'s waits let go of the loop's lock, and another thread may then
        // find the connection lost and drop it: the context stays ours until
        // `fn` is done with it.
        pa_context_ref(*ctx);
        st = fn(*ctx);
        pa_context_unref(*ctx);
    }
    pa_threaded_mainloop_unlock(m_loop);
    return st;
}

// `what` is a set of kSnap bits; lists not asked for stay empty. The requests are sent together
// and then waited for, so their round trips overlap.
Result<PulseSnapshot> PulseLink::snapshot(unsigned what) {
    PulseSnapshot snap;
    SnapCtx c{&snap, {}, false};
    TULMO_CHECK(with_context([&](pa_context* ctx) -> Status {
        std::vector<pa_operation*> ops;
        if (what & kSnapServer) ops.push_back(pa_context_get_server_info(ctx, server_cb, &c));
        if (what & kSnapSinks) ops.push_back(pa_context_get_sink_info_list(ctx, sink_cb, &c));
        if (what & kSnapSources) ops.push_back(pa_context_get_source_info_list(ctx, source_cb, &c));
        if (what & kSnapSinkInputs)
            ops.push_back(pa_context_get_sink_input_info_list(ctx, sink_input_cb, &c));
        if (what & kSnapSourceOutputs)
            ops.push_back(pa_context_get_source_output_info_list(ctx, source_output_cb, &c));
        if (what & kSnapCards) ops.push_back(pa_context_get_card_info_list(ctx, card_cb, &c));
        Status result;
        // Does not stop at the first failure: the remaining callbacks still write into `c`, which
        // has to outlive them.
        for (pa_operation* op : ops) {
            auto st = wait_op(ctx, op);
            if (!st && result) result = st;
        }
        return result;
    }));
    // An operation can complete although the server answered it with an error; the callbacks note
    // that here.
    if (c.failed) return base::fail(Error("ses sunucusu bilgisi okunamadı"));
    auto by_index = [](const auto& a, const auto& b) { return a.index < b.index; };
    std::sort(snap.sinks.begin(), snap.sinks.end(), by_index);
    std::sort(snap.sources.begin(), snap.sources.end(), by_index);
    std::sort(snap.sink_inputs.begin(), snap.sink_inputs.end(), by_index);
    std::sort(snap.source_outputs.begin(), snap.source_outputs.end(), by_index);
    // Cards are matched by index. Without kSnapCards the map is empty and no card name is filled
    // in.
    for (auto* list : {&snap.sinks, &snap.sources})
        for (PulseDevice& d : *list)
            if (auto it = c.cards.find(d.card); it != c.cards.end()) d.card_name = it->second;
    return snap;
}

// Takes the loudest channel on the server's own scale: 32768 gives 0.5. Volumes above
// PA_VOLUME_NORM read as 1.0.
float cvolume_to_slider(const pa_cvolume& v) {
    if (v.channels == 0) return 0.0f;
    return std::clamp(float(pa_cvolume_max(&v)) / float(PA_VOLUME_NORM), 0.0f, 1.0f);
}

// The same loudest channel as linear gain. The curve is cubic, so 32768 gives about 0.125 here,
// against 0.5 on the slider.
float cvolume_to_linear(const pa_cvolume& v) {
    if (v.channels == 0) return 0.0f;
    return std::clamp(float(pa_sw_volume_to_linear(pa_cvolume_max(&v))), 0.0f, 1.0f);
}

// Scales the channels so that the loudest equals `max`: {65536, 32768} with 32768 becomes {32768,
// 16384}. If they are all at 0 there is no ratio to keep and each gets `max`. A volume without
// channels is first made a stereo one, as libpulse does not accept it otherwise.
pa_cvolume cvolume_with_max(pa_cvolume v, pa_volume_t max) {
    if (v.channels == 0) pa_cvolume_set(&v, 2, max);
    pa_cvolume_scale(&v, max);
    return v;
}

}  // namespace tulmo::platform::audio
