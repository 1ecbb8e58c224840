/*
 * Exercises export, merge and restore on a core whose library lives in a scratch folder, through
 * the same functions the rest of the program calls. A typical test writes a backup, changes or
 * replaces the live library, brings the backup in and then checks rows, files, events and log
 * text. Other tests hold the busy marker or an edit session by hand to check who is refused and
 * with which text. The failed-swap test needs the fault hook and is built only with
 * TULMO_TEST_HOOKS. Blocks that lock the Controller end before any of the three operations is
 * called, since those take the lock themselves.
 */
#include "controller/backup_ops.h"

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "base/log.h"

#include "controller/busy.h"
#include "controller/edit.h"
#include "controller/library_ops.h"
#include "controller/settings_apply.h"
#include "controller/testing/busy_testing.h"
#include "ipc/rpc_error.h"
#include "store/backup_swap.h"
#include "store/categories.h"
#include "store/hotkeys.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::FileCore;

std::string text_of(const CommandError& e) { return format_command_error(e); }

// Names of the entries of a folder (none when it does not exist).
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // With `ec` a missing folder gives an empty range instead of an exception. The order of
    // directory entries is unspecified, hence the sort before comparing.
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> sound_names(const ControllerHandle& state) {
    auto c = lock_controller(state);
    std::vector<std::string> out;
    auto listed = list_sounds(c->library);
    for (const auto& s : *listed) out.push_back(s.name);
    return out;
}

// The destructor body runs before `core` is destroyed, so the log handle is dropped while the data
// folder still exists. Clearing the hook here also covers a test that leaves early through a
// failed ASSERT, which would otherwise pass its fault on to the next test.
struct BackupOps : ::testing::Test {
    BackupOps() { base::reset_log_handle(); }
    ~BackupOps() override {
#ifdef TULMO_TEST_HOOKS
        swap_testing::set_fault_hook(nullptr);
#endif
        base::reset_log_handle();
    }
    FileCore core;
    std::string log() { return testing::read_file(core.dirs.data() / "core.log"); }
};

TEST_F(BackupOps, ExportNamesTheFileAndMergingItBackSkipsEverything) {
    core.add_tone("a.wav", 440);
    core.add_tone("b.wav", 660);
    const fs::path plain = core.scratch("yedek");
    auto written = export_library(core.state, plain.string());
    ASSERT_TRUE(written) << text_of(written.error());
    EXPECT_EQ(written->path, plain.string() + ".tulmo");
    EXPECT_EQ(written->sounds, 2u);
    EXPECT_TRUE(written->missing.empty());
    EXPECT_EQ(written->bytes, fs::file_size(written->path));
    // Only the snapshot's folder stays; the snapshot itself is gone.
    EXPECT_EQ(entries(core.dirs.data() / "backups"), std::vector<std::string>{});
    EXPECT_NE(log().find("yedek: " + written->path + " (2 ses, "), std::string::npos);

    // The extension is matched in any case, so ".TULMO" is kept as it is and no second ending is
    // added.
    auto upper = export_library(core.state, core.scratch("ikinci.TULMO").string());
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->path, core.scratch("ikinci.TULMO").string());
    EXPECT_EQ(text_of(export_library(core.state, "").error()), "yedek dosyası yolu boş");

    // The library has not changed since the export, so both staged hashes are found among the live
    // ones: 2 skipped, and no file is decoded.
    auto merged = merge_backup(core.state, written->path);
    ASSERT_TRUE(merged) << text_of(merged.error());
    EXPECT_EQ(merge_result_to_json(*merged),
              (base::Json{{"added", 0}, {"failed", 0}, {"hotkeys_dropped", 0}, {"skipped", 2}}));
    EXPECT_FALSE(fs::exists(core.dirs.data() / "merge-staging"));
    EXPECT_FALSE(lock_controller(core.state)->busy.busy_operation);
}

