/*
 * Checks the JSON forms of the records, the layer list reader and the restore helpers without a
 * database. Inputs are mostly JSON literals and outputs are compared as exact text, so a change of
 * key order, number format or error wording fails here. The direct sound list writer is held
 * against the tree writer instead of a fixed text.
 */
#include "store/records.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "base/json.h"

namespace tulmo::core {
namespace {

// Dereferences the result unchecked, so it is only for text that is valid JSON.
Json parse(std::string_view text) { return *base::parse_json(text); }

TEST(Records, LayerListsReadInBothForms) {
    // The whole number -3 must be taken as a double, and the unknown key "note" must be skipped
    // whatever its value.
    auto obj = decode_layer_list(parse(
        R"([{"idx": 0, "kind": "output", "path": "a.wav", "gain_db": -3, "muted": false, "note": {}}])"));
    // Stops the test on failure, since the lines below dereference obj.
    ASSERT_TRUE(obj) << obj.error().text();
    ASSERT_EQ(obj->size(), 1u);
    EXPECT_EQ((*obj)[0], (Layer{0, "output", "a.wav", -3.0, false}));
    auto arr = decode_layer_list(parse(R"([[0, "output", "a.wav", -3, false]])"));
    ASSERT_TRUE(arr);
    EXPECT_EQ(*arr, *obj);
    // The written form must be readable by the reader and give equal layers.
    EXPECT_EQ(*decode_layer_list(layer_list_to_json(*obj)), *obj);

    // Each pair is an input and its exact error. No conversion is made: 1.0 is refused as an index
    // though it is whole, and 1 is refused as a boolean. 9223372036854775808 is one above the
    // largest signed 64-bit value.
    const std::pair<const char*, const char*> bad[] = {
        {R"({})", "invalid type: map, expected a sequence"},
        {R"([{"idx": 0, "kind": "o", "path": "p", "gain_db": 0}])", "missing field `muted`"},
        {R"([{"idx": 1.0, "kind": "o", "path": "p", "gain_db": 0, "muted": true}])",
         "invalid type: floating point `1.0`, expected i64"},
        {R"([{"idx": 9223372036854775808, "kind": "o", "path": "p", "gain_db": 0, "muted": true}])",
         "invalid value: integer `9223372036854775808`, expected i64"},
        {R"([{"idx": 0, "kind": 5, "path": "p", "gain_db": 0, "muted": true}])",
         "invalid type: integer `5`, expected a string"},
        {R"([{"idx": 0, "kind": "o", "path": "p", "gain_db": 0, "muted": 1}])",
         "invalid type: integer `1`, expected a boolean"},
        {R"([[0, "o", "p"]])", "invalid length 3, expected struct Layer with 5 elements"},
        {R"([[0, "o", "p", 0, true, 1]])", "invalid length 6, expected fewer elements in array"},
        {R"([null])", "invalid type: null, expected struct Layer"},
    };
    for (auto [text, message] : bad) {
        auto r = decode_layer_list(parse(text));
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().text(), message) << text;
    }
}

TEST(Records, RestoreValuesFollowTheCurrentColumns) {
    Json saved = parse(
        R"({"id": 7, "name": "x", "volume": 1.5, "favorite": true, "effects": null, "gone": 1,
            "_layers": [], "big": 18446744073709551615, "words": [[1, "a"]]})");
    auto pairs = collect_restore_values(
        saved, {"id", "name", "volume", "favorite", "effects", "big", "words", "Name"});
    // Of the nine saved keys, "gone" and "_layers" have no column. The column "Name" matches
    // nothing, as case counts, so seven pairs are left.
    ASSERT_EQ(pairs.size(), 7u);
    // Sorted, because the JSON object keeps its keys sorted whatever order the text had.
    const std::vector<std::string> keys = {"big",  "effects", "favorite", "id",
                                           "name", "volume",  "words"};
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(pairs[i].first, keys[i]);
    // The value is above the signed 64-bit range, so it must come back as a double; the literal
    // here rounds to the same one.
    EXPECT_EQ(std::get<double>(pairs[0].second), 18446744073709551615.0);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(pairs[1].second));
    EXPECT_EQ(std::get<std::int64_t>(pairs[2].second), 1);
    EXPECT_EQ(std::get<std::int64_t>(pairs[3].second), 7);
    EXPECT_EQ(std::get<std::string>(pairs[4].second), "x");
    EXPECT_EQ(std::get<double>(pairs[5].second), 1.5);
    // Compact text, without the space that followed the comma in the input.
    EXPECT_EQ(std::get<std::string>(pairs[6].second), "[[1,\"a\"]]");
    EXPECT_EQ(quote_column_names({pairs[3], pairs[4]}),
              (std::vector<std::string>{"\"id\"", "\"name\""}));
    EXPECT_EQ(numbered_placeholders(3), (std::vector<std::string>{"?1", "?2", "?3"}));
    EXPECT_TRUE(numbered_placeholders(0).empty());
}

TEST(Records, PipeFormsWriteEveryKey) {
    EXPECT_EQ(compact_json_text(category_to_json({3, "Davul", std::nullopt, std::nullopt})),
              R"({"color":null,"id":3,"name":"Davul","parent_id":null})");
    // 1.0 / 0.0 is infinity, which JSON cannot hold, so the gain must be written as null.
    EXPECT_EQ(compact_json_text(layer_list_to_json({{1, "mic", "/m.wav", 1.0 / 0.0, true}})),
              R"([{"gain_db":null,"idx":1,"kind":"mic","muted":true,"path":"/m.wav"}])");
}

