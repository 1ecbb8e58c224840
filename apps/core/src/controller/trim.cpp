/*
 * Cuts chosen time ranges out of a library sound and either stores the result or plays it once.
 * trim_sound holds an edit guard while it produces the audio, picks and writes the target file and
 * builds a clip, then takes the lock for store_trimmed_sound to update the library and the clip
 * cache. preview_trim cuts the loaded clip in memory under the caller's lock. Both go through the
 * same trimming helper, except that a layered sound edited in place has its layer files cut and
 * mixed again.
 */
#include "controller/trim.h"

#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/decode.h"

#include "controller/play.h"
#include "store/layers.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// Shared by saving and preview, so both join the kept ranges with the same fade.
CommandResult<engine::DecodedAudio> trim_audio(const engine::DecodedAudio& audio,
                                               const std::vector<engine::TimeRange>& keep) {
    auto kept = engine::trim_keep_ranges(audio, keep, engine::kTrimFadeMs);
    if (!kept) return std::unexpected(command_failed_from_error(kept.error()));
    return std::move(*kept);
}

// The trimmed audio of the sound, before anything is written. A layered
// sound's layer files are trimmed in place here (except for a new sound).
CommandResult<engine::DecodedAudio> trimmed_audio(const ControllerHandle& state, const Sound& sound,
                                                  const std::vector<engine::TimeRange>& keep,
                                                  SaveMode mode) {
    if (sound.layers == 0) {
        auto audio = engine::decode_audio_file(fs::path(sound.path));
        if (!audio) return std::unexpected(command_failed_from_error(audio.error()));
        return trim_audio(*audio, keep);
    }
    const std::vector<Layer> layers = TULMO_TRY(read_layers(state, sound.id));
    // A new sound must leave the original's layers as they are, so they are mixed first and only
    // the mix is cut, in memory.
    if (mode == SaveMode::NewSound) {
        auto mix = mix_layers(layers);
        if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
        return trim_audio(*mix, keep);
    }
    if (auto trimmed = trim_layers(layers, keep); !trimmed) {
        return std::unexpected(command_failed_from_error(trimmed.error()));
    }
    // Mixed after the layer files were cut, so the result already has the kept length; passing it
    // through trim_audio as well would cut it twice.
    auto mix = mix_layers(layers);
    if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
    return std::move(*mix);
}

}  // namespace

double audio_seconds(const engine::DecodedAudio& audio) {
    // Samples of all channels share one array: 96000 samples in 2 channels are 48000 frames, which
    // at 48000 Hz make 1.0 second. Audio without channels counts as zero seconds rather than
    // dividing by zero.
    const double frames = audio.channels ? double(audio.samples.size() / audio.channels) : 0.0;
    return frames / double(audio.sample_rate ? audio.sample_rate : 1);
}

CommandStatus check_new_sound_name(const std::optional<std::string>& name) {
    // A missing name passes, because store_trimmed_sound then makes one from the edited sound's
    // name.
    if (name && trim_white_space(*name).empty()) {
        return std::unexpected(CommandError::failed("ad boş olamaz"));
    }
    return {};
}

float preview_gain(ControllerGuard& c, const Sound& sound) {
    return float(sound.volume) * float(loudness_gain(c->settings, sound.lufs, sound.true_peak));
}