// The source library has three rows: `first` with every field set, `second` in a nested category
// and with a hotkey that will clash, and a copy of the first one's content. The backup is then
// merged into a different library, and the counts and fields are checked against that setup.
TEST_F(BackupOps, MergeCarriesTheFieldsThatTravelAndCountsWhatDoesNot) {
    const auto first = core.add_tone("a.wav", 440);
    const auto second = core.add_tone("b.wav", 550);
    {
        auto c = lock_controller(core.state);
        const Library& lib = c->library;
        auto top = *create_category(lib, "Üst", std::nullopt);
        auto memes = *create_category(lib, "Memler", std::nullopt);
        auto inner = *create_category(lib, "Alt", top.id);
        ASSERT_TRUE(set_sound_category(lib, first, memes.id));
        ASSERT_TRUE(set_sound_category(lib, second, inner.id));
        ASSERT_TRUE(set_sound_volume(lib, first, 0.5));
        ASSERT_TRUE(set_sound_target(lib, first, PlayTarget::Mic));
        engine::Effects fx = engine::kNeutralEffects;
        fx.reverb = 0.25f;
        ASSERT_TRUE(set_sound_effects(lib, first, fx));
        ASSERT_TRUE(set_sound_origin_if_unset(lib, first, "link"));
        ASSERT_TRUE(assign_hotkey_text(lib, first, "F5"));
        ASSERT_TRUE(assign_hotkey_text(lib, second, "F6"));
        ASSERT_TRUE(set_sound_name(lib, second, "ikinci"));
        // The same content a second time, under another path.
        fs::copy_file(core.scratch("a.wav"), core.scratch("copy.wav"));
        // The new row takes its hash from `first`, so the backup lists three sounds with only two
        // distinct contents. This is the row that makes the merge report one skip.
        ASSERT_TRUE(execute(lib.db(),
                            "INSERT INTO sounds (path, name, hash, file_size, duration_ms, "
                            "source_rate, source_channels, true_peak, added_ms) SELECT ?1, "
                            "'kopya', hash, file_size, duration_ms, source_rate, source_channels, "
                            "true_peak, 1 FROM sounds WHERE id = ?2",
                            {core.scratch("copy.wav").string(), first}));
    }
    auto written = export_library(core.state, core.scratch("kaynak").string());
    ASSERT_TRUE(written) << text_of(written.error());

    // Another library: it holds "Memler" at the top and a sound on F6.
    {
        auto c = lock_controller(core.state);
        fs::create_directories(core.scratch("other"));
        auto other = open_library(core.scratch("other") / "library.db");
        ASSERT_TRUE(other) << other.error().text();
        // Swaps the library under the same running core, so the merge meets a target that holds
        // none of the backup's content.
        c->library = std::move(*other);
        ASSERT_TRUE(create_category(c->library, "Memler", std::nullopt));
    }
    // This sound takes F6 before the merge, so the hotkey that "ikinci" brings along must be
    // refused.
    const auto holder = core.add_tone("c.wav", 880);
    {
        auto c = lock_controller(core.state);
        ASSERT_TRUE(assign_hotkey_text(c->library, holder, "F6"));
    }
    auto merged = merge_backup(core.state, written->path);
    ASSERT_TRUE(merged) << text_of(merged.error());
    // Added are "a" and "ikinci"; the copy is skipped because its hash was recorded when "a" went
    // in; the one dropped hotkey is F6, held by `holder`. A sound that loses its hotkey still
    // counts as added.
    EXPECT_EQ(merge_result_to_json(*merged),
              (base::Json{{"added", 2}, {"failed", 0}, {"hotkeys_dropped", 1}, {"skipped", 1}}));

    auto c = lock_controller(core.state);
    std::map<std::string, Category> cats;
    auto listed_cats = list_categories(c->library);
    for (auto& cat : *listed_cats) cats.emplace(cat.name, cat);
    ASSERT_EQ(cats.size(), 2u);  // "Memler" reused, "Alt" new at the top
    // "Alt" sat under "Üst" in the source. The merge matches and creates by name alone, so it has
    // no parent here, and "Üst", which held no sound directly, is absent.
    EXPECT_FALSE(cats.at("Alt").parent_id);
    std::map<std::string, Sound> sounds;
    auto listed = list_sounds(c->library);
    for (auto& s : *listed) sounds.emplace(s.name, s);
    // The holder of F6 plus the two merged sounds.
    ASSERT_EQ(sounds.size(), 3u);
    const Sound& a = sounds.at("a");
    EXPECT_EQ(a.volume, 0.5);
    EXPECT_EQ(a.target, PlayTarget::Mic);
    EXPECT_EQ(a.effects.reverb, 0.25f);
    EXPECT_EQ(a.origin, "link");
    EXPECT_EQ(a.hotkey, "F5");
    EXPECT_EQ(a.category_id, cats.at("Memler").id);
    // Play counts are not among the fields the merge carries, so a merged sound starts at zero.
    EXPECT_EQ(a.play_count, 0);
    const Sound& b = sounds.at("ikinci");
    EXPECT_FALSE(b.hotkey);
    EXPECT_EQ(b.category_id, cats.at("Alt").id);
    // The merged sound's hotkey plays it; its clip waits in the cache only
    // while its effects are neutral.
    EXPECT_EQ(c->hotkeys.at(*parse_hotkey("F5")).sound_id, a.id);
    // "ikinci" has neutral effects, so the merge leaves them out of the edit and the clip cached
    // at the insert stays. "a" has a reverb of 0.25, which makes the edit set its effects and
    // drops the cached clip.
    EXPECT_TRUE(c->clip_cache.contains(std::uint64_t(b.id)));
    EXPECT_FALSE(c->clip_cache.contains(std::uint64_t(a.id)));
}

