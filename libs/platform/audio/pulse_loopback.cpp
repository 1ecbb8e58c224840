// Process loopback on the PulseAudio backend: what one process tree plays
// (or everything but it), recorded stream by stream.
//
// Every 500 ms an ordinary thread ("tulmo-loopback") lists the sink-inputs
// and the sinks on the control connection and reads the process table: the
// streams' loop runs at real-time priority and carries stream data only.
// What it finds waits in a slot for the streams' loop, which takes it when
// the slot is free (never waiting for it): each sink-input whose process is
// (or is not) in the tree gets a monitor stream of its own
// (pa_stream_set_monitor_stream), recorded at the client's format, and the
// monitors of streams that went are closed. A 10 ms timer on the streams'
// loop mixes what the monitors delivered, paced by the clock: each pass
// produces the frames that are due, taking what each monitor has. While no
// monitored stream exists nothing is delivered, as a loopback capture
// delivers nothing while nothing plays.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/thread.h"
#include "platform/audio/process_table.h"
#include "platform/audio/pulse_stream.h"
#include "platform/audio/stream_base.h"

namespace tulmo::platform::audio {

namespace {

constexpr pa_usec_t kMixUs = 10'000;
constexpr std::int64_t kListEveryMs = 500;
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
        stop_lister();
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
        TULMO_CHECK(PulseLink::streams().with_context([&](pa_context* ctx) -> Status {
            m_ctx = ctx;
            pa_context_ref(ctx);
            m_paced = false;
            m_timer =
                pa_context_rttime_new(ctx, pa_rtclock_now(), &PulseProcessLoopback::timer_cb, this);
            return {};
        }));
        {
            std::lock_guard lock(m_list_lock);
            m_quit = false;
        }
        auto lister = base::Thread::spawn("tulmo-loopback", [this] { list_loop(); });
        if (!lister) {
            (void)on_stop();
            return base::fail(lister.error());
        }
        m_lister = std::move(*lister);
        return {};
    }

    Status on_stop() override {
        stop_lister();
        pa_threaded_mainloop* loop = PulseLink::streams().loop();
        pa_threaded_mainloop_lock(loop);
        stop_locked();
        pa_threaded_mainloop_unlock(loop);
        return {};
    }

  private:
    // A wanted sink-input and the monitor source of the sink it plays on.
    struct Wanted {
        std::uint32_t sink_input;
        std::string monitor;
    };

    void stop_lister() {
        {
            std::lock_guard lock(m_list_lock);
            m_quit = true;
        }
        m_list_wake.notify_all();
        if (m_lister.joinable()) m_lister.join();
    }

    // The lister's thread: a listing at once, then every 500 ms.
    void list_loop() {
        std::unique_lock lock(m_list_lock);
        while (!m_quit) {
            lock.unlock();
            std::optional<std::vector<Wanted>> found = list_wanted();
            lock.lock();
            if (found) m_found = std::move(found);
            m_list_wake.wait_for(lock, std::chrono::milliseconds(kListEveryMs),
                                 [&] { return m_quit; });
        }
    }

    // The sink-inputs to record now; nothing when the listing failed (the
    // monitors open stay as they are).
    std::optional<std::vector<Wanted>> list_wanted() const {
        auto snap = PulseLink::control().snapshot(kSnapSinks | kSnapSinkInputs);
        if (!snap) return std::nullopt;
        const auto t = tree();
        std::vector<Wanted> wanted;
        for (const PulseStreamInfo& i : snap->sink_inputs) {
            if (i.pid == 0 || (t.count(i.pid) != 0) != m_include) continue;
            auto sink = std::find_if(snap->sinks.begin(), snap->sinks.end(),
                                     [&](const PulseDevice& d) { return d.index == i.device; });
            if (sink == snap->sinks.end() || sink->monitor_source.empty()) continue;
            wanted.push_back({i.index, sink->monitor_source});
        }
        return wanted;
    }

    void stop_locked() {
        if (m_timer) {
            pa_threaded_mainloop_get_api(PulseLink::streams().loop())->time_free(m_timer);
            m_timer = nullptr;
        }
        for (auto& m : m_members) close_member(*m);
        m_members.clear();
        if (m_ctx) {
            pa_context_unref(m_ctx);
            m_ctx = nullptr;
        }
        std::lock_guard lock(m_list_lock);
        m_found.reset();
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

    // Opens monitors for the wanted sink-inputs and closes those of streams
    // that are gone or no longer wanted.
    void reconcile(const std::vector<Wanted>& wanted) {
        auto is_wanted = [&](std::uint32_t index) {
            return std::any_of(wanted.begin(), wanted.end(),
                               [&](const Wanted& w) { return w.sink_input == index; });
        };
        std::erase_if(m_members, [&](const std::unique_ptr<Member>& m) {
            if (!m->dead && is_wanted(m->sink_input)) return false;
            close_member(*m);
            return true;
        });
        for (const Wanted& w : wanted) {
            const bool have = std::any_of(m_members.begin(), m_members.end(), [&](const auto& m) {
                return m->sink_input == w.sink_input;
            });
            if (!have) open_member(w);
        }
    }

    void open_member(const Wanted& w);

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
        if (std::unique_lock lock(m_list_lock, std::try_to_lock); lock && m_found) {
            const std::vector<Wanted> wanted = std::move(*m_found);
            m_found.reset();
            lock.unlock();
            reconcile(wanted);
        }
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

    std::uint32_t m_pid;
    bool m_include;
    WaveFormat m_format{};
    pa_context* m_ctx = nullptr;
    pa_time_event* m_timer = nullptr;
    // The lister's thread and what it found last, not yet taken.
    base::Thread m_lister;
    std::mutex m_list_lock;
    std::condition_variable m_list_wake;
    bool m_quit = false;
    std::optional<std::vector<Wanted>> m_found;
    std::vector<std::unique_ptr<Member>> m_members;
    std::vector<float> m_mix;
    bool m_paced = false;
    std::int64_t m_start_ms = 0;
    std::uint64_t m_produced = 0;
};

void PulseProcessLoopback::open_member(const Wanted& w) {
    pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, m_format.sample_rate, std::uint8_t(m_format.channels)};
    pa_channel_map map;
    pa_channel_map_init_extend(&map, m_format.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* s = pa_stream_new(m_ctx, "Tulmo uygulama kaydı", &ss, &map);
    if (!s) return;
    auto m = std::make_unique<Member>();
    m->owner = this;
    m->sink_input = w.sink_input;
    m->stream = s;
    pa_stream_set_state_callback(s, member_state_cb, m.get());
    pa_stream_set_read_callback(s, member_read_cb, m.get());
    if (pa_stream_set_monitor_stream(s, w.sink_input) < 0) {
        close_member(*m);
        return;
    }
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    attr.fragsize = m_format.sample_rate / 100 * m_format.block_align();
    attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
    // The monitor source of the sink the stream plays on.
    if (pa_stream_connect_record(s, w.monitor.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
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
