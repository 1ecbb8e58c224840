/*
 * Resolves the output device on its own thread and publishes the result as a generation number in
 * an atomic word. The speaker side hands over a configuration stamped with a new generation; a
 * check copies it, resolves without holding the lock, then stores that generation in `changed` or
 * `failed`. Readers compare the words with their own generation, so an answer about an earlier
 * opening does not count for the current one. start_speaker_watch has to come first, because it
 * creates the event that the set and stop calls signal.
 */
#include "audio/speaker_watch.h"

#include <future>

#include "audio/device_policy.h"

namespace tulmo::core {

namespace {

namespace pa = platform::audio;

// With device events a resolution now and then besides catches what an
// event did not tell (a server that came back); without them, the once a
// second the speaker checks at.
constexpr std::int64_t kSafetyMs = 5000;
constexpr std::int64_t kPollMs = 1000;

void watch_main(SpeakerWatch& w, std::promise<void>& running) {
    pa::Clock& clock = w.backend->clock();
    auto attached = clock.attach();
    auto wake = w.wake;
    auto token = w.backend->watch_devices([wake] { wake->set(); });
    // Comes after the attach and the subscription, so start_speaker_watch does not return before
    // this thread is on the clock.
    running.set_value();
    const std::int64_t period = token ? kSafetyMs : kPollMs;
    while (!w.stop.load(std::memory_order_acquire)) {
        speaker_watch_check(w);
        clock.wait(*w.wake, period);
    }
}

}  // namespace

base::Result<base::Thread> start_speaker_watch(std::shared_ptr<SpeakerWatch> watch,
                                               pa::Backend& backend) {
    watch->backend = &backend;
    watch->wake = backend.clock().create_event();
    auto running = std::make_shared<std::promise<void>>();
    auto started = running->get_future();
    auto thread =
        base::Thread::spawn("tulmo-spk-watch", [watch, running] { watch_main(*watch, *running); });
    // Has to precede the wait: without a thread nothing would fulfil the promise.
    if (!thread) return base::fail(thread.error());
    started.wait();
    return std::move(*thread);
}

std::uint64_t set_speaker_watch(SpeakerWatch& w, std::optional<std::string> chosen_id,
                                std::string open_id) {
    ++w.generation;
    // 0 is what `changed` and `failed` start with, so an opening numbered 0 would read as failed
    // at once.
    if (w.generation == 0) w.generation = 1;
    {
        std::lock_guard lock(w.lock);
        w.config = SpeakerWatch::Config{std::move(chosen_id), std::move(open_id), w.generation};
    }
    w.wake->set();
    return w.generation;
}

void clear_speaker_watch(SpeakerWatch& w) {
    std::lock_guard lock(w.lock);
    w.config.reset();
}

void stop_speaker_watch(SpeakerWatch& w) {
    // The flag goes before the wake, so the woken loop finds it set instead of waiting another
    // period.
    w.stop.store(true, std::memory_order_release);
    w.wake->set();
}

SpeakerWatchOutcome speaker_watch_outcome(const SpeakerWatch& w, std::uint64_t generation) {
    if (w.failed.load(std::memory_order_acquire) == generation) return SpeakerWatchOutcome::Failed;
    if (w.changed.load(std::memory_order_acquire) == generation)
        return SpeakerWatchOutcome::Changed;
    return SpeakerWatchOutcome::Same;
}

base::Error speaker_watch_failure(SpeakerWatch& w) {
    std::lock_guard lock(w.lock);
    return w.failure.value_or(base::Error("varsayılan ses çıkışı yok"));
}

void speaker_watch_check(SpeakerWatch& w) {
    std::optional<SpeakerWatch::Config> config;
    {
        std::lock_guard lock(w.lock);
        config = w.config;
    }
    if (!config) return;
    auto resolved = [&]() -> base::Result<std::string> {
        auto enumerator = TULMO_TRY(w.backend->create_enumerator());
        auto device = TULMO_TRY(open_output_device(*enumerator, config->chosen_id));
        return device->id();
    }();
    if (!resolved) {
        {
            // The error is in place before `failed` names the generation, so a speaker that sees
            // Failed finds it.
            std::lock_guard lock(w.lock);
            w.failure = resolved.error();
        }
        w.failed.store(config->generation, std::memory_order_release);
    } else if (*resolved != config->open_id) {
        w.changed.store(config->generation, std::memory_order_release);
    }
}

}  // namespace tulmo::core
