/*
 * Pins the card's stay times and the voice choice. The stay cases cover the formula, both of its
 * bounds and the fixed phases. Voices are tested twice: against the machine's real listing, which
 * must contain the ids named here, and against a hand-made list that needs no speech engine.
 */
#include "translator/card.h"

#include <string>

#include <gtest/gtest.h>

#include "speech/tts.h"

namespace tulmo::core {
namespace {

TEST(TranslatorCardStay, ByPhaseAndLength) {
    auto turn = [](std::string phase, std::optional<std::string> text,
                   std::optional<std::string> heard) {
        TranslatorTurn t;
        t.phase = std::move(phase);
        t.text = std::move(text);
        t.heard = std::move(heard);
        return translator_card_stay_ms(t);
    };
    std::string g5;
    for (int i = 0; i < 20; ++i) g5 += "ğ";
    EXPECT_EQ(turn("done", std::string(10, 'a'), std::string(20, 'b')), 4350u);
    // Twenty of these letters take 40 bytes in UTF-8; counting bytes would give 550 + 600 + 3500 =
    // 4650.
    EXPECT_EQ(turn("done", std::string(10, 'a'), g5), 4350u);  // "ğ" is one character
    EXPECT_EQ(turn("done", std::nullopt, std::nullopt), 4200u);
    // 2000 characters come to 113500 ms, which is cut to the upper bound.
    EXPECT_EQ(turn("done", std::string(2000, 'a'), std::nullopt), 90000u);
    EXPECT_EQ(turn("error", std::nullopt, std::nullopt), 4000u);
    EXPECT_EQ(turn("working", std::nullopt, std::nullopt), 120000u);
    EXPECT_EQ(turn("listening", std::nullopt, std::nullopt), 120000u);
    EXPECT_EQ(turn("cancelled", std::nullopt, std::nullopt), std::nullopt);
}

TEST(PickTtsVoice, OverTheInstalledVoices) {
    auto pick = [](std::string target, std::optional<std::string> voice) {
        TranslatorSettings s;
        s.target = std::move(target);
        s.voice = std::move(voice);
        auto v = pick_tts_voice(s);
        return v ? v->id : std::string("-");
    };
    EXPECT_EQ(pick("tr", std::nullopt), "trk/tr");
    EXPECT_EQ(pick("en", std::string("gmw/en-US")), "gmw/en-US");
    // The id does not begin with the target, which shows that matching goes by the language tag.
    EXPECT_EQ(pick("zh", std::nullopt), "sit/cmn");
    // An installed, configured voice is still refused when it does not speak the target.
    EXPECT_EQ(pick("xx", std::string("trk/tr")), "-");

    auto voices = list_tts_voices();
    ASSERT_TRUE(voices);
    // The expected id is taken from the listing itself, so the fallback is checked without fixing
    // which English voice comes first.
    std::string first_en;
    for (const auto& v : *voices) {
        if (v.lang.starts_with("en")) {
            first_en = v.id;
            break;
        }
    }
    EXPECT_EQ(pick("en", std::string("trk/tr")), first_en);
}

TEST(PickTtsVoice, ListingErrorAndCaseOfTheTag) {
    TranslatorSettings s;
    s.target = "en";
    s.voice = "b";
    base::Result<std::vector<TtsVoice>> bad = std::unexpected(base::Error("x"));
    EXPECT_FALSE(pick_tts_voice(s, bad));
    std::vector<TtsVoice> list = {{"a", "A", "EN-GB"}, {"b", "B", "en-US"}};
    // Voice "a" also matches and stands first, so "b" proves that the configured voice outranks
    // list order.
    EXPECT_EQ(pick_tts_voice(s, list)->id, "b");
    s.voice.reset();
    EXPECT_EQ(pick_tts_voice(s, list)->id, "a");
    s.target = "EN";  // compared as stored: only the tag is lower-cased
    EXPECT_FALSE(pick_tts_voice(s, list));
}

}  // namespace
}  // namespace tulmo::core
