/*
 * Transcribes one sound on demand, beside the queue. transcribe_now runs on the caller's thread:
 * under the Controller lock it checks the row, marks it and copies what the work needs into a job,
 * then gives the job to a detached thread. The worker runs the engine without the Controller lock
 * and takes that lock again just to store the outcome. The path and duration copied at the start
 * decide at the end whether the result still belongs to the sound.
 */
#include "controller/transcribe_now.h"

#include <chrono>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/thread.h"
#include "base/unicode.h"

#include "controller/controller.h"
#include "controller/transcribe_queue.h"
#include "protocol/events.h"
#include "speech/stt_install.h"
#include "speech/whisper_run.h"
#include "store/sounds.h"
#include "store/transcripts.h"

namespace tulmo::core {

base::Status transcribe_now(const ControllerHandle& controller, std::int64_t id) {
    TranscribeNowJob job;
    {
        ControllerGuard c = lock_controller(controller);
        auto sound = get_sound(c->library, id);
        // The outer error is a failed library read; the inner empty value is an id with no row.
        if (!sound) return base::fail(std::move(sound.error()));
        if (!*sound) return base::fail("ses bulunamadı");
        job.quality = c->settings.transcribe.quality;
        job.language = c->settings.transcribe.language;
        if (auto marked = set_transcript_state(c->library, id, "running"); !marked)
            return base::fail(std::move(marked.error()));
        job.path = (*sound)->path;
        job.duration_ms = (*sound)->duration_ms;
        job.events = c->events;
    }
    job.controller = controller;
    job.id = id;
    auto started = base::Thread::spawn_detached(
        "tulmo-transcribe-now", [job = std::move(job)] { transcribe_now_worker(job); });
    if (!started) return base::fail(std::move(started.error()));
    return {};
}

void transcribe_now_worker(const TranscribeNowJob& job) {
    const auto start = std::chrono::steady_clock::now();
    base::Result<Transcript> result = [&]() -> base::Result<Transcript> {
        auto paths = install_stt_components(job.quality);
        if (!paths) return base::fail(std::move(paths.error()));
        // Taken after the install, so a long download does not hold up the queue's engine runs. It
        // is released when the lambda returns, before the Controller lock is taken.
        std::lock_guard run(transcribe_run_lock());
        return whisper_run_gpu_first(paths->engine, paths->model, job.path, job.language);
    }();
    // Measured from the thread's start, so the logged time includes the install and the wait for
    // the run lock.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    {
        ControllerGuard c = lock_controller(job.controller);
        auto current = get_sound(c->library, job.id);
        if (!current || !*current || (*current)->path != job.path ||
            (*current)->duration_ms != job.duration_ms) {
            // The sound changed under the run: it goes back to the queue.
            (void)set_transcript_state(c->library, job.id, std::nullopt);
        } else if (!result) {
            base::logf("transkript (şimdi): ses {} dökülemedi: {}", job.id, result.error().text());
            (void)set_transcript_state(c->library, job.id, "error");
        } else {
            base::logf("transkript (şimdi): ses {} → {} karakter, {} sözcük, {} ms", job.id,
                       base::utf8_scalar_count(result->text), result->words.size(), ms);
            (void)save_transcript(c->library, job.id, *result);
        }
    }
    // Sent after the guard's block has ended, and for all three outcomes, as each one sets the
    // sound's state.
    publish_event(job.events, event::LibraryChanged{});
}

}  // namespace tulmo::core
