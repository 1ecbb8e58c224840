/*
 * Pins down how sound edits, merge groups and small enum words are read from JSON, including the
 * exact error texts clients get. The edit reader is exercised through the decoders of the two
 * update methods, so their own keys and the error prefix are covered along with it. Failure cases
 * sit in tables of input and expected text, and a failing row prints its input.
 */
#include "protocol/sound_edit.h"

#include <string>

#include <gtest/gtest.h>

#include "base/json_write.h"

#include "protocol/params_sounds.h"
#include "protocol/testing/protocol_testing.h"

namespace tulmo::core {
namespace {

using testing::doc;
using testing::outcome;

// Decodes a whole update request, so each text needs an `id` as well as the edit fields. A
// decoding failure is recorded and an empty edit returned, which lets the calling test go on
// without touching a missing value.
SoundEdit edit_of(const char* text) {
    auto r = decode_sound_update_params(doc(text));
    EXPECT_TRUE(r.has_value()) << text << ": " << r.error().text();
    return r ? r->edit : SoundEdit{};
}

TEST(SoundEdit, TellsAbsentNullAndValueApart) {
    // The own key alone is a valid request whose edit changes nothing.
    EXPECT_EQ(edit_of(R"({"id": 5})"), SoundEdit{});
    EXPECT_TRUE(edit_of(R"({"id": 5, "hotkey": null})").hotkey.is_null());
    // An empty string is a value and must not collapse into null, which would mean removing the
    // hotkey.
    EXPECT_EQ(edit_of(R"({"id": 5, "hotkey": ""})").hotkey, Tristate<std::string>::of(""));
    EXPECT_TRUE(edit_of(R"({"id": 5, "category_id": null})").category_id.is_null());
    // Reading checks the kind and not the range, so a negative id gets through here.
    EXPECT_EQ(edit_of(R"({"id": 5, "category_id": -3})").category_id,
              Tristate<std::int64_t>::of(-3));
    EXPECT_TRUE(edit_of(R"({"id": 5, "target": null})").target.is_null());
    // The five plain members treat null like absence.
    EXPECT_EQ(edit_of(R"({"id": 5, "name": null, "volume": null, "effects": null,
                          "favorite": null, "looped": null})"),
              SoundEdit{});

    // One request with all eight fields set, plus two keys that must be ignored: "unknown", and
    // "Name", which differs from "name" by case alone. The blanks around x must survive, and the
    // integer 1 must be accepted as a volume.
    SoundEdit all = edit_of(R"({"id": 5, "name": " x ", "volume": 1, "hotkey": "Ctrl+F5",
        "category_id": 2, "target": "mic", "favorite": true, "looped": false, "unknown": [1],
        "Name": "y", "effects": {"semitones": 1, "speed": 1, "reverb": 0}})");
    EXPECT_EQ(all.name, " x ");
    EXPECT_EQ(all.volume, 1.0);
    EXPECT_EQ(all.hotkey, Tristate<std::string>::of("Ctrl+F5"));
    EXPECT_EQ(all.category_id, Tristate<std::int64_t>::of(2));
    EXPECT_EQ(all.target, Tristate<PlayTarget>::of(PlayTarget::Mic));
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(all.effects.has_value());
    EXPECT_EQ(all.effects->semitones, 1.0f);
    EXPECT_EQ(all.favorite, true);
    EXPECT_EQ(all.looped, false);

    // The other forms of an enum word, and the empty object a target may carry.
    EXPECT_EQ(edit_of(R"({"id": 5, "target": {"speaker": null}})").target,
              Tristate<PlayTarget>::of(PlayTarget::Speaker));
    EXPECT_EQ(edit_of(R"({"id": 5, "target": {"both": {}}})").target,
              Tristate<PlayTarget>::of(PlayTarget::Both));
}

