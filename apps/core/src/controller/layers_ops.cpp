/*
 * Lists the layers of a sound, computes waveforms, and carries out two longer jobs: re-mixing a
 * sound's file after a level or mute change, and adding one layer to the library. The listing and
 * waveform functions run wholly under the lock their caller holds. The two jobs take the
 * controller handle instead and lock it in short steps, so that mixing, hashing and importing run
 * without it. Both therefore copy what they need out of the library first and return to it with
 * the result.
 */
#include "controller/layers_ops.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "engine/decode.h"
#include "engine/edit.h"

#include "controller/edit.h"
#include "controller/library_ops.h"
#include "controller/play.h"
#include "protocol/events.h"
#include "store/blake3.h"
#include "store/layers.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

CommandError internal(base::Error e) { return CommandError::internal(std::move(e)); }

CommandResult<std::vector<Layer>> layer_rows(ControllerGuard& c, std::int64_t sound_id) {
    auto layers = get_sound_layers(c->library, sound_id);
    if (!layers) return std::unexpected(internal(std::move(layers).error()));
    return std::move(*layers);
}

// Matches on the stored `idx`, not on the position in the vector, so gaps in the numbering do no
// harm. The layer is returned as a copy and outlives the list.
CommandResult<Layer> pick_layer(const std::vector<Layer>& layers, std::int64_t idx) {
    for (const Layer& l : layers)
        if (l.idx == idx) return l;
    return std::unexpected(CommandError::failed(fmt::format("katman yok: {}", idx)));
}

// What the export reads under its first lock.
struct ExportSource {
    Sound sound;
    Layer layer;
};

// The guard ends with this function, so the caller works on copies of the sound and the layer and
// can hash and import the file without blocking other users of the Controller.
CommandResult<ExportSource> export_source(const ControllerHandle& state, std::int64_t sound_id,
                                          std::int64_t idx) {
    ControllerGuard c = lock_controller(state);
    Sound sound = TULMO_TRY(read_sound(c, sound_id));
    const std::vector<Layer> layers = TULMO_TRY(layer_rows(c, sound_id));
    Layer layer = TULMO_TRY(pick_layer(layers, idx));
    return ExportSource{std::move(sound), std::move(layer)};
}

// Refuses a layer whose content the library holds already.
CommandStatus check_not_in_library(const ControllerHandle& state, std::int64_t sound_id,
                                   const std::string& hash) {
    ControllerGuard c = lock_controller(state);
    auto hashes = list_sound_hashes(c->library);
    if (!hashes) return std::unexpected(internal(std::move(hashes).error()));
    // The first row with the same hash decides the message: the sound itself gets a text of its
    // own, since its mix equals one layer when the other adds nothing.
    for (const SoundHashRow& row : *hashes) {
        if (row.hash != hash) continue;
        if (row.id == sound_id) {
            return std::unexpected(CommandError::failed(
                "bu katman kaydın kendisiyle aynı: öteki katman sessiz ya da susturulmuş"));
        }
        auto other = get_sound(c->library, row.id);
        if (!other) return std::unexpected(internal(std::move(other).error()));
        // If the row cannot be found by its id, the refusal still stands, with an empty name in
        // the text.
        const std::string name = *other ? take_exported_sound(std::move(**other)) : std::string();
        return std::unexpected(
            CommandError::failed(fmt::format("bu katman zaten kütüphanede: “{}”", name)));
    }
    return {};
}

}  // namespace

// A request for 0 gives 1 and one for 10000 gives 4800.
std::size_t clamp_peak_buckets(std::size_t requested) {
    return std::clamp<std::size_t>(requested, 1, kMaxPeakBuckets);
}

CommandResult<std::vector<Layer>> list_sound_layers(ControllerGuard& c, std::int64_t sound_id) {
    // Called for its error alone: the sound must exist before its layers are listed.
    TULMO_CHECK(read_sound(c, sound_id));
    return layer_rows(c, sound_id);
}

CommandResult<SoundPeaks> sound_peaks(ControllerGuard& c, std::int64_t sound_id,
                                      std::size_t buckets) {
    const Sound sound = TULMO_TRY(read_sound(c, sound_id));
    const engine::Clip clip = TULMO_TRY(load_clip(c, sound));
    SoundPeaks out;
    out.peaks =
        engine::compute_peaks(std::span(clip.data(), clip.len()), 2, clamp_peak_buckets(buckets));
    // `len()` counts samples of both channels, so half of it is the number of frames. At a mix
    // rate of 48000, 96000 samples are 48000 frames, or 1000 ms.
    out.duration_ms = double(clip.len()) * 0.5 / double(engine::kMixRate) * 1000.0;
    return out;
}

