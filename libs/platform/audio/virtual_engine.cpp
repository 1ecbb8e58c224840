// The virtual backend's world, its streams and its device engine: once per
// 10 ms period every active device drains its render streams (and plays its
// application sessions) into its rendered record and its loopback streams,
// and every capture device hands a period of pushed samples to its streams.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <set>
#include <thread>

#include <unistd.h>

#include "platform/audio/virtual_world.h"

namespace tulmo::platform::audio {

namespace {

// The device period: every device of the virtual backend processes 10 ms
// per tick, the period shared-mode endpoints usually have.
constexpr std::int64_t kPeriodNs = 10'000'000;
// Rendered output is kept for two minutes; beyond that the oldest 10 s go
// at once, so trimming stays rare.
constexpr std::uint64_t kKeepSeconds = 120;
constexpr std::uint64_t kTrimSeconds = 10;

// Whole frames in 10 ms: 480 at 48000 Hz, 441 at 44100 Hz, and 110 at 11025 Hz, where the
// remainder is dropped. The minimum of 1 keeps the underrun calculation in tick from dividing by
// zero.
std::uint32_t period_frames(const WaveFormat& f) {
    return std::max<std::uint32_t>(1, f.sample_rate / 100);
}

// Sums over the shorter of the two lengths and does not clip, so loud sources together can exceed
// 1.0.
void add_into(std::vector<float>& acc, const std::vector<float>& v) {
    for (std::size_t i = 0; i < acc.size() && i < v.size(); ++i) acc[i] += v[i];
}

}  // namespace

// Converts one block between rates and channel layouts by linear interpolation. It keeps no state
// between calls, so each block is stretched on its own and its last frame is held at the end. The
// buffers must hold nin and nout frames in their own channel counts, and must not overlap when the
// layouts differ.
void convert_block(const float* in, const WaveFormat& fin, std::uint32_t nin, float* out,
                   const WaveFormat& fout, std::uint32_t nout) {
    const std::uint32_t ci = fin.channels, co = fout.channels;
    // Reads one output channel from an input frame. Equal layouts pass through, mono output is the
    // average of all inputs, and mono input goes to every output. Otherwise channels match by
    // index: surplus inputs are dropped and surplus outputs stay silent.
    auto sample = [&](std::uint32_t frame, std::uint32_t c) -> float {
        const float* f = in + std::size_t(frame) * ci;
        if (ci == co) return f[c];
        if (co == 1) {
            float s = 0;
            for (std::uint32_t k = 0; k < ci; ++k) s += f[k];
            return s / float(ci);
        }
        if (ci == 1) return f[0];
        return c < ci ? f[c] : 0.0f;
    };
    for (std::uint32_t j = 0; j < nout; ++j) {
        // No input gives silence. The early exit also protects nin - 1 below, which would wrap
        // around for zero.
        if (nin == 0) {
            for (std::uint32_t c = 0; c < co; ++c) out[std::size_t(j) * co + c] = 0.0f;
            continue;
        }
        // From 441 to 480 frames, output frame 479 lies at 440.08. Both neighbours are then
        // clamped to frame 440, the last one, so nothing is read past the block. With equal counts
        // t is 0 and the samples come out unchanged.
        const double pos = nin == nout ? j : double(j) * double(nin) / double(nout);
        const std::uint32_t a = std::min<std::uint32_t>(std::uint32_t(pos), nin - 1);
        const std::uint32_t b = std::min<std::uint32_t>(a + 1, nin - 1);
        const float t = float(pos - a);
        for (std::uint32_t c = 0; c < co; ++c)
            out[std::size_t(j) * co + c] = sample(a, c) * (1.0f - t) + sample(b, c) * t;
    }
}

// ---- world ----

VirtualWorld::VirtualWorld(VirtualAudio::Mode m) : mode(m) {
    if (mode == VirtualAudio::Mode::VirtualClock) {
        vclock = std::make_unique<VirtualClock>();
        clock = vclock.get();
    } else {
        clock = &real_clock();
    }
}

// The engine thread works on this object, so it must have ended before the members are destroyed.
VirtualWorld::~VirtualWorld() { stop_engine_thread(); }

// Returns the error injected for a call, or success. The counter lets calls skip the lock while no
// fault is set. With several matches the first in the list strikes.
Status VirtualWorld::fault(std::string_view op, std::string_view device) {
    if (fault_count.load(std::memory_order_acquire) == 0) return {};
    std::lock_guard lock(mutex);
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->op != op) continue;
        // A fault without a device matches all of them.
        if (it->device && *it->device != device) continue;
        Error e(it->text ? *it->text : std::string(kInjectedFaultText));
        // A count of 2 fails two calls and then removes the fault; a count of 0 or less never runs
        // out here. The error is built first because erasing destroys its text, and the function
        // returns before the loop could touch the erased iterator.
        if (it->count > 0 && --it->count == 0) {
            faults.erase(it);
            fault_count.fetch_sub(1);
        }
        return base::fail(std::move(e));
    }
    return {};
}

