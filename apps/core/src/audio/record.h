#pragma once

// The recorder: one audio source under continuous capture, a replay buffer of
// the last seconds (at most 60) and recordings of up to 20 minutes between a
// start and a stop. The Controller owns two: the main one (replay buffer and
// the "record." methods) and the voice translator's push-to-talk recorder.
//
// Threads: every Recorder operation runs with the Controller lock held and
// returns within about a second. The capture itself runs on "tulmo-record"
// (record_capture.h), which fills the RecorderShared it was started with;
// the recorder reads and resets that state, starts and stops the thread, and
// turns what was captured into DecodedAudio.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/thread.h"
#include "engine/audio.h"

#include "audio/record_buffers.h"
#include "protocol/results_library.h"
#include "settings/enums.h"

namespace tulmo::core {

// The longest replay buffer, in seconds.
inline constexpr std::uint32_t kMaxReplaySecs = 60;

// The state one capture thread fills. Each group has its own lock; the
// atomics are read and written without one. The locks are never nested,
// except label then error in `recording_status`.
struct RecorderShared {
    std::mutex label_lock;
    std::optional<std::string> device_label;  // the opened source, or the waiting text

    std::mutex error_lock;
    std::optional<std::string> error;  // why the thread ended, causes included

    std::mutex ring_lock;
    ReplayRing replay_ring;

    std::mutex recording_lock;
    std::optional<Recording> recording;

    // "both" only: the two sides of the replay buffer and of the recording.
    std::mutex tracks_lock;
    ReplayRing output_ring;
    ReplayRing mic_ring;
    std::optional<std::pair<std::vector<float>, std::vector<float>>> track_pair;

    std::atomic<std::uint32_t> capture_rate{0};  // Hz of what the thread delivers; 0 until open
    std::atomic<float> level{0.0f};
    std::atomic<bool> running{false};
    std::atomic<bool> reconnecting{false};
    std::atomic<bool> waiting_for_app{false};

    void set_label(std::optional<std::string> label);
    std::optional<std::string> label();
    void set_error(std::optional<std::string> text);
    std::optional<std::string> error_text();
};

using StopFlag = std::shared_ptr<std::atomic<bool>>;

// Under the recording lock: appends the chunk when a recording exists.
void append_recording(RecorderShared& shared, std::span<const float> samples, std::uint32_t rate);

// What "record.state" answers: the pipe's record (protocol/results_library.h),
// with limit_ms filled in by recording_status.

// What a capture thread is started with.
struct CaptureThreadArgs {
    RecordSource source = RecordSource::Speaker;
    std::optional<std::string> device;
    std::shared_ptr<RecorderShared> shared;
    StopFlag stop;
};

// How a recorder captures: the monotonic clock its instants come from (the
// one the capture threads keep time by) and the body of "tulmo-record".
struct CaptureRuntime {
    std::function<std::int64_t()> now_ns;
    std::function<void(CaptureThreadArgs)> thread_main;
};

class Recorder {
  public:
    // A recorder that saves into `folder` and captures through the audio
    // layer (record_capture.cpp); starts nothing.
    explicit Recorder(std::filesystem::path folder);
    // The same with another capture runtime (tests).
    Recorder(std::filesystem::path folder, CaptureRuntime runtime);
    // Sets the stop flag; the capture thread ends on its own (not joined).
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Recorder settings changed: stores source, device and min(secs, 60)
    // and starts, restarts or stops capture to match.
    base::Status configure_replay_buffer(std::uint32_t secs, RecordSource source,
                                         std::optional<std::string> device);
    // The housekeeping tick: starts a pending capture thread, follows the
    // capture rate with the ring's length.
    void start_recorder_thread();
    base::Status start_recording(RecordSource source, std::optional<std::string> device);
    // The recording, 2 channels; nothing when none runs.
    std::optional<engine::DecodedAudio> stop_recording();
    void cancel_recording();
    RecordingStatus recording_status();
    // The last `secs` seconds of the replay buffer (at least one).
    base::Result<engine::DecodedAudio> grab_last_seconds(std::uint32_t secs);
    // The output and microphone tracks of the last "both" recording or grab,
    // each brought to the sample count of `mixed`.
    std::optional<std::pair<engine::DecodedAudio, engine::DecodedAudio>> take_recorded_tracks(
        const engine::DecodedAudio& mixed);
    // A free "<name>.wav" / "<name> (i).wav" in the folder, made safe.
    base::Result<std::filesystem::path> unique_recording_path(std::string_view name);

    RecordSource source() const { return m_source; }
    const std::optional<std::string>& device() const { return m_device; }
    std::uint32_t replay_secs() const { return m_replay_secs; }
    bool restart_pending() const { return m_restart_pending; }
    bool is_recording() const { return m_recording_started.has_value(); }
    // The state the current capture thread fills (tests and benchmarks).
    const std::shared_ptr<RecorderShared>& shared() const { return m_shared; }

  private:
    enum class Spawn { Running, Pending };

    bool target_differs(RecordSource source, const std::optional<std::string>& device) const;
    void restart_capture();
    base::Status ensure_capture_running();
    base::Result<Spawn> spawn_capture_thread();
    void resize_replay_ring();

    std::filesystem::path m_folder;
    CaptureRuntime m_runtime;
    std::optional<std::string> m_device;
    std::optional<std::pair<engine::DecodedAudio, engine::DecodedAudio>> m_saved_tracks;
    std::optional<std::int64_t> m_recording_started;  // capture clock, ns
    std::shared_ptr<RecorderShared> m_shared;
    StopFlag m_stop_flag;
    base::Thread m_thread;
    std::shared_ptr<std::atomic<bool>> m_thread_done;  // set when the thread's body returns
    std::uint32_t m_replay_secs = 0;
    bool m_restart_pending = false;
    RecordSource m_source = RecordSource::Speaker;
};

// The audible part of a clip: (first frame, end frame) with `margin_ms` of
// margin on each side; (0, frames) when nothing is audible, (0, 0) when the
// clip holds no whole frame.
std::pair<std::size_t, std::size_t> find_audible_range(const engine::DecodedAudio& audio,
                                                       float threshold, double margin_ms);

// The failure the Controller answers when a finished recording cannot be
// added to the library (JSON-RPC code 3).
base::Error recording_add_error();

}  // namespace tulmo::core