CommandResult<std::vector<float>> layer_peaks(ControllerGuard& c, std::int64_t sound_id,
                                              std::int64_t idx, std::size_t buckets) {
    const std::vector<Layer> layers = TULMO_TRY(layer_rows(c, sound_id));
    const Layer layer = TULMO_TRY(pick_layer(layers, idx));
    auto audio = engine::decode_audio_file(fs::path(layer.path));
    if (!audio) return std::unexpected(command_failed_from_error(audio.error()));
    // A channel count of 0 is treated as 1, so the envelope is never asked for with no channels.
    return engine::compute_peaks(audio->samples, std::max<std::uint32_t>(audio->channels, 1),
                                 clamp_peak_buckets(buckets));
}

CommandResult<Sound> set_layer_mix(const ControllerHandle& state, std::int64_t sound_id,
                                   std::int64_t idx, double gain_db, bool muted) {
    // Held until the function returns, across both locks below. `guard.sound()` supplies the
    // target choice and the effects for the new clip.
    EditGuard guard = TULMO_TRY(begin_sound_edit(state, sound_id));
    std::vector<Layer> layers;
    {
        ControllerGuard c = lock_controller(state);
        // The row is written before the list is read, in one hold of the lock, so the mix below
        // sees the new level and mute. A level out of range or an unknown layer is refused here.
        if (auto stored = set_layer_mix_row(c->library, sound_id, idx, gain_db, muted); !stored) {
            return std::unexpected(command_failed_from_error(stored.error()));
        }
        layers = TULMO_TRY(layer_rows(c, sound_id));
    }
    auto mix = mix_layers(layers);
    if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
    const fs::path target =
        TULMO_TRY(choose_edit_target(state, guard.sound(), SaveMode::Overwrite));
    const SoundFileInfo written = TULMO_TRY(write_edited_audio(*mix, target));
    // Built from the audio just written, with the sound's stored effects, so the file need not be
    // decoded again; this too happens before the lock is taken.
    auto clip = clip_for_sound(written.audio, guard.sound().effects);

    // The file row, the cached clip and the event change in one hold of the lock, so nobody who
    // takes it sees the new file with the old clip.
    ControllerGuard c = lock_controller(state);
    if (auto stored = replace_sound_file_row(c->library, sound_id, written); !stored) {
        return std::unexpected(internal(std::move(stored).error()));
    }
    replace_sound_clip(c, sound_id, std::move(clip), guard.sound().effects);
    publish_event(c->events, event::LibraryChanged{});
    return read_sound(c, sound_id);
}

CommandResult<Sound> export_layer_as_sound(const ControllerHandle& state, std::int64_t sound_id,
                                           std::int64_t idx) {
    const ExportSource source = TULMO_TRY(export_source(state, sound_id, idx));
    auto hash = hash_file_blake3(source.layer.path);
    if (!hash) {
        return std::unexpected(
            CommandError::failed(fmt::format("katman okunamadı: {}", hash.error().text())));
    }
    // Must come before the import: importing a known file is no error but returns the existing
    // sound, which the rename below would then change.
    TULMO_CHECK(check_not_in_library(state, sound_id, *hash));

    // Takes the Controller lock itself, so no guard may be alive here.
    ImportReport report = import_sound_file(state, {fs::path(source.layer.path)});
    if (!report.errors.empty()) {
        return std::unexpected(CommandError::failed(
            fmt::format("katman eklenemedi: {}", report.errors.front().error)));
    }
    if (report.added.empty()) return std::unexpected(layer_add_failed_error());
    // One path was given, so the last entry is the sound of this layer.
    const std::int64_t new_id = report.added.back().id;

    ControllerGuard c = lock_controller(state);
    // Only the origin "record" is passed on to the new sound.
    if (source.sound.origin == "record") {
        if (auto marked = set_sound_origin_if_unset(c->library, new_id, "record"); !marked) {
            return std::unexpected(internal(std::move(marked).error()));
        }
    }
    SoundEdit rename;
    // Each kind other than "mic" gets the headphone suffix: a microphone layer of "kayıt" becomes
    // "kayıt (mikrofon)".
    rename.name = fmt::format("{} ({})", source.sound.name,
                              source.layer.kind == "mic" ? "mikrofon" : "kulaklık");
    return update_sound(c, new_id, rename);
}

std::string take_exported_sound(Sound&& sound) { return std::move(sound.name); }

CommandError layer_add_failed_error() { return CommandError::failed("katman eklenemedi"); }

}  // namespace tulmo::core
