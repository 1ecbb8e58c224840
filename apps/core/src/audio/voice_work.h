#pragma once

// The voice changer's worker "tulmo-voice-work": runs the voice step (the
// clean-up, PSOLA, the vocoder, the AI voice) a block ahead of the route
// thread that feeds the sound server, at a real-time priority below it. The
// route thread only copies: each block it hands the microphone's samples
// over and takes what the worker has finished since, so a slow block of the
// chain delays the voice by a block instead of holding the feeding thread
// (and the stream callbacks that share its CPU) back.
//
// While it runs the voice step the worker owns the pump's voice runner: the
// route thread leaves it alone from `begin` to `end` (a run of the route).
//
// Threads: made and dropped by the route thread before its first block and
// after its last; `begin` and `end` on it outside its blocks; `send` and
// `take` in its blocks (they never allocate, lock or wait).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/thread.h"
#include "engine/ring.h"
#include "platform/audio/clock.h"

namespace tulmo::core {

struct MicPump;

// The voice step over one block of the microphone, in two halves. The
// first takes up new settings and answers whether the raw microphone is
// wanted (without it the voice state becomes off); the second, for a wanted
// block, runs the voice chain over it (mono, in place), sets the voice state
// and answers whether the block now differs from the microphone.
bool voice_wanted_now(MicPump& pump);
bool voice_step(MicPump& pump, std::span<float> mono);

class VoiceWork {
  public:
    // Starts the worker on `clock` (it attaches to it) and waits until it
    // is ready. Fails with the thread's error.
    static base::Result<std::unique_ptr<VoiceWork>> start(MicPump& pump,
                                                          platform::audio::Clock& clock);
    ~VoiceWork();  // stops and joins the worker
    VoiceWork(const VoiceWork&) = delete;
    VoiceWork& operator=(const VoiceWork&) = delete;

    // Queues `mono` for the worker and wakes it; returns the frames queued
    // (fewer when a second of them already waits).
    std::size_t send(std::span<const float> mono);
    // Takes the finished frames that fit `out`, oldest first.
    struct Taken {
        std::size_t frames = 0;
        bool differs = false;  // the last of them differ from the microphone
    };
    Taken take(std::span<float> out);
    // Waits until the worker has finished what it was sent and drops what it
    // made: the voice runner is the route thread's again.
    void end();

  private:
    VoiceWork(MicPump& pump, platform::audio::Clock& clock);
    void run();
    bool serve(std::span<float> chunk);

    struct Mark {
        std::uint32_t frames;
        bool differs;
    };
    MicPump& m_pump;
    platform::audio::Clock& m_clock;
    engine::RingProducer<float> m_in;
    engine::RingConsumer<float> m_in_worker;
    engine::RingProducer<float> m_out_worker;
    engine::RingConsumer<float> m_out;
    engine::RingProducer<Mark> m_marks_worker;
    engine::RingConsumer<Mark> m_marks;
    std::optional<Mark> m_pending;  // taken from the marks, its frames not yet
    std::atomic<std::uint32_t> m_wake{0};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_ready{false};
    std::atomic<std::uint64_t> m_sent{0}, m_done{0};  // frames
    base::Thread m_thread;
};

}  // namespace tulmo::core
