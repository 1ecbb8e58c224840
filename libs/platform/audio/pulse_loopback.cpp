// Process loopback on the PulseAudio backend: what one process tree plays
// (or everything but it), recorded stream by stream.
//
// Every 500 ms the mainloop lists the sink-inputs and the process table;
// each sink-input whose process is (or is not) in the tree gets a monitor
// stream of its own (pa_stream_set_monitor_stream), recorded at the client's
// format. A 10 ms timer mixes what the monitors delivered, paced by the
// clock: each pass produces the frames that are due, taking what each
// monitor has. While no monitored stream exists nothing is delivered, as a
// loopback capture delivers nothing while nothing plays.

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>

#include "base/clock.h"
#include "platform/audio/process_table.h"
#include "platform/audio/pulse_stream.h"
#include "platform/audio/stream_base.h"

namespace tulmo::platform::audio {

namespace {

constexpr pa_usec_t kMixUs = 10'000;
constexpr int kRefreshEvery = 50;  // mix passes (500 ms)
// A monitor that runs ahead keeps at most this much; more is dropped.
constexpr std::uint32_t kFifoMs = 200;

class PulseProcessLoopback;

struct Member {
    PulseProcessLoopback* owner = nullptr;
    std::uint32_t sink_input = PA_INVALID_INDEX;
    pa_stream* stream = nullptr;
    std::deque<float> fifo;
    bool dead = false;
};

class PulseProcessLoopback final : public StreamBase {
  public:
    PulseProcessLoopback(std::uint32_t pid, bool include_tree)
        : StreamBase(Flow::Render, real_clock()), m_pid(pid), m_include(include_tree) {}

    ~PulseProcessLoopback() override {
        pa_threaded_mainloop* loop = PulseLink::streams().loop();
        pa_threaded_mainloop_lock(loop);
        stop_locked();
        pa_threaded_mainloop_unlock(loop);
    }

    Result<WaveFormat> mix_format() override { return WaveFormat{48000, 2}; }

  protected:
    Result<Setup> on_initialize(std::uint32_t flags, std::int64_t buffer_hns,
                                const WaveFormat& format) override {
        if (!(flags & kStreamLoopback)) return base::fail(audio_error(AudioErrc::InvalidArg));
        m_format = format;
        Setup setup;
        setup.buffer_frames = static_cast<std::uint32_t>(
            (buffer_hns * std::int64_t(format.sample_rate) + 10'000'000 - 1) / 10'000'000);
        setup.latency_hns = std::int64_t(kMixUs) * 10;
        // The connection must be there now; its failure is the caller's error.
        TULMO_CHECK(PulseLink::streams().with_context([](pa_context*) -> Status { return {}; }));
        return setup;
    }

    Status on_start() override {
        return PulseLink::streams().with_context([&](pa_context* ctx) -> Status {
            m_ctx = ctx;
            pa_context_ref(ctx);
            m_passes = 0;
            m_paced = false;
            m_timer =
                pa_context_rttime_new(ctx, pa_rtclock_now(), &PulseProcessLoopback::timer_cb, this);
            return {};
        });
    }

    Status on_stop() override {
        pa_threaded_mainloop* loop = PulseLink::streams().loop();
        pa_threaded_mainloop_lock(loop);
        stop_locked();
        pa_threaded_mainloop_unlock(loop);
        return {};
    }

  private:
    void stop_locked() {
        if (m_timer) {
            pa_threaded_mainloop_get_api(PulseLink::streams().loop())->time_free(m_timer);
            m_timer = nullptr;
        }
        if (m_refresh_op) {
            pa_operation_cancel(m_refresh_op);
            pa_operation_unref(m_refresh_op);
            m_refresh_op = nullptr;
        }
        for (auto& m : m_members) close_member(*m);
        m_members.clear();
        if (m_ctx) {
            pa_context_unref(m_ctx);
            m_ctx = nullptr;
        }
    }

