/*
 * Pins the wording of both prompts and the clean-up of answers. Starts, ends and one whole prompt
 * are compared literally, and the long blocks by their size in bytes, so even a small edit to them
 * shows up here. Unknown codes are covered as well, where the fallback names appear without the
 * blocks that belong to those languages.
 */
#include "translator/prompts.h"

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

TEST(TranslationPrompt, NamesGlossaryAndEnds) {
    std::string tr_en = build_translation_prompt("tr", "en");
    EXPECT_TRUE(
        tr_en.starts_with("<start_of_turn>user\nYou are a professional Turkish (tr) to "
                          "English (en) translator."));
    const std::string last =
        "Produce only the English translation, without any additional explanations or "
        "commentary. Please translate the following Turkish text into English:\n\n\n";
    ASSERT_TRUE(tr_en.ends_with(last));
    std::string en_tr = build_translation_prompt("en", "tr");
    // The glossary is the difference, just before the last line: 700 bytes.
    std::size_t glossary_at = tr_en.find("Turkish gamer slang:");
    ASSERT_NE(glossary_at, std::string::npos);
    // What remains after taking off the last line and all that precedes the glossary is the
    // glossary's length, in UTF-8 bytes: a letter like "ş" counts as two.
    EXPECT_EQ(tr_en.size() - last.size() - glossary_at, 700u);
    EXPECT_EQ(en_tr.find("Turkish gamer slang:"), std::string::npos);
    EXPECT_NE(en_tr.find("professional English (en) to Turkish (tr)"), std::string::npos);
    std::string xx = build_translation_prompt("xx", "yy");
    EXPECT_NE(xx.find("professional Turkish (xx) to English (yy) translator"), std::string::npos);
    // The fallback name is Turkish, yet the glossary stays out because the code is not "tr".
    EXPECT_EQ(xx.find("gamer slang:"), std::string::npos);
}

TEST(ProofreadPrompt, RulesFollowTheCode) {
    // A deliberate change to a block needs its number here changed too.
    EXPECT_EQ(proofread_rules_en().size(), 451u);
    EXPECT_EQ(proofread_rules_tr().size(), 940u);
    EXPECT_EQ(translation_glossary_tr().size(), 700u);
    const std::string second =
        "<start_of_turn>user\nYou are a meticulous German proofreader. The text below was "
        "produced by speech recognition. Fix only spelling, capitalization, punctuation and "
        "obvious recognition mistakes. Keep every word and the casual tone; do not translate, "
        "do not rephrase, do not add or remove content.\n";
    const std::string fourth =
        "Produce only the corrected German text, without any explanations. Correct the "
        "following German text:\n\n\n";
    // German has a name but no rules, so the two halves must meet with nothing in between.
    EXPECT_EQ(build_proofread_prompt("de"), second + fourth);
    std::string tr = build_proofread_prompt("tr");
    std::string en = build_proofread_prompt("en");
    std::string xx = build_proofread_prompt("xx");
    EXPECT_NE(tr.find(proofread_rules_tr()), std::string::npos);
    EXPECT_NE(tr.find("meticulous Turkish proofreader"), std::string::npos);
    EXPECT_NE(en.find(proofread_rules_en()), std::string::npos);
    EXPECT_NE(en.find("meticulous English proofreader"), std::string::npos);
    EXPECT_NE(xx.find("meticulous Turkish proofreader"), std::string::npos);
    // Both rule blocks contain "Examples:", so its absence shows that neither was added.
    EXPECT_EQ(xx.find("Examples:"), std::string::npos);
}

TEST(CleanModelOutput, MarkersQuotesAndSpace) {
    struct Case {
        std::string in, out;
    };
    // Includes the edges: a lone quotation mark stays, an empty pair gives an empty text, and only
    // the outermost marks go even when they belong to different words.
    const Case cases[] = {
        {"\"kelime\"", "kelime"},
        {"\"", "\""},
        {"Hello<end_of_turn>", "Hello"},
        {"  \"a\" [end of text]", "a"},
        {"\"\"", ""},
        {"\"a\" and \"b\"", "a\" and \"b"},
        {"<end_of_turn><end_of_turn>\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_model_output(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tulmo::core
