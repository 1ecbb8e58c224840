/*
 * Exercises edits on real audio files: the writing and naming helpers, undo sessions, the clip
 * cache and previews. EditCore gives every test an in-memory library, a sound 1 with its own WAV
 * file and a private TMPDIR, so counting snapshot files shows exactly what the sessions of that
 * test keep. Tests apply a gain or a trim, undo it or end the session, then compare the stored
 * paths with the files on disk. Calls that take the state handle lock for themselves, so they are
 * made after the test's own ControllerGuard is gone.
 */
#include "controller/edit.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "engine/decode.h"
#include "engine/export.h"
#include "engine/sound_clip.h"
#include "platform/audio/process_table.h"

#include "controller/effects_edit.h"
#include "controller/library_ops.h"
#include "controller/testing/controller_testing.h"
#include "controller/trim.h"
#include "store/sounds.h"
#include "store/trash.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::TestCore;
using testing::TestSound;

// A core over an in-memory library (no store: edits write beside the test's
// files) whose snapshots go to a temporary folder of the test's own.
struct EditCore {
    EditCore() { add(1, "s1.wav"); }
    TestSound add(std::int64_t id, const std::string& file, double seconds = 0.5) {
        TestSound s;
        s.id = id;
        s.name = "ses " + std::to_string(id);
        s.path = core.dirs.data() / file;
        // Only a ".wav" name gets a file generated, and an existing one is written anew; for
        // another extension the test supplies the file itself.
        if (s.path.extension() == ".wav") testing::write_sine_wav(s.path, seconds);
        testing::add_sound(lock()->library, s);
        return s;
    }
    // Used as a temporary, the guard holds the lock to the end of the statement; kept in a
    // variable, to the end of its scope.
    ControllerGuard lock() { return lock_controller(core.state); }
    Sound sound(std::int64_t id) {
        ControllerGuard c = lock();
        auto s = read_sound(c, id);
        EXPECT_TRUE(s);
        return s ? *s : Sound{};
    }
    // Only the gain differs from neutral, so each call rewrites the audio and, in Overwrite mode,
    // leaves one undo step.
    CommandResult<Sound> gain(std::int64_t id, float db, SaveMode mode = SaveMode::Overwrite) {
        engine::Effects e = engine::kNeutralEffects;
        e.gain = db;
        return apply_sound_effects(core.state, id, std::nullopt, e, mode, std::nullopt,
                                   std::nullopt);
    }
    // undo_snapshot_folder creates the folder if needed, so a test without snapshots counts 0. The
    // error_code forms end the loop on a failure instead of throwing.
    std::size_t snapshot_count() {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(*undo_snapshot_folder(), ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    }

    // The order matters: members are built from top to bottom, so TMPDIR already points to the
    // test's folder when the core is made, and the core is destroyed before the other two.
    testing::TempDir temp;
    testing::EnvGuard tmpdir{"TMPDIR", temp.path().c_str()};
    TestCore core;
};

std::string failure_text(const CommandError& e) { return format_command_error(e); }

void end_edit_session_now(EditCore& f, std::int64_t id) {
    ControllerGuard c = f.lock();
    end_edit_session(c, id);
}

TEST(EditFiles, WriteEditedAudioReplacesTheTargetInOneMove) {
    EditCore f;
    const fs::path target = f.core.dirs.data() / "s1.wav";
    // 4800 samples at 48000 Hz are 0.1 s, against the 0.5 s of the generated s1.wav, so the sample
    // count below tells the new content from the old.
    engine::DecodedAudio audio{std::vector<float>(4800, 0.25f), 48000, 1};
    auto info = write_edited_audio(audio, target);
    ASSERT_TRUE(info) << failure_text(info.error());
    EXPECT_EQ(info->path, fs::canonical(target).string());
    EXPECT_EQ(info->name, "s1");
    EXPECT_EQ(info->audio.samples.size(), 4800u);
    // The temporary file is created with mode 0600 and the rename carries that mode over to the
    // target.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(f.core.dirs.data() / "s1.tulmo-tmp.wav"));

    // A folder in the way: the move fails and the temporary file goes.
    const fs::path blocked = f.core.dirs.data() / "klasör.wav";
    // A file cannot be renamed over a folder, so writing and analysis succeed and just the last
    // step fails.
    fs::create_directories(blocked / "içi");
    auto refused = write_edited_audio(audio, blocked);
    ASSERT_FALSE(refused);
    // rfind with position 0 tests for a prefix; the rest of the text is the system's message and
    // may vary.
    EXPECT_EQ(failure_text(refused.error()).rfind("dosya yerine konamadı: ", 0), 0u);
    EXPECT_FALSE(fs::exists(f.core.dirs.data() / "klasör.tulmo-tmp.wav"));
}

TEST(EditFiles, SnapshotsArePrivateCopiesInThisProcesssFolder) {
    EditCore f;
    const fs::path source = f.core.dirs.data() / "s1.wav";
    std::ofstream(f.core.dirs.data() / "adsız") << "uzantısız";
    auto a = undo_snapshot_path(source);
    auto b = undo_snapshot_path(f.core.dirs.data() / "adsız");
    ASSERT_TRUE(a && b);
    // The per-user part, "tulmo-" and the user id, comes from user_temp_dir; the process id keeps
    // the snapshots of two running processes apart.
    EXPECT_EQ(a->parent_path(), f.temp.path() / fmt::format("tulmo-{}", ::getuid()) / "tulmo-undo" /
                                    std::to_string(platform::audio::current_process_id()));
    EXPECT_EQ(a->extension(), ".wav");
    EXPECT_EQ(b->extension(), ".wav");  // no extension of its own
    EXPECT_NE(*a, *b);
    EXPECT_EQ(fs::file_size(*a), fs::file_size(source));
    EXPECT_EQ(fs::status(*a).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The second snapshot is entered as a layer's copy, so one call has to delete both kinds while
    // the source they name stays.
    UndoEntry entry{source, *a, {LayerSnapshot{source, *b}}};
    drop_undo_entry(entry);
    EXPECT_FALSE(fs::exists(*a));
    EXPECT_FALSE(fs::exists(*b));
    EXPECT_TRUE(fs::exists(source));
    // The folder can be opened but the source does not exist, so the failure comes from the copy
    // and carries its text.
    auto missing = undo_snapshot_path(f.core.dirs.data() / "yok.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(failure_text(missing.error()).rfind("yedek alınamadı: ", 0), 0u);
}

TEST(EditFiles, CopyNamesCountUpAndOverwriteTargetsTheOwnWavOnly) {
    EditCore f;
    const fs::path base = f.core.dirs.data() / "a.mp3";
    // Only the name of a.mp3 is used; the file itself does not exist.
    EXPECT_EQ(*unique_copy_name(base), f.core.dirs.data() / "a (kırpık).wav");
    std::ofstream(f.core.dirs.data() / "a (kırpık).wav") << "x";
    EXPECT_EQ(*unique_copy_name(base), f.core.dirs.data() / "a (kırpık) 2.wav");
    EXPECT_EQ(edit_file_stem(".gizli"), ".gizli");
    // "/" has an empty file name, which gives the fallback stem.
    EXPECT_EQ(edit_file_stem("/"), "ses");
    EXPECT_TRUE(is_wav_file("x.WAV"));
    // ".wav" has exactly four characters and is turned down by the length check: it is a name
    // without an extension.
    EXPECT_FALSE(is_wav_file(".wav"));
}

TEST(EditSession, UndoRedoAndANewApplicationClearingRedo) {
    EditCore f;
    const Sound original = f.sound(1);
    auto none = undo_redo_edit(f.core.state, 1, false);
    ASSERT_FALSE(none);
    EXPECT_EQ(failure_text(none.error()), "geri alınacak adım yok");
    // at() throws when there is no entry, so this also shows that the refused undo left an open,
    // empty history.
    EXPECT_TRUE(f.lock()->edit.undo_histories.at(1).undo.empty());
    auto first = f.gain(1, -6);
    ASSERT_TRUE(first) << failure_text(first.error());
    // Sound 1 is a WAV file that nothing else uses, so the overwrite keeps its path.
    EXPECT_EQ(first->path, original.path);
    auto undone = undo_redo_edit(f.core.state, 1, false);
    ASSERT_TRUE(undone) << failure_text(undone.error());
    EXPECT_EQ(undone->undo, 0u);
    EXPECT_EQ(undone->redo, 1u);
    EXPECT_EQ(f.snapshot_count(), 1u);  // the redo step's snapshot
    ASSERT_TRUE(f.gain(1, -3));
    // The new application dropped the redo step and its file.
    EXPECT_EQ(f.snapshot_count(), 1u);
    auto redo = undo_redo_edit(f.core.state, 1, true);
    ASSERT_FALSE(redo);
    EXPECT_EQ(failure_text(redo.error()), "yinelenecek adım yok");
    {
        ControllerGuard c = f.lock();
        EXPECT_EQ(c->edit.undo_histories.at(1).undo.size(), 1u);
        // No edit is running here, so the session ends at once and takes the remaining snapshot
        // with it.
        end_edit_session(c, 1);
        EXPECT_FALSE(c->edit.undo_histories.contains(1));
    }
    EXPECT_EQ(f.snapshot_count(), 0u);
    // new_file leaves no step.
    ASSERT_TRUE(f.gain(1, -3, SaveMode::NewFile));
    EXPECT_TRUE(f.lock()->edit.undo_histories.at(1).undo.empty());
}

TEST(EditSession, AnEndAskedForDuringAnEditWaitsForIt) {
    EditCore f;
    // Gives the session a step and a snapshot, so that the deferred end has something to remove.
    ASSERT_TRUE(f.gain(1, -6));
    {
        auto guard = begin_sound_edit(f.core.state, 1);
        ASSERT_TRUE(guard);
        {
            ControllerGuard c = f.lock();
            end_edit_session(c, 1);
            EXPECT_TRUE(c->edit.undo_histories.contains(1));
            // Meanwhile the sound cannot be edited, removed or merged.
            EXPECT_EQ(failure_text(remove_sound(c, 1).error()), kSoundBeingEdited);
            // A merge does not fail over a sound that is being edited; it leaves it out and counts
            // it as skipped.
            EXPECT_EQ(merge_sounds(c, {Group{1, {}}}).skipped, 1u);
        }
        // trim_sound locks for itself, so the block with the ControllerGuard is closed first.
        auto second =
            trim_sound(f.core.state, 1, {{0.0, 100.0}}, SaveMode::Overwrite, std::nullopt);
        ASSERT_FALSE(second);
        EXPECT_EQ(failure_text(second.error()), kSoundBeingEdited);
    }
    // The EditGuard went at the brace above, and its release carried out the stored request.
    EXPECT_FALSE(f.lock()->edit.undo_histories.contains(1));
    EXPECT_EQ(f.snapshot_count(), 0u);
}

// An overwrite of an MP3 writes a WAV beside it; after an undo nothing uses
// that file and the session's end deletes it. Without the undo it stays.
TEST(EditSession, AnUndoneNewFileGoesAtTheSessionsEnd) {
    EditCore f;
    const fs::path mp3 = f.core.dirs.data() / "m.mp3";
    testing::write_sine_wav(f.core.dirs.data() / "kaynak.wav", 0.3);
    // The MP3 has to exist before the sound is added, since add generates WAV files only.
    ASSERT_TRUE(engine::export_audio(f.core.dirs.data() / "kaynak.wav", mp3,
                                     engine::ExportFormat::mp3, 128));
    f.add(2, "m.mp3");
    auto edited = f.gain(2, -6);
    ASSERT_TRUE(edited) << failure_text(edited.error());
    const fs::path written = edited->path;
    EXPECT_EQ(written.filename(), "m (kırpık).wav");
    // The undo points the sound back at the MP3, which leaves the written WAV without a user.
    ASSERT_TRUE(undo_redo_edit(f.core.state, 2, false));
    EXPECT_EQ(f.sound(2).path, mp3.string());
    end_edit_session_now(f, 2);
    EXPECT_FALSE(fs::exists(written));
    EXPECT_TRUE(fs::exists(mp3));

    // The same edit without an undo: sound 2 still points at the new file when the session ends,
    // so the file counts as used.
    auto again = f.gain(2, -6);
    ASSERT_TRUE(again);
    end_edit_session_now(f, 2);
    EXPECT_TRUE(fs::exists(again->path));
}

// The clip cached after an edit is what a normal load gives: the stored
// effects rendered over the new file.
TEST(EditSession, TheClipCachedAfterAnEditCarriesTheStoredEffects) {
    EditCore f;
    engine::Effects stored = engine::kNeutralEffects;
    // Reverse and gain both change the samples, so a clip cached without the stored effects would
    // fail the comparison.
    stored.reverse = true;
    stored.gain = -6;
    {
        ControllerGuard c = f.lock();
        SoundEdit edit;
        edit.effects = stored;
        ASSERT_TRUE(update_sound(c, 1, edit));
    }
    auto trimmed = trim_sound(f.core.state, 1, {{0.0, 300.0}}, SaveMode::Overwrite, std::nullopt);
    ASSERT_TRUE(trimmed) << failure_text(trimmed.error());
    // Decodes the trimmed file afresh and renders the effects, independently of the cache.
    auto expected = engine::decode_with_effects(trimmed->path, stored);
    ASSERT_TRUE(expected);
    ControllerGuard c = f.lock();
    auto cached = c->clip_cache.lookup(1);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->samples(), expected->samples());
}

// A trash entry sharing the sound's file keeps it: the overwrite goes to a
// copy, and the session's end never deletes a file the trash names.
TEST(EditSession, FilesTheTrashUsesAreNeitherRewrittenNorDeleted) {
    EditCore f;
    const Sound one = f.sound(1);
    {
        ControllerGuard c = f.lock();
        ASSERT_TRUE(remove_sound(c, 1));
    }
    // The row is added directly because the fixture's add would write s1.wav again.
    testing::add_sound(f.lock()->library, TestSound{2, "ikinci", one.path});
    const auto before = fs::file_size(one.path);
    auto edited = f.gain(2, -6);
    ASSERT_TRUE(edited) << failure_text(edited.error());
    // The trash row of sound 1 makes file_used_elsewhere true, so even an overwrite of a WAV gets
    // a copy name.
    EXPECT_NE(edited->path, one.path);
    EXPECT_EQ(fs::file_size(one.path), before);
    {
        ControllerGuard c = f.lock();
        ASSERT_TRUE(remove_sound(c, 2));
        // Sound 2 is in the trash by now, so only its trash row keeps the edited file from being
        // deleted.
        end_edit_session(c, 2);
    }
    EXPECT_TRUE(fs::exists(edited->path));
}

// Previews play once on the headphones, at 48 kHz whatever the file's rate,
// and change nothing.
TEST(EditPreview, PreviewsPlayOnTheHeadphonesOnly) {
    EditCore f;
    const fs::path slow = f.core.dirs.data() / "yavas.wav";
    testing::write_sine_wav(slow, 0.5, 440.0, 0.5f, 44100, 1);
    f.add(2, "yavas.wav");
    const auto before = fs::last_write_time(slow);
    {
        ControllerGuard c = f.lock();
        auto effected = preview_effects(c, 2, std::nullopt, engine::kNeutralEffects, std::nullopt);
        ASSERT_TRUE(effected) << failure_text(effected.error());
        // 0.5 s at 48000 Hz are 24000 frames; the 100 ms trim below gives 4800.
        EXPECT_EQ(c->voice_clips.at(*effected).frames, 24000u);
        EXPECT_FALSE(c->voice_sounds.contains(*effected));
        auto trimmed = preview_trim(c, 1, {{0.0, 100.0}});
        ASSERT_TRUE(trimmed) << failure_text(trimmed.error());
        EXPECT_EQ(c->voice_clips.at(*trimmed).frames, 4800u);
        // An empty list of parts would leave nothing to play and is refused.
        EXPECT_EQ(failure_text(preview_trim(c, 1, {}).error()), "en az bir parça kalmalı");
    }
    const auto block = f.core.render(2400);
    EXPECT_GT(testing::peak(block.speaker), 0.1f);
    // The microphone side must be exactly silent, while the speaker side only has to be clearly
    // audible.
    EXPECT_EQ(testing::peak(block.mic), 0.0f);
    EXPECT_EQ(fs::last_write_time(slow), before);
}

}  // namespace
}  // namespace tulmo::core
