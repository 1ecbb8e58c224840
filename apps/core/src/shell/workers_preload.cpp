/*
 * Decodes sounds ahead of their first play on a background thread and puts the clips into the
 * controller's cache. The job list is taken once under the controller lock; each job is then
 * claimed under the lock, decoded without it and finished under it again, so that the slow
 * decoding does not hold up other users of the controller. A claim's promise receives either the
 * clip or the error.
 */
#include <optional>
#include <utility>

#include "base/clock.h"
#include "base/log.h"
#include "base/thread.h"
#include "engine/sound_clip.h"

#include "controller/controller.h"
#include "controller/play.h"
#include "shell/workers.h"
#include "threads/worker_threads.h"

namespace tulmo::core {

void preload_thread_main(ControllerHandle state) {
    std::vector<PreloadJob> jobs;
    {
        ControllerGuard c = lock_controller(state);
        jobs = sounds_to_preload(c);
    }
    const std::int64_t started = base::monotonic_ms();
    std::size_t loaded = 0;
    for (PreloadJob& job : jobs) {
        // A play may have built the clip since the list was made, or be
        // building it now: then it is not decoded a second time.
        std::optional<ClipBuildClaim> claim;
        {
            ControllerGuard c = lock_controller(state);
            if (c->clip_cache.available(std::uint64_t(job.sound_id)) ||
                running_clip_build(c, job.sound_id, job.path, job.effects, job.generation)) {
                continue;
            }
            // The check and the claim share one hold of the lock: with a gap between them, two
            // threads could both see no build and decode the same sound.
            claim = claim_clip_build(c, job.sound_id, job.path, job.effects, job.generation);
        }
        // The path is moved out only here, as the lookup and the claim above still need it.
        engine::SoundClipRequest request{std::move(job.path), job.effects, 0,
                                         std::uint64_t(job.sound_id), job.generation};
        auto prepared = engine::load_sound_clip(request);
        if (prepared) {
            claim->promise.set_value(prepared->clip);
        } else {
            claim->promise.set_value(std::unexpected(clip_build_error(job.name, prepared.error())));
        }
        ControllerGuard c = lock_controller(state);
        // A failed build ends its claim too, before the loop goes on to the next job.
        end_clip_build(c, *claim);
        if (!prepared) {
            base::logf("ön yükleme #{}: {}", job.sound_id, prepared.error().text());
            continue;
        }
        store_preloaded_clip(c, job.sound_id, std::move(*prepared));
        ++loaded;
    }
    if (!jobs.empty()) {
        base::logf("ön yükleme: {}/{} ses, {} ms", loaded, jobs.size(),
                   base::monotonic_ms() - started);
    }
}

void spawn_preload_thread(ControllerHandle state) {
    start_thread_or_die(nullptr, "tulmo-preload", "ön yükleme iş parçacığı",
                        [state = std::move(state)] { preload_thread_main(state); });
}

}  // namespace tulmo::core
