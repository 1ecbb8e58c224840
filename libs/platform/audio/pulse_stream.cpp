// Endpoint streams of the PulseAudio backend.
//
// Render: the caller's endpoint buffer (StreamBase's ring) is drained into
// the server's playback stream on the mainloop thread whenever the server
// asks for data; the event is signalled on those passes that leave at most
// half the ring queued, so the caller refills half its buffer at a time.
// When the ring could not give the server all it asked for, the stream is
// marked as owing data and the caller's next release wakes the mainloop
// through an eventfd, so nothing runs on a timer while the stream is idle or
// quiet. The server's own buffer (tlength) is as long as the caller's
// requested buffer (at least 5 ms), asked for in requests of a quarter of it
// but never under 2.5 ms (fewer wake-ups for the shortest buffers), with a
// prebuffer of one request so a stream starts, and restarts after an
// underrun, at once; the added latency is what the caller keeps queued (at
// most its buffer) plus the server's buffer plus the device's.
// Where the server grants a longer buffer than asked, that is what the
// stream reports, and it is logged once.
//
// Each pass notes how much the server holds (its buffer less what it asks
// for), and when it last asked: a stream opened with kStreamServerPadding
// adds that, less what has played since, to its padding.
//
// A caller that releases with kBufferEndOfData lets the stream run dry on
// purpose: no underrun is counted and the buffer does not grow, and the
// frames of its next release start playing as soon as the server has them
// (the server puts a stream that ran dry back in at once).
//
// Capture: the server's fragments are appended to the ring from the read
// callback. A fragment is as long as the caller's requested buffer, between
// 2 and 10 ms, and the stream reports its length as its latency: a caller
// that asks for little gets each piece of sound as soon as it is recorded.
//
// Streams are connected corked at initialise and uncorked by start. They are
// pinned to their device (PA_STREAM_DONT_MOVE): when the device goes away
// the server kills the stream and every later call fails with
// DeviceInvalidated, as callers expect of an unplugged endpoint.

#include "platform/audio/pulse_stream.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include <sys/eventfd.h>
#include <unistd.h>

#include "base/log.h"
#include "base/rt_block.h"
#include "platform/audio/stream_base.h"

namespace tulmo::platform::audio {

namespace {

// A render stream that runs dry asks the server for 10 ms more (a stream
// shorter than that for its own length more), up to this: a loaded machine
// keeps its sound whole at the cost of latency.
constexpr pa_usec_t kGrowUs = 10000;
constexpr pa_usec_t kMaxRenderUs = 40000;
// The shortest server buffer of a render stream, and its shortest request.
constexpr std::uint32_t kMinRenderUs = 5000;
constexpr std::uint32_t kMinRequestUs = 2500;
// Capture fragments the server delivers: the caller's buffer, within these.
constexpr std::uint32_t kMinFragmentUs = 2000;
constexpr std::uint32_t kMaxFragmentUs = 10000;

void success_cb(pa_stream*, int success, void* ud) { *static_cast<int*>(ud) = success; }

class PulseStream final : public StreamBase {
  public:
    explicit PulseStream(const PulseDevice& d)
        : StreamBase(d.is_sink ? Flow::Render : Flow::Capture, real_clock()), m_d(d) {}

    ~PulseStream() override {
        pa_threaded_mainloop* loop = PulseLink::streams().loop();
        pa_threaded_mainloop_lock(loop);
        disconnect_locked();
        pa_threaded_mainloop_unlock(loop);
    }

    Result<WaveFormat> mix_format() override {
        TULMO_CHECK(usable());
        return WaveFormat{m_d.spec.rate, m_d.spec.channels};
    }

