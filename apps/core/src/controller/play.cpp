/*
 * Turns play requests into mixer voices: it finds or builds the clip, picks the target, asks the
 * spam guard, works out the gain, starts the voice and announces it. Clips come from the cache,
 * from a build already running or from a fresh decode, and the controller's lock guards the cache,
 * the list of builds and the voice tables. The slow decode can run without the lock; the clip is
 * then compared with the sound's current path, effects and clip generation before it is cached or
 * played. Audio files outside the library and the preloader use the same parts.
 */
#include "controller/play.h"

#include <cerrno>
#include <cmath>
#include <semaphore>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/convert.h"
#include "engine/decode.h"
#include "engine/loudness.h"

#include "controller/housekeeping.h"
#include "controller/voices.h"
#include "protocol/events.h"
#include "store/file_ops.h"
#include "store/hotkeys.h"
#include "store/play_facts.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t kFramesPerMs = engine::kMixRate / 1000;

// Apart from a full queue, a mixer refusal is reported as a broken clip, one with an odd number of
// samples.
CommandError mixer_error(engine::MixerError e) {
    if (e == engine::MixerError::QueueFull) return CommandError::queue_full();
    return CommandError::failed("klip bozuk (tek sayıda örnek)");
}

// Refuses the play when the guard does (publishing spam_blocked); speaker-only
// plays skip it and leave no trace in it.
CommandStatus check_play_rate(ControllerGuard& c, PlayTarget target, std::uint64_t key) {
    if (target == PlayTarget::Speaker) return {};
    const auto verdict = engine::spam_guard_check(c->spam_guard, c->now_ms(), key);
    if (verdict.allowed()) return {};
    std::optional<std::int64_t> sound_id;
    // The shared key stands for plays without a library sound, so their event carries no id.
    if (key != kSharedPlayKey) sound_id = std::int64_t(key);
    publish_event(c->events, event::SpamBlocked{sound_id, verdict.wait_ms});
    return std::unexpected(CommandError::spam_blocked(verdict.wait_ms));
}

// `outer` over the error's own sentence and causes.
base::Error wrap(std::string outer, const base::Error& inner) {
    // The inner message becomes the first cause and its own causes follow in order, keeping the
    // chain flat.
    base::Error out(std::move(outer));
    out.add_cause(inner.message());
    for (const auto& cause : inner.causes()) out.add_cause(cause);
    return out;
}

}  // namespace

// The first one set wins: the request, then the sound's own target, then the settings.
PlayTarget resolve_target(const Controller& c, std::optional<PlayTarget> requested,
                          std::optional<PlayTarget> sound_target) {
    if (requested) return *requested;
    if (sound_target) return *sound_target;
    return c.settings.target;
}

// The factor that brings a sound to the target loudness without its peak passing the ceiling. A
// target of -14 and a loudness of -20 give 10^(6/20), about 2.0; a true peak of 0.5 limits that to
// twice kNormalizePeakCeiling.
double loudness_gain(const Settings& settings, std::optional<double> loudness, double true_peak) {
    if (!settings.normalize) return 1.0;
    // Silence measures as minus infinity and would ask for endless gain; such sounds, and those
    // not yet measured, play unchanged.
    if (!loudness || !std::isfinite(*loudness) || true_peak <= 0.0) return 1.0;
    const double j = std::pow(10.0, (settings.target_lufs - *loudness) / 20.0);
    // NaN is not `<= 0.0`, so it gets past the check above; with no usable peak the gain goes
    // uncapped.
    if (std::isnan(true_peak)) return j;
    return std::min(j, kNormalizePeakCeiling / true_peak);
}

