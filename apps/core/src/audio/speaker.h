#pragma once

// Speaker output: the thread "tulmo-speaker" plays the speaker mixer's bus B
// on the chosen output device (or the default one) through an event-driven
// shared-mode stream of float stereo at 48000 Hz with a 20 ms buffer, adds
// the voice monitor, follows changes of the chosen and of the default device
// once a second, and keeps the mixer running in real time while no device
// can be opened, so that sounds still end on time. Which device the default
// is now is found by the thread's watcher "tulmo-spk-watch"
// (speaker_watch.h), never by the real-time loop itself.
//
// The Controller talks to the thread only through `SpeakerShared` (the
// chosen device) and the speaker mixer's handle.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "base/error.h"
#include "base/quit_flag.h"
#include "base/thread.h"
#include "engine/mixer.h"
#include "platform/audio/thread_priority.h"

#include "audio/mic_shared.h"

namespace tulmo::core {

// Shared by the speaker thread, the Controller and the status sampling.
struct SpeakerShared {
    std::mutex name_lock;
    std::optional<std::string> name;  // the open device's friendly name
    std::mutex device_id_lock;
    std::optional<std::string> device_id;      // the setting `output_device`; none = default
    std::atomic<std::uint32_t> generation{0};  // incremented on every device_id change
    std::atomic<std::uint32_t> latency_ms{0};  // the last output latency estimate
    std::atomic<bool> present{false};          // a device is open
};

// The voice-monitor reading state of the speaker thread.
struct MonitorReader {
    engine::RingConsumer<float> consumer;
    bool primed = false;
};

// 25 ms of prefill before the monitor starts, 90 ms of backlog at most.
inline constexpr std::size_t kMonitorPrefill = 1200;
inline constexpr std::size_t kMonitorBacklog = 4320;

// Any thread.
std::optional<std::string> speaker_device_name(SpeakerShared& shared);
std::optional<std::string> speaker_device_id(SpeakerShared& shared);
// The Controller, with the setting `output_device`, whenever settings apply;
// the same value again changes nothing.
void set_speaker_device(SpeakerShared& shared, const std::optional<std::string>& id);
// The speaker thread.
void set_speaker_status(SpeakerShared& shared, std::optional<std::string> name);

// Real-time scheduling for the thread while a stream is open; none when the
// system refuses it (ignored).
std::optional<platform::audio::ProAudioGuard> enter_pro_audio_mmcss();

// Speaker thread: adds the monitored voice to an interleaved stereo buffer.
// Never allocates, locks or waits.
void mix_monitor_ring(MonitorReader& reader, MicShared& mic, std::span<float> buffer);

// Speaker thread: one block for the device, `out` being its buffer: the
// mixer's bus B with the monitored voice added; bus A goes to `scratch`
// (as long as `out`) and is thrown away. Never allocates, locks or waits.
void speaker_render_block(engine::Mixer& mixer, MonitorReader& monitor, MicShared& mic,
                          std::span<float> scratch, std::span<float> out);

// Starts "tulmo-speaker" with the speaker mixer. Failure to create the thread
// is start-up's fatal error "hoparlör iş parçacığı başlatılamadı".
base::Result<base::Thread> spawn_speaker_thread(engine::Mixer mixer,
                                                std::shared_ptr<SpeakerShared> shared,
                                                std::shared_ptr<MicShared> mic,
                                                base::QuitFlag quit);

}  // namespace tulmo::core
