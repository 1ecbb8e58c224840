/*
 * Renders effects into a sound's audio, either to keep or for one preview play. Applying claims
 * the sound, then takes a plain path (decode, render, write) or a layered one (change the layer
 * files, mix them, write the mix). Both hand back the new file's details and, where existing audio
 * was replaced, an undo step. Only then is the controller locked, and the undo history, library
 * row and clip are updated together. Snapshots are taken before the writes they protect, and stay
 * owned by a scope object until the history receives them.
 */
#include "controller/effects_edit.h"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "engine/convert.h"
#include "engine/decode.h"

#include "controller/edit.h"
#include "controller/play.h"
#include "controller/trim.h"
#include "store/file_ops.h"
#include "store/layers.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// With no layer given, all layers match. Otherwise the match is on the stored idx, not on the
// position in the vector: layer 2 picks the one whose idx is 2, wherever it stands.
bool chosen(const Layer& l, std::optional<std::int64_t> layer) { return !layer || l.idx == *layer; }

// What an application wrote, and the undo step it leaves.
struct Written {
    SoundFileInfo info;
    // Empty for a new sound, since nothing that existed was changed.
    std::optional<UndoEntry> step;
};

// Drops a built step unless it was handed on.
struct StepOwner {
    std::optional<UndoEntry> step;
    // Covers the early returns hidden in TULMO_TRY: a failure after a snapshot was made still
    // discards it. Whoever takes the step over must empty the optional, or the snapshots would be
    // dropped under the new owner.
    ~StepOwner() {
        if (step) drop_undo_entry(*step);
    }
};

CommandResult<engine::DecodedAudio> render_file(const Sound& sound,
                                                std::optional<engine::TimeRange> range,
                                                const engine::Effects& effects) {
    auto audio = engine::decode_audio_file(fs::path(sound.path));
    if (!audio) return std::unexpected(command_failed_from_error(audio.error()));
    auto rendered = engine::apply_effects_to_selection(*audio, range, effects);
    if (!rendered) return std::unexpected(command_failed_from_error(rendered.error()));
    return std::move(*rendered);
}

// Copies every layer snapshot of the step back over its layer file.
void restore_layer_snapshots(const UndoEntry& step) {
    // Best effort: a layer that can't be copied is skipped and the rest are still restored. The
    // temporary file sits beside the layer, so the rename replaces it in one move and a failed
    // copy leaves the layer as it was.
    for (const LayerSnapshot& l : step.layers) {
        const fs::path temp =
            l.path.parent_path() / (l.path.filename().string() + ".tulmo-geri.tmp");
        std::error_code ec;
        fs::remove(temp, ec);
        if (!copy_to_new_file(l.snapshot, temp)) continue;
        fs::rename(temp, l.path, ec);
        if (ec) fs::remove(temp, ec);
    }
}

CommandResult<Written> apply_plain(const ControllerHandle& state, const Sound& sound,
                                   std::optional<engine::TimeRange> range,
                                   const engine::Effects& effects, SaveMode mode) {
    // Rendering comes first, so a file that can't be decoded fails before a target is chosen or a
    // snapshot made.
    const engine::DecodedAudio rendered = TULMO_TRY(render_file(sound, range, effects));
    const fs::path target = TULMO_TRY(choose_edit_target(state, sound, mode));
    StepOwner owner;
    if (mode == SaveMode::Overwrite) {
        owner.step = UndoEntry{sound.path, TULMO_TRY(undo_snapshot_path(sound.path)), {}};
    }
    SoundFileInfo info = TULMO_TRY(write_edited_audio(rendered, target));
    // A moved-from optional still counts as engaged, so a plain std::move would let the destructor
    // drop the step just handed on. The exchange leaves it empty.
    return Written{std::move(info), std::exchange(owner.step, std::nullopt)};
}

CommandResult<Written> apply_layered(const ControllerHandle& state, const Sound& sound,
                                     std::optional<engine::TimeRange> range,
                                     const engine::Effects& effects, SaveMode mode,
                                     std::optional<std::int64_t> layer) {
    const std::vector<Layer> layers = TULMO_TRY(read_layers(state, sound.id));
    // The effects go into the mix in memory and the layer files stay untouched, so this branch
    // needs no undo step.
    if (mode == SaveMode::NewSound) {
        auto mix = mix_layers_with_effects(layers, layer, range, effects);
        if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
        const fs::path target = TULMO_TRY(unique_copy_name(sound.path));
        return Written{TULMO_TRY(write_edited_audio(*mix, target)), std::nullopt};
    }
    StepOwner owner;
    // The step is owned before the loop fills it: if the third layer's snapshot fails, the first
    // two and the sound's own are discarded with it.
    owner.step = UndoEntry{sound.path, TULMO_TRY(undo_snapshot_path(sound.path)), {}};
    for (const Layer& l : layers) {
        if (!chosen(l, layer)) continue;
        owner.step->layers.push_back(LayerSnapshot{l.path, TULMO_TRY(undo_snapshot_path(l.path))});
    }
    const fs::path target = TULMO_TRY(choose_edit_target(state, sound, mode));
    // The lambda gathers the failures of applying, mixing and writing into one result, so that a
    // single place below rolls the layers back.
    auto written = [&]() -> CommandResult<SoundFileInfo> {
        if (auto applied = apply_effects_to_layers(layers, layer, range, effects); !applied) {
            return std::unexpected(command_failed_from_error(applied.error()));
        }
        auto mix = mix_layers(layers);
        if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
        return write_edited_audio(*mix, target);
    }();
    if (!written) {
        // Must run before the return, because the owner's destructor then drops the snapshots this
        // copies from.
        restore_layer_snapshots(*owner.step);
        return std::unexpected(std::move(written).error());
    }
    return Written{std::move(*written), std::exchange(owner.step, std::nullopt)};
}

}  // namespace

