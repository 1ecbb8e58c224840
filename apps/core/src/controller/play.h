#pragma once

// The play path: a request to play becomes voices in the mixers. It decides
// where the sound goes, applies the play-rate guard, takes or builds the
// sound's clip, levels its loudness, delays the microphone copy for
// push-to-talk, records the voice for stop, seek and pause (voices.h),
// announces it with voice_started and counts the play; and it keeps clips
// warm through the preload thread.
//
// Everything here needs the Controller lock except decode_file_clip (no
// lock), play_audio_file and play_sound_unlocked (they decode without it,
// then lock to start).

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio.h"
#include "engine/decode.h"
#include "engine/effects.h"
#include "engine/sound_clip.h"

#include "controller/controller.h"
#include "store/records.h"

namespace tulmo::core {

// The play-rate guard's key of every play that has no library sound.
inline constexpr std::uint64_t kSharedPlayKey = UINT64_MAX;
// The push-to-talk lead never exceeds 2 s.
inline constexpr std::uint32_t kMaxPttLeadMs = 2000;
// −1 dBFS: normalising never lifts a true peak above it.
inline constexpr double kNormalizePeakCeiling = 0.8912509381337456;

// Audio that is not a library sound, ready to play.
struct LoadedClip {
    engine::Clip clip;
    double loudness = 0.0;  // LUFS; not finite when nothing was measured
    double true_peak = 0.0;
};

// One sound for the preload thread to prepare.
struct PreloadJob {
    std::int64_t sound_id = 0;
    std::string path;
    engine::Effects effects;
    std::uint64_t generation = 0;  // clip_generation when the list was made
    std::string name;              // for the error text a joined play shows
};

struct StartedVoice {
    std::uint64_t voice = 0;
    std::uint64_t playing_ms = 0;  // clip length plus the microphone lead
};

// The requested target, else the sound's own, else the setting `target`.
PlayTarget resolve_target(const Controller& c, std::optional<PlayTarget> requested,
                          std::optional<PlayTarget> sound_target);
// The gain that brings the sound to `target_lufs` (with `normalize` on),
// never lifting its true peak above −1 dBFS; 1 when nothing was measured.
double loudness_gain(const Settings& settings, std::optional<double> loudness, double true_peak);

// Plays a library sound (its own target and then the setting when `target`
// is none), from `start_ms` when not 0. The voice id.
CommandResult<std::uint64_t> play_sound(ControllerGuard& c, std::int64_t sound_id,
                                        std::optional<PlayTarget> target, std::uint64_t start_ms);
// play_sound when it needs nothing but memory: the clip cached, the record's
// play facts held (store/play_facts.h) and room for one more queued count.
// Nothing, and nothing done, otherwise. Reads no file and no database, so a
// caller that must never wait (the pipe's I/O thread) may use it.
std::optional<CommandResult<std::uint64_t>> play_sound_from_memory(ControllerGuard& c,
                                                                   std::int64_t sound_id,
                                                                   std::optional<PlayTarget> target,
                                                                   std::uint64_t start_ms);
// The pieces of a play whose clip is built with the lock let go.
// clip_prebuild, under the lock: the sound and the clip generation when its
// clip is neither cached nor playing (nothing when it is, or when the sound is gone or cannot
// be read: the play itself then says so).
struct ClipPrebuild {
    Sound sound;
    std::uint64_t generation = 0;
};
std::optional<ClipPrebuild> clip_prebuild(ControllerGuard& c, std::int64_t sound_id);
// Decodes the sound's file with its effects; no lock. The error names the
// sound: "\"{}\" yüklenemedi (dosya taşındı mı?)".
CommandResult<engine::Clip> build_sound_clip(const Sound& sound);
// The error of a failed build of the sound named `name`.
CommandError clip_build_error(const std::string& name, const base::Error& error);

// A build announced in the Controller's clip_builds, so that plays of the
// sound meanwhile join it rather than decode the file again. Claimed under
// the lock; the builder sets `promise` before it takes the lock again, then
// ends the claim under it.
struct ClipBuildClaim {
    std::uint64_t sound_id = 0;
    std::shared_ptr<const ClipBuild> build;
    std::promise<CommandResult<engine::Clip>> promise;
};
// Under the lock: the result to come of a running build of the sound from
// this file, these effects and this clip generation; nothing when none runs.
std::optional<std::shared_future<CommandResult<engine::Clip>>> running_clip_build(
    ControllerGuard& c, std::int64_t sound_id, const std::string& path,
    const engine::Effects& effects, std::uint64_t generation);
ClipBuildClaim claim_clip_build(ControllerGuard& c, std::int64_t sound_id, std::string path,
                                engine::Effects effects, std::uint64_t generation);
void end_clip_build(ControllerGuard& c, const ClipBuildClaim& claim);
// With the lock held in `guard`: the clip of `before.sound`, waited for when
// a build of it runs, else built with the lock let go (and announced while it
// builds). The guard holds the lock again on return; nothing is cached.
CommandResult<engine::Clip> build_clip_joined(std::optional<ControllerGuard>& guard,
                                              const ControllerHandle& state,
                                              const ClipPrebuild& before);
// Under the lock again: the sound's fresh record, its clip cached, when the
// sound, its file, its effects and the clip generation are what they were;
// nothing when anything changed.
std::optional<Sound> cache_prebuilt_clip(ControllerGuard& c, const ClipPrebuild& before,
                                         const engine::Clip& clip);

// play_sound for a caller that holds no lock: a clip that is not cached is
// built without the lock (decoding may take the decoder child's whole
// time-out), then, under the lock again, played when the sound, its file and
// the clip generation are what they were; else it is built once more, and
// a second change is refused with kSoundChangedText.
CommandResult<std::uint64_t> play_sound_unlocked(const ControllerHandle& state,
                                                 std::int64_t sound_id,
                                                 std::optional<PlayTarget> target,
                                                 std::uint64_t start_ms);
inline constexpr std::string_view kSoundChangedText =
    "ses çalınmaya hazırlanırken değişti, yeniden deneyin";
// Writes the voice into the mixers the target feeds and records it. With
// `exclusive` on, every other voice stops first.
CommandResult<StartedVoice> start_voice(ControllerGuard& c, const engine::Clip& clip, float gain,
                                        PlayTarget target, bool looped);
// The sound's clip from the cache, built (and cached) on a miss.
CommandResult<engine::Clip> load_clip(ControllerGuard& c, const Sound& sound);
// Plays audio that is not a library sound; none resolves to the setting.
CommandResult<std::uint64_t> play_loaded_clip(ControllerGuard& c, const LoadedClip& loaded,
                                              std::optional<PlayTarget> target);
// What one played file may take while it is decoded: its decoded samples,
// stopped at the longest sound as a clip, and the clip made beside them.
inline constexpr std::uint64_t kFileDecodeBytes = 2 * engine::kClipMaxSamples * sizeof(float);
// The memory all played files being decoded at once may take (2 GiB): two
// decodes of the longest sound; a decode past it waits for one to finish.
inline constexpr std::uint64_t kFileDecodeBudget = std::uint64_t{2} << 30;
inline constexpr std::ptrdiff_t kFileDecodesAtOnce = kFileDecodeBudget / kFileDecodeBytes;
static_assert(kFileDecodesAtOnce >= 1);

// Decodes, measures and converts a file, no larger than an import may be
// ("dosya çok büyük (en çok 1024 MiB okunur)", as sounds.import says), its
// samples within engine::kClipMaxSamples, at most kFileDecodesAtOnce at once.
// No lock.
CommandResult<LoadedClip> decode_file_clip(const std::filesystem::path& path);
// decode_file_clip without the lock, then play_loaded_clip under it.
CommandResult<std::uint64_t> play_audio_file(const ControllerHandle& state,
                                             const std::filesystem::path& path,
                                             std::optional<PlayTarget> target);

// The library sounds whose clips are not cached yet, in library order (empty
// on a database error).
std::vector<PreloadJob> sounds_to_preload(ControllerGuard& c);
// Caches a clip the preload thread prepared, unless the sound changed (or
// went, or got a clip) meanwhile.
void store_preloaded_clip(ControllerGuard& c, std::int64_t sound_id,
                          engine::LoadedSoundClip prepared);

}  // namespace tulmo::core
