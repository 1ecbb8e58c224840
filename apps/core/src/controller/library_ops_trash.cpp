// Library operations that take sounds out of the library or put them back,
// and the category changes that need more than one statement's care.

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"

#include "controller/edit.h"
#include "controller/library_ops.h"
#include "controller/settings_apply.h"
#include "protocol/events.h"
#include "store/categories.h"
#include "store/hotkeys.h"
#include "store/trash.h"

namespace tulmo::core {

namespace {

// Besides dropping the cached clip, this outdates clips still being built: cache_prebuilt_clip and
// store_preloaded_clip refuse one from an older generation. The counter is shared by the whole
// library, so running builds of other sounds are refused too and have to be made again.
void forget_clip(ControllerGuard& c, std::int64_t sound_id) {
    engine::clip_cache_remove(c->clip_cache, std::uint64_t(sound_id));
    c->clip_generation += 1;
}

// Rebuilds the hotkey map after the library changed under it; the change
// stands whatever the rebuild gives.
void reload_hotkeys_logged(ControllerGuard& c, std::string_view what) {
    if (auto reloaded = reload_hotkeys(c); !reloaded) {
        base::logf("{} sonrası kısayollar kurulamadı: {}", what,
                   format_command_error(reloaded.error()));
    }
}

}  // namespace

CommandStatus remove_sound(ControllerGuard& c, std::int64_t sound_id) {
    // Comes before any write, so a refused removal changes nothing.
    TULMO_CHECK(ensure_sound_not_edited(c, sound_id));
    auto moved = move_sound_to_trash(c->library, sound_id);
    if (!moved) return std::unexpected(CommandError::internal(std::move(moved).error()));
    // False means there was no such row; the cache, its generation and the hotkeys are left as
    // they were.
    if (!*moved) return std::unexpected(CommandError::not_found(sound_id));
    forget_clip(c, sound_id);
    reload_hotkeys_logged(c, "silme");
    return {};
}

SoundMergeResult merge_sounds(ControllerGuard& c, const std::vector<Group>& groups) {
    SoundMergeResult result;
    for (const Group& group : groups) {
        std::vector<std::int64_t> others;
        // Without this filter the kept sound could land in the trash: keep 1 with others {1, 2}
        // leaves {2}.
        for (std::int64_t id : group.others)
            if (id != group.keep) others.push_back(id);
        // One member under edit, kept or other, leaves the whole group alone before its statistics
        // are touched.
        const bool edited = !ensure_sound_not_edited(c, group.keep) ||
                            std::any_of(others.begin(), others.end(), [&](std::int64_t id) {
                                return c->edit.editing_sounds.contains(id);
                            });
        if (edited) {
            result.skipped += 1;
            continue;
        }
        // Runs before the others are moved, so a failure, such as a missing kept sound, leaves
        // them all in the library.
        if (auto merged = merge_sound_stats(c->library, group.keep, others); !merged) {
            result.skipped += 1;
            continue;
        }
        for (std::int64_t id : others) {
            auto moved = move_sound_to_trash(c->library, id);
            // From here a failure costs only this one sound: it is logged, the rest of the group
            // goes on, and the group is not counted as skipped.
            if (!moved) {
                base::logf("kopya birleştirme: #{} silinemedi: {}", id, moved.error().text());
                continue;
            }
            if (!*moved) continue;
            forget_clip(c, id);
            result.removed_ids.push_back(id);
        }
    }
    // Once for all groups rather than per sound; this and the event follow even when nothing was
    // removed.
    reload_hotkeys_logged(c, "birleştirme");
    publish_event(c->events, event::LibraryChanged{});
    return result;
}

CommandResult<Sound> restore_from_trash(ControllerGuard& c, std::int64_t trash_id) {
    auto restored = restore_trash_entry(c->library, trash_id);
    if (!restored) return std::unexpected(command_failed_from_error(restored.error()));
    reload_hotkeys_logged(c, "geri yükleme");
    publish_event(c->events, event::LibraryChanged{});
    // The sound is read under the id the restore gave back; `trash_id` names the trash entry, not
    // the sound.
    return read_sound(c, *restored);
}

CommandResult<std::int64_t> purge_trash(ControllerGuard& c, std::optional<std::int64_t> trash_id) {
    if (trash_id) {
        auto purged = purge_trash_entry(c->library, *trash_id);
        if (!purged) return std::unexpected(command_failed_from_error(purged.error()));
        return *purged ? 1 : 0;
    }
    // With no id given, the `true` widens the pruning to every entry.
    auto pruned = prune_trash(c->library, true);
    if (!pruned) return std::unexpected(command_failed_from_error(pruned.error()));
    return *pruned;
}

CommandStatus delete_category(ControllerGuard& c, std::int64_t category_id) {
    auto deleted = execute(c->library.db(), "DELETE FROM categories WHERE id = ?1", {category_id});
    if (!deleted) return std::unexpected(CommandError::internal(std::move(deleted).error()));
    // The statement succeeds even when no row matches, so the count of deleted rows is what tells
    // an unknown id.
    if (*deleted == 0) return std::unexpected(CommandError::not_found(category_id));
    return {};
}

CommandResult<Category> rename_category(ControllerGuard& c, std::int64_t category_id,
                                        std::string_view name) {
    auto renamed = rename_category_row(c->library, category_id, name);
    if (!renamed) return std::unexpected(command_failed_from_error(renamed.error()));
    return std::move(*renamed);
}

}  // namespace tulmo::core
