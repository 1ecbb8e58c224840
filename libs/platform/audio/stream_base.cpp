/*
 * Carries float frames between a caller and an audio backend through one ring, and guards the
 * order in which a stream may be used. m_write and m_read are running frame counts: their
 * difference is what is queued, and each modulo m_buffer_frames is a place in the ring. For render
 * the caller fills m_staging, release_buffer copies it into the ring and device_take drains it;
 * for capture device_put fills the ring and the caller takes packets out. Each count is advanced
 * by one side only while the stream runs, so the sample path needs no lock. initialize comes
 * first, then set_event_handle for an event-driven stream, then start.
 */
#include "platform/audio/stream_base.h"

#include <algorithm>
#include <cstring>

namespace tulmo::platform::audio {

namespace {
// A capture ring keeps at least 100 ms, whatever the caller asked for: the
// sound server delivers in fragments of up to tens of milliseconds, and a
// caller polling every 10 ms must not lose a fragment to a tight buffer.
constexpr std::uint32_t kMinCaptureMs = 100;
constexpr std::uint32_t kMinServerPaddingRingMs = 40;
}  // namespace

StreamBase::StreamBase(Flow endpoint_flow, Clock& clock)
    : m_clock(clock), m_render(endpoint_flow == Flow::Render) {}

StreamBase::~StreamBase() = default;

// The acquire load pairs with the release store in invalidate, so the cause is complete once the
// flag is seen. A working stream pays one atomic load and takes no mutex.
Status StreamBase::usable() const {
    if (!m_invalid.load(std::memory_order_acquire)) return {};
    std::lock_guard lock(m_cause_mutex);
    return base::fail(audio_error(AudioErrc::DeviceInvalidated, m_invalid_cause));
}

Status StreamBase::check_initialized(std::string_view op) {
    if (!m_initialized) return base::fail(audio_error(AudioErrc::NotInitialized));
    TULMO_CHECK(usable());
    return check(op);
}

// The backend's on_initialize runs before the flags, the format and the ring are stored here, so
// it must work from its arguments. If it fails, m_initialized stays false.
Status StreamBase::initialize(std::uint32_t flags, std::int64_t buffer_hns,
                              const WaveFormat& format) {
    TULMO_CHECK(check("initialize"));
    if (m_initialized) return base::fail(audio_error(AudioErrc::AlreadyInitialized));
    TULMO_CHECK(usable());
    // A buffer_hns of 0 is accepted: the sizes below raise it to at least one period.
    if (format.channels == 0 || format.channels > 8 || format.sample_rate < 8000 ||
        format.sample_rate > 384000 || buffer_hns < 0)
        return base::fail(audio_error(AudioErrc::InvalidArg));
    if ((flags & kStreamLoopback) && !m_render)
        return base::fail(audio_error(AudioErrc::WrongEndpointType));
    Setup setup = TULMO_TRY(on_initialize(flags, buffer_hns, format));
    m_flags = flags;
    m_format = format;
    // A render stream reads like the endpoint (render) unless it is a
    // loopback capture of a render endpoint.
    const bool renders = m_render && !(flags & kStreamLoopback);
    // One period is 10 ms: 480 frames at 48000 Hz, 441 at 44100.
    const std::uint32_t period = std::max<std::uint32_t>(1, format.sample_rate / 100);
    std::uint32_t frames = setup.buffer_frames;
    // A capture caller asking for 480 frames at 48000 Hz gets a ring of 4800.
    if (!renders) frames = std::max(frames, format.sample_rate * kMinCaptureMs / 1000);
    // A caller that counts the server's part keeps its own level below the
    // ring's size: the ring is only the reserve beyond the server's buffer.
    if (renders && (flags & kStreamServerPadding))
        frames = std::max(frames, format.sample_rate * kMinServerPaddingRingMs / 1000);
    // A render ring of one period: the caller refills it each period, and
    // anything longer is latency every sound waits through.
    m_buffer_frames = std::max(frames, period);
    // Captured sound is handed out in packets of at most one period, however long the pieces are
    // that device_put receives.
    m_packet_frames = period;
    m_latency_hns.store(setup.latency_hns);
    // Both buffers get their full size here, so nothing is allocated while sound runs. Staging is
    // as long as the ring because a render caller may ask for the whole ring at once.
    m_ring.assign(std::size_t(m_buffer_frames) * format.channels, 0.0f);
    m_staging.assign(std::size_t(m_buffer_frames) * format.channels, 0.0f);
    m_initialized = true;
    return {};
}

// Needs the flags that initialize stores. The handle has to be set before start, whose release
// store of m_running makes it visible to the device's thread.
Status StreamBase::set_event_handle(std::shared_ptr<StreamEvent> event) {
    TULMO_CHECK(check("set_event_handle"));
    if (!m_initialized) return base::fail(audio_error(AudioErrc::NotInitialized));
    if (!(m_flags & kStreamEventCallback) || !event)
        return base::fail(audio_error(AudioErrc::EventHandleNotSet));
    m_event = std::move(event);
    return {};
}

Result<std::uint32_t> StreamBase::buffer_size() {
    TULMO_CHECK(check_initialized("buffer_size"));
    return m_buffer_frames;
}

Result<std::int64_t> StreamBase::stream_latency() {
    TULMO_CHECK(check_initialized("stream_latency"));
    return m_latency_hns.load();
}

// Frames in the ring plus, with kStreamServerPadding, what the server should still hold. With 480
// in the ring, 960 noted for the server and 5 ms gone at 48000 Hz, 240 have played, so the answer
// is 480 + 720 = 1200. Once the time passed covers all that was noted, the server's part is 0
// rather than wrapping below it.
Result<std::uint32_t> StreamBase::current_padding() {
    TULMO_CHECK(check_initialized("current_padding"));
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    std::uint32_t server = 0;
    if ((m_flags & kStreamServerPadding) && m_render) {
        // The server asks for data in steps; between them it plays on.
        const std::int64_t asked = m_server_asked_ns.load(std::memory_order_acquire);
        const std::uint32_t queued = m_server_queued.load(std::memory_order_acquire);
        const std::int64_t since = std::max<std::int64_t>(0, m_clock.now_ns() - asked);
        const auto played = std::uint64_t(since) * m_format.sample_rate / 1'000'000'000;
        server = played >= queued ? 0 : queued - std::uint32_t(played);
    }
    return static_cast<std::uint32_t>(w - r) + server;
}

// Only a pass the server asked for moves the time that current_padding counts from; other passes
// refresh the frame count alone.
void StreamBase::set_server_queued(std::uint32_t frames, bool asked) {
    if (asked) m_server_asked_ns.store(m_clock.now_ns(), std::memory_order_release);
    m_server_queued.store(frames, std::memory_order_release);
}

Status StreamBase::start() {
    TULMO_CHECK(check_initialized("start"));
    if ((m_flags & kStreamEventCallback) && !m_event)
        return base::fail(audio_error(AudioErrc::EventHandleNotSet));
    if (m_running.load()) return base::fail(audio_error(AudioErrc::Failed, "akış zaten çalışıyor"));
    // Set before on_start, because device_take and device_put turn frames away while the stream is
    // not running, and a backend may already move sound inside on_start. A failed start takes it
    // back.
    m_running.store(true, std::memory_order_release);
    if (auto st = on_start(); !st) {
        m_running.store(false, std::memory_order_release);
        return st;
    }
    // A render buffer is empty at the start: tell an event-driven caller to
    // fill it before the device's first period.
    if (m_render && !(m_flags & kStreamLoopback)) signal_event();
    return {};
}

// Stopping a stream that is not running succeeds and does nothing. The device's state is not
// checked, so an invalidated stream can still be stopped. Frames left in the ring stay queued
// until reset.
Status StreamBase::stop() {
    if (!m_initialized) return base::fail(audio_error(AudioErrc::NotInitialized));
    if (!m_running.exchange(false)) return {};
    return on_stop();
}

Status StreamBase::reset() {
    TULMO_CHECK(check_initialized("reset"));
    if (m_running.load()) return base::fail(audio_error(AudioErrc::Failed, "akış durdurulmadı"));
    // Emptying the ring moves m_read, which belongs to the device's side of a render stream; that
    // is why a running stream is refused above. The counts go on from where they are instead of
    // returning to 0.
    m_read.store(m_write.load(std::memory_order_acquire), std::memory_order_release);
    // A buffer handed out before the reset is forgotten, and releasing it afterwards fails with
    // OutOfOrder.
    m_pending_set = false;
    m_paused_by_caller.store(false, std::memory_order_release);
    return {};
}

Result<RenderClient*> StreamBase::render_client() {
    TULMO_CHECK(check_initialized("render_client"));
    if (!m_render || (m_flags & kStreamLoopback))
        return base::fail(audio_error(AudioErrc::WrongEndpointType));
    // The client is this same object, so the pointer is good only as long as the stream lives.
    return static_cast<RenderClient*>(this);
}

Result<CaptureClient*> StreamBase::capture_client() {
    TULMO_CHECK(check_initialized("capture_client"));
    if (m_render && !(m_flags & kStreamLoopback))
        return base::fail(audio_error(AudioErrc::WrongEndpointType));
    return static_cast<CaptureClient*>(this);
}

// ---- render ----

Result<float*> StreamBase::get_buffer(std::uint32_t frames) {
    TULMO_CHECK(check_initialized("get_buffer"));
    if (m_pending_set) return base::fail(audio_error(AudioErrc::OutOfOrder));
    const std::uint64_t w = m_write.load(std::memory_order_relaxed);
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    // With a ring of 480 and 300 frames queued, up to 180 may be asked for; more is refused, not
    // cut down.
    if (frames > m_buffer_frames - (w - r))
        return base::fail(audio_error(AudioErrc::BufferTooLarge));
    m_pending = frames;
    m_pending_set = true;
    // The caller writes to staging, not to the ring, so it gets one unbroken block even where the
    // free space wraps.
    return m_staging.data();
}

Status StreamBase::release_buffer(std::uint32_t frames, std::uint32_t flags) {
    TULMO_CHECK(check_initialized("release_buffer"));
    if (!m_pending_set) return base::fail(audio_error(AudioErrc::OutOfOrder));
    // Fewer frames than were asked for may be released; the rest of staging is ignored.
    if (frames > m_pending) return base::fail(audio_error(AudioErrc::InvalidSize));
    m_pending_set = false;
    const std::uint32_t ch = m_format.channels;
    std::uint64_t w = m_write.load(std::memory_order_relaxed);
    std::uint32_t done = 0;
    while (done < frames) {
        const std::uint32_t at = static_cast<std::uint32_t>(w % m_buffer_frames);
        // Copies in up to two pieces where the ring wraps. With a ring of 480, w at 1300 and 300
        // frames, the first piece is 140 frames at 340 and the second 160 at 0.
        const std::uint32_t n = std::min(frames - done, m_buffer_frames - at);
        float* dst = m_ring.data() + std::size_t(at) * ch;
        if (flags & kBufferSilent)
            std::memset(dst, 0, sizeof(float) * n * ch);
        else
            std::memcpy(dst, m_staging.data() + std::size_t(done) * ch, sizeof(float) * n * ch);
        done += n;
        w += n;
    }
    // Stored before m_write, so a device thread that sees the new frames also sees the mark that
    // belongs to them. Releasing 0 frames without the flag leaves the mark as it was.
    if (flags & kBufferEndOfData)
        m_paused_by_caller.store(true, std::memory_order_release);
    else if (frames > 0)
        m_paused_by_caller.store(false, std::memory_order_release);
    m_write.store(w, std::memory_order_release);
    // Comes after m_write is published, so a backend woken by this call finds the new frames in
    // the ring.
    on_released();
    return {};
}

// Returns fewer frames than asked when the ring runs short and leaves the rest of out untouched;
// the backend must go by the returned count.
std::uint32_t StreamBase::device_take(float* out, std::uint32_t frames) {
    if (!is_running()) return 0;
    const std::uint32_t ch = m_format.channels;
    std::uint64_t r = m_read.load(std::memory_order_relaxed);
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::uint64_t>(frames, w - r));
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t at = static_cast<std::uint32_t>(r % m_buffer_frames);
        const std::uint32_t k = std::min(n - done, m_buffer_frames - at);
        std::memcpy(out + std::size_t(done) * ch, m_ring.data() + std::size_t(at) * ch,
                    sizeof(float) * k * ch);
        done += k;
        r += k;
    }
    // Published only after the copy: from here on the caller may overwrite these places.
    m_read.store(r, std::memory_order_release);
    return n;
}

