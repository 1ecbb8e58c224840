// The threads of a "both" capture: the two side threads and the loop that
// mixes them on the "tulmo-record" thread, paced by the backend's clock.

#include <fmt/format.h>

#include "platform/audio/backend.h"

#include "audio/record_capture.h"
#include "audio/record_mix.h"
#include "threads/worker_threads.h"

namespace tulmo::core {

namespace pa = platform::audio;
using base::Error;

namespace {

constexpr std::int64_t kMs = 1'000'000;  // ns
// Must match kMixBlockSamples: 480 frames at 48000 Hz last 10 ms.
constexpr std::int64_t kBlockNs = 10 * kMs;
// The first block is mixed 80 ms after both sides are open, so that their
// FIFOs hold something by then.
constexpr std::int64_t kStartDelayNs = 80 * kMs;

const char* side_label(RecordSource side) {
    return side == RecordSource::Speaker ? "kulaklık" : "mikrofon";
}

const char* side_name(RecordSource side) {
    return side == RecordSource::Speaker ? "Speaker" : "Mic";
}

}  // namespace

// Blocks until the side thread has ended, so destroying a source can take as long as the capture
// needs to notice its flag.
MixSource::~MixSource() {
    // The flag is null in a source that was default-built and never spawned.
    if (stop) stop->store(true);
    // Has to come before the wait below, which dereferences shared; that pointer is null too in a
    // source that was never spawned.
    if (!thread.joinable()) return;
    // The side sleeps on the backend's clock: wait on that clock until it has
    // seen the flag, so a driven clock keeps moving while we wait.
    pa::Clock& clock = pa::backend().clock();
    while (shared->running.load()) clock.sleep_ms(10);
    thread.join();
}

base::Result<std::unique_ptr<MixSource>> spawn_mix_source(RecordSource side,
                                                          std::optional<std::string> device) {
    auto src = std::make_unique<MixSource>();
    src->shared = std::make_shared<RecorderShared>();
    // drain_mix_source returns early without a recording, so the side needs one from the start.
    src->shared->recording.emplace();
    src->shared->recording->started_ns = pa::backend().clock().now_ns();
    // Set before the thread exists. Otherwise source_stopped_error could see false and report a
    // side that is merely slow to start as ended.
    src->shared->running.store(true);
    src->stop = std::make_shared<std::atomic<bool>>(false);
    auto thread = base::Thread::spawn(
        fmt::format("tulmo-record-{}", side_name(side)),
        [side, device = std::move(device), shared = src->shared, stop = src->stop] {
            record_mix_thread_main(side, device, shared, stop);
        });
    if (!thread) {
        // No thread will clear the flag in this case, so it is cleared by hand.
        src->shared->running.store(false);
        return base::fail(
            Error("birlikte kayıt yakalaması başlatılamadı", system_error_text(thread.error())));
    }
    src->thread = std::move(*thread);
    return src;
}

std::optional<Error> source_stopped_error(MixSource& side, std::string_view label) {
    if (side.shared->running.load()) return std::nullopt;
    return Error(std::string(label), side.shared->error_text().value_or("yakalama durdu"));
}

void record_mix_thread_main(RecordSource side, std::optional<std::string> device,
                            std::shared_ptr<RecorderShared> shared, StopFlag stop) {
    // The error is stored before running falls, so whoever sees the side as ended also finds its
    // text.
    if (auto r = recorder_capture_loop(*shared, *stop, side, device); !r)
        shared->set_error(r.error().text());
    shared->running.store(false);
}

base::Status combined_capture_loop(RecorderShared& sh, const std::atomic<bool>& stop,
                                   const std::optional<std::string>& device) {
    pa::Clock& clock = pa::backend().clock();
    // Declared before the two sources and therefore destroyed after them: their destructors still
    // sleep on this clock.
    const auto attached = clock.attach();
    auto speaker = TULMO_TRY(spawn_mix_source(RecordSource::Speaker, std::nullopt));
    // The device applies to the microphone; the speaker side is started without one. If this spawn
    // fails, leaving the function stops and joins the speaker thread.
    auto mic = TULMO_TRY(spawn_mix_source(RecordSource::Mic, device));
    const auto stopped = [&]() -> std::optional<Error> {
        if (auto e = source_stopped_error(*speaker, side_label(RecordSource::Speaker))) return e;
        return source_stopped_error(*mic, side_label(RecordSource::Mic));
    };
    // A rate of 0 marks a side that has not opened yet. Stop and side errors are checked on every
    // turn, so a side that fails to open cannot hang the loop.
    while (speaker->shared->capture_rate.load() == 0 || mic->shared->capture_rate.load() == 0) {
        if (stop.load()) return {};
        if (auto e = stopped()) return base::fail(std::move(*e));
        clock.sleep_ms(10);
    }
    sh.set_label(fmt::format("{} + {}", mic->shared->label().value_or("mikrofon"),
                             speaker->shared->label().value_or("kulaklık")));
    sh.capture_rate.store(kMixRate);

    SourceFifo speaker_fifo, mic_fifo;
    MixLimiter limiter;
    std::vector<float> scratch, speaker_block(kMixBlockSamples), mic_block(kMixBlockSamples), mixed;
    std::int64_t deadline = clock.now_ns() + kStartDelayNs;
    while (!stop.load()) {
        // Both sides are required: when one ends, the whole capture fails with that side's label
        // and error.
        if (auto e = stopped()) return base::fail(std::move(*e));
        sh.reconnecting.store(speaker->shared->reconnecting.load() ||
                              mic->shared->reconnecting.load());
        // The sides can share scratch because each drain clears it first; the swap merely passes
        // the buffers' capacity around.
        drain_mix_source(*speaker->shared, speaker_fifo, scratch);
        drain_mix_source(*mic->shared, mic_fifo, scratch);
        const std::int64_t now = clock.now_ns();
        if (now < deadline) {
            // Rounded up so that a remainder below 1 ms does not become a sleep of 0 and a busy
            // loop: 2.3 ms left gives 3. The cap of 10 ms keeps the fifos drained during the
            // longer start delay.
            clock.sleep_ms(std::min<std::int64_t>((deadline - now + kMs - 1) / kMs, 10));
            continue;
        }
        // A side that lags is filled up with silence, so it does not hold back the other one.
        // After a delay of 25 ms the loop mixes three blocks in a row without sleeping, then waits
        // again.
        speaker_fifo.take_block(speaker_block);
        mic_fifo.take_block(mic_block);
        write_mix_block(sh, speaker_block, mic_block, limiter, mixed);
        // From the deadline, not from now: the mix keeps the 48000 Hz clock.
        deadline += kBlockNs;
    }
    return {};
}

}  // namespace tulmo::core
