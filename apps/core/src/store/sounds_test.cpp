/*
 * Runs the sound statements against a real SQL database and checks both what callers get back and
 * what the columns hold. Each test that needs a database opens its own in-memory library, so ids
 * start afresh and tests share no state. Rows come from insert_sound when the derived values
 * matter, otherwise from add_sound_row, and raw SQL plants values that the setters would not
 * write. Results are read back through get_sound or list_sounds, and through query_text where a
 * stored NULL has to be told apart from the default it is read as.
 */
#include "store/sounds.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

using testing::add_sound_row;
using testing::query_int;
using testing::query_text;

// `samples` is the total over all channels, not per channel, so the duration follows from samples
// / channels / rate. The name and the hash are the same for every call; tests that need distinct
// rows vary the path.
SoundFileInfo info_for(std::string path, std::uint32_t rate, std::uint16_t channels,
                       std::size_t samples, double lufs = -20.0) {
    SoundFileInfo i;
    i.path = std::move(path);
    i.name = "Alkış";
    i.hash = std::string(64, 'a');
    i.audio.sample_rate = rate;
    i.audio.channels = channels;
    i.audio.samples.assign(samples, 0.25f);
    i.file_size = 1234;
    i.lufs = lufs;
    i.true_peak = 0.5;
    return i;
}

TEST(SoundRows, InsertReadsTheRowBackWithItsDerivedValues) {
    auto lib = testing::memory_library();
    // 96000 samples over 2 channels are 48000 frames, which at 48000 Hz last exactly 1000 ms.
    auto r = insert_sound(lib, info_for("/s/a.wav", 48000, 2, 96000));
    ASSERT_TRUE(r) << r.error().text();
    const Sound& s = r->first;
    EXPECT_EQ(s.path, "/s/a.wav");
    EXPECT_EQ(s.name, "Alkış");
    EXPECT_EQ(s.duration_ms, 1000);
    EXPECT_EQ(s.source_rate, 48000);
    EXPECT_EQ(s.source_channels, 2);
    EXPECT_EQ(s.file_size, 1234);
    EXPECT_EQ(s.lufs, -20.0);
    EXPECT_EQ(s.volume, 1.0);
    // `missing` is worked out from the disk when the row is read, and no file exists at this
    // made-up path.
    EXPECT_TRUE(s.missing);
    EXPECT_FALSE(s.favorite || s.looped || s.trimmed || s.kind_sure || s.kind_user);
    EXPECT_GT(s.added_ms, 0);
    // The decoded audio comes back only when a row was inserted, which is how a caller tells a new
    // sound from one already there.
    ASSERT_TRUE(r->second);
    EXPECT_EQ(r->second->samples.size(), 96000u);
    EXPECT_EQ(query_text(lib, "SELECT hash FROM sounds"), std::string(64, 'a'));

    // The same path again is the same sound: nothing inserted. The path in
    // other letters names another file here, so it is another sound.
    auto again = insert_sound(lib, info_for("/s/a.wav", 48000, 2, 10));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->first.id, s.id);
    EXPECT_FALSE(again->second);
    EXPECT_EQ(query_int(lib, "SELECT COUNT(*) FROM sounds"), 1);
    auto other = insert_sound(lib, info_for("/S/A.WAV", 48000, 2, 10));
    ASSERT_TRUE(other);
    EXPECT_NE(other->first.id, s.id);
    ASSERT_TRUE(execute(lib.db(), "DELETE FROM sounds WHERE id = ?1", {other->first.id}));

    // Silence stores no loudness.
    auto silent = insert_sound(
        lib, info_for("/s/b.wav", 44100, 1, 22051, -std::numeric_limits<double>::infinity()));
    // 22051 mono frames at 44100 Hz are 500.02 ms, stored as 500. The loudness of minus infinity
    // reads back as no value, while the true peak of the same file is kept.
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->first.duration_ms, 500);
    EXPECT_FALSE(silent->first.lufs);
    EXPECT_EQ(silent->first.true_peak, 0.5);
}

// Calls duration_ms_of directly, with no database, on the inputs where the division or the
// rounding could go wrong.
TEST(SoundRows, DurationRules) {
    engine::DecodedAudio a;
    a.sample_rate = 0;
    a.channels = 1;
    a.samples.resize(3);
    EXPECT_EQ(duration_ms_of(a), 3000);  // a zero rate counts as 1 Hz
    a.channels = 0;
    // No channels means no frames can be counted, so the result is 0 instead of a division by
    // zero.
    EXPECT_EQ(duration_ms_of(a), 0);
    a.channels = 2;
    a.sample_rate = 1000;
    a.samples.resize(3);  // one whole frame
    // 3 samples over 2 channels give 1 whole frame and the odd sample is dropped; 1 / 1000 Hz is 1
    // ms.
    EXPECT_EQ(duration_ms_of(a), 1);
    a.sample_rate = 2000;
    a.samples.resize(2);  // half a millisecond rounds away from zero
    EXPECT_EQ(duration_ms_of(a), 1);
}