// Puts the clip into the mixers of the target and records the voice. Publishing the start and
// linking the voice to a sound are left to the caller, which knows what is being played.
CommandResult<StartedVoice> start_voice(ControllerGuard& c, const engine::Clip& clip, float gain,
                                        PlayTarget target, bool looped) {
    // Done before the new voice is entered in any table, so it cannot be among those stopped.
    if (c->settings.exclusive) stop_all_voices(c);
    const std::uint64_t voice = c->next_voice_id++;
    const bool to_mic = target == PlayTarget::Both || target == PlayTarget::Mic;
    const bool to_speaker = target != PlayTarget::Mic;
    // The lead lets push-to-talk open before the sound begins, so a speaker-only play has none.
    const std::uint32_t lead = to_mic ? std::min(c->settings.ptt_delay_ms, kMaxPttLeadMs) : 0;
    const std::uint64_t frames = clip.frames();
    // The lead counts as playing time: a clip of 2000 ms with a lead of 150 ms gives 2150.
    const std::uint64_t playing_ms = frames_to_ms(frames) + lead;
    const Instant now = c->now();
    // A looped voice has no end of its own, so a far horizon takes the place of its length.
    const Instant deadline = looped ? now + kLoopedVoiceHorizon : now + milliseconds(playing_ms);

    // Both rings are checked before either is written, so that a full ring
    // never leaves a voice playing in one mixer only.
    if ((to_mic && !c->mic_mixer.has_room()) || (to_speaker && !c->speaker_mixer.has_room())) {
        return std::unexpected(CommandError::queue_full());
    }
    // In "both" the headphones get the same delay, staying in step with the
    // delayed microphone copy.
    engine::PlayParams params{gain, lead * kFramesPerMs, false, false, looped};
    if (to_mic) {
        params.to_mic = true;
        if (auto played = engine::mixer_play(c->mic_mixer, voice, clip, params); !played) {
            return std::unexpected(mixer_error(played.error()));
        }
        // The same parameters go on to the speaker mixer, whose copy must not carry the microphone
        // flag.
        params.to_mic = false;
        if (c->mic_shared) wake_mic_route(*c->mic_shared);
    }
    if (to_speaker) {
        params.to_speaker = true;
        if (auto played = engine::mixer_play(c->speaker_mixer, voice, clip, params); !played) {
            return std::unexpected(mixer_error(played.error()));
        }
    }
    // Written only after the mixers took the voice, so a refused play leaves no entry behind.
    c->voice_deadlines[voice] = deadline;
    // The start is the moment the clip itself begins, after the lead, so positions in it are not
    // counted from the silence.
    c->voice_clips[voice] = VoiceClipInfo{frames, now + milliseconds(lead)};
    if (looped) c->looped_voices.insert(voice);
    wake_ducking(*c);
    return StartedVoice{voice, playing_ms};
}

// Holds the lock throughout, even while decoding, so the whole controller waits for a clip that is
// not ready. play_sound_unlocked is the way round that.
CommandResult<engine::Clip> load_clip(ControllerGuard& c, const Sound& sound) {
    const auto id = std::uint64_t(sound.id);
    if (auto hit = c->clip_cache.lookup(id)) return std::move(*hit);
    if (auto running =
            running_clip_build(c, sound.id, sound.path, sound.effects, c->clip_generation)) {
        // Its builder hands the result over before taking the lock again, so
        // waiting with the lock held never waits on ourselves.
        CommandResult<engine::Clip> clip = running->get();
        // The builder cannot cache its clip while we hold the lock, so it is done here; the check
        // keeps a clip that is already available.
        if (clip && !c->clip_cache.available(id))
            engine::clip_cache_insert(c->clip_cache, id, *clip);
        return clip;
    }
    auto clip = build_sound_clip(sound);
    if (!clip) return std::unexpected(std::move(clip).error());
    // Only successes are cached: a file that failed is tried again at the next play.
    engine::clip_cache_insert(c->clip_cache, id, *clip);
    return std::move(*clip);
}

// Gives a copy of the shared future, so the caller can still wait on it after the build has left
// the table.
std::optional<std::shared_future<CommandResult<engine::Clip>>> running_clip_build(
    ControllerGuard& c, std::int64_t sound_id, const std::string& path,
    const engine::Effects& effects, std::uint64_t generation) {
    const auto it = c->clip_builds.find(std::uint64_t(sound_id));
    if (it == c->clip_builds.end()) return std::nullopt;
    const ClipBuild& build = *it->second;
    // A build of another path, other effects or an older generation would deliver outdated audio,
    // so it is not joined.
    if (build.path != path || !(build.effects == effects) || build.generation != generation) {
        return std::nullopt;
    }
    return build.result;
}