  protected:
    Result<Setup> on_initialize(std::uint32_t flags, std::int64_t buffer_hns,
                                const WaveFormat& format) override {
        const WaveFormat mix{m_d.spec.rate, m_d.spec.channels};
        if (!(flags & kStreamAutoConvertPcm) && !(format == mix))
            return base::fail(audio_error(AudioErrc::UnsupportedFormat));
        const bool renders = m_d.is_sink && !(flags & kStreamLoopback);
        if ((flags & kStreamLoopback) && m_d.monitor_source.empty())
            return base::fail(audio_error(AudioErrc::WrongEndpointType, "izleme kaynağı yok"));
        Setup setup;
        setup.buffer_frames = static_cast<std::uint32_t>(
            (buffer_hns * std::int64_t(format.sample_rate) + 10'000'000 - 1) / 10'000'000);
        m_block = format.block_align();
        auto& link = PulseLink::streams();
        TULMO_CHECK(link.with_context([&](pa_context* ctx) -> Status {
            pa_sample_spec ss{PA_SAMPLE_FLOAT32LE, format.sample_rate,
                              std::uint8_t(format.channels)};
            pa_channel_map map;
            pa_channel_map_init_extend(&map, format.channels, PA_CHANNEL_MAP_DEFAULT);
            pa_proplist* pl = pa_proplist_new();
            pa_proplist_sets(pl, PA_PROP_MEDIA_NAME, renders ? "Tulmo çıkışı" : "Tulmo kaydı");
            m_stream = pa_stream_new_with_proplist(ctx, "Tulmo", &ss, &map, pl);
            pa_proplist_free(pl);
            if (!m_stream) return base::fail(PulseLink::pulse_error(ctx, "ses akışı kurulamadı"));
            pa_stream_set_state_callback(m_stream, &PulseStream::state_cb, this);
            const auto sflags = static_cast<pa_stream_flags_t>(
                PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
            pa_buffer_attr attr;
            attr.maxlength = std::uint32_t(-1);
            attr.prebuf = std::uint32_t(-1);
            attr.fragsize = std::uint32_t(-1);
            attr.tlength = std::uint32_t(-1);
            attr.minreq = std::uint32_t(-1);
            int rc;
            const auto frames_of = [&](std::uint32_t us) {
                return std::uint32_t(std::uint64_t(format.sample_rate) * us / 1'000'000);
            };
            if (renders) {
                attr.tlength = std::max(setup.buffer_frames, frames_of(kMinRenderUs)) * m_block;
                attr.minreq = std::max(attr.tlength / 4, frames_of(kMinRequestUs) * m_block);
                attr.prebuf = attr.minreq;
                pa_stream_set_write_callback(m_stream, &PulseStream::write_cb, this);
                pa_stream_set_underflow_callback(m_stream, &PulseStream::underflow_cb, this);
                rc = pa_stream_connect_playback(m_stream, m_d.name.c_str(), &attr, sflags, nullptr,
                                                nullptr);
            } else {
                attr.fragsize = std::clamp(setup.buffer_frames, frames_of(kMinFragmentUs),
                                           frames_of(kMaxFragmentUs)) *
                                m_block;
                pa_stream_set_read_callback(m_stream, &PulseStream::read_cb, this);
                const std::string& src = (flags & kStreamLoopback) ? m_d.monitor_source : m_d.name;
                rc = pa_stream_connect_record(m_stream, src.c_str(), &attr, sflags);
            }
            if (rc < 0) return base::fail(PulseLink::pulse_error(ctx, "ses akışı bağlanamadı"));
            TULMO_CHECK(link.wait_until(
                ctx,
                [&] {
                    const auto st = pa_stream_get_state(m_stream);
                    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
                },
                kPulseTimeoutMs));
            if (pa_stream_get_state(m_stream) != PA_STREAM_READY)
                return base::fail(PulseLink::pulse_error(ctx, "ses akışı bağlanamadı"));
            const pa_buffer_attr* got = pa_stream_get_buffer_attr(m_stream);
            const pa_sample_spec* spec = pa_stream_get_sample_spec(m_stream);
            if (got && spec) {
                const std::uint32_t granted = renders ? got->tlength : got->fragsize;
                const std::uint32_t asked = renders ? attr.tlength : attr.fragsize;
                setup.latency_hns = std::int64_t(pa_bytes_to_usec(granted, spec)) * 10;
                m_tlength_us = pa_bytes_to_usec(granted, spec);
                m_tlength_bytes = renders ? got->tlength : 0;
                m_grow_us = std::min<pa_usec_t>(kGrowUs, m_tlength_us);
                static std::atomic<bool> logged{false};
                if (granted > asked && !logged.exchange(true))
                    base::logf("ses: sunucu {:.1f} ms yerine {:.1f} ms tampon verdi",
                               double(pa_bytes_to_usec(asked, spec)) / 1000.0,
                               double(pa_bytes_to_usec(granted, spec)) / 1000.0);
            }
            if (renders) {
                m_wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
                if (m_wake_fd < 0) return base::fail(base::Error("ses akışı kurulamadı: eventfd"));
                pa_mainloop_api* api = pa_threaded_mainloop_get_api(link.loop());
                m_wake =
                    api->io_new(api, m_wake_fd, PA_IO_EVENT_INPUT, &PulseStream::wake_cb, this);
            }
            return {};
        }));
        return setup;
    }

    Status on_start() override { return cork(false); }
    Status on_stop() override { return cork(true); }

  private:
    Status cork(bool on) {
        auto& link = PulseLink::streams();
        pa_threaded_mainloop_lock(link.loop());
        Status st;
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY) {
            st = usable();
            if (st) st = base::fail(audio_error(AudioErrc::DeviceInvalidated));
        } else {
            // Held across the wait, in which the connection may be dropped.
            pa_context* ctx = pa_context_ref(pa_stream_get_context(m_stream));
            int ok = 0;
            st = link.wait_op(ctx, pa_stream_cork(m_stream, on ? 1 : 0, success_cb, &ok));
            if (st && !ok) st = base::fail(PulseLink::pulse_error(ctx, "ses akışı başlatılamadı"));
            pa_context_unref(ctx);
            if (st && !on) pump_locked();
        }
        pa_threaded_mainloop_unlock(link.loop());
        return st;
    }