    static void close_member(Member& m) {
        if (!m.stream) return;
        pa_stream_set_state_callback(m.stream, nullptr, nullptr);
        pa_stream_set_read_callback(m.stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m.stream))) pa_stream_disconnect(m.stream);
        pa_stream_unref(m.stream);
        m.stream = nullptr;
    }

    // The pids of the target's tree: the target and every descendant.
    std::set<std::uint32_t> tree() const {
        std::set<std::uint32_t> t{m_pid};
        auto procs = read_process_table();
        if (!procs) return t;
        for (bool grew = true; grew;) {
            grew = false;
            for (const ProcessEntry& p : *procs)
                if (t.count(p.parent_pid) && p.pid != p.parent_pid && t.insert(p.pid).second)
                    grew = true;
        }
        return t;
    }

    static void sink_input_cb(pa_context* ctx, const pa_sink_input_info* i, int eol, void* ud) {
        auto* self = static_cast<PulseProcessLoopback*>(ud);
        if (eol != 0) {
            if (self->m_refresh_op) pa_operation_unref(self->m_refresh_op);
            self->m_refresh_op = nullptr;
            // Then the sinks, for the monitor source each stream is heard on.
            if (eol > 0) self->m_refresh_op = pa_context_get_sink_info_list(ctx, sink_cb, self);
            if (!self->m_refresh_op) self->m_listed.clear();
            return;
        }
        if (!i) return;
        std::uint32_t pid = 0;
        if (const char* p = pa_proplist_gets(i->proplist, PA_PROP_APPLICATION_PROCESS_ID))
            pid = std::uint32_t(std::atoll(p));
        self->m_listed.push_back({i->index, i->sink, pid});
    }

    static void sink_cb(pa_context*, const pa_sink_info* i, int eol, void* ud) {
        auto* self = static_cast<PulseProcessLoopback*>(ud);
        if (eol != 0) {
            if (self->m_refresh_op) pa_operation_unref(self->m_refresh_op);
            self->m_refresh_op = nullptr;
            if (eol > 0) self->reconcile();
            self->m_listed.clear();
            self->m_monitors.clear();
            return;
        }
        if (i) self->m_monitors[i->index] = i->monitor_source;
    }

    // Opens monitors for matching sink-inputs and drops those of streams
    // that are gone.
    void reconcile() {
        const auto t = tree();
        std::set<std::uint32_t> wanted;
        for (const Listed& l : m_listed) {
            if (l.pid == 0) continue;
            if ((t.count(l.pid) != 0) == m_include) wanted.insert(l.index);
        }
        std::erase_if(m_members, [&](const std::unique_ptr<Member>& m) {
            if (!m->dead && wanted.count(m->sink_input)) return false;
            close_member(*m);
            return true;
        });
        for (const Listed& l : m_listed) {
            if (!wanted.count(l.index)) continue;
            const bool have = std::any_of(m_members.begin(), m_members.end(),
                                          [&](const auto& m) { return m->sink_input == l.index; });
            if (!have) open_member(l);
        }
    }

    struct Listed;
    void open_member(const Listed& l);