// Plants column values by hand to pin down how the mapper reads what it does not expect: some fall
// back to a default, bad text is mended, and a number stored as text makes the row unreadable.
TEST(SoundRows, RowMappingRules) {
    testing::TempDir dir;
    auto lib = testing::memory_library();
    // The first sound points at a folder that exists and the second at a path that does not, so
    // both outcomes of `missing` are covered.
    std::int64_t a = add_sound_row(lib, dir.path().string());
    std::int64_t b = add_sound_row(lib, "<yok>2");
    // 'Speaker' differs from the stored word 'speaker' only in its capital, yet must read as no
    // target. The literal 9e999 is beyond a double's range, so SQLite stores infinity.
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET target = 'Speaker', effects = '{}', favorite = 2, "
                        "lufs = NULL, true_peak = 9e999 WHERE id = ?1",
                        {a}));
    // The trailing blank is deliberate: target words are matched exactly, without trimming.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET target = 'both ' WHERE id = ?1", {b}));
    ASSERT_TRUE(execute(lib.db(),
                        "INSERT INTO sound_layers (sound_id, idx, kind, path) VALUES "
                        "(?1, 0, 'output', '/o'), (?1, 1, 'mic', '/m')",
                        {a}));
    auto sa = *get_sound(lib, a);
    ASSERT_TRUE(sa);
    EXPECT_FALSE(sa->target);
    EXPECT_EQ(sa->effects, engine::kNeutralEffects);  // "{}" lacks the required members
    EXPECT_TRUE(sa->favorite);
    EXPECT_FALSE(sa->lufs);
    EXPECT_TRUE(std::isinf(sa->true_peak));
    EXPECT_FALSE(sa->missing);  // a folder counts as present
    EXPECT_EQ(sa->layers, 2);
    auto sb = *get_sound(lib, b);
    EXPECT_FALSE(sb->target);
    EXPECT_TRUE(sb->missing);
    EXPECT_EQ(sb->layers, 0);
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET target = 'mic' WHERE id = ?1", {b}));
    EXPECT_EQ((*get_sound(lib, b))->target, PlayTarget::Mic);
    ASSERT_TRUE(set_sound_target(lib, b, PlayTarget::Speaker));
    EXPECT_EQ(query_text(lib, "SELECT target FROM sounds WHERE id = 2"), "speaker");
    ASSERT_TRUE(set_sound_target(lib, b, std::nullopt));
    EXPECT_EQ(query_text(lib, "SELECT target FROM sounds WHERE id = 2"), "NULL");
    EXPECT_EQ(set_sound_target(lib, 9, PlayTarget::Both).error().text(), "ses bulunamadı: #9");
    // The dereference matters: an unknown id is a successful read holding an empty optional, not
    // an error.
    EXPECT_FALSE(*get_sound(lib, 99));

    // A name that is not text is mended wherever the sound is read, and
    // refused by the strict reading that checks a backup; a row the mapper
    // still refuses is left out of the listing, never failing it.
    EXPECT_EQ(list_sounds(lib)->size(), 2u);
    // 0x41 is "A" and 0xFF can never occur in UTF-8, so mending keeps the letter and puts one
    // U+FFFD after it.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET name = x'41FF' WHERE id = ?1", {b}));
    EXPECT_EQ((*get_sound(lib, b))->name, "A\uFFFD");
    EXPECT_EQ(list_sounds(lib)->size(), 2u);
    EXPECT_EQ(list_sounds(lib, TextRule::strict).error().text(),
              "ses #2: 1. sütun (name) okunamadı: metin beklenirken ikili veri bulundu");
    // Mending covers text columns only. Text in the numeric volume column is still refused, so the
    // listing drops this row.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET volume = 'x' WHERE id = ?1", {b}));
    auto left = list_sounds(lib);
    ASSERT_TRUE(left);
    ASSERT_EQ(left->size(), 1u);
    EXPECT_EQ((*left)[0].id, a);
    // Without a dereference this checks the Result itself: reading the damaged row alone is an
    // error, although the listing succeeded.
    EXPECT_FALSE(get_sound(lib, b));
}