TEST(Records, SoundPipeForm) {
    // Members not set below keep their defaults, so this also pins how absent values and neutral
    // effects are written.
    Sound s;
    s.id = 4;
    s.name = "Alkış";
    s.path = "<yok>4";
    s.duration_ms = -1;
    s.true_peak = 1.0 / 0.0;
    s.volume = 0.5;
    s.target = PlayTarget::Speaker;
    s.missing = true;
    s.layers = 2;
    s.kind_sure = true;
    // Floating values keep a decimal point (0.0) while integers such as fade_in_ms do not, and the
    // infinite true_peak becomes null.
    EXPECT_EQ(
        compact_json_text(sound_to_json(s)),
        R"({"added_ms":0,"category_id":null,"duration_ms":-1,)"
        R"("effects":{"bass":0.0,"chorus":0.0,"drive":0.0,"fade_in_ms":0,"fade_out_ms":0,)"
        R"("gain":0.0,"muffle":0.0,"radio":0.0,"reverb":0.0,"reverse":false,)"
        R"("semitones":0.0,"speed":1.0,"swirl":0.0,"treble":0.0,"tremolo":0.0},"favorite":false,)"
        R"("file_size":0,"hotkey":null,"id":4,"kind":null,"kind_sure":true,)"
        R"("kind_user":false,"last_played_ms":null,"layers":2,"looped":false,"lufs":null,)"
        R"("missing":true,"name":"Alkış","origin":null,"pack_id":null,"path":"<yok>4",)"
        R"("play_count":0,"remote_id":null,"source_channels":0,"source_rate":0,)"
        R"("target":"speaker","transcript":null,"transcript_lang":null,)"
        R"("transcript_state":null,"trimmed":false,"true_peak":null,"volume":0.5})");
}

// The list written straight from the records must be the text the tree
// gives, byte for byte: key order, escapes, ill-formed UTF-8, numbers.
TEST(Records, SoundListTextIsTheTreeText) {
    // The fourth sound stays at its defaults.
    std::vector<Sound> sounds(4);
    sounds[0].id = 1;
    sounds[0].name = "Alkış \"1\"\n\x01";
    sounds[0].path = "/a/\xff\xfe.wav";
    sounds[0].lufs = -23.456;
    // A float widened to double is not exactly 0.8, so both writers must print the same longer
    // digits.
    sounds[0].true_peak = 0.8f;
    sounds[0].volume = 1e-7;
    sounds[0].hotkey = "Ctrl+F1";
    sounds[0].category_id = 7;
    sounds[0].last_played_ms = 1766880000000;
    sounds[0].effects.speed = 1.25f;
    sounds[0].effects.semitones = -3.0f;
    sounds[1].id = 2;
    sounds[1].true_peak = std::numeric_limits<double>::quiet_NaN();
    sounds[1].lufs = -std::numeric_limits<double>::infinity();
    sounds[1].transcript = std::string("\xe2\x80");  // cut short
    sounds[1].target = PlayTarget::Both;
    sounds[1].effects.reverb = std::numeric_limits<float>::quiet_NaN();
    // The largest unsigned 32-bit value; it would turn negative if it passed through a signed
    // 32-bit integer.
    sounds[1].effects.fade_out_ms = 4294967295u;
    // Both ends of the signed 64-bit range, which a detour through double would round.
    sounds[2].id = std::numeric_limits<std::int64_t>::max();
    sounds[2].play_count = std::numeric_limits<std::int64_t>::min();
    sounds[2].kind = "music";
    // The full list, an empty one and a single sound cover the commas and brackets as well as the
    // values.
    for (const auto& list : {sounds, std::vector<Sound>{}, std::vector<Sound>{sounds[1]}}) {
        base::Json tree = base::Json::array();
        for (const Sound& s : list) tree.push_back(sound_to_json(s));
        EXPECT_EQ(sounds_json_text(list), compact_json_text(tree));
    }
}

TEST(Records, WhiteSpaceTrimAndQuotedNames) {
    // U+00A0 takes two bytes, U+2003 and U+3000 three, so both ends must move by whole sequences.
    // The space between a and b stays.
    EXPECT_EQ(trim_white_space(" \t\n\u00a0\u2003a b\u3000 "), "a b");
    EXPECT_EQ(trim_white_space("\u200b"), "\u200b");  // zero width space is no white space
    EXPECT_EQ(trim_white_space(""), "");
    // An ill-formed byte is not white space: the space after it goes, the byte stays.
    EXPECT_EQ(trim_white_space("\xff "), "\xff");
    // The newline has a short escape, while byte 1 has none and takes the braced hex form.
    EXPECT_EQ(debug_quoted("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u{1}\"");
    EXPECT_EQ(target_from_word("both"), PlayTarget::Both);
    EXPECT_EQ(target_from_word("speaker"), PlayTarget::Speaker);
    EXPECT_FALSE(target_from_word("Both"));
    EXPECT_EQ(target_word(PlayTarget::Mic), "mic");
}

}  // namespace
}  // namespace tulmo::core
