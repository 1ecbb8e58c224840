/*
 * Loops over sounds that lack a kind: list a batch, make sure the models are there, classify one
 * sound after another, store the results in one call. The loop reaches the library, the models,
 * the clocks and the sleeps only through ClassifyEnv, so it runs unchanged over the Controller or
 * over a scripted environment. What it learns about failures lives in a WorkerState on its own
 * stack and is forgotten when the worker ends. Quit is checked between sounds and inside waits,
 * and a batch it interrupts is dropped whole.
 */
#include "controller/classify_worker.h"

#include <set>
#include <thread>

#include "base/log.h"
#include "platform/net/service.h"
#include "platform/thread_priority.h"

#include "controller/classify_download.h"
#include "controller/controller.h"
#include "controller/voices.h"
#include "protocol/events.h"
#include "store/transcripts.h"

namespace tulmo::core {

namespace fs = std::filesystem;
using base::Status;

namespace {

constexpr std::int64_t kSleepStep = 250;

// A wait of `ms` in sleeps of at most 250 ms, the flag checked before each;
// false when it was set.
bool wait(const ClassifyEnv& env, const base::QuitFlag& quit, std::int64_t ms) {
    // 600 ms is slept as 250, 250 and 100. For zero the loop is passed over and only the flag is
    // reported.
    for (std::int64_t left = ms; left > 0; left -= kSleepStep) {
        if (quit.is_set()) return false;
        env.sleep(std::min(left, kSleepStep));
    }
    return !quit.is_set();
}

struct WorkerState {
    // Sounds not to be tried again while this worker runs; nothing is stored for them.
    std::set<std::int64_t> skip;
    // The sound at which the model last failed. It holds a single id, so a model failure at
    // another sound replaces it.
    std::optional<std::int64_t> remembered;
    std::optional<std::chrono::system_clock::time_point> last_failed_download;
};

std::vector<SoundPathRow> next_batch(const ClassifyEnv& env, const WorkerState& s) {
    std::vector<SoundPathRow> batch;
    // Skipped sounds have no stored answer and can still be listed, so the limit grows with their
    // number. With 2 skipped it asks for 27, and 25 usable rows remain even if both come back.
    for (auto& row : env.list(s.skip.size() + kClassifyBatch)) {
        if (s.skip.contains(row.id)) continue;
        batch.push_back(std::move(row));
        if (batch.size() == kClassifyBatch) break;
    }
    return batch;
}

bool download_backing_off(const ClassifyEnv& env, const ClassifyWaits& waits,
                          const WorkerState& s) {
    if (!s.last_failed_download) return false;
    const auto now = env.wall_clock();
    // A clock that went back counts as recent.
    if (now < *s.last_failed_download) return true;
    // With the default of 3,600,000 ms, 59 minutes after a failure still counts as backing off;
    // after exactly one hour the comparison is false and a new attempt may start.
    return now - *s.last_failed_download < std::chrono::milliseconds(waits.download_backoff);
}

// The two early ends differ in what is kept: ModelFailed still stores the answers gathered before
// the failure, Quit stores none.
enum class BatchEnd { Done, ModelFailed, Quit };

// Steps 6 and 7: the batch classified, its results stored.
BatchEnd run_batch(const ClassifyEnv& env, const ClassifyWaits& waits, const base::QuitFlag& quit,
                   WorkerState& s, const std::vector<SoundPathRow>& batch) {
    const auto started = env.steady_clock();
    std::vector<KindResult> results;
    BatchEnd end = BatchEnd::Done;
    for (const auto& sound : batch) {
        // A limit, not a condition: with the default 1 s poll a sound waits at most two minutes
        // and is then classified even if something still plays.
        for (int poll = 0; poll < kClassifyPlayPolls; ++poll) {
            if (!env.anything_playing()) break;
            // wait() is false only when quit is set; this leaves the polling, and the check below
            // ends the batch.
            if (!wait(env, quit, waits.play_poll)) break;
        }
        if (quit.is_set()) return BatchEnd::Quit;
        auto outcome = env.classify(sound.path);
        if (outcome) {
            if (*outcome) {
                results.push_back(
                    {sound.id, std::string(sound_kind_text((*outcome)->kind)), (*outcome)->sure});
            } else {
                // An empty answer is still an answer: "none" is stored so that the sound counts as
                // handled.
                results.push_back({sound.id, "none", false});
            }
            continue;
        }
        const ClassifyError& e = outcome.error();
        // Tested before the error's class, so any second failure of the remembered sound skips it.
        // Otherwise the same sound could end a batch and cost a long pause again and again.
        if (s.remembered == sound.id) {
            s.skip.insert(sound.id);
        } else if (e.kind == ClassifyErrorClass::ClassifierModelError) {
            base::logf("ses türü: model çalışmadı ({}); 1 saat sonra yeniden", e.error.text());
            s.remembered = sound.id;
            // The rest of the batch is left for a later listing; the results so far go on to the
            // store below.
            end = BatchEnd::ModelFailed;
            break;
        } else if (env.file_exists(sound.path)) {
            // The file is there but cannot be classified, so it gets "none" instead of being tried
            // on every pass.
            base::logf("ses türü: {} çözülemedi ({})", sound.id, e.error.text());
            results.push_back({sound.id, "none", false});
        } else {
            // A vanished file gets no stored answer, so a later run of the worker may try it
            // again.
            s.skip.insert(sound.id);
        }
    }
    // A quit during the batch's last sound stores nothing of it either.
    if (quit.is_set()) return BatchEnd::Quit;
    // `results` may be empty, for example when the first sound hit a model failure; the
    // Controller's store publishes no event then.
    env.store(results);
    if (!results.empty()) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(env.steady_clock() - started)
                .count();
        base::logf("ses türü: {} ses {} ms", results.size(), ms);
    }
    return end;
}

}  // namespace