// Removed devices stay in the list and are merely skipped. Returns null for an unknown id. Callers
// hold the mutex while they search and use the record.
VirtualDeviceRec* VirtualWorld::find(std::string_view id) {
    for (auto& d : devices)
        if (!d->removed && d->d.id == id) return d.get();
    return nullptr;
}

VirtualSessionRec* VirtualWorld::find_session(int key) {
    for (auto& s : sessions)
        if (s.key == key && !s.removed) return &s;
    return nullptr;
}

// Streams of this process share one session per device, made at the first request and reused
// afterwards, so its volume carries over to later streams.
VirtualSessionRec& VirtualWorld::own_session_for(const std::string& device_id) {
    for (auto& s : sessions)
        if (s.own && !s.removed && s.s.device_id == device_id) return s;
    VirtualSessionRec rec;
    rec.key = next_session_key++;
    rec.own = true;
    rec.s.device_id = device_id;
    rec.s.pid = static_cast<std::uint32_t>(::getpid());
    char buf[4096];
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // failure a fixed name is used.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    rec.s.exe_path = n > 0 ? std::string(buf, std::size_t(n)) : std::string("tulmo-core");
    // Stays inactive until on_start counts a running stream.
    rec.s.state = SessionState::Inactive;
    sessions.push_back(std::move(rec));
    return sessions.back();
}

// Includes loopback streams on the endpoint. Process loopback is not tied to a device and carries
// on.
void VirtualWorld::invalidate_streams(const std::string& device_id, const std::string& cause) {
    for (VirtualStream* s : streams)
        if (!s->is_process_loopback() && s->device_id() == device_id) s->invalidate(cause);
}

// Names only an active device, and returns an empty string if the direction has none. The lookup
// leaves the stored choice untouched while another device stands in.
std::string VirtualWorld::default_id(Flow flow, Role role) const {
    auto it = defaults.find({flow, role});
    if (it != defaults.end()) {
        for (const auto& d : devices)
            if (!d->removed && d->d.id == it->second && d->d.state == kStateActive) return d->d.id;
    }
    // The stored default is gone or not active: the first active device of
    // the direction stands in, as the system picks another default.
    for (const auto& d : devices)
        if (!d->removed && d->d.flow == flow && d->d.state == kStateActive) return d->d.id;
    return {};
}

void VirtualWorld::register_stream(VirtualStream* s) {
    std::lock_guard lock(mutex);
    streams.push_back(s);
}

// Waits for the lock, so a tick in progress finishes with the stream before its destruction goes
// on.
void VirtualWorld::unregister_stream(VirtualStream* s) {
    std::lock_guard lock(mutex);
    std::erase(streams, s);
}

