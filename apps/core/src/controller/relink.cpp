/*
 * Moves a library sound to a new audio file in two short lock periods with the slow work between
 * them. The first only copies out the store folder; the file is then analysed, copied and turned
 * into a clip unlocked; the second looks for a path clash, writes the row, swaps the clip and
 * reads the sound back.
 */
#include "controller/relink.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

#include "controller/edit.h"
#include "store/analyze.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace {

// The name of another sound whose stored path is exactly `path`.
CommandResult<std::optional<std::string>> other_sound_with_path(ControllerGuard& c,
                                                                std::int64_t own_id,
                                                                const std::string& path) {
    // The sound's own row is left out, so choosing the file it already uses is no clash.
    auto rows = Stmt::prepare(c->library.db(),
                              "SELECT name FROM sounds WHERE path = ?1 AND id <> ?2 LIMIT 1",
                              {path, own_id});
    if (!rows) return std::unexpected(CommandError::internal(std::move(rows).error()));
    auto any = rows->step();
    if (!any) return std::unexpected(CommandError::internal(std::move(any).error()));
    if (!*any) return std::optional<std::string>();
    auto name = rows->get_text(0);
    if (!name) return std::unexpected(CommandError::internal(std::move(name).error()));
    return std::optional<std::string>(std::move(*name));
}

}  // namespace

CommandResult<Sound> relink_sound(const ControllerHandle& state, std::int64_t sound_id,
                                  const std::filesystem::path& path) {
    EditGuard guard = TULMO_TRY(begin_sound_edit(state, sound_id));
    std::optional<std::filesystem::path> store;
    {
        // Copied by value, since it is used after this scope has released the lock.
        ControllerGuard c = lock_controller(state);
        store = c->library.store_folder;
    }
    auto info = analyze_sound_file(path);
    if (!info) return std::unexpected(command_failed_from_error(info.error()));
    if (store) {
        // From here `info` describes the stored copy, so the clash check and the row use its path.
        // With no store folder the analysed file's own path goes on.
        auto stored = copy_into_store(*store, std::move(*info));
        if (!stored) return std::unexpected(CommandError::internal(std::move(stored).error()));
        info = std::move(stored);
    }
    auto clip = clip_for_sound(info->audio, guard.sound().effects);

    // One lock spans the clash check and the row write, so no other holder can take the path in
    // between.
    ControllerGuard c = lock_controller(state);
    // The store gives equal content one file, so a file another sound holds
    // comes back under that sound's path.
    if (auto other = TULMO_TRY(other_sound_with_path(c, sound_id, info->path))) {
        return std::unexpected(
            CommandError::failed(fmt::format("bu ses dosyası zaten kütüphanede: “{}”", *other)));
    }
    // Row before clip: a refused write returns with the cached clip untouched.
    if (auto replaced = replace_sound_file_row(c->library, sound_id, *info); !replaced) {
        return std::unexpected(command_failed_from_error(replaced.error()));
    }
    replace_sound_clip(c, sound_id, std::move(clip), guard.sound().effects);
    base::logf("yeniden bağlandı: #{} → {}", sound_id, info->path);
    return read_sound(c, sound_id);
}

}  // namespace tulmo::core