// Announces a build so that others can join it. The claimer must fulfil the promise and then call
// end_clip_build under the lock; otherwise the entry stays in the table.
ClipBuildClaim claim_clip_build(ControllerGuard& c, std::int64_t sound_id, std::string path,
                                engine::Effects effects, std::uint64_t generation) {
    ClipBuildClaim claim;
    claim.sound_id = std::uint64_t(sound_id);
    claim.build = std::make_shared<const ClipBuild>(
        ClipBuild{std::move(path), effects, generation, claim.promise.get_future().share()});
    // Replaces an older build of the same sound; that one still finishes for those who joined it.
    c->clip_builds.insert_or_assign(claim.sound_id, claim.build);
    return claim;
}

// Builds are told apart by pointer, not by content, so a claim can only remove its own entry.
void end_clip_build(ControllerGuard& c, const ClipBuildClaim& claim) {
    const auto it = c->clip_builds.find(claim.sound_id);
    // A later build of a changed sound may have taken the place: it stays.
    if (it != c->clip_builds.end() && it->second == claim.build) c->clip_builds.erase(it);
}

// Expects the lock held and returns with it held, but lets go of it in between. The library may
// have changed by then, so the caller must check the clip with cache_prebuilt_clip before using
// it.
CommandResult<engine::Clip> build_clip_joined(std::optional<ControllerGuard>& guard,
                                              const ControllerHandle& state,
                                              const ClipPrebuild& before) {
    const Sound& sound = before.sound;
    if (auto running =
            running_clip_build(*guard, sound.id, sound.path, sound.effects, before.generation)) {
        // Other operations can go on while this thread waits for the build.
        guard.reset();
        CommandResult<engine::Clip> clip = running->get();
        guard.emplace(lock_controller(state));
        return clip;
    }
    ClipBuildClaim claim =
        claim_clip_build(*guard, sound.id, sound.path, sound.effects, before.generation);
    guard.reset();
    try {
        CommandResult<engine::Clip> clip = build_sound_clip(sound);
        // Must come before the lock is taken again: load_clip may be waiting for this result with
        // the lock held, and the other order would leave both waiting for ever.
        claim.promise.set_value(clip);
        guard.emplace(lock_controller(state));
        end_clip_build(*guard, claim);
        return clip;
    } catch (...) {
        // Whoever joined fails as this build does; the next play starts anew.
        claim.promise.set_exception(std::current_exception());
        // The table of builds may only be changed under the lock, so it is retaken even on the way
        // out with an exception.
        guard.emplace(lock_controller(state));
        end_clip_build(*guard, claim);
        throw;
    }
}