// Each row holds a request and the decoding text it must produce. Rows with two bad members are
// written with the later key first, so they would fail if members were read in the order of the
// text.
TEST(SoundEdit, FirstFailingMemberInKeyOrderIsReported) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The target rows separate an unknown word, a wrong kind, a map without exactly one key, and a
    // word carrying something other than null. For category_id, 3.0 is refused although it is
    // whole, and 9223372036854775808 is one more than the largest signed 64-bit integer.
    const Case cases[] = {
        {R"({"id": 5, "target": "Speaker"})",
         "unknown variant `Speaker`, expected one of `both`, `mic`, `speaker`"},
        {R"({"id": 5, "target": " mic"})",
         "unknown variant ` mic`, expected one of `both`, `mic`, `speaker`"},
        {R"({"id": 5, "target": 1})", "invalid type: integer `1`, expected string or map"},
        {R"({"id": 5, "target": {}})", "invalid value: map, expected map with a single key"},
        {R"({"id": 5, "target": {"mic": null, "both": null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"id": 5, "target": {"mic": 1}})", "invalid type: integer `1`, expected unit"},
        {R"({"id": 5, "category_id": 3.0})", "invalid type: floating point `3.0`, expected i64"},
        {R"({"id": 5, "category_id": 9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"id": 5, "favorite": 1})", "invalid type: integer `1`, expected a boolean"},
        {R"({"id": 5, "name": 7})", "invalid type: integer `7`, expected a string"},
        {R"({"id": 5, "hotkey": false})", "invalid type: boolean `false`, expected a string"},
        {R"({"id": 5, "volume": "1"})", "invalid type: string \"1\", expected f64"},
        {R"({"id": 5, "effects": {}})", "missing field `semitones`"},
        // category_id sorts before favorite, looped before volume.
        {R"({"id": 5, "favorite": 1, "category_id": "x"})",
         "invalid type: string \"x\", expected i64"},
        {R"({"id": 5, "volume": [], "looped": 0})",
         "invalid type: integer `0`, expected a boolean"},
        // The own key is read first and alone.
        {R"({"name": "x"})", "missing field `id`"},
        {R"({"category_id": 3.0})", "missing field `id`"},
        {R"({"category_id": 3.0, "id": "x"})", "invalid type: string \"x\", expected i64"},
        {"[5]", "invalid type: sequence, expected struct P"},
        {"null", "invalid type: null, expected struct P"},
    };
    // The rows hold the raw text; the prefix is what the parameter decoder puts in front of it.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(decode_sound_update_params(doc(c.text))),
                  std::string("geçersiz parametre: ") + c.error)
            << c.text;
}

// The edit is decoded once and stands beside the id list. An empty list is accepted, and one bad
// element fails the whole request.
TEST(SoundEdit, UpdateManyCarriesTheSameEditForEveryId) {
    auto r = decode_ids_edit_params(doc(R"({"ids": [1, 2, 3], "looped": true})"));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->ids, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(r->edit.looped, true);
    EXPECT_EQ(outcome(decode_ids_edit_params(doc(R"({"ids": []})"))), "ok");
    EXPECT_EQ(outcome(decode_ids_edit_params(doc(R"({"ids": 4})"))),
              "geçersiz parametre: invalid type: integer `4`, expected a sequence");
    EXPECT_EQ(outcome(decode_ids_edit_params(doc(R"({"ids": [1, 2.5]})"))),
              "geçersiz parametre: invalid type: floating point `2.5`, expected i64");
    EXPECT_EQ(outcome(decode_ids_edit_params(doc(R"({"id": 4, "hotkey": null})"))),
              "geçersiz parametre: missing field `ids`");
    // The array form is refused here, unlike for the merge parameters, because edit fields are
    // found by key and have no positions.
    EXPECT_EQ(outcome(decode_ids_edit_params(doc("[[1], null]"))),
              "geçersiz parametre: invalid type: sequence, expected struct P");
}

