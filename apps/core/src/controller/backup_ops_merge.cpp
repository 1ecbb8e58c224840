// The backup merge: every sound of a staged backup whose content the library
// lacks is added with the fields it had there.

#include <map>
#include <string>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "base/log.h"

#include "controller/backup_ops.h"
#include "controller/busy.h"
#include "controller/busy_files.h"
#include "controller/library_ops.h"
#include "store/analyze.h"
#include "store/backup_reader.h"
#include "store/categories.h"
#include "store/sounds.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

CommandError internal(base::Error e) { return CommandError::internal(std::move(e)); }

// What the merge reads of the staged library, and the live state it keeps
// current while it adds sounds.
struct MergeWork {
    // Staged ids mean nothing in the live library, so a sound is matched by its content hash and
    // these maps serve only to look up what belongs to a staged row.
    std::map<std::int64_t, std::string> staged_hashes;
    std::map<std::int64_t, std::string> staged_categories;  // id → name
    std::vector<Sound> staged_sounds;
    // Grows with each insert, so two staged rows with the same hash add one sound: the second
    // finds the hash here and is skipped.
    std::unordered_set<std::string> live_hashes;
    std::map<std::string, std::int64_t> live_categories;  // name → id
    std::optional<fs::path> store;
};

CommandStatus read_staged(const StagedBackup& staged, MergeWork& work) {
    // A database that does not open counts as a bad backup (`failed`), while a query that fails on
    // an opened one is reported as `internal`.
    auto lib = open_library(staged.dir / kDatabaseEntry);
    if (!lib) return std::unexpected(CommandError::failed(lib.error().text()));
    auto hashes = list_sound_hashes(*lib);
    if (!hashes) return std::unexpected(internal(std::move(hashes).error()));
    for (auto& row : *hashes) work.staged_hashes[row.id] = std::move(row.hash);
    auto categories = list_categories(*lib);
    if (!categories) return std::unexpected(internal(std::move(categories).error()));
    for (auto& cat : *categories) work.staged_categories[cat.id] = std::move(cat.name);
    auto sounds = list_sounds(*lib);
    if (!sounds) return std::unexpected(internal(std::move(sounds).error()));
    work.staged_sounds = std::move(*sounds);
    return {};
}

// The lock is let go between the two listings so that other methods can run. Both are therefore
// snapshots; content that arrives later is still caught by `insert_prepared`, which then reports
// `added` as false.
CommandStatus read_live(const ControllerHandle& state, MergeWork& work) {
    {
        ControllerGuard c = lock_controller(state);
        auto hashes = list_sound_hashes(c->library);
        if (!hashes) return std::unexpected(internal(std::move(hashes).error()));
        for (auto& row : *hashes) work.live_hashes.insert(std::move(row.hash));
    }
    ControllerGuard c = lock_controller(state);
    auto categories = list_categories(c->library);
    if (!categories) return std::unexpected(internal(std::move(categories).error()));
    // `emplace` keeps the first id for a name. Categories of the same name under different parents
    // share one entry here, and the parent plays no part in the match.
    for (const auto& cat : *categories) work.live_categories.emplace(cat.name, cat.id);
    return {};
}

// The live category of the staged sound's category name, created at the top
// level when the library has none of that name.
std::optional<std::int64_t> live_category(ControllerGuard& c, const Sound& staged,
                                          MergeWork& work) {
    // An empty result leaves the category out of the edit, so the new sound keeps whatever
    // category the insert gave it. A missing category never stops a sound from being merged.
    if (!staged.category_id) return std::nullopt;
    auto named = work.staged_categories.find(*staged.category_id);
    if (named == work.staged_categories.end()) return std::nullopt;
    if (auto live = work.live_categories.find(named->second); live != work.live_categories.end()) {
        return live->second;
    }
    // Only the category a sound sits in directly is created. A sound in "Alt" under "Üst" gets a
    // top-level "Alt", and "Üst" is not created for it.
    auto created = create_category(c->library, named->second, std::nullopt);
    if (!created) return std::nullopt;
    // Recorded at once so that the next sound of this category reuses the id instead of creating
    // the category again.
    work.live_categories.emplace(created->name, created->id);
    return created->id;
}