CommandResult<Sound> apply_sound_effects(const ControllerHandle& state, std::int64_t sound_id,
                                         std::optional<engine::TimeRange> range,
                                         const engine::Effects& effects, SaveMode mode,
                                         const std::optional<std::string>& name,
                                         std::optional<std::int64_t> layer) {
    // Checked before the sound is claimed, so a bad name costs no rendering. The other modes
    // ignore the name.
    if (mode == SaveMode::NewSound) TULMO_CHECK(check_new_sound_name(name));
    EditGuard guard = TULMO_TRY(begin_sound_edit(state, sound_id));
    const Sound& sound = guard.sound();
    Written w =
        TULMO_TRY(sound.layers == 0 ? apply_plain(state, sound, range, effects, mode)
                                    : apply_layered(state, sound, range, effects, mode, layer));
    StepOwner owner{std::move(w.step)};
    // Worked out while the owner still holds the step, which is emptied below. The path and length
    // are likewise copied out before w.info may be moved into the library.
    const bool path_changed = owner.step && w.info.path != sound.path;
    const double secs = audio_seconds(w.info.audio);
    const std::string written_path = w.info.path;
    // An existing sound keeps its stored effects, so its clip carries them on top of those now in
    // the file. A new sound's clip starts neutral.
    auto clip = clip_for_sound(
        w.info.audio, mode == SaveMode::NewSound ? engine::kNeutralEffects : sound.effects);

    ControllerGuard c = lock_controller(state);
    UndoHistory& h = c->edit.undo_histories[sound_id];
    if (owner.step) {
        h.undo.push_back(std::move(*owner.step));
        // Emptied after the move so that the destructor doesn't drop what the history now owns.
        // The redo steps led on from the state this edit replaced, so they are discarded, their
        // snapshots first.
        owner.step.reset();
        for (UndoEntry& e : h.redo) drop_undo_entry(e);
        h.redo.clear();
    }
    if (path_changed) h.created_files.push_back(written_path);
    auto internal = [](base::Error e) {
        return std::unexpected(CommandError::internal(std::move(e)));
    };
    Sound out;
    if (mode == SaveMode::NewSound) {
        auto inserted = insert_sound(c->library, std::move(w.info));
        if (!inserted) return internal(std::move(inserted).error());
        const std::int64_t id = inserted->first.id;
        // Without a given name, "Zil" becomes "Zil (efektli)".
        const std::string new_name = name ? *name : fmt::format("{} (efektli)", sound.name);
        if (auto named = set_sound_name(c->library, id, new_name); !named) {
            return internal(std::move(named).error());
        }
        // A clip that couldn't be built doesn't fail the application; the cache just gets no entry
        // here.
        if (clip) engine::clip_cache_insert(c->clip_cache, std::uint64_t(id), std::move(*clip));
        out = TULMO_TRY(read_sound(c, id));
    } else {
        if (auto stored = replace_sound_file_row(c->library, sound_id, w.info); !stored) {
            return internal(std::move(stored).error());
        }
        replace_sound_clip(c, sound_id, std::move(clip), sound.effects);
        out = TULMO_TRY(read_sound(c, sound_id));
    }
    base::logf("efekt yazıldı: #{} → {} ({:.2f} sn)", sound_id, written_path, secs);
    return out;
}

CommandResult<std::uint64_t> preview_effects(ControllerGuard& c, std::int64_t sound_id,
                                             std::optional<engine::TimeRange> range,
                                             const engine::Effects& effects,
                                             std::optional<std::int64_t> layer) {
    const Sound sound = TULMO_TRY(read_sound(c, sound_id));
    engine::DecodedAudio rendered;
    if (sound.layers == 0) {
        rendered = TULMO_TRY(render_file(sound, range, effects));
    } else {
        auto layers = get_sound_layers(c->library, sound_id);
        if (!layers) return std::unexpected(CommandError::internal(std::move(layers).error()));
        auto mix = mix_layers_with_effects(*layers, layer, range, effects);
        if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
        rendered = std::move(*mix);
    }
    // The clip is built from bare samples with no rate or channel count, so they must already be
    // stereo at the mixer's rate.
    auto at_rate = engine::resample_audio(engine::convert_channels(rendered, 2), engine::kMixRate);
    if (!at_rate) return std::unexpected(command_failed_from_error(at_rate.error()));
    const engine::Clip preview(std::move(at_rate->samples));
    auto started = start_voice(c, preview, preview_gain(c, sound), PlayTarget::Speaker, false);
    if (!started) return std::unexpected(std::move(started).error());
    return started->voice;
}

}  // namespace tulmo::core