// The live state moves away from the backup after the export: a second sound, a speaker volume of
// 0.8 instead of 0.5, and a last played sound that the backup does not know. The restore has to
// undo all of it and still keep it in the safety backup.
TEST_F(BackupOps, RestoreBringsTheBackupIntoEffectAndKeepsASafetyBackup) {
    core.add_tone("a.wav", 440);
    {
        auto c = lock_controller(core.state);
        Settings s = c->settings;
        s.speaker_volume = 0.5;
        ASSERT_TRUE(apply_settings_and_save(c, s));
        ASSERT_TRUE(create_category(c->library, "Memler", std::nullopt));
    }
    auto written = export_library(core.state, core.scratch("yedek").string());
    ASSERT_TRUE(written);
    const auto later = core.add_tone("b.wav", 660);
    {
        auto c = lock_controller(core.state);
        Settings s = c->settings;
        s.speaker_volume = 0.8;
        ASSERT_TRUE(apply_settings_and_save(c, s));
        c->last_played_id = later;
        c->last_played_name = "b";
    }
    // Subscribed only now, so the events of the setup are not in the queue and the list below
    // holds just those of the restore.
    auto rx = core.state->event_sender().subscribe();
    auto restored = restore_backup(core.state, written->path);
    ASSERT_TRUE(restored) << text_of(restored.error());
    EXPECT_EQ(restored->sounds, 1u);
    EXPECT_EQ(sound_names(core.state), std::vector<std::string>{"a"});
    {
        auto c = lock_controller(core.state);
        EXPECT_EQ(c->settings.speaker_volume, 0.5);
        EXPECT_EQ(list_categories(c->library)->size(), 1u);
        // The last played id belonged to "b", which the restored library does not have, so it must
        // not survive.
        EXPECT_FALSE(c->last_played_id);
        EXPECT_FALSE(c->busy.busy_operation);
        // The restored database sits at the old path: the files were swapped in place.
        EXPECT_EQ(c->library.db_path, core.library_path());
        // The restored sound's file is in the live store.
        auto sounds = *list_sounds(c->library);
        EXPECT_FALSE(sounds.at(0).missing);
        EXPECT_TRUE(sounds.at(0).path.starts_with((core.dirs.data() / "sounds").string()));
    }
    const auto types = testing::event_types(testing::drain_events(rx));
    // Comparing whole vectors checks the order as well, and that no other event was sent.
    EXPECT_EQ(types,
              (std::vector<std::string>{"all_stopped", "library_changed", "settings_changed"}));
    // The safety backup of the library as it was, and nothing else left over.
    const auto backups = entries(core.dirs.data() / "backups");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(backups[0].starts_with("otomatik-") && backups[0].ends_with(".tulmo"));
    EXPECT_EQ(restored->safety_backup, (core.dirs.data() / "backups" / backups[0]).string());
    for (const auto& name : entries(core.dirs.data())) {
        EXPECT_FALSE(name.starts_with("restore-")) << name;
    }
    EXPECT_NE(log().find("geri yükleme: 1 ses (" + written->path + "), önceki kütüphane → " +
                         restored->safety_backup),
              std::string::npos);
    // The safety backup holds the two sounds of before.
    auto back = restore_backup(core.state, restored->safety_backup);
    ASSERT_TRUE(back) << text_of(back.error());
    EXPECT_EQ(sound_names(core.state), (std::vector<std::string>{"a", "b"}));
}