// Runs one 10 ms period under the lock. Devices are processed first, and what each source played
// is noted in contributions; process loopback comes last because it sums over all render devices.
// Within a render device the order is streams, tones, record, loopback, so that loopback receives
// the finished mix.
void VirtualWorld::tick() {
    std::lock_guard lock(mutex);
    struct Contribution {
        std::uint32_t pid;
        WaveFormat fmt;
        std::vector<float> block;
    };
    // Blocks are stored in their device's format with the session volume already applied. They are
    // copies, because conv is reused for the next source.
    std::vector<Contribution> contributions;
    std::vector<float> tmp, conv;

    for (auto& dp : devices) {
        VirtualDeviceRec& dev = *dp;
        if (dev.removed || dev.d.state != kStateActive) continue;
        const WaveFormat& df = dev.d.mix;
        const std::uint32_t fr = period_frames(df);
        if (dev.d.flow == Flow::Render) {
            std::vector<float> mix(std::size_t(fr) * df.channels, 0.0f);
            bool any = false;
            for (VirtualStream* s : streams) {
                if (s->is_process_loopback() || s->device_id() != dev.d.id || !s->is_running() ||
                    !s->renders())
                    continue;
                const WaveFormat& sf = s->format();
                const std::uint32_t sfr = period_frames(sf);
                tmp.assign(std::size_t(sfr) * sf.channels, 0.0f);
                // May deliver fewer frames than asked; the rest of tmp stays at the zeros assigned
                // above and plays as silence.
                const std::uint32_t got = s->device_take(tmp.data(), sfr);
                if (got < sfr && !s->paused_by_caller()) {
                    // Converts the shortfall to device frames: a 44.1 kHz stream lacking all 441
                    // frames counts 441 x 480 / 441 = 480 on a 48 kHz device. A stream that its
                    // caller declared finished is exempt.
                    dev.underrun_frames += std::uint64_t(sfr - got) * fr / sfr;
                    s->note_underrun();
                }
                conv.assign(std::size_t(fr) * df.channels, 0.0f);
                convert_block(tmp.data(), sf, sfr, conv.data(), df, fr);
                const VirtualSessionRec& own = own_session_for(dev.d.id);
                if (own.s.volume != 1.0f)
                    for (float& v : conv) v *= own.s.volume;
                add_into(mix, conv);
                // Set even when the stream ran dry, so a running render stream keeps loopback
                // supplied with silence.
                any = true;
                contributions.push_back({own.s.pid, df, conv});
                // Signalled after the frames were taken, when there is room to refill, and also in
                // a period that found nothing.
                s->signal_event();
            }
            // Scripted sessions play a sine tone. This process's own sessions are skipped because
            // their streams were mixed above.
            for (auto& ss : sessions) {
                if (ss.removed || ss.own || ss.s.device_id != dev.d.id ||
                    ss.s.state != SessionState::Active || ss.s.tone_hz <= 0.0f)
                    continue;
                conv.assign(std::size_t(fr) * df.channels, 0.0f);
                // Phase advance per frame in radians: 1000 Hz at 48000 Hz gives 2 pi / 48.
                const double step = 2.0 * std::numbers::pi * ss.s.tone_hz / df.sample_rate;
                for (std::uint32_t j = 0; j < fr; ++j) {
                    const float v = float(std::sin(ss.phase)) * ss.s.amplitude * ss.s.volume;
                    ss.phase += step;
                    for (std::uint32_t c = 0; c < df.channels; ++c)
                        conv[std::size_t(j) * df.channels + c] = v;
                }
                // The phase carries over to the next tick, so the tone continues without a jump.
                // Reducing it keeps the number small and precise over long runs.
                ss.phase = std::fmod(ss.phase, 2.0 * std::numbers::pi);
                add_into(mix, conv);
                any = true;
                contributions.push_back({ss.s.pid, df, conv});
            }
            // Written even if nothing played, so the record keeps pace with the clock.
            // rendered_frames goes on counting after old samples are trimmed.
            dev.rendered.insert(dev.rendered.end(), mix.begin(), mix.end());
            dev.rendered_frames += fr;
            // For 48 kHz stereo this keeps 11,520,000 samples, and trimming starts only beyond
            // 12,480,000.
            const std::size_t keep = std::size_t(kKeepSeconds) * df.sample_rate * df.channels;
            if (dev.rendered.size() > keep + kTrimSeconds * df.sample_rate * df.channels)
                dev.rendered.erase(
                    dev.rendered.begin(),
                    dev.rendered.begin() + std::ptrdiff_t(dev.rendered.size() - keep));
            // Loopback of an endpoint delivers nothing while nothing plays.
            if (!any) continue;
            for (VirtualStream* s : streams) {
                if (s->is_process_loopback() || s->device_id() != dev.d.id || !s->is_running() ||
                    s->renders())
                    continue;
                const WaveFormat& sf = s->format();
                const std::uint32_t sfr = period_frames(sf);
                tmp.assign(std::size_t(sfr) * sf.channels, 0.0f);
                convert_block(mix.data(), df, fr, tmp.data(), sf, sfr);
                s->device_put(tmp.data(), sfr);
            }
        } else {
            std::vector<float> block(std::size_t(fr) * df.channels, 0.0f);
            const std::size_t want = block.size();
            // A full period is taken if available; a shorter rest is padded with zeros, so 700 of
            // 960 samples are followed by 260 zeros. An empty queue gives silence or, without
            // silence_when_idle, no packet. Samples are consumed even when no stream is running,
            // so they do not wait for a later one.
            if (dev.capture_queue.size() >= want) {
                std::copy_n(dev.capture_queue.begin(), want, block.begin());
                dev.capture_queue.erase(dev.capture_queue.begin(),
                                        dev.capture_queue.begin() + std::ptrdiff_t(want));
            } else if (!dev.capture_queue.empty()) {
                std::copy(dev.capture_queue.begin(), dev.capture_queue.end(), block.begin());
                dev.capture_queue.clear();
            } else if (!dev.d.silence_when_idle) {
                continue;
            }
            for (VirtualStream* s : streams) {
                if (s->is_process_loopback() || s->device_id() != dev.d.id || !s->is_running())
                    continue;
                const WaveFormat& sf = s->format();
                const std::uint32_t sfr = period_frames(sf);
                tmp.assign(std::size_t(sfr) * sf.channels, 0.0f);
                convert_block(block.data(), df, fr, tmp.data(), sf, sfr);
                s->device_put(tmp.data(), sfr);
            }
        }
    }

    // Process loopback: what the target process tree plays (or everything
    // else), summed over every render device.
    for (VirtualStream* s : streams) {
        if (!s->is_process_loopback() || !s->is_running()) continue;
        // Collects the target and all its descendants. The passes repeat until nothing is added,
        // since a grandchild may be listed before its parent. Only a new pid counts as growth,
        // which ends the search even if parent links form a circle.
        std::set<std::uint32_t> tree{s->loopback_pid()};
        for (bool grew = true; grew;) {
            grew = false;
            for (const ProcessEntry& p : processes)
                if (tree.count(p.parent_pid) && p.pid != p.parent_pid && tree.insert(p.pid).second)
                    grew = true;
        }
        const WaveFormat& sf = s->format();
        const std::uint32_t sfr = period_frames(sf);
        std::vector<float> acc(std::size_t(sfr) * sf.channels, 0.0f);
        bool any = false;
        for (const Contribution& c : contributions) {
            // Keeps sources inside the tree for an including stream and those outside it for an
            // excluding one.
            if ((tree.count(c.pid) != 0) != s->include_tree()) continue;
            tmp.assign(acc.size(), 0.0f);
            // Each block is converted separately because render devices may differ in rate and
            // channels.
            convert_block(c.block.data(), c.fmt, period_frames(c.fmt), tmp.data(), sf, sfr);
            add_into(acc, tmp);
            any = true;
        }
        // Without a matching source the stream gets no packet, not a silent one.
        if (any) s->device_put(acc.data(), sfr);
    }
}

