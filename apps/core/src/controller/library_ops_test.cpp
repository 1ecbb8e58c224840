/*
 * Drives the library operations on a real controller: imports, field edits, merges and origin
 * marking work on sine WAV files in the test's data folder, and the outcome is read back from the
 * library, the clip cache and the hotkey map. The fixture seeds sounds whose id decides their
 * file, name and pitch. Operations that take a guard run under a lock the test holds. Imports are
 * called with the lock free, because they take it themselves.
 */
#include "controller/library_ops.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "controller/edit.h"
#include "controller/play.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "store/analyze.h"
#include "store/blake3.h"
#include "store/settings_rows.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::TestCore;
using testing::TestSound;

struct LibraryCore {
    // Ids run from 1 to `count`, so tests can name sounds and files by number; 0 gives an empty
    // library.
    explicit LibraryCore(int count = 2) {
        for (int i = 1; i <= count; ++i) add(i);
    }
    TestSound add(std::int64_t id, std::optional<std::string> hotkey = std::nullopt) {
        TestSound s;
        s.id = id;
        s.name = "ses " + std::to_string(id);
        s.path = core.dirs.data() / ("s" + std::to_string(id) + ".wav");
        s.hotkey = std::move(hotkey);
        // The pitch depends on the id, so no two seeded files share their audio: id 1 gives 550
        // Hz, id 2 gives 660 Hz.
        testing::write_sine_wav(s.path, 0.5, 440.0 + 110.0 * double(id), 0.25f);
        testing::add_sound(lock()->library, s);
        return s;
    }
    ControllerGuard lock() { return lock_controller(core.state); }
    Sound sound(std::int64_t id) {
        ControllerGuard c = lock();
        // Dereferenced unchecked, so the id must be in the library.
        return *read_sound(c, id);
    }
    TestCore core;
};

std::string text(const CommandError& e) { return format_command_error(e); }

// One new file, one missing file and one the library already holds; the failure in the middle must
// not stop the third.
TEST(LibraryImport, EachPathIsReportedAndNewClipsAreCached) {
    LibraryCore f(1);
    const fs::path fresh = f.core.dirs.data() / "yeni.wav";
    testing::write_sine_wav(fresh, 0.25, 880.0);
    const fs::path missing = f.core.dirs.data() / "yok.wav";
    const ImportReport report =
        import_sound_file(f.core.state, {fresh, missing, f.core.dirs.data() / "s1.wav"},
                          {"yeni olarak", "yok olarak", "s1 olarak"});
    ASSERT_EQ(report.added.size(), 2u);
    EXPECT_EQ(report.added[0].name, "yeni");
    EXPECT_EQ(report.added[1].id, 1);  // already in the library: the same sound
    ASSERT_EQ(report.errors.size(), 1u);
    EXPECT_EQ(report.errors[0].path, "yok olarak");
    // A prefix match: whatever causes follow the sentence are left open.
    EXPECT_EQ(report.errors[0].error.rfind("dosya yok: " + missing.string(), 0), 0u);
    ControllerGuard c = f.lock();
    EXPECT_TRUE(c->clip_cache.contains(std::uint64_t(report.added[0].id)));
    // The import found sound 1 already there and made no clip for it, so nothing enters the cache.
    EXPECT_FALSE(c->clip_cache.contains(1));
}

