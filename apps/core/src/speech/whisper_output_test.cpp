/*
 * Feeds hand-built engine JSON to the parser and checks what comes out as segments, words and
 * joined text. Small helpers nest into one another: tokens go into a segment and segments into a
 * document, all by plain string joining. The cases cover lenient reading of odd members, the
 * filters for invented lines, and how tokens become words with times inside their segment.
 */
#include "speech/whisper_output.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// A segment as the engine writes it, tokens left out.
std::string seg(long from, long to, const std::string& text, const std::string& tokens = "[]") {
    // `text` goes in unescaped, so a caller has to write JSON escapes itself, such as "\\n" for a
    // line break. `tokens` is a ready JSON array.
    return "{\"offsets\":{\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
           "},\"text\":\"" + text + "\",\"tokens\":" + tokens + "}";
}

std::string doc(const std::vector<std::string>& segs, const std::string& lang = "tr") {
    std::string out = "{\"result\":{\"language\":\"" + lang + "\"},\"transcription\":[";
    for (std::size_t i = 0; i < segs.size(); ++i) out += (i ? "," : "") + segs[i];
    return out + "]}";
}

std::string tok(const std::string& text, long from, long to) {
    return "{\"text\":\"" + text + "\",\"offsets\":{\"from\":" + std::to_string(from) +
           ",\"to\":" + std::to_string(to) + "},\"id\":1,\"p\":0.5}";
}

// The kept segments' texts in order, for comparing with a list in one check.
std::vector<std::string> kept_texts(const Transcript& t) {
    std::vector<std::string> out;
    for (auto& s : t.segments) out.push_back(s.text);
    return out;
}

TEST(WhisperOutput, EmptyDocumentAndInvalidJson) {
    auto empty = parse_whisper_json("{}");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->text.empty());
    EXPECT_TRUE(empty->lang.empty());
    EXPECT_TRUE(empty->segments.empty());
    EXPECT_TRUE(empty->words.empty());

    // Members of the wrong type take their defaults.
    auto odd = parse_whisper_json(R"({"result":7,"transcription":{"a":1}})");
    ASSERT_TRUE(odd.has_value());
    // A number for "result" and an object for "transcription" are passed over; neither makes the
    // parse fail.
    EXPECT_TRUE(odd->segments.empty());

    auto bad = parse_whisper_json("not json");
    ASSERT_FALSE(bad.has_value());
    // The fixed text is the error's message, and the JSON parser's own complaint is kept as a
    // cause.
    EXPECT_EQ(bad.error().message(), "transkript çıktısı çözülemedi");
    EXPECT_FALSE(bad.error().causes().empty());
}

TEST(WhisperOutput, DropsAnnotationsPhrasesAndRepeats) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> kept;
    };
    // In the second row a lone "[" and a lone "*" are too short for an annotation and are kept,
    // while the blank segment is dropped. In the third, "Abone olun!" falls to the shorter phrase
    // "abone ol" and the last entry shows that a phrase in mid-sentence counts too. In the fourth,
    // the first three spellings of "Evet." stay and the two after them go; "Başka" in between
    // doesn't reset the count.
    const std::vector<Case> cases = {
        {{"[Müzik]", "(gülüşmeler)", "*alkış*", "♪♪", "<laughs>", "Tamam"}, {"Tamam"}},
        {{"[", "*", "  "}, {"[", "*"}},
        {{"Thank you for watching.", " İzlediğiniz için teşekkürler. ", "Abone olmayı unutmayın",
          "ALTYAZI M.K.", "Abone olun!", "so thank you for watching all"},
         {}},
        // The count runs over the whole document and ignores case.
        {{"Evet.", "evet.", "Başka", "EVET.", "Evet.", "Evet."},
         {"Evet.", "evet.", "Başka", "EVET."}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> segs;
        long t = 0;
        // Segments follow each other at 100 ms, so each has its own start time.
        for (auto& s : c.in) segs.push_back(seg(t, t + 100, s)), t += 100;
        auto r = parse_whisper_json(doc(segs));
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(kept_texts(*r), c.kept) << c.in.front();
    }
}

TEST(WhisperOutput, ComparisonFormHasNoCombiningDot) {
    EXPECT_EQ(whisper_comparison_form("İzlediğiniz"), whisper_comparison_form("izlediğiniz"));
    // Plain 'I', 'I' inside a word and 'ı' all end as 'i', while 'Ş' lowers to 'ş' as usual.
    EXPECT_EQ(whisper_comparison_form("IŞIK ılık"), "işik ilik");
    // The ends hold an ideographic space, a no-break space and a paragraph separator; the space
    // inside stays.
    EXPECT_EQ(whisper_trim("\u3000\u00A0 a b\n\u2029"), "a b");
    EXPECT_EQ(whisper_trim(" \t "), "");
}