// In virtual mode no thread is started: the clock calls tick for each 10 ms it moves. In real time
// a thread does so.
void VirtualWorld::start_engine_thread() {
    if (mode == VirtualAudio::Mode::VirtualClock) {
        vclock->set_tick(kPeriodNs, [this](std::int64_t) { tick(); });
        return;
    }
    auto thread = base::Thread::spawn("tulmo-audio-virtual", [this] {
        using namespace std::chrono;
        auto next = steady_clock::now();
        while (!m_engine_stop.load(std::memory_order_acquire)) {
            // The target moves by a fixed step from the last target, so sleeping too long does not
            // add up to drift. After a delay of 50 ms the missed ticks run back to back; beyond
            // 100 ms they are dropped.
            next += nanoseconds(kPeriodNs);
            std::this_thread::sleep_until(next);
            tick();
            // After a long stall (a stopped debugger, an overloaded machine)
            // the engine goes on from now instead of racing to catch up.
            if (steady_clock::now() - next > milliseconds(100)) next = steady_clock::now();
        }
    });
    if (thread) m_engine = std::move(*thread);
}

// Releases waiters on the virtual clock, then asks the thread to end, which it notices after its
// current period. The joinable test lets this run when no thread exists or it was already joined.
void VirtualWorld::stop_engine_thread() {
    if (vclock) vclock->release_all();
    m_engine_stop.store(true, std::memory_order_release);
    if (m_engine.joinable()) m_engine.join();
}

// ---- streams ----

VirtualStream::VirtualStream(std::shared_ptr<VirtualWorld> world, std::string device_id, Flow flow)
    : StreamBase(flow, *world->clock),
      m_world(std::move(world)),
      m_device_id(std::move(device_id)) {
    // Comes last because a tick can visit the stream from here on, so its members must be set. The
    // base class could still read the clock from world, as it is initialised before the pointer is
    // moved.
    m_world->register_stream(this);
}