// The marker is taken directly, which stands for a running restore without needing a second
// thread. All refusals carry the name of the operation that holds the marker, not of the one that
// was refused.
TEST_F(BackupOps, ALongOperationKeepsTheOthersOut) {
    core.add_tone("a.wav", 440);
    auto written = export_library(core.state, core.scratch("yedek").string());
    ASSERT_TRUE(written);
    auto busy = begin_busy_operation(core.state, kBusyRestore);
    ASSERT_TRUE(busy);
    const std::string refusal = "yedekten geri yükleme sürüyor — bitince yeniden dene";
    EXPECT_EQ(text_of(merge_backup(core.state, written->path).error()), refusal);
    EXPECT_EQ(text_of(restore_backup(core.state, written->path).error()), refusal);
    EXPECT_EQ(text_of(begin_busy_operation(core.state, kBusyMerge).error()), refusal);
    // An export takes no marker.
    EXPECT_TRUE(export_library(core.state, core.scratch("yan").string()));
    {
        auto c = lock_controller(core.state);
        EXPECT_EQ(text_of(check_not_busy(c).error()), refusal);
    }
    { auto done = std::move(*busy); }
    auto c = lock_controller(core.state);
    EXPECT_TRUE(check_not_busy(c));
    // An import that began before a restore may not store its row after it.
    auto ticket = take_import_ticket(c);
    ASSERT_TRUE(ticket);
    // Raising the counter by hand plays a restore that began and ended after the ticket was taken.
    // The marker is clear by then, so only the changed count can cause the refusal.
    ++c->busy.restores;
    EXPECT_EQ(text_of(check_import_ticket(c, *ticket).error()), refusal);
}

TEST_F(BackupOps, EditsImportsAndLongOperationsExcludeEachOther) {
    const auto id = core.add_tone("a.wav", 440);
    auto written = export_library(core.state, core.scratch("yedek").string());
    ASSERT_TRUE(written);
    {
        // The block ends the edit session. Were it still open, `begin_busy_operation` below would
        // be refused with the editing text.
        auto edit = begin_sound_edit(core.state, id);
        ASSERT_TRUE(edit) << text_of(edit.error());
        const std::string editing = "bir ses düzenleniyor — bitince yeniden dene";
        EXPECT_EQ(text_of(merge_backup(core.state, written->path).error()), editing);
        EXPECT_EQ(text_of(restore_backup(core.state, written->path).error()), editing);
    }
    auto busy = begin_busy_operation(core.state, kBusyMerge);
    ASSERT_TRUE(busy);
    const std::string merging = "yedekten ekleme sürüyor — bitince yeniden dene";
    EXPECT_EQ(text_of(begin_sound_edit(core.state, id).error()), merging);
    // A tone the library does not have yet, so the refusal comes from the marker and not from
    // duplicate content.
    testing::write_sine_wav(core.scratch("new.wav"), 0.2, 330);
    const ImportReport report = import_sound_file(core.state, {core.scratch("new.wav")});
    EXPECT_TRUE(report.added.empty());
    // The import does not fail as a whole; it reports the refusal as the error of that one file.
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].error, merging);
    EXPECT_EQ(sound_names(core.state), std::vector<std::string>{"a"});
}

// Undo histories are keyed by sound ids of the old library, and such an id may name another sound,
// or none, in the restored one. The restore therefore has to clear them and delete the snapshot
// files they own.
TEST_F(BackupOps, ARestoreEndsTheEditSessionsOfTheOldLibrary) {
    const auto id = core.add_tone("a.wav", 440);
    auto written = export_library(core.state, core.scratch("yedek").string());
    ASSERT_TRUE(written);
    const fs::path snapshot = core.scratch("snapshot.wav");
    testing::write_file(snapshot, "before");
    {
        auto c = lock_controller(core.state);
        // The entry is built by hand; the snapshot only has to exist as a file, as nothing here
        // undoes to it.
        c->edit.undo_histories[id].undo.push_back(UndoEntry{core.scratch("a.wav"), snapshot, {}});
    }
    ASSERT_TRUE(restore_backup(core.state, written->path));
    EXPECT_TRUE(lock_controller(core.state)->edit.undo_histories.empty());
    EXPECT_FALSE(fs::exists(snapshot));
}