TEST(SoundRows, ListingOrderAndLookups) {
    auto lib = testing::memory_library();
    std::int64_t a = add_sound_row(lib, "/a", "a", "h1");
    std::int64_t b = add_sound_row(lib, "/b", "b", "h2");
    std::int64_t c = add_sound_row(lib, "/c", "c", "h1");
    // Moves the first sound behind the others, which keep the same lower sort value and so fall
    // back to id order: b, c, a.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET sort = 1 WHERE id = ?1", {a}));
    ASSERT_TRUE(
        execute(lib.db(), "UPDATE sounds SET remote_id = 'r' WHERE id IN (?1, ?2)", {b, c}));
    auto all = *list_sounds(lib);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, b);
    EXPECT_EQ(all[1].id, c);
    EXPECT_EQ(all[2].id, a);
    // Two sounds carry this remote id and the one with the lower id is returned.
    EXPECT_EQ((*find_sound_by_remote_id(lib, "r"))->id, b);
    EXPECT_FALSE(*find_sound_by_remote_id(lib, "q"));
    EXPECT_EQ((*find_sound_by_path(lib, "/b"))->id, b);
    // Another case is another file.
    EXPECT_FALSE(*find_sound_by_path(lib, "/B"));
    auto hashes = *list_sound_hashes(lib);
    ASSERT_EQ(hashes.size(), 3u);
    // The hashes come in id order and ignore `sort`, hence a is first here but last in the
    // listing. The repeated "h1" is listed for both of its sounds.
    EXPECT_EQ(hashes[0].id, a);
    EXPECT_EQ(hashes[2].hash, "h1");
}

TEST(SoundRows, SingleAttributeWrites) {
    auto lib = testing::memory_library();
    std::int64_t id = add_sound_row(lib, "/a");
    ASSERT_TRUE(execute(lib.db(), "INSERT INTO categories (id, name) VALUES (3, 'c')"));

    // Trimming covers Unicode white space as well: the no-break space here, and the em space
    // below, which leaves nothing of the name.
    EXPECT_TRUE(set_sound_name(lib, id, " \t Alkış\u00a0 "));
    EXPECT_EQ((*get_sound(lib, id))->name, "Alkış");
    EXPECT_EQ(set_sound_name(lib, id, " \u2003 ").error().text(), "ad boş olamaz");

    // Both ends of the range, 0 and 4, are accepted; the values 0.0001 outside it are refused
    // below.
    EXPECT_TRUE(set_sound_volume(lib, id, 0));
    EXPECT_TRUE(set_sound_volume(lib, id, 4));
    EXPECT_EQ((*get_sound(lib, id))->volume, 4.0);
    EXPECT_EQ(set_sound_volume(lib, id, 4.0001).error().text(),
              "ses seviyesi 0–4 arası olmalı (4.0001)");
    EXPECT_EQ(set_sound_volume(lib, id, -0.0001).error().text(),
              "ses seviyesi 0–4 arası olmalı (-0.0001)");
    // NaN compares false with every bound, so it needs a range check that fails on it. The next
    // line shows that a refused value leaves the stored 4.0 alone.
    EXPECT_FALSE(set_sound_volume(lib, id, std::nan("")));
    EXPECT_EQ((*get_sound(lib, id))->volume, 4.0);

    EXPECT_TRUE(set_sound_category(lib, id, 3));
    EXPECT_EQ((*get_sound(lib, id))->category_id, 3);
    EXPECT_EQ(set_sound_category(lib, id, 9).error().text(), "FOREIGN KEY constraint failed");
    EXPECT_TRUE(set_sound_category(lib, id, std::nullopt));
    EXPECT_TRUE(set_sound_favorite(lib, id, true));
    EXPECT_TRUE(set_sound_favorite(lib, id, true));  // the same value still counts
    EXPECT_TRUE(set_sound_looped(lib, id, true));
    EXPECT_TRUE(mark_sound_trimmed(lib, id));
    EXPECT_TRUE(set_sound_path(lib, id, "/b"));
    auto s = *get_sound(lib, id);
    EXPECT_TRUE(s->favorite && s->looped && s->trimmed);
    EXPECT_EQ(s->path, "/b");

    // The values are all valid, so the unknown id is the sole reason for failure. Each setter must
    // report it, not succeed with no row changed.
    for (auto r :
         {set_sound_path(lib, 0, "/x"), set_sound_name(lib, 0, "x"), set_sound_volume(lib, 0, 1),
          set_sound_favorite(lib, 0, true), set_sound_looped(lib, 0, true),
          mark_sound_trimmed(lib, 0), set_sound_category(lib, 0, std::nullopt)}) {
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "ses bulunamadı: #0");
    }
    add_sound_row(lib, "/c");
    EXPECT_EQ(set_sound_path(lib, id, "/c").error().text(),
              "UNIQUE constraint failed: sounds.path");
}

