#include "audio/voice_work.h"

#include <chrono>
#include <thread>

#include "base/rt_block.h"
#include "platform/audio/thread_priority.h"

#include "audio/cable_endpoints.h"
#include "audio/mic_pump.h"
#include "audio/mic_shared.h"

namespace tulmo::core {

namespace {

// A second of the microphone at 48 kHz each way: the route's blocks are
// 10–20 ms, so only a worker stalled for most of a second fills them.
constexpr std::size_t kQueueFrames = 48000;
constexpr std::size_t kMarks = 1024;
// The most the worker runs through the chain at once (the runner's scratch
// holds 8192 samples without growing).
constexpr std::size_t kChunkFrames = 2048;
// How long the worker sleeps between checks of its stop flag when idle.
constexpr std::int64_t kIdleWaitMs = 100;

}  // namespace

bool voice_wanted_now(MicPump& pump) {
    MicShared& sh = *pump.shared;
    sync_voice_chain(pump.voice, sh);
    if (mic_signal_wanted(pump)) return true;
    if (!sh.voice.analysis_running.load(std::memory_order_acquire))
        set_voice_state(sh, VoiceChangerState::Off);
    return false;
}

bool voice_step(MicPump& pump, std::span<float> mono) {
    if (mono.empty()) return false;
    MicShared& sh = *pump.shared;
    process_voice_block(pump.voice, sh, kCableRate, mono);
    const bool active = voice_active(pump.voice.settings);
    set_voice_state(sh, active ? VoiceChangerState::Active : VoiceChangerState::Preview);
    return active || voice_output_changed(pump.voice);
}

VoiceWork::VoiceWork(MicPump& pump, platform::audio::Clock& clock) : m_pump(pump), m_clock(clock) {
    auto [in, in_worker] = engine::spsc_ring<float>(kQueueFrames);
    auto [out_worker, out] = engine::spsc_ring<float>(kQueueFrames);
    auto [marks_worker, marks] = engine::spsc_ring<Mark>(kMarks);
    m_in = std::move(in);
    m_in_worker = std::move(in_worker);
    m_out_worker = std::move(out_worker);
    m_out = std::move(out);
    m_marks_worker = std::move(marks_worker);
    m_marks = std::move(marks);
}

base::Result<std::unique_ptr<VoiceWork>> VoiceWork::start(MicPump& pump,
                                                          platform::audio::Clock& clock) {
    std::unique_ptr<VoiceWork> w(new VoiceWork(pump, clock));
    auto thread = base::Thread::spawn("tulmo-voice-work", [p = w.get()] { p->run(); });
    if (!thread) return base::fail(thread.error());
    w->m_thread = std::move(*thread);
    // Attached to the clock before the route's first block, so that a test's
    // time steps wait for it from the start.
    while (!w->m_ready.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return w;
}

VoiceWork::~VoiceWork() {
    m_stop.store(true, std::memory_order_release);
    m_clock.wake_word(m_wake);
    if (m_thread.joinable()) m_thread.join();
}

void VoiceWork::run() {
    const auto attached = m_clock.attach();
    // Below the route thread: its long blocks wait for the feeding thread,
    // never the other way round. Ordinary without the right.
    const auto priority =
        platform::audio::ProAudioGuard::enter(platform::audio::kAudioWorkPriority);
    std::vector<float> chunk(kChunkFrames, 0.0f);
    m_ready.store(true, std::memory_order_release);
    while (!m_stop.load(std::memory_order_acquire)) {
        const std::uint32_t seen = m_wake.load(std::memory_order_acquire);
        if (!serve(chunk)) m_clock.wait_word(m_wake, seen, kIdleWaitMs);
    }
}

// One chunk of what the route sent, through the voice step and back with its
// mark; false when nothing waits.
bool VoiceWork::serve(std::span<float> chunk) {
    const std::size_t n = m_in_worker.pop_slice(chunk);
    if (n == 0) return false;
    {
        const base::RealTimeBlock block;
        const std::span<float> mono = chunk.first(n);
        const bool differs = voice_wanted_now(m_pump) && voice_step(m_pump, mono);
        // Both or neither: a mark always finds its frames. The route takes
        // every block, so only a route that stopped taking leaves no room.
        if (m_out_worker.free_space() >= n && m_marks_worker.has_space()) {
            m_out_worker.push_slice(mono);
            m_marks_worker.push(Mark{std::uint32_t(n), differs});
        }
    }
    m_done.fetch_add(n, std::memory_order_acq_rel);
    return true;
}

std::size_t VoiceWork::send(std::span<const float> mono) {
    const std::size_t n = m_in.push_slice(mono);
    m_sent.fetch_add(n, std::memory_order_acq_rel);
    // The worker's wake-up: a futex wake, which never waits.
    const base::RealTimeHandOff hand_off;
    m_clock.wake_word(m_wake);
    return n;
}

VoiceWork::Taken VoiceWork::take(std::span<float> out) {
    Taken t;
    for (;;) {
        if (!m_pending) {
            m_pending = m_marks.pop();
            if (!m_pending) break;
        }
        if (m_pending->frames > out.size() - t.frames) break;
        t.frames += m_out.pop_slice(out.subspan(t.frames, m_pending->frames));
        t.differs = m_pending->differs;
        m_pending.reset();
    }
    return t;
}

void VoiceWork::end() {
    while (m_done.load(std::memory_order_acquire) != m_sent.load(std::memory_order_acquire))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::vector<float> drop(kChunkFrames);
    while (take(drop).frames > 0) {
    }
    m_pending.reset();
}

}  // namespace tulmo::core