// A batch is analysed ahead on threads of its own and inserted in order:
// every sound carries its own file's analysis, with the same path twice, the
// same content under two names, a folder and a missing file
// among more files than are analysed ahead at once.
TEST(LibraryImport, ABatchKeepsEachFilesOwnAnalysisInOrder) {
    LibraryCore f(0);
    const fs::path dir = f.core.dirs.data() / "kaynak";
    fs::create_directories(dir);
    std::vector<fs::path> paths;
    for (int i = 0; i < 12; ++i) {
        paths.push_back(dir / ("ses" + std::to_string(i) + ".wav"));
        testing::write_sine_wav(paths.back(), 0.1 + 0.02 * i, 300.0 + 50.0 * i, 0.1f + 0.05f * i);
    }
    // Copied before the list is shuffled, so this is ses5, which ends up at index 6.
    fs::copy_file(paths[5], dir / "kopya.wav");
    fs::create_directories(dir / "klasor.wav");
    // After the four inserts there are 16 paths: index 4 repeats index 2, 8 is the copy of 6, 9 is
    // the folder and 11 the missing file.
    paths.insert(paths.begin() + 4, paths[2]);
    paths.insert(paths.begin() + 8, dir / "kopya.wav");
    paths.insert(paths.begin() + 9, dir / "klasor.wav");
    paths.insert(paths.begin() + 11, dir / "yok.wav");

    const ImportReport report = import_sound_file(f.core.state, paths);
    ASSERT_EQ(report.errors.size(), 2u);
    EXPECT_EQ(report.errors[0].path, (dir / "klasor.wav").string());
    EXPECT_EQ(report.errors[0].error.rfind("okunamadı: ", 0), 0u);
    EXPECT_EQ(report.errors[1].path, (dir / "yok.wav").string());
    EXPECT_EQ(report.errors[1].error.rfind("dosya yok: ", 0), 0u);
    ASSERT_EQ(report.added.size(), paths.size() - 2);

    ControllerGuard c = f.lock();
    // `i` walks the paths and `k` the added sounds, which have no place for a failure; `k`
    // therefore falls behind by one after each failed path.
    std::size_t k = 0;
    std::int64_t last_new_id = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i == 9 || i == 11) continue;  // the two failures
        const Sound& s = report.added[k];
        // Only the repeated path gives back an earlier sound. The copy at index 8 has the bytes of
        // index 6 but still gets a row and a name of its own.
        const bool repeat = i == 4;
        EXPECT_EQ(report.inserted[k], !repeat) << i;
        if (repeat) {
            EXPECT_EQ(s.id, report.added[2].id);
        } else {
            // Rising ids show that rows are created in path order, whichever analysis finishes
            // first.
            EXPECT_GT(s.id, last_new_id) << i;
            last_new_id = s.id;
            EXPECT_TRUE(c->clip_cache.contains(std::uint64_t(s.id))) << i;
        }
        EXPECT_EQ(s.name, paths[i].stem().string()) << i;
        // A fresh analysis of the same file is the reference. The sources differ in length, pitch
        // and level, so results swapped between files would show here.
        auto own = analyze_sound_file(paths[i]);
        ASSERT_TRUE(own) << own.error().text();
        EXPECT_EQ(s.lufs, own->lufs) << i;
        EXPECT_EQ(s.true_peak, own->true_peak) << i;
        EXPECT_EQ(s.file_size, std::int64_t(own->file_size)) << i;
        ++k;
    }
}

TEST(LibraryUpdate, FieldsApplyInOrderAndStopAtTheFirstRefusal) {
    LibraryCore f;
    ControllerGuard c = f.lock();
    SoundEdit blank;
    blank.name = "  ";
    blank.volume = 1.5;
    EXPECT_EQ(text(update_sound(c, 1, blank).error()), "ad boş olamaz");
    // The name comes before the volume, so its refusal leaves the volume unwritten.
    EXPECT_EQ(read_sound(c, 1)->volume, 1.0);

    SoundEdit bad_key;
    bad_key.volume = 1.5;
    bad_key.hotkey = Tristate<std::string>::of("Hyper+Q");
    EXPECT_EQ(text(update_sound(c, 1, bad_key).error()), "bilinmeyen değiştirici: hyper");
    // Here the volume was stored before the hotkey was refused, and it stays: an edit is not
    // rolled back.
    EXPECT_EQ(read_sound(c, 1)->volume, 1.5);

    // The settings' stop-all hotkey belongs to that action.
    Settings next = c->settings;
    next.stop_all_hotkey = "F9";
    ASSERT_TRUE(apply_settings(c, next));
    SoundEdit action_key;
    // Lower case on purpose: the key is compared in parsed form, and the message spells it "F9".
    action_key.hotkey = Tristate<std::string>::of("f9");
    EXPECT_EQ(text(update_sound(c, 1, action_key).error()),
              "F9 \"tümünü durdur\" kısayolu olarak kullanılıyor");

    SoundEdit key;
    key.hotkey = Tristate<std::string>::of("Ctrl+K");
    ASSERT_TRUE(update_sound(c, 1, key));
    EXPECT_EQ(c->hotkeys.at(*parse_hotkey("Ctrl+K")), HotkeyAction::play_sound(1));
    EXPECT_EQ(text(update_sound(c, 2, key).error()), "Ctrl+K zaten \"ses 1\" (#1) sesine atanmış");
    SoundEdit clear;
    // An explicit null removes the hotkey, unlike a field left out of the edit, which changes
    // nothing.
    clear.hotkey = Tristate<std::string>::null();
    ASSERT_TRUE(update_sound(c, 1, clear));
    EXPECT_FALSE(c->hotkeys.contains(*parse_hotkey("Ctrl+K")));

    EXPECT_EQ(text(update_sound(c, 99, clear).error()), "ses bulunamadı: #99");
}

