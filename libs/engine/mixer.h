#pragma once

// The real-time clip mixer.
//
// A mixer is two halves that never share a lock:
// - `MixerHandle`, the control side, kept by the Controller behind its mutex:
//   the only producer of commands and the only place clips are freed;
// - `Mixer`, the render side, moved into exactly one audio thread, which calls
//   `mixer_render` once per block.
// They talk through a command ring (handle → mixer), a return ring
// (mixer → handle) that hands every finished or refused clip back so that its
// last reference is dropped on the controller's side, and a shared epoch
// counter that stops every voice at once.
//
// A mixer renders two buses of interleaved stereo float samples at 48000 Hz:
// bus A (microphone) gets the voices with `to_mic`, bus B (speaker) those with
// `to_speaker`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "engine/audio.h"
#include "engine/ring.h"

namespace tulmo::engine {

// 256 commands is far more than a burst of hotkey presses between two audio
// blocks (10 ms); a full ring means the audio thread has stopped.
inline constexpr std::size_t kMixerRingCapacity = 256;
inline constexpr std::size_t kMaxVoices = 64;
// 2.5 ms at 48 kHz: removes the click of a hard start or seek without
// softening the attack audibly.
inline constexpr std::uint32_t kFadeInFrames = 120;
// 10 ms fades for stop and pause: click-free, still immediate to the ear.
inline constexpr std::uint32_t kStopFadeFrames = 480;
inline constexpr std::uint32_t kPauseFadeFrames = 480;
// −1 dBFS, i.e. 10^(−1/20) in single precision.
inline constexpr float kLimiterCeiling = 0.8912509f;
// 1 − e^(−1/7200): a 150 ms recovery time constant at 48 kHz.
inline constexpr float kLimiterRelease = 0.00013887882f;

enum class MixerCommandKind : std::uint8_t {
    Play = 0,
    Stop = 1,
    SetBusGain = 2,
    SetVoiceVolume = 3,
    Seek = 4,
    Pause = 5,
};

// Bus numbers of the set-bus-gain command (bit 0).
inline constexpr std::uint8_t kBusA = 0;
inline constexpr std::uint8_t kBusB = 1;

// What a caller of `mixer_play` chooses besides the voice id and the clip.
struct PlayParams {
    float volume = 1.0f;      // linear gain
    std::uint32_t delay = 0;  // frames of silence before the first sample
    bool to_mic = false;      // feeds bus A
    bool to_speaker = false;  // feeds bus B
    bool looped = false;      // wraps to frame 0 at the end
};

// One command, held by value in the command ring. A play command owns one
// clip reference (`clip`, from Clip::into_raw) until the mixer takes it over
// or the ring is freed with the command still queued.
struct MixerCommand {
    struct PlayWord {
        std::uint32_t delay;
        std::uint8_t to_mic;
        std::uint8_t to_speaker;
        std::uint8_t looped;
        std::uint8_t unused;
    };
    union Word1 {
        PlayWord play;           // play
        std::uint64_t voice_id;  // stop, volume, seek, pause
    };

    MixerCommandKind kind;
    std::uint8_t flag;  // set bus gain: the bus; pause: bit 0 set = pause
    float value;        // play and volume: the volume; set bus gain: the gain
    Word1 word1;
    std::uint64_t word2;     // play: the voice id; seek: the target frame
    std::uint64_t epoch;     // play: the epoch it was sent in
    ClipBlock* clip;         // play: the clip reference
    std::uint64_t clip_len;  // play: the clip's length in samples

    static MixerCommand play(std::uint64_t voice_id, Clip clip, const PlayParams& params,
                             std::uint64_t epoch);
    static MixerCommand stop(std::uint64_t voice_id);
    static MixerCommand set_bus_gain(std::uint8_t bus, float gain);
    static MixerCommand set_voice_volume(std::uint64_t voice_id, float volume);
    static MixerCommand seek(std::uint64_t voice_id, std::uint64_t frame);
    static MixerCommand pause(std::uint64_t voice_id, bool pause);

    // The voice a command addresses (0 for set bus gain).
    std::uint64_t voice_id() const;
};
static_assert(sizeof(MixerCommand) == 48);
static_assert(std::is_trivially_copyable_v<MixerCommand>);

// One entry of the return ring: a clip reference and its length in samples.
struct ReturnedClip {
    ClipBlock* clip;
    std::uint64_t len;
};

enum class MixerError : std::uint8_t { QueueFull = 0, OddSampleCount = 1 };

// The command error shown for a mixer error: code 4 "ses motoru yanıt vermiyor
// (komut kuyruğu dolu)" for a full queue, code 3 "klip bozuk (tek sayıda
// örnek)" for an odd clip.
base::Error odd_clip_error(MixerError e);

// One playing clip inside a Mixer.
struct Voice {
    std::uint32_t stopping = 0;  // 0 playing, 1 fading out to stop
    std::uint32_t stop_fade = 0;
    std::uint8_t pausing = 0;
    std::uint32_t pause_fade = 0;
    ClipBlock* clip = nullptr;  // the voice's own reference
    const float* data = nullptr;
    std::uint64_t clip_len = 0;  // samples
    std::uint64_t epoch = 0;
    std::uint64_t voice_id = 0;
    std::uint64_t position = 0;  // next frame to play
    float volume = 1.0f;
    std::uint32_t fade_in = 0;
    std::uint32_t delay = 0;
    std::uint8_t to_mic = 0;
    std::uint8_t to_speaker = 0;
    std::uint8_t looped = 0;
    std::uint8_t parked = 0;  // paused and silent
};

struct BusLimiter {
    float ceiling = kLimiterCeiling;
    float release = kLimiterRelease;
    float gain = 1.0f;
};

class MixerHandle;
class Mixer;

// Creates the rings, the epoch counter and both halves. Allocation failure is
// fatal. Called at start-up (microphone mixer first, then speaker mixer).
std::pair<MixerHandle, Mixer> mixer_new();

// The control side. Every function is called by the controlling thread (the
// Controller, under its mutex); none of them blocks.
class MixerHandle {
  public:
    MixerHandle(MixerHandle&&) noexcept = default;
    MixerHandle& operator=(MixerHandle&&) noexcept = default;
    ~MixerHandle();