CommandResult<Sound> trim_sound(const ControllerHandle& state, std::int64_t sound_id,
                                const std::vector<engine::TimeRange>& keep, SaveMode mode,
                                const std::optional<std::string>& name) {
    if (mode == SaveMode::NewSound) TULMO_CHECK(check_new_sound_name(name));
    EditGuard guard = TULMO_TRY(begin_sound_edit(state, sound_id));
    // Refers into the guard, which therefore has to live until the store call has returned.
    const Sound& sound = guard.sound();
    const engine::DecodedAudio result = TULMO_TRY(trimmed_audio(state, sound, keep, mode));
    const fs::path target = TULMO_TRY(choose_edit_target(state, sound, mode));
    // The clip below is built from written.audio, so that must happen before `written` is moved
    // into the store call.
    SoundFileInfo written = TULMO_TRY(write_edited_audio(result, target));
    const double secs = audio_seconds(result);
    // A new sound starts without effects; an edited one keeps its own.
    auto clip = clip_for_sound(
        written.audio, mode == SaveMode::NewSound ? engine::kNeutralEffects : sound.effects);
    ControllerGuard c = lock_controller(state);
    return store_trimmed_sound(c, sound, mode, name, std::move(written), secs, std::move(clip));
}

// Expects the file to be written already. Each library step returns at its first failure, and the
// clip cache is touched only after the row and the trimmed flag are stored.
CommandResult<Sound> store_trimmed_sound(ControllerGuard& c, const Sound& edited, SaveMode mode,
                                         const std::optional<std::string>& name,
                                         SoundFileInfo written, double kept_secs,
                                         std::optional<engine::Clip> clip) {
    // Copied now because `written` may be moved into the library before the log line needs the
    // path.
    const std::string path = written.path;
    auto internal = [](base::Error e) {
        return std::unexpected(CommandError::internal(std::move(e)));
    };
    Sound out;
    if (mode == SaveMode::NewSound) {
        auto inserted = insert_sound(c->library, std::move(written));
        if (!inserted) return internal(std::move(inserted).error());
        const std::int64_t id = inserted->first.id;
        // Without a given name, a sound called "Zil" becomes "Zil (kırpık)".
        const std::string new_name = name ? *name : fmt::format("{} (kırpık)", edited.name);
        if (auto named = set_sound_name(c->library, id, new_name); !named) {
            return internal(std::move(named).error());
        }
        if (auto marked = mark_sound_trimmed(c->library, id); !marked) {
            return internal(std::move(marked).error());
        }
        // Cached under the new id, since the original keeps its own clip. When no clip was made,
        // nothing is inserted.
        if (clip) engine::clip_cache_insert(c->clip_cache, std::uint64_t(id), std::move(*clip));
        // Read back after naming and marking, so the returned sound shows both; the record from
        // the insert predates them.
        out = TULMO_TRY(read_sound(c, id));
    } else {
        if (auto stored = replace_sound_file_row(c->library, edited.id, written); !stored) {
            return internal(std::move(stored).error());
        }
        if (auto marked = mark_sound_trimmed(c->library, edited.id); !marked) {
            return internal(std::move(marked).error());
        }
        // Called even when no clip was made, as the one cached for this id would still belong to
        // the untrimmed audio.
        replace_sound_clip(c, edited.id, std::move(clip), edited.effects);
        out = TULMO_TRY(read_sound(c, edited.id));
    }
    base::logf("kırpma: #{} → {} ({:.2f} sn)", edited.id, path, kept_secs);
    return out;
}

CommandResult<std::uint64_t> preview_trim(ControllerGuard& c, std::int64_t sound_id,
                                          const std::vector<engine::TimeRange>& keep) {
    const Sound sound = TULMO_TRY(read_sound(c, sound_id));
    const engine::Clip clip = TULMO_TRY(load_clip(c, sound));
    // The loaded clip is described as stereo at the mix rate, so the time ranges are applied to
    // what would be played, not to the file's own format.
    engine::DecodedAudio audio{clip.samples(), engine::kMixRate, 2};
    engine::DecodedAudio kept = TULMO_TRY(trim_audio(audio, keep));
    // The cut samples form a separate clip, so the cached one stays whole and the next normal
    // playback is unaffected.
    const engine::Clip preview(std::move(kept.samples));
    auto started = start_voice(c, preview, preview_gain(c, sound), PlayTarget::Speaker, false);
    if (!started) return std::unexpected(std::move(started).error());
    return started->voice;
}

}  // namespace tulmo::core
