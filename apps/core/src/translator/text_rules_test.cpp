/*
 * Checks the text rules and the proofread checks on fixed inputs, no engine or model involved.
 * Most tests walk a table of inputs with the results they must give, and print the input on a
 * failure so that the row can be found. Several rows stand next to a near twin that must come out
 * differently, so a changed rule shows up as one wrong row. Two rules are also run in sequence,
 * since finishing a sentence depends on what the dictation clean-up leaves as its last word.
 */
#include "translator/text_rules.h"

#include <gtest/gtest.h>

#include "translator/proofread_checks.h"

namespace tulmo::core {
namespace {

TEST(TextRules, FinishSentenceCapitalisesAndEndsByLanguage) {
    struct Case {
        std::string_view text, lang, want;
    };
    for (const Case& k : {
             // The language decides both the capital and the end mark: "iyi" gets a dotted capital
             // in "tr" and "az" but a plain one in "en", and "th" gets no mark at all. An unknown
             // or empty language falls back to a full stop. Text that already ends in a mark or a
             // closing quote gains nothing, and white space alone gives an empty string rather
             // than a lone full stop.
             Case{"  merhaba nasılsın  ", "tr", "Merhaba nasılsın."},
             Case{"geliyor musun", "tr", "Geliyor musun?"},
             Case{"iyi", "tr", "İyi."},
             Case{"iyi", "az", "İyi."},
             Case{"iyi", "en", "Iyi."},
             Case{"hello", "th", "Hello"},
             Case{"hello", "ja", "Hello。"},
             Case{"hello", "zh", "Hello。"},
             Case{"hello", "ell", "Hello."},
             Case{"hello", "", "Hello."},
             Case{"ok!", "en", "Ok!"},
             Case{"ßa", "de", "SSa."},
             Case{"“alıntı”", "tr", "“alıntı”"},
             Case{" \n ", "tr", ""},
         }) {
        EXPECT_EQ(finish_sentence(k.text, k.lang), k.want) << k.text << " / " << k.lang;
    }
}

TEST(TextRules, TurkishQuestionParticles) {
    // Brackets, a question mark or a digit around the particle do not hide it, as "(mıydın)" and
    // "mu2" show.
    for (std::string_view yes : {"var mı", "gelir misiniz?", "(mıydın)", "mu2", "geldi mi",
                                 "olur muymuşsun", "güzel müydü"}) {
        EXPECT_TRUE(is_turkish_question(yes)) << yes;
    }
    // The particle must be the whole last word: "misal" merely begins like one, and in "mı var" it
    // comes first.
    for (std::string_view no : {"misal", "Mİ", "", "  ", "mı var", "m", "?"}) {
        EXPECT_FALSE(is_turkish_question(no)) << no;
    }
}

TEST(TextRules, DictationSplitsFusedParticlesAndTidiesSpacing) {
    struct Case {
        std::string_view text, lang, want;
    };
    for (const Case& k : {
             // The language gates the split: the same "geliyormusun" stays whole in "en". Being
             // Turkish is not enough either, since "varmı" is left as it is although it ends in a
             // particle.
             Case{"geliyormusun", "tr", "geliyor musun"},
             Case{"gelirmisin?", "tr", "gelir misin?"},
             Case{"bakarmısın", "tr", "bakar mısın"},
             Case{"Gelecekmiydin", "az", "Gelecek miydin"},
             Case{"varmı", "tr", "varmı"},
             Case{"geliyormusun", "en", "geliyormusun"},
             Case{"a  ,  b .", "de", "a, b."},
             Case{"  ne  dedin ?  ", "tr", "ne dedin?"},
             // A tail with a digit after its letters is no particle.
             Case{"geliyormusun2", "tr", "geliyormusun2"},
         }) {
        EXPECT_EQ(fix_turkish_dictation(k.text, k.lang), k.want) << k.text;
    }
    // The clean-up has to run first. It makes "musun" a word of its own, and that last word is
    // what turns the end mark into a question mark.
    EXPECT_EQ(finish_sentence(fix_turkish_dictation("ben geliyormusun", "tr"), "tr"),
              "Ben geliyor musun?");
}

TEST(TextRules, FoldIsLazyAndDropsMarks) {
    EXPECT_EQ(fold_key("Çığ-Öğrenci İŞ 2"), U"cigogrenciis2");
    // Numeric and letter-like signs such as "½" and "ª" count as kept characters; the blanks
    // between them are dropped.
    EXPECT_EQ(fold_key("ŞŞ ½ ªx"), U"ss½ªx");
    EXPECT_EQ(fold_key("... !?"), U"");
    // The range yields one character at a time; "ß" becomes two.
    auto fold = fold_turkish_ascii("ßA");
    auto it = fold.begin();
    ASSERT_FALSE(it == fold.end());
    EXPECT_EQ(*it, U'ß');
    ++it;
    EXPECT_EQ(*it, U'a');
    ++it;
    EXPECT_TRUE(it == fold.end());
}

// Collects the words until none is left. `text` is a by-value view that each call shortens, so the
// caller's own view stays whole.
std::vector<std::string> all_words(std::string_view text) {
    std::vector<std::string> out;
    while (auto w = next_translatable_word(text)) out.emplace_back(*w);
    return out;
}

TEST(TextRules, TranslatableWordsSkipAddressesAndPaths) {
    // Quotes and brackets around a link do not save it, and the invite domain matches in either
    // case.
    for (std::string_view skipped :
         {"https://x.y", "www.a", "a@b.c", "a.b/c", "C:\\x", "d:/y", "/usr", "site.net", "x.io",
          "ornek.com", "\"(www.a)\"", "discord.gg/abc", "DISCORD.GG/abc", "alan.tr", "x.gg"}) {
        EXPECT_TRUE(all_words(skipped).empty()) << skipped;
    }
    // Near misses that must survive: a full stop at the end makes no domain, a digit before a
    // colon makes no drive, and a lone slash is no path. Words come back with their punctuation
    // still on.
    for (std::string_view kept : {"evet.", "(merhaba)", "3:0", "()", "...", "discord.ggx", "/"}) {
        EXPECT_EQ(all_words(kept), std::vector<std::string>{std::string(kept)}) << kept;
    }
    // The no-break space also separates words; otherwise "bak" would be glued to the link and lost
    // with it.
    EXPECT_EQ(all_words(" bak\u00A0https://a.b  şuna\n"),
              (std::vector<std::string>{"bak", "şuna"}));
}

TEST(TextRules, ClipboardTextMustBeProse) {
    EXPECT_EQ(clipboard_translatable_text("x y z"), std::nullopt);
    EXPECT_EQ(clipboard_translatable_text("fn main() { let x = 1; }"), std::nullopt);
    EXPECT_EQ(clipboard_translatable_text("https://a.b www.c"), std::nullopt);
    EXPECT_EQ(clipboard_translatable_text(""), std::nullopt);
    EXPECT_EQ(clipboard_translatable_text("ab 1234567"), std::nullopt);  // 2 letters in 9
    // The link goes from the middle, and the words on both sides are joined by one blank.
    EXPECT_EQ(clipboard_translatable_text("bak şuna https://a.b/c çok iyi"),
              std::optional<std::string>("bak şuna çok iyi"));
    EXPECT_EQ(clipboard_translatable_text("  selam\tnasılsın  "),
              std::optional<std::string>("selam nasılsın"));
}

TEST(ProofreadChecks, TheMergeTakesOnlySpellingPunctuationAndSplits) {
    struct Case {
        std::string_view raw, answer;
        std::optional<std::string> merged;
    };
    for (const Case& k : {
             // "gidicekmisin" and "bende" differ from the answer by spelling and a split, so the
             // answer's form is taken. "gitcem" against "gideceğim" is too far apart, so the raw
             // word stays and gets just the answer's full stop.
             Case{"yarın okula gidicekmisin bende gitcem",
                  "Yarın okula gidecek misin? Ben de gideceğim.",
                  "Yarın okula gidecek misin? Ben de gitcem."},
             Case{"john said its fine", "John said it's fine.", "John said it's fine."},
             Case{"a b c", "a b", std::nullopt},
             Case{"a b", "a b c", std::nullopt},
             Case{"bugün hava güzel", "bugün hava güzel", "bugün hava güzel"},
             Case{"bugün hava güzel", "Bugün, hava güzel!", "Bugün, hava güzel!"},
             Case{"BUGÜN hava", "bugün Hava", "bugün Hava"},
             // A punctuation word that is not half of a split; one that is
             // (its key and the next word's make the raw word) is taken.
             Case{"bugün güzel", "bugün — harika", std::nullopt},
             Case{"bugün hava güzel", "bugün - hava güzel", "bugün - hava güzel"},
             // The last word replaced by two unrelated words.
             Case{"bugün hava güzel", "bugün hava çok kötü", std::nullopt},
             // An unrelated word keeps the raw spelling, the answer's capital
             // (dotted for "i") and its punctuation.
             Case{"iyiyim sen", "Harikayım sen.", "İyiyim sen."},
             Case{"", "", ""},
         }) {
        // No value means the whole answer is refused, for instance when a word was dropped or
        // added. That differs from the empty string, which is the valid merge of two empty texts.
        EXPECT_EQ(merge_proofread_words(k.raw, k.answer), k.merged) << k.raw << " | " << k.answer;
    }
}

TEST(ProofreadChecks, CloseEnoughAndDistance) {
    EXPECT_TRUE(proofread_close_enough("yarın okula gidicekmisin bende gitcem",
                                       "Yarın okula gidecek misin? Ben de gitcem."));
    EXPECT_TRUE(proofread_close_enough("aynı metin", "aynı metin"));
    // Nothing to compare counts as not close, whether both sides are empty or one holds nothing
    // but marks.
    EXPECT_FALSE(proofread_close_enough("", ""));
    EXPECT_FALSE(proofread_close_enough("abc", "..."));
    // 8 folded characters: 2 changes pass, 3 do not.
    EXPECT_TRUE(proofread_close_enough("abcdefgh", "xbcdefgy"));
    EXPECT_FALSE(proofread_close_enough("abcdefgh", "xbcxefgy"));
    // Three edits: k becomes s, e becomes i, and g is added at the end.
    EXPECT_EQ(edit_distance(U"kitten", U"sitting"), 3u);
    EXPECT_EQ(edit_distance(U"", U"abc"), 3u);
    EXPECT_EQ(edit_distance(U"abc", U""), 3u);
    EXPECT_EQ(edit_distance(U"ğüş", U"ğüş"), 0u);
}

}  // namespace
}  // namespace tulmo::core
