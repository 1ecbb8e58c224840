/*
 * Keeps one capture thread going for a replay ring and for a recording made on request, and hands
 * both out as stereo audio. The public calls set the wanted source and device; restart_capture
 * retires the old thread's state, and ensure_capture_running and spawn_capture_thread bring up a
 * new one. What the thread reports goes through RecorderShared, where the ring, tracks, recording,
 * label and error are read and written under locks and the plain values are atomics. The
 * Recorder's own members have no lock here, so its calls must not overlap.
 */
#include "audio/record.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "threads/worker_threads.h"

namespace tulmo::core {

using base::Error;
using base::fail;

void RecorderShared::set_label(std::optional<std::string> label) {
    std::lock_guard lock(label_lock);
    device_label = std::move(label);
}

// Returns a copy, so the caller keeps no reference into a string that set_label may replace once
// the lock is released.
std::optional<std::string> RecorderShared::label() {
    std::lock_guard lock(label_lock);
    return device_label;
}

void RecorderShared::set_error(std::optional<std::string> text) {
    std::lock_guard lock(error_lock);
    error = std::move(text);
}

std::optional<std::string> RecorderShared::error_text() {
    std::lock_guard lock(error_lock);
    return error;
}

// Samples that arrive while no recording exists are dropped, which covers a thread still ending
// after restart_capture has moved the recording away.
void append_recording(RecorderShared& shared, std::span<const float> samples, std::uint32_t rate) {
    std::lock_guard lock(shared.recording_lock);
    if (shared.recording) append_samples(*shared.recording, samples, rate);
}

namespace {

// How long a start waits under the Controller lock for the thread to open its
// source, and how often it looks.
constexpr auto kStartWait = std::chrono::seconds(1);
constexpr auto kStartPoll = std::chrono::milliseconds(20);

// Labels samples that are already interleaved left and right; nothing is converted or checked.
engine::DecodedAudio stereo(std::vector<float> samples, std::uint32_t rate) {
    engine::DecodedAudio a;
    a.samples = std::move(samples);
    a.sample_rate = rate;
    a.channels = 2;
    return a;
}

}  // namespace

Recorder::Recorder(std::filesystem::path folder, CaptureRuntime runtime)
    : m_folder(std::move(folder)),
      m_runtime(std::move(runtime)),
      m_shared(std::make_shared<RecorderShared>()),
      m_stop_flag(std::make_shared<std::atomic<bool>>(false)) {}

// Signals the thread without waiting for it. The thread may outlive this object, which works
// because its body holds its own copies of the arguments and the done flag and never refers back
// to the Recorder.
Recorder::~Recorder() {
    m_stop_flag->store(true);
    // base::Thread detaches a thread that was never joined.
}

bool Recorder::target_differs(RecordSource source, const std::optional<std::string>& device) const {
    return source != m_source || device != m_device;
}

// With 0 seconds and no recording, capture is stopped and no thread is started. With 0 seconds
// during a recording, capture goes on for the recording's sake and the ring shrinks to nothing. A
// changed target must retire the old state first, or spawn_capture_thread would find the old
// thread running and keep it.
base::Status Recorder::configure_replay_buffer(std::uint32_t secs, RecordSource source,
                                               std::optional<std::string> device) {
    const bool changed = target_differs(source, device);
    m_source = source;
    m_device = std::move(device);
    m_replay_secs = std::min(secs, kMaxReplaySecs);
    if (secs == 0 && !is_recording()) {
        restart_capture();
        return {};
    }
    if (changed) restart_capture();
    TULMO_CHECK(ensure_capture_running());
    resize_replay_ring();
    return {};
}

// Retries a spawn that was put off because the previous thread had not ended. A failure goes into
// the shared error, where recording_status shows it, as there is no result to return.
void Recorder::start_recorder_thread() {
    if (m_restart_pending) {
        if (auto r = spawn_capture_thread(); !r) m_shared->set_error(r.error().text());
    }
    resize_replay_ring();
}

void Recorder::resize_replay_ring() {
    // Until the source is open the rate reads 0, so 48000 is assumed: 30 seconds then take 48000 *
    // 30 * 2 = 2,880,000 samples. A higher rate seen on a later call changes the length, and the
    // new ring starts out silent.
    const std::uint64_t rate = std::max<std::uint32_t>(m_shared->capture_rate.load(), 48000);
    const std::size_t wanted = std::size_t(rate * m_replay_secs * 2);
    std::lock_guard lock(m_shared->ring_lock);
    if (m_shared->replay_ring.length() != wanted)
        m_shared->replay_ring = ReplayRing::zeroed(wanted);
}

base::Status Recorder::start_recording(RecordSource source, std::optional<std::string> device) {
    if (is_recording()) return fail("kayıt zaten sürüyor");
    if (target_differs(source, device)) {
        m_source = source;
        m_device = std::move(device);
        restart_capture();
    }
    TULMO_CHECK(ensure_capture_running());
    // Read after the wait for the source, so that the up to one second spent there is not counted
    // as recorded time.
    const std::int64_t now = m_runtime.now_ns();
    {
        std::lock_guard lock(m_shared->recording_lock);
        m_shared->recording = Recording{};
        m_shared->recording->started_ns = now;
    }
    {
        std::lock_guard lock(m_shared->tracks_lock);
        if (m_source == RecordSource::Both)
            m_shared->track_pair.emplace();
        else
            m_shared->track_pair.reset();
    }
    m_saved_tracks.reset();
    m_recording_started = now;
    return {};
}

std::optional<engine::DecodedAudio> Recorder::stop_recording() {
    if (!is_recording()) return std::nullopt;
    m_recording_started.reset();
    std::optional<Recording> taken;
    {
        std::lock_guard lock(m_shared->recording_lock);
        taken = std::move(m_shared->recording);
        // Moving from an optional leaves it engaged, so without the reset the thread would go on
        // appending to an emptied recording.
        m_shared->recording.reset();
    }
    std::uint32_t rate = taken ? taken->rate : 0;
    // A recording without a rate of its own takes the capture rate, and the floor of 1 keeps the
    // returned rate from being zero.
    if (rate == 0) rate = m_shared->capture_rate.load();
    rate = std::max<std::uint32_t>(rate, 1);
    engine::DecodedAudio audio =
        stereo(taken ? std::move(taken->samples) : std::vector<float>{}, rate);
    std::optional<std::pair<std::vector<float>, std::vector<float>>> pair;
    {
        std::lock_guard lock(m_shared->tracks_lock);
        pair = std::move(m_shared->track_pair);
        m_shared->track_pair.reset();
    }
    if (pair)
        m_saved_tracks.emplace(stereo(std::move(pair->first), rate),
                               stereo(std::move(pair->second), rate));
    else
        m_saved_tracks.reset();
    // With the replay buffer off nothing else needs the capture, so the thread is told to end.
    // This comes last because it replaces m_shared, whose rate and tracks are read above.
    if (m_replay_secs == 0) restart_capture();
    return audio;
}

void Recorder::cancel_recording() {
    m_recording_started.reset();
    {
        std::lock_guard lock(m_shared->recording_lock);
        m_shared->recording.reset();
    }
    {
        std::lock_guard lock(m_shared->tracks_lock);
        m_shared->track_pair.reset();
    }
    m_saved_tracks.reset();
    if (m_replay_secs == 0) restart_capture();
}

RecordingStatus Recorder::recording_status() {
    RecordingStatus st;
    st.limit_ms = kRecordingLimitMs;
    RecorderShared& sh = *m_shared;
    std::size_t filled;
    {
        std::lock_guard lock(sh.ring_lock);
        filled = sh.replay_ring.filled;
    }
    {
        std::lock_guard lock(sh.recording_lock);
        st.full = sh.recording && sh.recording->full();
    }
    st.recording = is_recording();
    if (m_recording_started) {
        const std::int64_t ns = m_runtime.now_ns() - *m_recording_started;
        st.elapsed_ms = ns > 0 ? std::uint64_t(ns / 1'000'000) : 0;
    }
    st.level = sh.level.load();
    st.buffer_secs = m_replay_secs;
    const std::uint64_t rate = std::max<std::uint32_t>(sh.capture_rate.load(), 1);
    // The ring counts samples, two per frame: 96,000 of them at 48000 Hz give 96,000 * 1000 /
    // 96,000 = 1000 ms.
    st.buffered_ms = std::uint64_t(filled) * 1000 / (rate * 2);
    st.source = m_source;
    {
        std::lock_guard label(sh.label_lock);
        st.device = sh.device_label;
        st.device_id = m_device;
        // Taken while the label lock is held, so code that needs both locks must take them in this
        // order.
        std::lock_guard error(sh.error_lock);
        st.error = sh.error;
    }
    return st;
}

base::Result<engine::DecodedAudio> Recorder::grab_last_seconds(std::uint32_t secs) {
    RecorderShared& sh = *m_shared;
    if (m_replay_secs == 0) return fail("son saniyeleri yakalama kapalı (Ayarlar > Kaydedici)");
    if (!sh.running.load())
        return fail("son saniyeler kaydedilemedi: {}", sh.error_text().value_or("yakalama durmuş"));
    if (sh.reconnecting.load())
        return fail("ses cihazı yeniden bağlanıyor — birkaç saniye sonra yeniden dene");
    if (sh.waiting_for_app.load())
        return fail("son saniyeler kaydedilemedi: {}", sh.label().value_or("uygulama açık değil"));
    const std::uint32_t rate = std::max<std::uint32_t>(sh.capture_rate.load(), 1);
    const std::uint64_t wanted = std::uint64_t(rate) * std::max<std::uint32_t>(secs, 1) * 2;
    // The copies are sized (and their pages touched) before the locks are
    // taken, so that a lock is held for the copy alone: the capture thread
    // waits on it for its next chunk.
    std::size_t length;
    {
        std::lock_guard lock(sh.ring_lock);
        length = sh.replay_ring.length();
    }
    const std::size_t want = std::size_t(std::min<std::uint64_t>(wanted, SIZE_MAX));
    std::vector<float> snap(std::min(length, want));
    {
        std::lock_guard lock(sh.ring_lock);
        sh.replay_ring.snapshot_last(snap, want);
    }
    if (snap.empty()) return fail("tamponda ses yok — yakalama henüz başladı");
    const std::size_t keep = snap.size();
    // The failing returns all lie above, so a failed grab leaves the tracks of the previous take
    // in place.
    m_saved_tracks.reset();
    if (m_source == RecordSource::Both) {
        std::vector<float> out(keep), mic(keep);
        {
            std::lock_guard lock(sh.tracks_lock);
            sh.output_ring.snapshot_last(out, keep);
            sh.mic_ring.snapshot_last(mic, keep);
        }
        if (!out.empty() && !mic.empty())
            m_saved_tracks.emplace(stereo(std::move(out), rate), stereo(std::move(mic), rate));
    }
    return stereo(std::move(snap), rate);
}

// Hands the saved tracks out once, fitted to the length of the mix. A track shorter than one
// stereo frame voids the pair, unless the mix itself is that short.
std::optional<std::pair<engine::DecodedAudio, engine::DecodedAudio>> Recorder::take_recorded_tracks(
    const engine::DecodedAudio& mixed) {
    auto tracks = std::move(m_saved_tracks);
    m_saved_tracks.reset();
    if (!tracks) return std::nullopt;
    const std::size_t n = mixed.samples.size();
    const std::size_t least = std::min<std::size_t>(n, 2);
    if (tracks->first.samples.size() < least || tracks->second.samples.size() < least)
        return std::nullopt;
    for (engine::DecodedAudio* t : {&tracks->first, &tracks->second}) {
        // Tracks and mix are lined up at their ends. For a mix of 8 samples, a track of 10 loses
        // its first 2, and a track of 6 gets 2 zeros in front.
        std::vector<float>& s = t->samples;
        if (s.size() > n)
            s.erase(s.begin(), s.end() - std::ptrdiff_t(n));
        else if (s.size() < n)
            s.insert(s.begin(), n - s.size(), 0.0f);
    }
    return tracks;
}

// Starts no thread itself: it leaves the stop flag set, which makes the next spawn_capture_thread
// go past its check for a running one. The replay ring, label, error and rate are not carried
// over, so sound from the old source never mixes with the new.
void Recorder::restart_capture() {
    m_restart_pending = false;
    m_stop_flag->store(true);
    auto fresh = std::make_shared<RecorderShared>();
    // A recording survives a change of source or device.
    {
        std::lock_guard lock(m_shared->recording_lock);
        fresh->recording = std::move(m_shared->recording);
        m_shared->recording.reset();
    }
    {
        std::lock_guard lock(m_shared->tracks_lock);
        fresh->track_pair = std::move(m_shared->track_pair);
        m_shared->track_pair.reset();
    }
    m_shared = std::move(fresh);
}

// Success does not prove that the source is open: a pending spawn and a passed deadline both
// return it too, and a later error shows up in recording_status. A known rate or a wait for the
// application ends the polling early.
base::Status Recorder::ensure_capture_running() {
    const Spawn spawned = TULMO_TRY(spawn_capture_thread());
    if (spawned == Spawn::Pending) return {};
    const auto deadline = std::chrono::steady_clock::now() + kStartWait;
    for (;;) {
        if (m_shared->capture_rate.load() != 0 || m_shared->waiting_for_app.load()) return {};
        if (auto e = m_shared->error_text()) return fail(Error(std::move(*e)));
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(kStartPoll);
    }
}

base::Result<Recorder::Spawn> Recorder::spawn_capture_thread() {
    if (!m_stop_flag->load() && m_shared->running.load()) return Spawn::Running;
    if (m_thread.joinable()) {
        // Joining a thread that has not finished would block the caller, so the spawn is left to
        // start_recorder_thread. Once the done flag is set, only the end of the body remains and
        // the join is short.
        if (!m_thread_done->load()) {
            m_restart_pending = true;
            return Spawn::Pending;
        }
        m_thread.join();
    }
    m_stop_flag = std::make_shared<std::atomic<bool>>(false);
    RecorderShared& sh = *m_shared;
    // Stored before the thread exists, so that these resets cannot overwrite what the new thread
    // reports.
    sh.capture_rate.store(0);
    sh.waiting_for_app.store(false);
    sh.running.store(true);
    sh.set_error(std::nullopt);
    auto done = std::make_shared<std::atomic<bool>>(false);
    CaptureThreadArgs args{m_source, m_device, m_shared, m_stop_flag};
    auto body = [main = m_runtime.thread_main, args = std::move(args), done]() mutable {
        // Set however the body ends, a panic's unwinding included.
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag.store(true); }
        } mark{*done};
        main(std::move(args));
    };
    auto thread = base::Thread::spawn("tulmo-record", std::move(body));
    if (!thread) {
        // Without this the next call would take the failed spawn for a running thread. A pending
        // restart stays pending and is tried again.
        sh.running.store(false);
        return fail(Error("kaydedici iş parçacığı", system_error_text(thread.error())));
    }
    m_thread = std::move(*thread);
    m_thread_done = std::move(done);
    m_restart_pending = false;
    return Spawn::Running;
}

base::Error recording_add_error() { return Error("kayıt eklenemedi").set_code(3); }

}  // namespace tulmo::core
