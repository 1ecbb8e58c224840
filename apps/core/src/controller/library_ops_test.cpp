#include "controller/library_ops.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "controller/edit.h"
#include "controller/play.h"
#include "controller/settings_apply.h"
#include "controller/testing/controller_testing.h"
#include "store/blake3.h"
#include "store/settings_rows.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::TestCore;
using testing::TestSound;

struct LibraryCore {
    explicit LibraryCore(int count = 2) {
        for (int i = 1; i <= count; ++i) add(i);
    }
    TestSound add(std::int64_t id, std::optional<std::string> hotkey = std::nullopt) {
        TestSound s;
        s.id = id;
        s.name = "ses " + std::to_string(id);
        s.path = core.dirs.data() / ("s" + std::to_string(id) + ".wav");
        s.hotkey = std::move(hotkey);
        testing::write_sine_wav(s.path, 0.5, 440.0 + 110.0 * double(id), 0.25f);
        testing::add_sound(lock()->library, s);
        return s;
    }
    ControllerGuard lock() { return lock_controller(core.state); }
    Sound sound(std::int64_t id) {
        ControllerGuard c = lock();
        return *read_sound(c, id);
    }
    TestCore core;
};

std::string text(const CommandError& e) { return format_command_error(e); }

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
    EXPECT_EQ(report.errors[0].error.rfind("dosya yok: " + missing.string(), 0), 0u);
    ControllerGuard c = f.lock();
    EXPECT_TRUE(c->clip_cache.contains(std::uint64_t(report.added[0].id)));
    EXPECT_FALSE(c->clip_cache.contains(1));
}

TEST(LibraryUpdate, FieldsApplyInOrderAndStopAtTheFirstRefusal) {
    LibraryCore f;
    ControllerGuard c = f.lock();
    SoundEdit blank;
    blank.name = "  ";
    blank.volume = 1.5;
    EXPECT_EQ(text(update_sound(c, 1, blank).error()), "ad boş olamaz");
    EXPECT_EQ(read_sound(c, 1)->volume, 1.0);

    SoundEdit bad_key;
    bad_key.volume = 1.5;
    bad_key.hotkey = Tristate<std::string>::of("Hyper+Q");
    EXPECT_EQ(text(update_sound(c, 1, bad_key).error()), "bilinmeyen değiştirici: hyper");
    EXPECT_EQ(read_sound(c, 1)->volume, 1.5);

    // The settings' stop-all hotkey belongs to that action.
    Settings next = c->settings;
    next.stop_all_hotkey = "F9";
    ASSERT_TRUE(apply_settings(c, next));
    SoundEdit action_key;
    action_key.hotkey = Tristate<std::string>::of("f9");
    EXPECT_EQ(text(update_sound(c, 1, action_key).error()),
              "F9 \"tümünü durdur\" kısayolu olarak kullanılıyor");

    SoundEdit key;
    key.hotkey = Tristate<std::string>::of("Ctrl+K");
    ASSERT_TRUE(update_sound(c, 1, key));
    EXPECT_EQ(c->hotkeys.at(*parse_hotkey("Ctrl+K")), HotkeyAction::play_sound(1));
    EXPECT_EQ(text(update_sound(c, 2, key).error()), "Ctrl+K zaten \"ses 1\" (#1) sesine atanmış");
    SoundEdit clear;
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
    ASSERT_TRUE(c->clip_cache.contains(1));
    const auto generation = c->clip_generation;
    SoundEdit effects;
    effects.effects = engine::kNeutralEffects;
    effects.effects->reverse = true;
    ASSERT_TRUE(update_sound(c, 1, effects));
    EXPECT_FALSE(c->clip_cache.contains(1));
    EXPECT_EQ(c->clip_generation, generation + 1);
    EXPECT_TRUE(read_sound(c, 1)->effects.reverse);
}

TEST(LibraryMerge, GroupsFoldIntoTheirKeptSound) {
    LibraryCore f(4);
    ControllerGuard c = f.lock();
    c->edit.editing_sounds.insert(4);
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
        auto hash = hash_file_blake3(f.core.dirs.data() / fmt::format("s{}.wav", id));
        ASSERT_TRUE(
            execute(c->library.db(), "UPDATE sounds SET hash = ?1 WHERE id = ?2", {*hash, id}));
    }
    migrate_cloud_origin(c, cache);
    EXPECT_EQ(read_sound(c, 1)->origin, "cloud");
    EXPECT_EQ(read_sound(c, 2)->origin, std::nullopt);
    EXPECT_EQ(read_sound(c, 3)->origin, std::nullopt);
    EXPECT_EQ(**get_setting(c->library, kCloudOriginMarker), base::Json(true));

    ASSERT_TRUE(execute(c->library.db(), "UPDATE sounds SET origin = NULL WHERE id = 1"));
    migrate_cloud_origin(c, cache);
    EXPECT_EQ(read_sound(c, 1)->origin, std::nullopt);

    EXPECT_EQ(mark_sound_origin(c, 2, "link")->origin, "link");
    EXPECT_EQ(mark_sound_origin(c, 2, "tts")->origin, "link");
}

}  // namespace
}  // namespace tulmo::core