// ---- capture ----

void StreamBase::device_put(const float* in, std::uint32_t frames) {
    // Nothing is captured before start (and the event is only read once the
    // start has published it).
    if (!is_running()) return;
    const std::uint32_t ch = m_format.channels;
    std::uint64_t w = m_write.load(std::memory_order_relaxed);
    const std::uint64_t r = m_read.load(std::memory_order_acquire);
    const std::uint32_t free = m_buffer_frames - static_cast<std::uint32_t>(w - r);
    const std::uint32_t n = std::min(frames, free);
    // When the ring is full the newest frames are dropped and the queued ones kept. With 4700 of
    // 4800 queued, a piece of 480 stores 100, loses 380 and marks the next packet handed out.
    if (n < frames) m_discontinuity.store(true, std::memory_order_relaxed);
    std::uint32_t done = 0;
    while (done < n) {
        const std::uint32_t at = static_cast<std::uint32_t>(w % m_buffer_frames);
        const std::uint32_t k = std::min(n - done, m_buffer_frames - at);
        float* dst = m_ring.data() + std::size_t(at) * ch;
        if (in)
            std::memcpy(dst, in + std::size_t(done) * ch, sizeof(float) * k * ch);
        else
            std::memset(dst, 0, sizeof(float) * k * ch);
        done += k;
        w += k;
    }
    m_write.store(w, std::memory_order_release);
    signal_event();
}