// None of the paths needs to exist. A library without a data folder has no place for staging or
// snapshots, and the merge checks for one before it touches the backup, so the caller gets this
// text and not one about a missing file.
TEST_F(BackupOps, AMemoryLibraryCannotBeBackedUp) {
    testing::TestCore memory;
    const std::string text = "bellek içi kütüphane yedeklenemez";
    EXPECT_EQ(text_of(export_library(memory.state, "/tmp/x").error()), text);
    EXPECT_EQ(text_of(merge_backup(memory.state, "/tmp/x.tulmo").error()), text);
    EXPECT_EQ(text_of(restore_backup(memory.state, "/tmp/x.tulmo").error()), text);
}

// The file begins like a zip archive but is none. Both operations must answer with kRpcFailed, the
// code for a request that could not be met, rather than the internal one.
TEST_F(BackupOps, AnUnreadableBackupChangesNothing) {
    core.add_tone("a.wav", 440);
    testing::write_file(core.scratch("bozuk.tulmo"), "PK not really");
    auto merged = merge_backup(core.state, core.scratch("bozuk.tulmo"));
    ASSERT_FALSE(merged);
    EXPECT_EQ(command_error_to_rpc(merged.error()).code, kRpcFailed);
    auto restored = restore_backup(core.state, core.scratch("bozuk.tulmo"));
    ASSERT_FALSE(restored);
    EXPECT_EQ(command_error_to_rpc(restored.error()).code, kRpcFailed);
    EXPECT_EQ(sound_names(core.state), std::vector<std::string>{"a"});
    // A restore of an unreadable file leaves no safety backup behind either.
    EXPECT_EQ(entries(core.dirs.data() / "backups"), std::vector<std::string>{});
    for (const auto& name : entries(core.dirs.data())) {
        EXPECT_FALSE(name.ends_with("-staging")) << name;
    }
}

#ifdef TULMO_TEST_HOOKS
TEST_F(BackupOps, AFailedSwapPutsTheOldLibraryBackOrKeepsTheMemoryOne) {
    core.add_tone("a.wav", 440);
    auto written = export_library(core.state, core.scratch("yedek").string());
    ASSERT_TRUE(written);
    core.add_tone("b.wav", 550);
    const fs::path data = core.dirs.data();

    // Opening the restored library fails; the swap moves everything back.
    swap_testing::set_fault_hook(
        [](std::string_view step, const fs::path&) { return step == "open" ? EIO : 0; });
    auto rolled = restore_backup(core.state, written->path);
    ASSERT_FALSE(rolled);
    EXPECT_EQ(command_error_to_rpc(rolled.error()).code, kRpcInternal);
    EXPECT_TRUE(text_of(rolled.error())
                    .starts_with("geri yükleme yarıda kaldı, kütüphane eski haline döndü: "))
        << text_of(rolled.error());
    // "b" was added after the export, so seeing it shows that the old library came back and not
    // the backup's.
    EXPECT_EQ(sound_names(core.state), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lock_controller(core.state)->library.db_path, core.library_path());

    // The rollback fails too: the in-memory library stays until a restart.
    swap_testing::set_fault_hook([](std::string_view step, const fs::path&) {
        return step == "open" || step == "rollback" ? EIO : 0;
    });
    auto stuck = restore_backup(core.state, written->path);
    ASSERT_FALSE(stuck);
    EXPECT_TRUE(text_of(stuck.error())
                    .starts_with("geri yükleme yarıda kaldı; Tulmo'yi kapatıp aç — eski "
                                 "kütüphanen silinmedi, aşağıdaki klasörde duruyor: "))
        << text_of(stuck.error());
    swap_testing::set_fault_hook(nullptr);
    // The empty list is that of the in-memory library. It has no data folder, so export and merge
    // are refused from here on.
    EXPECT_EQ(sound_names(core.state), std::vector<std::string>{});
    EXPECT_EQ(text_of(export_library(core.state, core.scratch("z").string()).error()),
              "bellek içi kütüphane yedeklenemez");
    EXPECT_EQ(text_of(merge_backup(core.state, written->path).error()),
              "bellek içi kütüphane yedeklenemez");
}
#endif

}  // namespace
}  // namespace tulmo::core
