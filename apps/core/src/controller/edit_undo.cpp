// Undo and redo of effect applications: a step's snapshot files are copied
// back into place, and the step's counterpart (snapshots of what is there now)
// goes onto the opposite list.

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

#include "controller/edit.h"
#include "store/analyze.h"
#include "store/blake3.h"
#include "store/file_ops.h"
#include "store/layers.h"
#include "store/layers_rows.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

namespace fs = std::filesystem;

// Copies `from` over `to` in one rename, so that a reader of `to` sees the
// old or the new content, never a part of it. The errno value on failure.
std::expected<void, int> copy_over(const fs::path& from, const fs::path& to) {
    const fs::path temp = to.parent_path() / (to.filename().string() + ".tulmo-geri.tmp");
    std::error_code ec;
    fs::remove(temp, ec);
    if (auto copied = copy_to_new_file(from, temp); !copied) return copied;
    fs::rename(temp, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return std::unexpected(ec.value());
    }
    return {};
}

// Whether the file already holds the snapshot's content (then nothing needs
// to be written to restore it).
bool same_content(const fs::path& a, const fs::path& b) {
    auto ha = hash_file_blake3(a);
    if (!ha) return false;
    auto hb = hash_file_blake3(b);
    return hb && *ha == *hb;
}

// What the locked first look gives.
struct TakenStep {
    UndoEntry step;
    fs::path current_path;
    std::vector<Layer> layers;
    engine::Effects effects;
    // The step's file is another sound's or a trash entry's too and must not
    // be rewritten: the restored content goes to a copy beside it.
    bool shared = false;
};

UndoHistory& history_of(ControllerGuard& c, std::int64_t id) { return c->edit.undo_histories[id]; }

void put_back(const ControllerHandle& state, std::int64_t id, bool redo, UndoEntry step) {
    ControllerGuard c = lock_controller(state);
    UndoHistory& h = history_of(c, id);
    (redo ? h.redo : h.undo).push_back(std::move(step));
}

CommandResult<TakenStep> take_step(const ControllerHandle& state, std::int64_t id, bool redo) {
    ControllerGuard c = lock_controller(state);
    Sound sound = TULMO_TRY(read_sound(c, id));
    UndoHistory& h = history_of(c, id);
    auto& list = redo ? h.redo : h.undo;
    if (list.empty()) {
        return std::unexpected(
            CommandError::failed(redo ? "yinelenecek adım yok" : "geri alınacak adım yok"));
    }
    TakenStep taken;
    taken.step = std::move(list.back());
    list.pop_back();
    taken.current_path = sound.path;
    taken.effects = sound.effects;
    auto restore = [&](CommandError e) -> CommandResult<TakenStep> {
        auto& again = redo ? history_of(c, id).redo : history_of(c, id).undo;
        again.push_back(std::move(taken.step));
        return std::unexpected(std::move(e));
    };
    auto layers = get_sound_layers(c->library, id);
    if (!layers) return restore(CommandError::internal(std::move(layers).error()));
    taken.layers = std::move(*layers);
    auto shared = file_used_elsewhere(c, id, taken.step.path);
    if (!shared) return restore(std::move(shared).error());
    taken.shared = *shared;
    return taken;
}

// The counter step: snapshots of the sound's current file and of every layer
// file the taken step restores.
CommandResult<UndoEntry> counter_step(const TakenStep& taken) {
    UndoEntry counter;
    counter.path = taken.current_path;
    counter.snapshot = TULMO_TRY(undo_snapshot_path(taken.current_path));
    for (const LayerSnapshot& l : taken.step.layers) {
        auto snap = undo_snapshot_path(l.path);
        if (!snap) {
            drop_undo_entry(counter);
            return std::unexpected(std::move(snap).error());
        }
        counter.layers.push_back(LayerSnapshot{l.path, std::move(*snap)});
    }
    return counter;
}

void restore_layers_quietly(const UndoEntry& counter) {
    for (const LayerSnapshot& l : counter.layers) (void)copy_over(l.snapshot, l.path);
}