namespace {

// A library sound's get: its record, not_found when it is gone.
CommandResult<Sound> find_sound(ControllerGuard& c, std::int64_t sound_id) {
    auto found = get_sound(c->library, sound_id);
    if (!found) return std::unexpected(CommandError::internal(std::move(found).error()));
    if (!*found) return std::unexpected(CommandError::not_found(sound_id));
    return std::move(**found);
}

// The rest of play_sound once the sound's clip is in hand.
CommandResult<std::uint64_t> play_sound_clip(ControllerGuard& c, const SoundPlayFacts& sound,
                                             const engine::Clip& clip,
                                             std::optional<PlayTarget> target,
                                             std::uint64_t start_ms) {
    const std::int64_t sound_id = sound.id;
    const PlayTarget resolved = resolve_target(*c, target, sound.target);
    // The clip is already loaded here, so a play the guard refuses may still have warmed the cache
    // for the next one.
    if (auto allowed = check_play_rate(c, resolved, std::uint64_t(sound_id)); !allowed) {
        return std::unexpected(std::move(allowed).error());
    }
    // The sound's own volume scales the loudness factor: volume 1.5 with a factor of 0.8 gives
    // 1.2.
    const float gain =
        float(sound.volume) * float(loudness_gain(c->settings, sound.lufs, sound.true_peak));
    auto started = start_voice(c, clip, gain, resolved, sound.looped);
    if (!started) return std::unexpected(std::move(started).error());
    const std::uint64_t voice = started->voice;
    const auto info = c->voice_clips.find(voice);
    // The clip's length alone, without the lead that `playing_ms` includes.
    const std::uint64_t length =
        info == c->voice_clips.end() ? 0 : frames_to_ms(info->second.frames);
    std::uint64_t offset = 0;
    if (start_ms != 0) {
        // A failed seek leaves the voice playing from the start, unannounced.
        auto position = push_seek_command(c, voice, start_ms);
        if (!position) return std::unexpected(std::move(position).error());
        // The position the seek reports, which is what gets announced rather than the requested
        // one.
        offset = *position;
    }
    c->voice_sounds[voice] = sound_id;
    c->last_played_name = sound.name;
    c->last_played_id = sound_id;
    // The remaining time is what playing_ms leaves after the offset: 3000 ms of clip with a 100 ms
    // lead, sought to 1000, gives 2100.
    publish_event(c->events,
                  event::VoiceStarted{voice, sound_id, target_word(resolved), std::int64_t(offset),
                                      std::int64_t(length),
                                      std::int64_t(started->playing_ms) - std::int64_t(offset),
                                      sound.looped});
    queue_play_count(c, sound_id);
    count_weekly_play(c, sound.name, sound.remote_id);
    return voice;
}

// The facts of a library sound, not_found when it is gone.
CommandResult<SoundPlayFacts> find_play_facts(ControllerGuard& c, std::int64_t sound_id) {
    auto found = play_facts(c->library, sound_id);
    if (!found) return std::unexpected(CommandError::internal(std::move(found).error()));
    if (!*found) return std::unexpected(CommandError::not_found(sound_id));
    return std::move(**found);
}

}  // namespace

CommandResult<std::uint64_t> play_sound(ControllerGuard& c, std::int64_t sound_id,
                                        std::optional<PlayTarget> target, std::uint64_t start_ms) {
    // A cached clip spares the read of the full record; only the smaller play facts are needed
    // then.
    std::optional<engine::Clip> clip = c->clip_cache.lookup(std::uint64_t(sound_id));
    if (!clip) {
        auto sound = find_sound(c, sound_id);
        if (!sound) return std::unexpected(std::move(sound).error());
        auto built = load_clip(c, *sound);
        if (!built) return std::unexpected(std::move(built).error());
        clip = std::move(*built);
    }
    // What the play reads of the record, usually held in memory.
    auto facts = find_play_facts(c, sound_id);
    // Also stops a clip that is still cached although its sound has left the library.
    if (!facts) return std::unexpected(std::move(facts).error());
    return play_sound_clip(c, *facts, *clip, target, start_ms);
}

// An empty result means nothing was done and the caller must take the ordinary way. A result
// inside is final, be it a voice or a refusal such as spam_blocked.
std::optional<CommandResult<std::uint64_t>> play_sound_from_memory(ControllerGuard& c,
                                                                   std::int64_t sound_id,
                                                                   std::optional<PlayTarget> target,
                                                                   std::uint64_t start_ms) {
    // One more queued count would be written here.
    if (c->pending_plays.size() + 1 >= kMaxPendingPlays) return std::nullopt;
    const SoundPlayFacts* held = held_play_facts(c->library, sound_id);
    if (!held) return std::nullopt;
    auto clip = c->clip_cache.lookup(std::uint64_t(sound_id));
    if (!clip) return std::nullopt;
    // The pointer leads into the library's own memory, so the play works on a copy that its later
    // steps cannot change.
    const SoundPlayFacts facts = *held;
    return play_sound_clip(c, facts, *clip, target, start_ms);
}

// Notes the record and the clip generation under one lock, so that the two belong together when
// the finished clip is compared with them later.
std::optional<ClipPrebuild> clip_prebuild(ControllerGuard& c, std::int64_t sound_id) {
    if (c->clip_cache.available(std::uint64_t(sound_id))) return std::nullopt;
    auto found = get_sound(c->library, sound_id);
    if (!found || !*found) return std::nullopt;
    return ClipPrebuild{std::move(**found), c->clip_generation};
}