TEST(LibraryUpdate, EffectsDropTheCachedClipAndVolumeReachesPlayingVoices) {
    LibraryCore f(1);
    f.core.use_fake_clock();
    {
        ControllerGuard c = f.lock();
        Settings next = c->settings;
        // Without loudness matching the gain is the sound's volume alone, so the peaks can be
        // foretold: 0.25 at volume 1.0 and 0.5 at volume 2.0.
        next.normalize = false;
        ASSERT_TRUE(apply_settings(c, next));
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Both, 0));
    }
    // The mixer ramps a voice's volume: look at the block after the ramp.
    (void)f.core.render(4800);
    EXPECT_NEAR(testing::peak(f.core.render(2400).mic), 0.25f, 0.01f);
    {
        ControllerGuard c = f.lock();
        SoundEdit louder;
        louder.volume = 2.0;
        ASSERT_TRUE(update_sound(c, 1, louder));
    }
    (void)f.core.render(4800);
    EXPECT_NEAR(testing::peak(f.core.render(2400).mic), 0.5f, 0.01f);

    ControllerGuard c = f.lock();
    // The play above put the clip here; without it the later check for its absence would prove
    // nothing.
    ASSERT_TRUE(c->clip_cache.contains(1));
    const auto generation = c->clip_generation;
    SoundEdit effects;
    effects.effects = engine::kNeutralEffects;
    effects.effects->reverse = true;
    ASSERT_TRUE(update_sound(c, 1, effects));
    EXPECT_FALSE(c->clip_cache.contains(1));
    // The raised generation makes clips that were being built with the old effects unfit for the
    // cache.
    EXPECT_EQ(c->clip_generation, generation + 1);
    EXPECT_TRUE(read_sound(c, 1)->effects.reverse);
}

TEST(LibraryMerge, GroupsFoldIntoTheirKeptSound) {
    LibraryCore f(4);
    ControllerGuard c = f.lock();
    c->edit.editing_sounds.insert(4);
    // The first group lists its kept sound among the others, which must not trash it. The third
    // has no others and counts neither as removed nor as skipped.
    const SoundMergeResult r =
        merge_sounds(c, {Group{1, {1, 2}}, Group{77, {3}}, Group{3, {}}, Group{3, {4}}});
    EXPECT_EQ(r.removed_ids, std::vector<std::int64_t>{2});
    EXPECT_EQ(r.skipped, 2u);  // the missing kept sound, the edited other
    EXPECT_TRUE(read_sound(c, 1));
    EXPECT_TRUE(read_sound(c, 3));
    EXPECT_TRUE(read_sound(c, 4));
    EXPECT_FALSE(read_sound(c, 2));
}

TEST(LibraryOrigin, TheCloudMigrationRunsOnceAndKeepsSetOrigins) {
    LibraryCore f(3);
    const fs::path cache = f.core.dirs.data() / "cloud-cache";
    fs::create_directories(cache / "alt");
    fs::copy_file(f.core.dirs.data() / "s1.wav", cache / "bir.bin");
    fs::copy_file(f.core.dirs.data() / "s2.wav", cache / "alt" / "iki.bin");  // not listed
    fs::create_symlink(f.core.dirs.data() / "s3.wav", cache / "uc.bin");      // a link
    ControllerGuard c = f.lock();
    for (std::int64_t id : {1, 2, 3}) {
        // With real hashes all three sounds match a file's content, so sounds 2 and 3 stay
        // unmarked only because of where their copies lie.
        auto hash = hash_file_blake3(f.core.dirs.data() / fmt::format("s{}.wav", id));
        ASSERT_TRUE(
            execute(c->library.db(), "UPDATE sounds SET hash = ?1 WHERE id = ?2", {*hash, id}));
    }
    migrate_cloud_origin(c, cache);
    EXPECT_EQ(read_sound(c, 1)->origin, "cloud");
    EXPECT_EQ(read_sound(c, 2)->origin, std::nullopt);
    EXPECT_EQ(read_sound(c, 3)->origin, std::nullopt);
    EXPECT_EQ(**get_setting(c->library, kCloudOriginMarker), base::Json(true));

    // Sound 1 would qualify again; it stays empty because the marker ends the second run.
    ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET origin = NULL WHERE id = 1"));
    migrate_cloud_origin(c, cache);
    EXPECT_EQ(read_sound(c, 1)->origin, std::nullopt);

    EXPECT_EQ(mark_sound_origin(c, 2, "link")->origin, "link");
    // The first origin wins: "tts" does not replace "link".
    EXPECT_EQ(mark_sound_origin(c, 2, "tts")->origin, "link");
}

}  // namespace
}  // namespace tulmo::core