// Restores a step with layers: its layer files back, then the sound's file as
// their new mix.
CommandResult<SoundFileInfo> restore_layered(const TakenStep& taken, const fs::path& target) {
    for (const LayerSnapshot& l : taken.step.layers) {
        if (auto copied = copy_over(l.snapshot, l.path); !copied) {
            return std::unexpected(CommandError::failed(
                fmt::format("katman geri yüklenemedi: {}", base::errno_text(copied.error()))));
        }
    }
    auto mix = mix_layers(taken.layers);
    if (!mix) return std::unexpected(command_failed_from_error(mix.error()));
    return write_edited_audio(*mix, target);
}

// Restores a step without layers: the snapshot back over the file (unless
// the file already holds that content), then the file analysed.
CommandResult<SoundFileInfo> restore_plain(const TakenStep& taken, const fs::path& target) {
    if (!same_content(taken.step.path, taken.step.snapshot) || target != taken.step.path) {
        if (auto copied = copy_over(taken.step.snapshot, target); !copied) {
            return std::unexpected(CommandError::failed(
                fmt::format("geri yüklenemedi: {}", base::errno_text(copied.error()))));
        }
    }
    auto info = analyze_sound_file(target);
    if (!info) return std::unexpected(CommandError::internal(std::move(info).error()));
    return std::move(*info);
}

}  // namespace

CommandResult<UndoRedoResult> undo_redo_edit(const ControllerHandle& state, std::int64_t sound_id,
                                             bool redo) {
    // 1. Marked as edited from here to the end, on every path.
    EditGuard guard = TULMO_TRY(claim_sound_edit(state, sound_id));
    // 2.
    TakenStep taken = TULMO_TRY(take_step(state, sound_id, redo));
    auto fail = [&](CommandError e) -> CommandResult<UndoRedoResult> {
        put_back(state, sound_id, redo, std::move(taken.step));
        return std::unexpected(std::move(e));
    };

    // A shared file keeps its content: the step's content goes to a copy
    // unless the file holds it already.
    fs::path target = taken.step.path;
    if (taken.shared && !same_content(taken.step.path, taken.step.snapshot)) {
        auto copy = unique_copy_name(taken.step.path);
        if (!copy) return fail(std::move(copy).error());
        target = std::move(*copy);
    }

    // 3. and 4.
    auto counter = counter_step(taken);
    if (!counter) return fail(std::move(counter).error());
    const bool layered = !taken.step.layers.empty();
    auto info = layered ? restore_layered(taken, target) : restore_plain(taken, target);
    if (!info) {
        if (layered) restore_layers_quietly(*counter);
        drop_undo_entry(*counter);
        return fail(std::move(info).error());
    }
    // The clip a load of the restored file would give, made before locking.
    auto clip = clip_for_sound(info->audio, taken.effects);
    const std::string restored_path = info->path;

    // 6.
    ControllerGuard c = lock_controller(state);
    if (auto stored = replace_sound_file_row(c->library, sound_id, *info); !stored) {
        // The row still names the file the counter step holds.
        if (layered) restore_layers_quietly(*counter);
        if (restored_path == counter->path.string())
            (void)copy_over(counter->snapshot, counter->path);
        drop_undo_entry(*counter);
        UndoHistory& h = history_of(c, sound_id);
        (redo ? h.redo : h.undo).push_back(std::move(taken.step));
        return std::unexpected(CommandError::internal(std::move(stored).error()));
    }
    const bool moved = target != taken.step.path;
    UndoHistory& h = history_of(c, sound_id);
    drop_undo_entry(taken.step);
    (redo ? h.undo : h.redo).push_back(std::move(*counter));
    if (moved) h.created_files.push_back(restored_path);
    replace_sound_clip(c, sound_id, std::move(clip), taken.effects);
    base::logf("düzenleme {}: #{}", redo ? "yinelendi" : "geri alındı", sound_id);
    auto sound = read_sound(c, sound_id);
    if (!sound) return std::unexpected(std::move(sound).error());
    UndoRedoResult out{std::move(*sound), h.undo.size(), h.redo.size()};
    return out;
}

}  // namespace tulmo::core