// 1500.0 is written as a fraction and 18446744073709551615 doesn't fit a signed 64-bit integer, so
// both starts fall back to 0. The negative -20 is a valid integer and passes unchanged.
TEST(WhisperOutput, IntegersOnlyForTimes) {
    auto r =
        parse_whisper_json(R"({"transcription":[{"offsets":{"from":1500.0,"to":2000},"text":"a"},)"
                           R"({"offsets":{"from":18446744073709551615},"text":"b"},)"
                           R"({"offsets":{"from":-20},"text":"c"}]})");
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->segments.size(), 3u);
    EXPECT_EQ(r->segments[0].start_ms, 0);
    EXPECT_EQ(r->segments[1].start_ms, 0);
    EXPECT_EQ(r->segments[2].start_ms, -20);
}

TEST(WhisperOutput, TokensBuildWords) {
    // One token for each path: a marker to skip, a word start, a continuation, punctuation, a
    // second word start, another marker, a text that isn't a string, and one that trims to
    // nothing.
    std::string tokens = "[" + tok("[_BEG_]", 0, 0) + "," + tok(" Mer", 0, 200) + "," +
                         tok("haba", 200, 400) + "," + tok(",", 400, 420) + "," +
                         tok(" dünya", 500, 900) + "," + tok("[_TT_150]", 900, 900) + "," +
                         "{\"text\":5}," + tok("   ", 900, 950) + "]";
    auto r = parse_whisper_json(doc({seg(0, 1000, " Merhaba, dünya", tokens)}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->lang, "tr");
    ASSERT_EQ(r->words.size(), 2u);
    EXPECT_EQ(r->words[0].text, "Merhaba,");
    EXPECT_EQ(r->words[0].start_ms, 0);
    // Ends with "haba" at 400, not with the comma at 420.
    EXPECT_EQ(r->words[0].end_ms, 400);
    EXPECT_EQ(r->words[1].text, "dünya");
    EXPECT_EQ(r->words[1].start_ms, 500);
    EXPECT_EQ(r->words[1].end_ms, 900);

    // A first token without a leading space, or a lone "[", starts a word;
    // a later "[" joins as punctuation; missing times take the segment start.
    std::string t2 = "[" + tok("[", 10, 20) + "," + tok(" x", 30, 40) + "," + tok("[", 50, 60) +
                     ",{\"text\":\" y\"}]";
    // The segment starts at 5, which is the time the " y" token without offsets gets for both its
    // start and its end.
    auto r2 = parse_whisper_json(doc({seg(5, 100, "[ x[ y", t2)}));
    ASSERT_TRUE(r2.has_value());
    ASSERT_EQ(r2->words.size(), 3u);
    EXPECT_EQ(r2->words[0].text, "[");
    EXPECT_EQ(r2->words[1].text, "x[");
    // The "[" at 50-60 joined "x" without moving its end from 40.
    EXPECT_EQ(r2->words[1].end_ms, 40);
    EXPECT_EQ(r2->words[2].text, "y");
    EXPECT_EQ(r2->words[2].start_ms, 5);
    EXPECT_EQ(r2->words[2].end_ms, 5);
}

TEST(WhisperOutput, WordsClampedIntoTheirSegment) {
    std::string tokens = "[" + tok(" a", 50, 150) + "," + tok(" b", 900, 1500) + "]";
    auto r = parse_whisper_json(doc({seg(100, 1000, "a b", tokens)}));
    ASSERT_TRUE(r.has_value());
    ASSERT_EQ(r->words.size(), 2u);
    // The first token starts at 50, before its segment, and is moved up to 100; the second ends at
    // 1500 and is cut to 1000.
    EXPECT_EQ(r->words[0].start_ms, 100);
    EXPECT_EQ(r->words[0].end_ms, 150);
    EXPECT_EQ(r->words[1].start_ms, 900);
    EXPECT_EQ(r->words[1].end_ms, 1000);

    // A segment ending before it starts collapses its words to its start.
    auto back = parse_whisper_json(doc({seg(500, 300, "a b", tokens)}));
    ASSERT_TRUE(back.has_value());
    for (auto& w : back->words) {
        EXPECT_EQ(w.start_ms, 500);
        EXPECT_EQ(w.end_ms, 500);
    }
}

TEST(WhisperOutput, WordsOnlyFromKeptSegmentsAndTextJoined) {
    // The middle segment has a token of its own, which must vanish along with the annotation. The
    // third reaches the parser with a JSON-escaped line break and a double space inside.
    auto r = parse_whisper_json(
        doc({seg(0, 100, "Merhaba", "[" + tok(" Merhaba", 0, 100) + "]"),
             seg(100, 200, "[Müzik]", "[" + tok(" Müzik", 100, 200) + "]"),
             seg(200, 300, " nasılsın\\n iyi  misin ", "[" + tok(" nasılsın", 200, 300) + "]")}));
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->text, "Merhaba nasılsın iyi misin");
    ASSERT_EQ(r->segments.size(), 2u);
    // The segment's text is trimmed at the ends only; the inner line break and double space
    // survive here but not in the joined text above.
    EXPECT_EQ(r->segments[1].text, "nasılsın\n iyi  misin");
    EXPECT_EQ(r->segments[1].start_ms, 200);
    ASSERT_EQ(r->words.size(), 2u);
    EXPECT_EQ(r->words[0].text, "Merhaba");
    EXPECT_EQ(r->words[1].text, "nasılsın");
}

}  // namespace
}  // namespace tulmo::core