    void disconnect_locked() {
        // Counted on the mainloop thread, told once here, off the sample path.
        // A stream without the event is paced by its caller (a microphone's
        // packets, say) rather than by the server's requests: the line says
        // so, since the two run dry for different reasons.
        if (const std::uint64_t underruns = underrun_count(); underruns > 0)
            base::logf("ses: {} çıkışında {} kez veri yetişmedi (underrun), tampon {} ms{}",
                       m_d.name, underruns, m_tlength_us / 1000,
                       (flags() & kStreamEventCallback) ? "" : ", çağıranın hızında");
        if (m_wake) {
            pa_threaded_mainloop_get_api(PulseLink::streams().loop())->io_free(m_wake);
            m_wake = nullptr;
        }
        if (m_wake_fd >= 0) {
            ::close(m_wake_fd);
            m_wake_fd = -1;
        }
        if (!m_stream) return;
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_write_callback(m_stream, nullptr, nullptr);
        pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_stream))) pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    // Mainloop thread: moves what the caller queued into the server's
    // buffer, as far as the server has room.
    void pump_locked(bool asked = false) {
        if (!m_stream || pa_stream_get_state(m_stream) != PA_STREAM_READY || !is_running()) return;
        const std::size_t writable = pa_stream_writable_size(m_stream);
        if (writable == std::size_t(-1)) return;
        std::uint32_t frames = static_cast<std::uint32_t>(writable / m_block);
        if (frames > 0) {
            // Owed before the ring is read: a release that lands after the
            // read sees the mark and wakes the mainloop (the fences pair with
            // the one in on_released).
            m_owed.store(true, std::memory_order_relaxed);
            full_fence();
            void* data = nullptr;
            std::size_t nbytes = std::size_t(frames) * m_block;
            if (pa_stream_begin_write(m_stream, &data, &nbytes) == 0 && data) {
                frames =
                    std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(nbytes / m_block));
                const std::uint32_t got = device_take(static_cast<float*>(data), frames);
                if (got == frames) m_owed.store(false, std::memory_order_relaxed);
                if (got > 0)
                    pa_stream_write(m_stream, data, std::size_t(got) * m_block, nullptr, 0,
                                    PA_SEEK_RELATIVE);
                else
                    pa_stream_cancel_write(m_stream);
            }
        }
        // The server asks for what its buffer lacks: the rest is queued there.
        const std::size_t left = pa_stream_writable_size(m_stream);
        if (left != std::size_t(-1))
            set_server_queued(
                std::uint32_t((m_tlength_bytes > left ? m_tlength_bytes - left : 0) / m_block),
                asked);
        // The caller refills once half its buffer has gone, not on every one
        // of the server's requests (a quarter of a buffer each): half the
        // wake-ups, and less of its buffer waits queued. A late refill is
        // covered by the half left and the server's own buffer, whole after
        // each request.
        if (device_half_empty()) signal_event();
    }

    static void state_cb(pa_stream* s, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        const auto st = pa_stream_get_state(s);
        if (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)
            self->invalidate(PulseLink::error_text(pa_context_errno(pa_stream_get_context(s))));
        pa_threaded_mainloop_signal(PulseLink::streams().loop(), 0);
    }

    static void write_cb(pa_stream*, std::size_t, void* ud) {
        static_cast<PulseStream*>(ud)->pump_locked(true);
    }

    static void underflow_cb(pa_stream* s, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        // A stream that has not played yet, or was stopped, has nothing owed;
        // one whose caller said it has nothing more for now is meant to run
        // dry.
        if (!self->is_running() || self->paused_by_caller()) return;
        self->note_underrun();
        if (self->m_tlength_us + self->m_grow_us > kMaxRenderUs) return;
        const pa_buffer_attr* cur = pa_stream_get_buffer_attr(s);
        const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
        if (!cur || !spec) return;
        pa_buffer_attr attr = *cur;
        attr.tlength = std::uint32_t(pa_usec_to_bytes(self->m_tlength_us + self->m_grow_us, spec));
        attr.minreq =
            std::max(attr.tlength / 4, std::uint32_t(pa_usec_to_bytes(kMinRequestUs, spec)));
        attr.prebuf = attr.minreq;
        if (pa_operation* op = pa_stream_set_buffer_attr(s, &attr, &PulseStream::grown_cb, self))
            pa_operation_unref(op);
    }

    // What the server granted becomes the latency the stream reports.
    static void grown_cb(pa_stream* s, int success, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        const pa_buffer_attr* got = pa_stream_get_buffer_attr(s);
        const pa_sample_spec* spec = pa_stream_get_sample_spec(s);
        if (!success || !got || !spec) return;
        self->m_tlength_us = pa_bytes_to_usec(got->tlength, spec);
        self->m_tlength_bytes = got->tlength;
        self->set_stream_latency(std::int64_t(self->m_tlength_us) * 10);
    }

    static void read_cb(pa_stream* s, std::size_t, void* ud) {
        auto* self = static_cast<PulseStream*>(ud);
        while (pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t n = 0;
            if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
            // A hole in the stream (data null) is delivered as silence.
            self->device_put(static_cast<const float*>(data),
                             static_cast<std::uint32_t>(n / self->m_block));
            pa_stream_drop(s);
        }
    }

    // The caller's thread (real-time): one non-blocking write when the
    // server is owed data, nothing otherwise.
    void on_released() override {
        full_fence();
        if (m_wake_fd < 0 || !m_owed.load(std::memory_order_relaxed)) return;
        if (!m_owed.exchange(false, std::memory_order_relaxed)) return;
        const std::uint64_t one = 1;
        const base::RealTimeHandOff hand_off;
        [[maybe_unused]] const auto n = ::write(m_wake_fd, &one, sizeof one);
    }

    static void wake_cb(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* ud) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto n = ::read(fd, &count, sizeof count);
        static_cast<PulseStream*>(ud)->pump_locked();
    }

    PulseDevice m_d;
    pa_stream* m_stream = nullptr;
    // The caller's wake-up of the mainloop; made at initialise, closed under
    // the mainloop lock.
    int m_wake_fd = -1;
    pa_io_event* m_wake = nullptr;
    std::atomic<bool> m_owed{false};
#if defined(__SANITIZE_THREAD__)
    std::atomic<std::uint32_t> m_fence{0};
#endif

    // The store-then-load fence both sides of the owed mark need.
    // ThreadSanitizer does not model fences: there both sides meet on one
    // read-modify-write instead, which orders them the same way (whichever
    // comes second sees what the first stored before it).
    void full_fence() {
#if defined(__SANITIZE_THREAD__)
        m_fence.fetch_add(1, std::memory_order_acq_rel);
#else
        std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
    }
    std::uint32_t m_block = 8;
    // Mainloop thread (and the destructor, under the mainloop lock).
    pa_usec_t m_tlength_us = 0;
    std::size_t m_tlength_bytes = 0;
    pa_usec_t m_grow_us = kGrowUs;
};

}  // namespace

std::unique_ptr<AudioClient> make_pulse_stream(const PulseDevice& device) {
    return std::make_unique<PulseStream>(device);
}

}  // namespace tulmo::platform::audio
