#pragma once

// The background transcription of library sounds: one process-wide queue
// with its progress record and run requests, and the worker "tulmo-transcribe"
// that transcribes every sound without a transcript whenever a run is asked
// for, one at a time, only while nothing is audible, with the CPU build.
//
// Lock order: the Controller lock before the queue's mutex; nothing takes the
// Controller lock with the queue's mutex held. Engine runs take
// transcribe_run_lock with neither held. Every event is sent with no lock
// held: the status changes under the mutex, then a fresh snapshot goes out.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "base/quit_flag.h"
#include "base/thread.h"

#include "controller/controller_slot.h"
#include "protocol/event_bus.h"
#include "protocol/results_speech.h"

namespace tulmo::core {

struct TranscribeQueue {
    std::mutex mutex;
    // Guarded by `mutex`.
    TranscribeStatus status;
    bool run_requested = false;
    bool retry_failed = false;  // the next run also takes failed and interrupted sounds
    // The worker sleeps on it; every notification wakes all waiters.
    std::condition_variable wake;
    // The current run stops before its next sound. Outside the mutex.
    std::atomic<bool> cancel{false};
};
using TranscribeQueueHandle = std::shared_ptr<TranscribeQueue>;

// The process-wide queue, created on first use.
TranscribeQueueHandle transcribe_queue();

// A run is wanted (retry OR-ed in); clears a cancel; wakes the worker.
void request_transcribe_run(TranscribeQueue& queue, bool retry_failed);
// Stops the current run before its next sound and forgets any request.
void cancel_transcribe_queue(TranscribeQueue& queue);
// Wakes a waiting worker so that it reads the quit flag.
void wake_transcribe_worker(TranscribeQueue& queue);
TranscribeStatus transcribe_status_snapshot(TranscribeQueue& queue);

// Held around every engine run of the queue and of "transcribe.redo", so
// that at most one of them runs at a time.
std::mutex& transcribe_run_lock();

// Throttled download progress of one run: at most one event per 0.4 s, the
// first no earlier than 0.4 s after the phase began.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
struct DownloadProgressContext {
    TranscribeQueue* queue = nullptr;
    EventSender events;
    MonotonicClock clock = [] { return std::chrono::steady_clock::now(); };
    std::chrono::steady_clock::time_point last_publish{};
};
void publish_download_progress(DownloadProgressContext& context, std::string_view stage,
                               std::uint64_t received, std::optional<std::uint64_t> total);

// Starts "tulmo-transcribe"; the handle is kept for the join at shutdown.
base::Result<base::Thread> spawn_transcribe_worker(TranscribeQueueHandle queue,
                                                   ControllerHandle controller, EventSender events,
                                                   base::QuitFlag quit);
// The worker's body: sleeps in slices of at most 5 s, runs when asked.
void transcribe_worker_loop(TranscribeQueue& queue, const ControllerHandle& controller,
                            const EventSender& events, const base::QuitFlag& quit);
// One run over every sound that needs a transcript.
void transcribe_queue_batch(TranscribeQueue& queue, const ControllerHandle& controller,
                            const EventSender& events, const base::QuitFlag& quit);
// Closes a run: the library counts, state "idle", one event.
void finish_transcribe_batch(TranscribeQueue& queue, const ControllerHandle& controller,
                             const EventSender& events);
// What "transcribe.status" answers (before "download_bytes"): the queue's
// record with `ready` read from the tools folder and the library counts.
TranscribeStatus transcribe_status(TranscribeQueue& queue, const ControllerHandle& controller);

// The "transcribe" event with a fresh snapshot of the queue.
void publish_transcribe_status(TranscribeQueue& queue, const EventSender& events);

}  // namespace tulmo::core