// Starts from the defaults and takes over only unsigned numbers: {"idle": 50, "start": -1} changes
// idle and leaves start at 20,000.
ClassifyWaits classify_waits() {
    ClassifyWaits w;
    auto o = platform::net::test_override("classify_waits_ms");
    if (!o || !o->is_object()) return w;
    const auto take = [&](const char* key, std::int64_t& into) {
        if (auto it = o->find(key); it != o->end() && it->is_number_unsigned())
            into = it->get<std::int64_t>();
    };
    take("start", w.start);
    take("idle", w.idle);
    take("download_check", w.download_check);
    take("model_pause", w.model_pause);
    take("play_poll", w.play_poll);
    take("download_backoff", w.download_backoff);
    return w;
}

void classify_worker(const ClassifyEnv& env, const ClassifyWaits& waits,
                     const base::QuitFlag& quit) {
    // Nice 19 for this thread and the runtime's threads it creates later.
    (void)platform::set_current_thread_lowest_priority();
    if (!wait(env, quit, waits.start)) return;
    WorkerState s;
    while (!quit.is_set()) {
        // Listed before the models are looked at, so with nothing to classify no download is
        // started.
        const std::vector<SoundPathRow> batch = next_batch(env, s);
        if (batch.empty()) {
            if (!wait(env, quit, waits.idle)) return;
            continue;
        }
        if (!env.models_installed()) {
            // Waits in short steps and then lists again, so the long backoff does not keep the
            // loop from seeing a changed library or setting.
            if (download_backing_off(env, waits, s)) {
                if (!wait(env, quit, waits.download_check)) return;
                continue;
            }
            if (auto st = env.download(); !st) {
                // A download cut short by the quit flag is no failure.
                if (quit.is_set()) return;
                base::logf("ses türü: model inemedi ({}); 1 saat sonra yeniden denenecek",
                           st.error().text());
                s.last_failed_download = env.wall_clock();
                // No wait is needed here: the next pass finds the time just noted and backs off.
                continue;
            }
        }
        switch (run_batch(env, waits, quit, s, batch)) {
            case BatchEnd::Quit:
                return;
            case BatchEnd::ModelFailed:
                // After the pause a fresh batch is listed. The failed sound has no stored answer,
                // so it can come up again, now as the remembered one.
                if (!wait(env, quit, waits.model_pause)) return;
                break;
            case BatchEnd::Done:
                break;
        }
    }
}

ClassifyEnv controller_classify_env(ControllerHandle state, base::QuitFlag quit) {
    ClassifyEnv env;
    env.list = [state](std::size_t limit) {
        ControllerGuard c = lock_controller(state);
        // Read at each listing, so a change of the setting takes effect with the next batch; one
        // already under way goes on.
        if (!c->settings.classify) return std::vector<SoundPathRow>{};
        auto rows = sounds_needing_kind(c->library, std::int64_t(limit));
        return rows ? std::move(*rows) : std::vector<SoundPathRow>{};
    };
    env.anything_playing = [state] {
        ControllerGuard c = lock_controller(state);
        return any_voice_playing(c);
    };
    std::int64_t delay_ms = 0;
    if (auto d = platform::net::test_override("classify_delay_ms"); d && d->is_number_unsigned())
        delay_ms = d->get<std::int64_t>();
    env.classify = [delay_ms](const fs::path& path) {
        // A test stretches each classification to catch what happens meanwhile.
        if (delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        return classify_sound(path);
    };
    env.models_installed = [] { return classifier_models_installed(); };
    env.download = [quit]() -> Status {
        // An installed model returns at once, so a retry after only the second one failed fetches
        // just that one.
        TULMO_CHECK(download_classifier_model(efficientat_model(), quit));
        return download_classifier_model(yamnet_model(), quit);
    };
    env.store = [state](const std::vector<KindResult>& results) {
        ControllerGuard c = lock_controller(state);
        // A row that cannot be stored does not hold back the others, and the event is published
        // after all of them under the same lock.
        for (const auto& r : results) (void)store_detected_kind(c->library, r.id, r.kind, r.sure);
        if (!results.empty()) publish_event(c->events, event::LibraryChanged{});
    };
    env.file_exists = [](const fs::path& path) {
        // With an error code the call does not throw; a path that cannot be examined counts as
        // missing.
        std::error_code ec;
        return fs::exists(path, ec);
    };
    env.wall_clock = [] { return std::chrono::system_clock::now(); };
    env.steady_clock = [] { return std::chrono::steady_clock::now(); };
    env.sleep = [](std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    return env;
}

base::Result<base::Thread> spawn_classify_worker(ControllerHandle state, base::QuitFlag quit) {
    // The environment and the waits are built on the new thread, which keeps its own copy of the
    // quit flag.
    return base::Thread::spawn("tulmo-classify", [state = std::move(state), quit] {
        classify_worker(controller_classify_env(state, quit), classify_waits(), quit);
    });
}

}  // namespace tulmo::core
