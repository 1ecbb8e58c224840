/*
 * Runs the background transcription: callers set request flags on the queue, and the worker loop
 * turns them into batches. A batch copies its settings, installs missing components, lists the
 * sounds and takes them one by one, waiting for silence before each. For each sound the row is
 * read, the engine runs with the Controller lock free, and the row is read again before the result
 * is stored. Status changes are made under the queue's mutex and published from a snapshot after
 * it is released. Cancel and quit are looked at between sounds, so a started engine run is not cut
 * short by them here.
 */
#include "controller/transcribe_queue.h"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unicode.h"

#include "controller/controller.h"
#include "controller/voices.h"
#include "protocol/events.h"
#include "settings/enums.h"
#include "speech/stt_engine.h"
#include "speech/stt_install.h"
#include "speech/whisper_run.h"
#include "store/sounds.h"
#include "store/transcripts.h"

namespace tulmo::core {

namespace {

using Clock = std::chrono::steady_clock;

// The worker rechecks the quit flag at least this often.
constexpr auto kWaitSlice = std::chrono::seconds(5);
// How often a run asks again whether something still plays.
constexpr std::int64_t kSilencePollMs = 250;
// A gap of exactly this length is still too short; the next event needs more.
constexpr auto kProgressInterval = std::chrono::milliseconds(400);

// A copy taken once per batch, so the whole run uses one model and language with no lock held. A
// setting changed meanwhile counts from the next run.
struct RunSettings {
    bool enabled = false;
    SttQuality quality = SttQuality::Balanced;
    std::string language;
    bool retry_failed = false;
};

// Settings and the retry request, taken in the order Controller → queue.
RunSettings take_run_settings(TranscribeQueue& queue, const ControllerHandle& controller) {
    RunSettings out;
    ControllerGuard c = lock_controller(controller);
    const auto& t = c->settings.transcribe;
    out.enabled = t.enabled;
    out.quality = t.quality;
    out.language = t.language;
    // Taken while the Controller lock is still held, which is the one permitted order for holding
    // both.
    std::lock_guard lock(queue.mutex);
    // Read and cleared in one step, so a retry request serves a single run, even one that finds
    // transcription disabled.
    out.retry_failed = std::exchange(queue.retry_failed, false);
    return out;
}

// Installs what is missing, with progress events; false when it failed (the
// state is then "error").
bool install_with_progress(TranscribeQueue& queue, const EventSender& events, SttQuality quality) {
    {
        std::lock_guard lock(queue.mutex);
        queue.status.state = TranscribeState::Downloading;
        queue.status.error.reset();
    }
    // Outside the block above, because the snapshot locks the same non-recursive mutex.
    publish_transcribe_status(queue, events);
    DownloadProgressContext progress{&queue, events};
    // Starts the throttle at the beginning of the phase; the default time point would lie far in
    // the past and let the first report through at once.
    progress.last_publish = progress.clock();
    SttProgressSinks sinks{[&](std::uint64_t received, std::optional<std::uint64_t> total) {
                               publish_download_progress(progress, "tool", received, total);
                           },
                           [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                               publish_download_progress(progress, "model", received, total);
                           }};
    auto installed = install_stt_components(quality, sinks);
    if (!installed) {
        std::string text = installed.error().text();
        base::logf("transkript: kurulum başarısız: {}", text);
        {
            std::lock_guard lock(queue.mutex);
            queue.status.state = TranscribeState::Error;
            queue.status.error = std::move(text);
            queue.status.stage.reset();
        }
        publish_transcribe_status(queue, events);
        return false;
    }
    // The figures of the finished download are cleared, or the "running" status that follows would
    // still show them.
    std::lock_guard lock(queue.mutex);
    queue.status.stage.reset();
    queue.status.received = 0;
    queue.status.total.reset();
    return true;
}

// Blocks until nothing is audible, or the run is told to stop.
void wait_for_silence(TranscribeQueue& queue, const ControllerHandle& controller,
                      const base::QuitFlag& quit) {
    for (;;) {
        std::size_t audible;
        {
            ControllerGuard c = lock_controller(controller);
            // Measured on the Controller's own clock, which can be replaced, and not on the steady
            // clock directly.
            audible = count_audible_voices(c, c->now());
        }
        if (audible == 0 || quit.is_set() || queue.cancel) return;
        // The Controller lock was released with the block above, so other callers get it between
        // polls.
        std::this_thread::sleep_for(std::chrono::milliseconds(kSilencePollMs));
    }
}

// Moves the row out, so the caller can use it after the lock is gone. A failed read and a missing
// row both give nullopt.
std::optional<Sound> read_sound(const ControllerHandle& controller, std::int64_t id) {
    ControllerGuard c = lock_controller(controller);
    auto sound = get_sound(c->library, id);
    if (!sound || !*sound) return std::nullopt;
    return std::move(**sound);
}

// One entry of the list: the engine on the sound's current file, the result
// stored unless the sound changed meanwhile.
void transcribe_entry(TranscribeQueue& queue, const ControllerHandle& controller,
                      const EventSender& events, const SttPaths& paths, const std::string& language,
                      std::int64_t id, std::int64_t left) {
    auto first = read_sound(controller, id);
    // The sound was removed after the listing, or cannot be read: it is skipped before the status
    // names it.
    if (!first) return;
    {
        std::lock_guard lock(queue.mutex);
        queue.status.current = first->name;
        // Counts this sound too: a run over three sounds reports 3, 2 and 1.
        queue.status.pending = left;
    }
    publish_transcribe_status(queue, events);
    base::Result<Transcript> result = [&] {
        // Covers the engine run alone. The lambda's return releases it, so it is never held
        // together with the Controller lock taken below.
        std::lock_guard run(transcribe_run_lock());
        // The path read just now, not the listing's: a sound trimmed or
        // relinked since the listing has its new file transcribed.
        return whisper_run_cpu(paths.engine, paths.model, first->path, language);
    }();
    {
        ControllerGuard c = lock_controller(controller);
        auto second = get_sound(c->library, id);
        // The duration is compared as well as the path, so a trim that keeps the file name is
        // still noticed.
        if (!second || !*second || (*second)->path != first->path ||
            (*second)->duration_ms != first->duration_ms) {
            // Nothing was written, so the row keeps its state and no "library_changed" goes out.
            return;
        }
        if (!result) {
            base::logf("transkript: ses {} dökülemedi: {}", id, result.error().text());
            (void)set_transcript_state(c->library, id, "error");
        } else {
            base::logf("transkript: ses {} → {} karakter, dil {}", id,
                       base::utf8_scalar_count(result->text),
                       result->lang.empty() ? std::string("?") : result->lang);
            (void)save_transcript(c->library, id, *result);
        }
    }
    publish_event(events, event::LibraryChanged{});
}

}  // namespace

// The language makes the first call's initialization thread-safe; later calls share the same
// object.
TranscribeQueueHandle transcribe_queue() {
    static const TranscribeQueueHandle queue = std::make_shared<TranscribeQueue>();
    return queue;
}

void request_transcribe_run(TranscribeQueue& queue, bool retry_failed) {
    std::lock_guard lock(queue.mutex);
    queue.run_requested = true;
    // OR-ed, so a plain request arriving after a retry request does not lose the retry. Requests
    // made before the worker wakes merge into one run.
    queue.retry_failed = queue.retry_failed || retry_failed;
    queue.cancel = false;
    queue.wake.notify_all();
}

void cancel_transcribe_queue(TranscribeQueue& queue) {
    // Atomic, so a running batch sees it without taking the mutex.
    queue.cancel = true;
    std::lock_guard lock(queue.mutex);
    queue.run_requested = false;
    queue.retry_failed = false;
}

void wake_transcribe_worker(TranscribeQueue& queue) {
    // The worker holds the mutex from its check of the flags until it sleeps, so the notification
    // cannot fall between the two. The quit flag must be set before this call; otherwise the
    // worker just goes back to sleep.
    std::lock_guard lock(queue.mutex);
    queue.wake.notify_all();
}

// Returns a copy, so the caller can build and send JSON with the mutex free.
TranscribeStatus transcribe_status_snapshot(TranscribeQueue& queue) {
    std::lock_guard lock(queue.mutex);
    return queue.status;
}

void publish_transcribe_status(TranscribeQueue& queue, const EventSender& events) {
    publish_event(events,
                  event::Transcribe{transcribe_status_to_json(transcribe_status_snapshot(queue))});
}

std::mutex& transcribe_run_lock() {
    static std::mutex lock;
    return lock;
}

void publish_download_progress(DownloadProgressContext& context, std::string_view stage,
                               std::uint64_t received, std::optional<std::uint64_t> total) {
    auto now = context.clock();
    // With the last event at 1000 ms, a report at 1400 ms is dropped and one at 1401 ms passes.
    // The first test catches a clock reading earlier than the last event. A dropped report leaves
    // the status unchanged too.
    if (now < context.last_publish || now - context.last_publish <= kProgressInterval) return;
    context.last_publish = context.clock();
    {
        std::lock_guard lock(context.queue->mutex);
        context.queue->status.stage = std::string(stage);
        context.queue->status.received = received;
        context.queue->status.total = total;
    }
    publish_transcribe_status(*context.queue, context.events);
}

base::Result<base::Thread> spawn_transcribe_worker(TranscribeQueueHandle queue,
                                                   ControllerHandle controller, EventSender events,
                                                   base::QuitFlag quit) {
    // The thread owns its handles, so the references given to the loop stay valid until the loop
    // ends.
    return base::Thread::spawn(
        "tulmo-transcribe",
        [queue = std::move(queue), controller = std::move(controller), events = std::move(events),
         quit] { transcribe_worker_loop(*queue, controller, events, quit); });
}

void transcribe_worker_loop(TranscribeQueue& queue, const ControllerHandle& controller,
                            const EventSender& events, const base::QuitFlag& quit) {
    while (!quit.is_set()) {
        std::unique_lock lock(queue.mutex);
        // Fixed before the inner loop, so early or spurious wake-ups do not lengthen the slice.
        const auto deadline = Clock::now() + kWaitSlice;
        while (!queue.run_requested && !quit.is_set()) {
            auto now = Clock::now();
            if (now >= deadline) break;
            // Whole milliseconds, rounded up, so the slice never ends early.
            queue.wake.wait_for(lock, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
        }
        if (queue.run_requested && !quit.is_set()) {
            // Cleared before the batch starts, so a request made during the batch sets it again
            // and leads to another run.
            queue.run_requested = false;
            // The batch takes the Controller lock before this mutex, and locks the mutex itself,
            // so it must not be held here.
            lock.unlock();
            transcribe_queue_batch(queue, controller, events, quit);
        }
    }
}

void transcribe_queue_batch(TranscribeQueue& queue, const ControllerHandle& controller,
                            const EventSender& events, const base::QuitFlag& quit) {
    const RunSettings settings = take_run_settings(queue, controller);
    if (!settings.enabled) return;
    // Checked first so that a run with both parts in place shows no "downloading" state.
    if (!whisper_cpu_engine_installed() || !whisper_model_installed(settings.quality)) {
        if (!install_with_progress(queue, events, settings.quality)) return;
    }
    // Asked for again in either case, to get the engine and model paths for the run.
    auto paths = install_stt_components(settings.quality);
    if (!paths) return;
    {
        std::lock_guard lock(queue.mutex);
        queue.status.state = TranscribeState::Running;
        queue.status.ready = true;
    }
    std::vector<SoundPathRow> list;
    {
        ControllerGuard c = lock_controller(controller);
        // A failed listing leaves the list empty, and the run then closes as one with nothing to
        // do.
        if (auto listed = sounds_needing_transcript(c->library, settings.retry_failed))
            list = std::move(*listed);
    }
    const auto n = static_cast<std::int64_t>(list.size());
    if (n > 0) {
        base::logf("transkript: {} ses kuyruğa alındı (model {})", n,
                   stt_quality_title(settings.quality));
    }
    for (std::int64_t i = 0; i < n; ++i) {
        // At this point i sounds have had their turn, so stopping after the first of three logs
        // 1/3.
        if (quit.is_set() || queue.cancel) {
            base::logf("transkript: kuyruk durduruldu ({}/{})", i, n);
            break;
        }
        wait_for_silence(queue, controller, quit);
        transcribe_entry(queue, controller, events, *paths, settings.language,
                         list[static_cast<std::size_t>(i)].id, n - i);
    }
    // Also reached after a stop, so a run cut short still returns the status to idle.
    finish_transcribe_batch(queue, controller, events);
}

void finish_transcribe_batch(TranscribeQueue& queue, const ControllerHandle& controller,
                             const EventSender& events) {
    // Stays 0 and 0 when the library cannot be counted.
    std::pair<std::int64_t, std::int64_t> counts{0, 0};
    {
        ControllerGuard c = lock_controller(controller);
        if (auto got = transcript_progress_counts(c->library)) counts = *got;
    }
    {
        std::lock_guard lock(queue.mutex);
        queue.status.state = TranscribeState::Idle;
        queue.status.current.reset();
        queue.status.pending = 0;
        queue.status.done = counts.first;
        queue.status.sounds = counts.second;
    }
    publish_transcribe_status(queue, events);
}

TranscribeStatus transcribe_status(TranscribeQueue& queue, const ControllerHandle& controller) {
    // The mutex is taken and released inside this call, before the Controller lock, so the two are
    // not nested in the wrong order.
    TranscribeStatus snapshot = transcribe_status_snapshot(queue);
    ControllerGuard c = lock_controller(controller);
    snapshot.ready =
        whisper_cpu_engine_installed() && whisper_model_installed(c->settings.transcribe.quality);
    // When the counts cannot be read, the snapshot keeps those of the last finished run.
    if (auto got = transcript_progress_counts(c->library)) {
        snapshot.done = got->first;
        snapshot.sounds = got->second;
    }
    return snapshot;
}

}  // namespace tulmo::core