VirtualStream::VirtualStream(std::shared_ptr<VirtualWorld> world, std::uint32_t pid,
                             bool include_tree)
    : StreamBase(Flow::Render, *world->clock),
      m_world(std::move(world)),
      m_loopback_pid(pid),
      m_include_tree(include_tree) {
    // This stream has no device. A set m_loopback_pid makes the other methods skip their device
    // checks and session counting.
    m_world->register_stream(this);
}

// Stopping first takes a running stream out of its session's count, which matters when the caller
// never stopped it. Unregistering then ends access by the engine.
VirtualStream::~VirtualStream() {
    (void)on_stop();
    m_world->unregister_stream(this);
}

Status VirtualStream::check(std::string_view op) { return m_world->fault(op, m_device_id); }

Result<WaveFormat> VirtualStream::mix_format() {
    TULMO_CHECK(check("mix_format"));
    TULMO_CHECK(usable());
    // A process capture spans devices and has no mix format of its own, so it reports a fixed one.
    if (m_loopback_pid) return WaveFormat{48000, 2};
    std::lock_guard lock(m_world->mutex);
    VirtualDeviceRec* d = m_world->find(m_device_id);
    if (!d || d->d.state != kStateActive)
        return base::fail(audio_error(AudioErrc::DeviceInvalidated));
    return d->d.mix;
}

// Checks the device and format under the lock and works out the buffer size. The device can have
// gone away since the client was activated, so its state is tested again here and in on_start.
Result<StreamBase::Setup> VirtualStream::on_initialize(std::uint32_t flags, std::int64_t buffer_hns,
                                                       const WaveFormat& format) {
    if (m_loopback_pid && !(flags & kStreamLoopback))
        return base::fail(audio_error(AudioErrc::InvalidArg));
    std::lock_guard lock(m_world->mutex);
    std::int64_t latency = 10 * kHnsPerMs;
    if (!m_loopback_pid) {
        VirtualDeviceRec* d = m_world->find(m_device_id);
        if (!d || d->d.state != kStateActive)
            return base::fail(audio_error(AudioErrc::DeviceInvalidated));
        // Without conversion the caller must use the device's exact format. With it, tick converts
        // block by block.
        if (!(flags & kStreamAutoConvertPcm) && !(format == d->d.mix))
            return base::fail(audio_error(AudioErrc::UnsupportedFormat));
        latency = d->d.latency_hns;
        // Creates the session now, so that it is listed as inactive before the stream starts.
        if (!(flags & kStreamLoopback)) m_world->own_session_for(m_device_id);
    }
    Setup setup;
    // Rounds up to whole frames: 20 ms at 48000 Hz are exactly 960, while 1 ms at 44100 Hz is 44.1
    // and becomes 45.
    setup.buffer_frames = static_cast<std::uint32_t>(
        (buffer_hns * std::int64_t(format.sample_rate) + 10'000'000 - 1) / 10'000'000);
    setup.latency_hns = latency;
    return setup;
}

Status VirtualStream::on_start() {
    std::lock_guard lock(m_world->mutex);
    if (!m_loopback_pid) {
        VirtualDeviceRec* d = m_world->find(m_device_id);
        if (!d || d->d.state != kStateActive)
            return base::fail(audio_error(AudioErrc::DeviceInvalidated));
        if (renders()) {
            VirtualSessionRec& own = m_world->own_session_for(m_device_id);
            ++own.own_running;
            own.s.state = SessionState::Active;
            // Remembers that this stream was counted, so on_stop takes back only what was added
            // here. Capture and loopback streams are not counted.
            m_counted = true;
        }
    }
    return {};
}

// Harmless to repeat, as the destructor does after an explicit stop: the second call finds
// m_counted cleared. With two streams running on a device the session stays active until the
// second one stops.
Status VirtualStream::on_stop() {
    std::lock_guard lock(m_world->mutex);
    if (!m_counted) return {};
    m_counted = false;
    for (auto& s : m_world->sessions)
        if (s.own && !s.removed && s.s.device_id == m_device_id && s.own_running > 0) {
            if (--s.own_running == 0) s.s.state = SessionState::Inactive;
        }
    return {};
}

}  // namespace tulmo::platform::audio