CommandError clip_build_error(const std::string& name, const base::Error& error) {
    return CommandError::internal(
        wrap(fmt::format("\"{}\" yüklenemedi (dosya taşındı mı?)", name), error));
}

// Touches nothing but the sound it is given, so it can run with or without the lock.
CommandResult<engine::Clip> build_sound_clip(const Sound& sound) {
    auto clip = engine::decode_with_effects(sound.path, sound.effects);
    if (!clip) return std::unexpected(clip_build_error(sound.name, clip.error()));
    return std::move(*clip);
}

// Accepts a clip built without the lock only if the sound is still the one it was built from; an
// empty result means it is outdated. A new name or volume does not matter, as neither is part of
// the clip.
std::optional<Sound> cache_prebuilt_clip(ControllerGuard& c, const ClipPrebuild& before,
                                         const engine::Clip& clip) {
    auto found = get_sound(c->library, before.sound.id);
    if (!found || !*found) return std::nullopt;
    Sound& now = **found;
    if (now.path != before.sound.path || !(now.effects == before.sound.effects) ||
        c->clip_generation != before.generation) {
        return std::nullopt;
    }
    // A clip that became available during the build is kept.
    if (!c->clip_cache.available(std::uint64_t(now.id))) {
        engine::clip_cache_insert(c->clip_cache, std::uint64_t(now.id), clip);
    }
    return std::move(now);
}

// Looks up under the lock, builds without it, then checks and plays under it again. Call it
// without holding the lock.
CommandResult<std::uint64_t> play_sound_unlocked(const ControllerHandle& state,
                                                 std::int64_t sound_id,
                                                 std::optional<PlayTarget> target,
                                                 std::uint64_t start_ms) {
    // A sound that changes while its clip is built gets one more build.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Optional, so that build_clip_joined can release the lock and take it again in place. It
        // is destroyed at the end of each round, before the next round locks.
        std::optional<ControllerGuard> c(lock_controller(state));
        const std::optional<ClipPrebuild> before = clip_prebuild(*c, sound_id);
        // Cached, playing, gone or unreadable: the play itself says which.
        if (!before) return play_sound(*c, sound_id, target, start_ms);
        auto clip = build_clip_joined(c, state, *before);
        if (!clip) return std::unexpected(std::move(clip).error());
        // No play on a mismatch: the loop starts over with the sound as it is now.
        if (cache_prebuilt_clip(*c, *before, *clip)) {
            // Read afresh, so a volume or target changed during the build counts for this play.
            auto facts = find_play_facts(*c, sound_id);
            if (!facts) return std::unexpected(std::move(facts).error());
            return play_sound_clip(*c, *facts, *clip, target, start_ms);
        }
    }
    // Reached when both builds were overtaken by a change.
    return std::unexpected(CommandError::failed(std::string(kSoundChangedText)));
}

// Plays audio that has no library sound: all such plays share one key in the spam guard, have no
// target of their own, never loop and leave the play counts and the last played sound alone.
CommandResult<std::uint64_t> play_loaded_clip(ControllerGuard& c, const LoadedClip& loaded,
                                              std::optional<PlayTarget> target) {
    const PlayTarget resolved = resolve_target(*c, target, std::nullopt);
    if (auto allowed = check_play_rate(c, resolved, kSharedPlayKey); !allowed) {
        return std::unexpected(std::move(allowed).error());
    }
    const auto gain = float(loudness_gain(c->settings, loaded.loudness, loaded.true_peak));
    auto started = start_voice(c, loaded.clip, gain, resolved, false);
    if (!started) return std::unexpected(std::move(started).error());
    publish_event(c->events,
                  event::VoiceStarted{started->voice, std::nullopt, target_word(resolved), 0,
                                      std::int64_t(frames_to_ms(loaded.clip.frames())),
                                      std::int64_t(started->playing_ms), false});
    return started->voice;
}

namespace {

// A decode slot of the played files, held while one decodes and converts.
class FileDecodeSlot {
  public:
    // Blocks until a slot is free, so it should not be taken under the controller's lock;
    // play_audio_file decodes before locking.
    FileDecodeSlot() { slots().acquire(); }
    ~FileDecodeSlot() { slots().release(); }
    // A copy would give the same slot back twice.
    FileDecodeSlot(const FileDecodeSlot&) = delete;
    FileDecodeSlot& operator=(const FileDecodeSlot&) = delete;