    // Queues a command other than play (stop, volume, seek, …); false when
    // the ring is full. Play commands go through `mixer_play`, which owns the
    // clip reference they carry.
    bool push(const MixerCommand& command);
    // Whether one more command fits in the ring now (it only gains room until
    // the next push: the handle is the ring's only producer).
    bool has_room() { return m_commands.has_space(); }
    // Drops every clip the mixer has handed back; returns how many.
    std::size_t drain_returns();
    // The epoch counter: play commands carry its current value; advancing it
    // stops every voice started before and refuses queued older plays.
    std::uint64_t epoch() const;
    std::uint64_t advance_epoch();

  private:
    friend std::pair<MixerHandle, Mixer> mixer_new();
    friend std::expected<void, MixerError> mixer_play(MixerHandle&, std::uint64_t, Clip,
                                                      const PlayParams&);
    MixerHandle() = default;

    RingProducer<MixerCommand> m_commands;
    RingConsumer<ReturnedClip> m_returns;
    std::shared_ptr<std::atomic<std::uint64_t>> m_epoch;
};

// Plays `clip` as voice `voice_id`, taking over the reference. An odd length
// is refused before the ring is touched; a full ring drops the reference.
// After a successful push the return ring is drained. Controller thread.
std::expected<void, MixerError> mixer_play(MixerHandle& handle, std::uint64_t voice_id, Clip clip,
                                           const PlayParams& params);
// Sets the linear gain of bus A (kBusA) or bus B (kBusB). Controller thread.
std::expected<void, MixerError> mixer_set_bus_gain(MixerHandle& handle, std::uint8_t bus,
                                                   float gain);
// Pauses (fading out, then parked) or resumes a voice. Controller thread.
std::expected<void, MixerError> mixer_set_paused(MixerHandle& handle, std::uint64_t voice_id,
                                                 bool pause);

// The render side. Moved into one audio thread; `mixer_render` and the
// accessors are called there only. `mixer_render` never allocates, frees,
// locks or logs. Dropping the Mixer (when its thread ends, off the sample
// path) hands the voices' clips back through the return ring.
class Mixer {
  public:
    Mixer(Mixer&& o) noexcept = default;
    Mixer& operator=(Mixer&& o) noexcept;
    ~Mixer();

    bool fed_mic() const { return m_fed_mic; }
    std::size_t voice_count() const { return m_voices.size(); }
    float gain_a() const { return m_gain_a; }
    float gain_b() const { return m_gain_b; }

  private:
    friend std::pair<MixerHandle, Mixer> mixer_new();
    friend bool mixer_render(Mixer&, std::span<float>, std::span<float>);
    friend bool mixer_has_work(Mixer&);
    Mixer() = default;

    enum class VoiceEnd { Played, Finished, Parked };

    void take_commands();
    void apply(const MixerCommand& c);
    Voice* find_voice(std::uint64_t id, bool skip_stopping);
    VoiceEnd render_voice(Voice& v, float* bus_a, float* bus_b, std::size_t frames);
    void return_voices() noexcept;

    std::vector<Voice> m_voices;  // capacity kMaxVoices, reserved at creation
    RingConsumer<MixerCommand> m_commands;
    RingProducer<ReturnedClip> m_returns;
    std::shared_ptr<std::atomic<std::uint64_t>> m_epoch;
    float m_gain_a = 1.0f;
    float m_gain_b = 1.0f;
    BusLimiter m_limiter_a;
    BusLimiter m_limiter_b;
    bool m_fed_mic = false;
};

// Renders one block: takes the queued commands, applies the epoch, mixes the
// voices, applies the bus gains and limiters. Both buffers are interleaved
// stereo of the same even length (frames = bus_a.size() / 2) and are
// overwritten. Returns whether a voice fed bus A (also kept as fed_mic).
// Audio thread.
bool mixer_render(Mixer& mixer, std::span<float> bus_a, std::span<float> bus_b);

// Whether the next `mixer_render` has anything to do: a command is queued, or
// a voice plays, waits out its delay, fades, or is parked but stopped by the
// epoch. False means the render would only give silence and change nothing
// but the limiters' recovery, so a caller that stops rendering then loses no
// sound. Audio thread; never blocks.
bool mixer_has_work(Mixer& mixer);

}  // namespace tulmo::engine