// Under the lock: the staged sound's fields onto the new one.
void carry_fields(ControllerGuard& c, std::int64_t id, const Sound& staged, MergeWork& work,
                  MergeResult& result) {
    SoundEdit edit;
    edit.name = staged.name;
    edit.volume = staged.volume;
    if (auto category = live_category(c, staged, work)) {
        edit.category_id = Tristate<std::int64_t>::of(*category);
    }
    edit.target =
        staged.target ? Tristate<PlayTarget>::of(*staged.target) : Tristate<PlayTarget>::null();
    // A new sound's effects are neutral: only others are set, so the clip
    // cached at the insert stays valid for them.
    if (!effects_are_neutral(staged.effects)) edit.effects = staged.effects;
    // A failed edit is only logged: the row is already inserted, so the sound still counts as
    // added.
    if (auto carried = update_sound(c, id, edit); !carried) {
        base::logf("birleştirme: #{} ayarları taşınamadı: {}", id,
                   format_command_error(carried.error()));
    }
    if (staged.origin) (void)set_sound_origin_if_unset(c->library, id, *staged.origin);
    if (staged.hotkey) {
        // The hotkey goes in an edit of its own because it can be refused. If F6 is already held
        // by a live sound, only the hotkey is lost and counted, while name, volume and the other
        // fields stay.
        SoundEdit hotkey;
        hotkey.hotkey = Tristate<std::string>::of(*staged.hotkey);
        if (!update_sound(c, id, hotkey)) ++result.hotkeys_dropped;
    }
}

// Each call ends in exactly one of `added`, `skipped` or `failed`; `hotkeys_dropped` comes on top
// of an added sound. The hash test comes first because it spares decoding and copying a file the
// library already has.
void merge_one(const ControllerHandle& state, const StagedBackup& staged, const Sound& sound,
               MergeWork& work, MergeResult& result) {
    auto hash = work.staged_hashes.find(sound.id);
    auto file = staged_sound_path(staged, sound.id);
    if (hash == work.staged_hashes.end() || !file) {
        ++result.failed;
        return;
    }
    if (work.live_hashes.contains(hash->second)) {
        ++result.skipped;
        return;
    }
    auto info = analyze_sound_file(*file);
    if (!info) {
        ++result.failed;
        return;
    }
    auto prepared = store_and_prepare(std::move(*info), work.store);
    if (!prepared) {
        ++result.failed;
        return;
    }
    // Held until the function returns, so no other method sees the new row before its fields have
    // been carried over.
    ControllerGuard c = lock_controller(state);
    auto inserted = insert_prepared(c, std::move(*prepared));
    if (!inserted) {
        ++result.failed;
        return;
    }
    work.live_hashes.insert(hash->second);
    if (!inserted->added) {
        // A sound already has that file: its content is there.
        ++result.skipped;
        return;
    }
    carry_fields(c, inserted->sound.id, sound, work, result);
    ++result.added;
}

// Only a failure to read either library ends the merge. A sound that fails is counted and the loop
// goes on with the next one.
CommandResult<MergeResult> merge_staged(const ControllerHandle& state, const StagedBackup& staged,
                                        MergeWork& work) {
    if (auto read = read_staged(staged, work); !read) return std::unexpected(read.error());
    if (auto read = read_live(state, work); !read) return std::unexpected(read.error());
    MergeResult result;
    for (const Sound& sound : work.staged_sounds) merge_one(state, staged, sound, work, result);
    return result;
}

}  // namespace

CommandResult<MergeResult> merge_backup(const ControllerHandle& state, const fs::path& backup) {
    // Outlives every guard taken below, which matters because its destructor takes the lock to
    // clear the marker.
    auto busy = begin_busy_operation(state, kBusyMerge);
    if (!busy) return std::unexpected(std::move(busy).error());
    MergeWork work;
    fs::path data;
    {
        ControllerGuard c = lock_controller(state);
        auto folder = library_data_folder(*c);
        if (!folder) {
            return std::unexpected(CommandError::failed("bellek içi kütüphane yedeklenemez"));
        }
        data = std::move(*folder);
        work.store = c->library.store_folder;
    }
    const fs::path staging = data / "merge-staging";
    auto staged = stage_backup(backup, staging);
    if (!staged) return std::unexpected(CommandError::failed(staged.error().text()));
    auto result = merge_staged(state, *staged, work);
    // Runs before the result is looked at, so a failed merge leaves no staging folder either. A
    // removal error is ignored and does not change the outcome.
    std::error_code ec;
    fs::remove_all(staging, ec);
    if (!result) return result;
    base::logf("birleştirme: {} eklendi, {} zaten vardı, {} açılamadı, {} kısayol çakıştı ({})",
               result->added, result->skipped, result->failed, result->hotkeys_dropped,
               backup.string());
    return result;
}

}  // namespace tulmo::core