  private:
    static std::counting_semaphore<kFileDecodesAtOnce>& slots() {
        // Created at first use and never destroyed, so a decode still running while the process
        // exits finds it intact.
        static auto* s = new std::counting_semaphore<kFileDecodesAtOnce>(kFileDecodesAtOnce);
        return *s;
    }
};

// The import's byte cap, in the import's words, for a file whose size is
// known before a byte of it is decoded. A file that cannot be opened here
// goes on to the decoder, which names the fault as it does for any file.
std::optional<std::string> file_size_refusal(const std::filesystem::path& path) {
    auto file = FileHandle::open_read(path);
    if (!file) return std::nullopt;
    auto size = file->size();
    // A file of exactly the cap passes, and an unknown size is left to the decoder as well.
    if (!size || *size <= kMaxWholeFileBytes) return std::nullopt;
    return base::Error("okunamadı: " + path.string(), whole_file_error_text(EFBIG)).text();
}

}  // namespace

CommandResult<LoadedClip> decode_file_clip(const std::filesystem::path& path) {
    // Comes before the wait for a slot, so an oversized file is refused at once.
    if (auto refusal = file_size_refusal(path))
        return std::unexpected(CommandError::failed(*refusal));
    // Waits for room: each decode may take its whole bound (the decoded
    // samples, then the clip beside them).
    const FileDecodeSlot slot;
    auto audio = engine::decode_audio_file(path, engine::DecodeLimits{engine::kClipMaxSamples});
    if (!audio) return std::unexpected(CommandError::failed(audio.error().text()));
    // Measured first, because prepare_clip takes the samples over by move.
    auto measured = engine::measure_loudness(*audio);
    if (!measured) return std::unexpected(CommandError::internal(std::move(measured).error()));
    auto clip = engine::prepare_clip(std::move(*audio));
    if (!clip) return std::unexpected(CommandError::internal(std::move(clip).error()));
    return LoadedClip{std::move(*clip), measured->lufs, measured->true_peak};
}

CommandResult<std::uint64_t> play_audio_file(const ControllerHandle& state,
                                             const std::filesystem::path& path,
                                             std::optional<PlayTarget> target) {
    auto loaded = decode_file_clip(path);
    if (!loaded) return std::unexpected(std::move(loaded).error());
    // Locked only once the clip is ready, so a long decode holds up nobody else.
    ControllerGuard c = lock_controller(state);
    return play_loaded_clip(c, *loaded, target);
}

// Lists the sounds without an available clip. Each job carries what its clip depends on, so that
// store_preloaded_clip can tell later whether it still fits. If the list cannot be read there are
// no jobs.
std::vector<PreloadJob> sounds_to_preload(ControllerGuard& c) {
    std::vector<PreloadJob> jobs;
    auto sounds = list_sounds(c->library);
    if (!sounds) return jobs;
    for (Sound& s : *sounds) {
        if (c->clip_cache.available(std::uint64_t(s.id))) continue;
        jobs.push_back(
            PreloadJob{s.id, std::move(s.path), s.effects, c->clip_generation, std::move(s.name)});
    }
    return jobs;
}

void store_preloaded_clip(ControllerGuard& c, std::int64_t sound_id,
                          engine::LoadedSoundClip prepared) {
    // The stamp is the generation from the job. These comparisons need no read of the library, so
    // they come first.
    if (prepared.sound_id != std::uint64_t(sound_id) || prepared.stamp != c->clip_generation) {
        return;
    }
    auto found = get_sound(c->library, sound_id);
    if (!found || !*found) return;
    const Sound& now = **found;
    // The clip is dropped silently when the sound changed meanwhile; a later play builds its own.
    if (now.path != prepared.path || !(now.effects == prepared.effects)) return;
    if (c->clip_cache.available(std::uint64_t(sound_id))) return;
    engine::clip_cache_insert(c->clip_cache, std::uint64_t(sound_id), std::move(prepared.clip));
}

}  // namespace tulmo::core
