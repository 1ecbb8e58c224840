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
    EXPECT_EQ(tr_en.size() - last.size() - glossary_at, 700u);
    EXPECT_EQ(en_tr.find("Turkish gamer slang:"), std::string::npos);
    EXPECT_NE(en_tr.find("professional English (en) to Turkish (tr)"), std::string::npos);
    std::string xx = build_translation_prompt("xx", "yy");
    EXPECT_NE(xx.find("professional Turkish (xx) to English (yy) translator"), std::string::npos);
    EXPECT_EQ(xx.find("gamer slang:"), std::string::npos);
}

TEST(CleanModelOutput, MarkersQuotesAndSpace) {
    struct Case {
        std::string in, out;
    };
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