// Compares the exact stored text, so member order and number format count as part of the stored
// form.
TEST(SoundRows, EffectsAreStoredClampedAndNeutralAsNull) {
    testing::TempDir dir;
    auto lib = testing::memory_library();
    std::int64_t a = add_sound_row(lib, dir.path().string());
    engine::Effects e;
    e.speed = 3.0f;  // clamped to 2
    e.reverse = true;
    ASSERT_TRUE(set_sound_effects(lib, a, e));
    EXPECT_EQ(query_text(lib, "SELECT effects FROM sounds WHERE id = 1"),
              R"({"semitones":0.0,"speed":2.0,"reverb":0.0,"bass":0.0,"treble":0.0,"gain":0.0,)"
              R"("reverse":true,"radio":0.0,"fade_in_ms":0,"fade_out_ms":0,"tremolo":0.0,)"
              R"("chorus":0.0,"drive":0.0,"swirl":0.0,"muffle":0.0})");
    EXPECT_EQ((*get_sound(lib, a))->effects.speed, 2.0f);
    EXPECT_TRUE((*get_sound(lib, a))->effects.reverse);

    // Below every threshold counts as neutral and stores NULL.
    engine::Effects almost;
    // Each value is slightly off neutral, the speed by 0.004, so a plain equality test would store
    // them. They are dropped: the record read back is exactly neutral.
    almost.semitones = 0.009f;
    almost.gain = -0.04f;
    almost.speed = 1.004f;
    ASSERT_TRUE(set_sound_effects(lib, a, almost));
    EXPECT_EQ(query_text(lib, "SELECT effects FROM sounds WHERE id = 1"), "NULL");
    EXPECT_EQ((*get_sound(lib, a))->effects, engine::kNeutralEffects);

    // An unreadable stored text reads as the neutral record.
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET effects = 'x' WHERE id = ?1", {a}));
    EXPECT_EQ((*get_sound(lib, a))->effects, engine::kNeutralEffects);
    EXPECT_EQ(set_sound_effects(lib, 9, e).error().text(), "ses bulunamadı: #9");
}

TEST(SoundRows, OriginIsWrittenOnce) {
    auto lib = testing::memory_library();
    std::int64_t a = add_sound_row(lib, "/a", "a", "h");
    add_sound_row(lib, "/b", "b", "h");
    std::int64_t c = add_sound_row(lib, "/c", "c", "h");
    EXPECT_TRUE(set_sound_origin_if_unset(lib, c, "record"));
    // Succeeds without changing anything, because the origin is already set. Unlike the other
    // setters, an unknown id is no error here either.
    EXPECT_TRUE(set_sound_origin_if_unset(lib, c, "cloud"));
    EXPECT_TRUE(set_sound_origin_if_unset(lib, 99, "cloud"));
    EXPECT_EQ((*get_sound(lib, c))->origin, "record");
    // Three sounds share the hash, but c already has an origin, so two rows are changed and
    // counted.
    EXPECT_EQ(*set_origin_by_hash(lib, "h", "cloud"), 2);
    EXPECT_EQ((*get_sound(lib, a))->origin, "cloud");
    EXPECT_EQ((*get_sound(lib, c))->origin, "record");
}

TEST(SoundRows, ReplacingTheFileForgetsTheTranscript) {
    auto lib = testing::memory_library();
    std::int64_t id = add_sound_row(lib, "/a");
    // Fills all the transcript columns to prove they are cleared, and the hotkey and name to prove
    // they are not.
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET transcript = 't', transcript_segments = '[]', "
                        "transcript_words = '[]', transcript_lang = 'tr', transcript_state = "
                        "'done', transcript_ms = 5, hotkey = 'F8', name = 'keep' WHERE id = ?1",
                        {id}));
    ASSERT_TRUE(replace_sound_file_row(lib, id, info_for("/new.flac", 44100, 1, 44100, -9)));
    // coalesce yields its first non-NULL argument, so the final literal appears only when all six
    // columns are NULL.
    EXPECT_EQ(
        query_text(lib,
                   "SELECT coalesce(transcript, transcript_segments, transcript_words, "
                   "transcript_lang, transcript_state, transcript_ms, 'all null') FROM sounds"),
        "all null");
    auto s = *get_sound(lib, id);
    EXPECT_EQ(s->path, "/new.flac");
    EXPECT_EQ(s->duration_ms, 1000);
    EXPECT_EQ(s->source_rate, 44100);
    EXPECT_EQ(s->lufs, -9.0);
    EXPECT_EQ(s->hotkey, "F8");
    // The new file's info carries its own name, which must not overwrite the one the sound already
    // has.
    EXPECT_EQ(s->name, "keep");
    EXPECT_EQ(replace_sound_file_row(lib, 77, info_for("/x", 1, 1, 1)).error().text(),
              "ses bulunamadı: #77");
}

}  // namespace
}  // namespace tulmo::core