Result<std::uint32_t> StreamBase::next_packet_size() {
    TULMO_CHECK(check_initialized("next_packet_size"));
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    const std::uint64_t r = m_read.load(std::memory_order_relaxed);
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(w - r, m_packet_frames));
}

Result<CapturePacket> StreamBase::get_buffer() {
    TULMO_CHECK(check_initialized("get_buffer"));
    if (m_pending_set) return base::fail(audio_error(AudioErrc::OutOfOrder));
    const std::uint32_t ch = m_format.channels;
    const std::uint64_t w = m_write.load(std::memory_order_acquire);
    const std::uint64_t r = m_read.load(std::memory_order_relaxed);
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(w - r, m_packet_frames));
    CapturePacket p;
    p.frames = n;
    // The exchange clears the mark, so a loss is reported on one packet only.
    if (m_discontinuity.exchange(false, std::memory_order_relaxed))
        p.flags |= kBufferDataDiscontinuity;
    const std::uint32_t at = static_cast<std::uint32_t>(r % m_buffer_frames);
    // An unbroken packet is read in place. That holds because m_read stays put until
    // release_buffer, which keeps device_put off these frames.
    if (at + n <= m_buffer_frames) {
        p.data = m_ring.data() + std::size_t(at) * ch;
    } else {
        // A packet across the ring's end is joined in staging: with a ring of 4800, 480 frames
        // from 4600 are copied as 200 and then 280.
        const std::uint32_t first = m_buffer_frames - at;
        std::memcpy(m_staging.data(), m_ring.data() + std::size_t(at) * ch,
                    sizeof(float) * first * ch);
        std::memcpy(m_staging.data() + std::size_t(first) * ch, m_ring.data(),
                    sizeof(float) * (n - first) * ch);
        p.data = m_staging.data();
    }
    m_pending = n;
    m_pending_set = true;
    return p;
}

Status StreamBase::release_buffer(std::uint32_t frames) {
    TULMO_CHECK(check_initialized("release_buffer"));
    if (!m_pending_set) return base::fail(audio_error(AudioErrc::OutOfOrder));
    // A packet is released whole or not at all. Releasing 0 leaves m_read alone, so the next
    // get_buffer starts at the same frame.
    if (frames != 0 && frames != m_pending) return base::fail(audio_error(AudioErrc::InvalidSize));
    m_pending_set = false;
    m_read.fetch_add(frames, std::memory_order_release);
    return {};
}

// ---- shared ----

void StreamBase::invalidate(std::string cause) {
    {
        std::lock_guard lock(m_cause_mutex);
        // The first cause is kept; later calls change nothing.
        if (m_invalid.load()) return;
        m_invalid_cause = std::move(cause);
    }
    m_invalid.store(true, std::memory_order_release);
    // Wakes a caller waiting on the event, whose next checked call then fails with
    // DeviceInvalidated.
    signal_event();
}

void StreamBase::signal_event() {
    if (!is_running()) return;
    if (m_event && (m_flags & kStreamEventCallback)) m_event->set();
}

}  // namespace tulmo::platform::audio