    static void member_state_cb(pa_stream* s, void* ud) {
        auto* m = static_cast<Member*>(ud);
        const auto st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) m->dead = true;
    }

    static void member_read_cb(pa_stream* s, std::size_t, void* ud) {
        auto* m = static_cast<Member*>(ud);
        const std::size_t cap = std::size_t(m->owner->m_format.sample_rate) * kFifoMs / 1000 *
                                m->owner->m_format.channels;
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
            const std::size_t count = n / sizeof(float);
            if (data) {
                const float* f = static_cast<const float*>(data);
                m->fifo.insert(m->fifo.end(), f, f + count);
            } else {
                m->fifo.insert(m->fifo.end(), count, 0.0f);
            }
            pa_stream_drop(s);
        }
        if (m->fifo.size() > cap)
            m->fifo.erase(m->fifo.begin(), m->fifo.begin() + std::ptrdiff_t(m->fifo.size() - cap));
    }

    static void timer_cb(pa_mainloop_api*, pa_time_event* e, const struct timeval*, void* ud) {
        auto* self = static_cast<PulseProcessLoopback*>(ud);
        self->tick();
        if (self->m_ctx) pa_context_rttime_restart(self->m_ctx, e, pa_rtclock_now() + kMixUs);
    }

    void tick() {
        if (!m_ctx || pa_context_get_state(m_ctx) != PA_CONTEXT_READY) {
            invalidate("ses sunucusu bağlantısı koptu");
            return;
        }
        if (m_passes++ % kRefreshEvery == 0 && !m_refresh_op)
            m_refresh_op = pa_context_get_sink_input_info_list(m_ctx, sink_input_cb, this);
        const std::uint32_t ch = m_format.channels;
        const bool live =
            std::any_of(m_members.begin(), m_members.end(), [](const auto& m) { return !m->dead; });
        if (!live) {
            m_paced = false;
            return;
        }
        const std::int64_t now = base::monotonic_ms();
        if (!m_paced) {
            m_paced = true;
            m_start_ms = now;
            m_produced = 0;
        }
        std::uint64_t due = std::uint64_t(now - m_start_ms) * m_format.sample_rate / 1000;
        std::uint64_t n = due > m_produced ? due - m_produced : 0;
        // After a stall, go on from now rather than deliver a burst.
        const std::uint64_t cap = m_format.sample_rate / 10;
        if (n > cap) {
            m_produced = due - cap;
            n = cap;
        }
        if (n == 0) return;
        m_mix.assign(std::size_t(n) * ch, 0.0f);
        for (auto& m : m_members) {
            const std::size_t take = std::min(m->fifo.size(), m_mix.size());
            for (std::size_t i = 0; i < take; ++i) m_mix[i] += m->fifo[i];
            m->fifo.erase(m->fifo.begin(), m->fifo.begin() + std::ptrdiff_t(take));
        }
        m_produced += n;
        device_put(m_mix.data(), static_cast<std::uint32_t>(n));
    }

    struct Listed {
        std::uint32_t index;
        std::uint32_t sink;
        std::uint32_t pid;
    };

    std::uint32_t m_pid;
    bool m_include;
    WaveFormat m_format{};
    pa_context* m_ctx = nullptr;
    pa_time_event* m_timer = nullptr;
    pa_operation* m_refresh_op = nullptr;
    std::vector<Listed> m_listed;
    std::map<std::uint32_t, std::uint32_t> m_monitors;  // sink index -> its monitor source index
    std::vector<std::unique_ptr<Member>> m_members;
    std::vector<float> m_mix;
    int m_passes = 0;
    bool m_paced = false;
    std::int64_t m_start_ms = 0;
    std::uint64_t m_produced = 0;
};

void PulseProcessLoopback::open_member(const Listed& l) {
    pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, m_format.sample_rate, std::uint8_t(m_format.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, m_format.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* s = pa_stream_new(m_ctx, "Tulmo uygulama kaydı", &ss, &map);
    if (!s) return;
    auto m = std::make_unique<Member>();
    m->owner = this;
    m->sink_input = l.index;
    m->stream = s;
    pa_stream_set_state_callback(s, member_state_cb, m.get());
    pa_stream_set_read_callback(s, member_read_cb, m.get());
    if (pa_stream_set_monitor_stream(s, l.index) < 0) {
        close_member(*m);
        return;
    }
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = m_format.sample_rate / 100 * m_format.block_align();
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    // The monitor source of the sink the stream plays on, named by index.
    auto mon = m_monitors.find(l.sink);
    if (mon == m_monitors.end()) {
        close_member(*m);
        return;
    }
    const std::string dev = std::to_string(mon->second);
    if (pa_stream_connect_record(s, dev.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        close_member(*m);
        return;
    }
    m_members.push_back(std::move(m));
}

}  // namespace

Result<std::unique_ptr<AudioClient>> make_pulse_process_loopback(std::uint32_t pid,
                                                                 bool include_tree) {
    return std::unique_ptr<AudioClient>(std::make_unique<PulseProcessLoopback>(pid, include_tree));
}

}  // namespace tulmo::platform::audio