TEST(MergeGroups, ReadsBothFormsAndNamesTheFirstProblem) {
    // Three spellings of a group in one list: by key, by position, and by key in reverse order
    // with an extra member that is ignored. The last also shows that an empty `others` is
    // accepted.
    auto r = decode_merge_params(doc(R"({"groups": [{"keep": 1, "others": [2, 3]}, [4, [5]],
                                                    {"others": [], "keep": 6, "x": 1}]})"));
    ASSERT_TRUE(r.has_value()) << r.error().text();
    EXPECT_EQ(r->groups, (std::vector<Group>{{1, {2, 3}}, {4, {5}}, {6, {}}}));
    // The outer array is the parameter record by position and the inner one its `groups`, here
    // empty. A bare [] has no element for `groups` and fails in the table below.
    EXPECT_EQ(outcome(decode_merge_params(doc(R"([[]])"))), "ok");

    struct Case {
        const char* text;
        const char* error;
    };
    // An empty group reports `keep`, the first field of the table. A group array that is too short
    // names the struct and its length of 2, while one that is too long gets a different text.
    const Case cases[] = {
        {R"({"groups": [{"others": [2]}]})", "missing field `keep`"},
        {R"({"groups": [{"keep": 1}]})", "missing field `others`"},
        {R"({"groups": [{}]})", "missing field `keep`"},
        {R"({"groups": [[1]]})", "invalid length 1, expected struct Group with 2 elements"},
        {R"({"groups": [[1, [], 3]]})", "invalid length 3, expected fewer elements in array"},
        {R"({"groups": {"keep": 1, "others": []}})", "invalid type: map, expected a sequence"},
        {R"({"groups": [7]})", "invalid type: integer `7`, expected struct Group"},
        {R"({"groups": [{"keep": 1.0, "others": []}]})",
         "invalid type: floating point `1.0`, expected i64"},
        {R"({"groups": [{"keep": 1, "others": 2}]})",
         "invalid type: integer `2`, expected a sequence"},
        {"{}", "missing field `groups`"},
        {"[]", "invalid length 0, expected struct P with 1 element"},
        {"null", "invalid type: null, expected struct P"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(decode_merge_params(doc(c.text))),
                  std::string("geçersiz parametre: ") + c.error)
            << c.text;
    // The groups reader alone gives the raw decoding text.
    EXPECT_EQ(outcome(decode_merge_groups(doc("3"))),
              "invalid type: integer `3`, expected a sequence");
}

TEST(MergeGroups, ReplyCountsRemovedAndSkipped) {
    // The ids are deliberately unsorted, so a reply that reordered them would not match.
    const std::vector<std::int64_t> ids{4, 2, 9};
    EXPECT_EQ(base::json_to_text(merge_sounds_reply_to_json(ids, 1)),
              R"({"removed":3,"removed_ids":[4,2,9],"skipped":1})");
    // With nothing removed the reply still carries all three members, and the list is [] rather
    // than null.
    EXPECT_EQ(base::json_to_text(merge_sounds_reply_to_json({}, 0)),
              R"({"removed":0,"removed_ids":[],"skipped":0})");
}

// Words are matched by exact case, and the error lists them in a fixed order that clients see.
// Reordering the words of an enum would therefore break these texts.
TEST(SmallEnums, WordsInDeclarationOrder) {
    auto mode = [](const char* text) { return outcome(base::read_enum<SaveMode>(doc(text))); };
    EXPECT_EQ(base::read_enum<SaveMode>(doc(R"({"new_sound": null})")), SaveMode::NewSound);
    EXPECT_EQ(base::read_enum<SaveMode>(doc(R"("new_file")")), SaveMode::NewFile);
    EXPECT_EQ(mode(R"({"new_sound": 1})"), "invalid type: integer `1`, expected unit");
    EXPECT_EQ(mode(R"("Overwrite")"),
              "unknown variant `Overwrite`, expected one of `overwrite`, `new_file`, `new_sound`");
    EXPECT_EQ(outcome(base::read_enum<ExportFormat>(doc(R"("MP3")"))),
              "unknown variant `MP3`, expected one of `wav`, `flac`, `ogg`, `mp3`, `m4a`");
    EXPECT_EQ(base::read_enum<ExportFormat>(doc(R"("m4a")")), ExportFormat::M4a);
    // The opposite direction, from enumerator to word.
    EXPECT_EQ(base::enum_word(ExportFormat::Ogg), "ogg");
    EXPECT_EQ(base::enum_word(PlayTarget::Speaker), "speaker");
}

}  // namespace
}  // namespace tulmo::core
