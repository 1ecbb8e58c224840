/*
 * Builds the prompts for proofreading and translation and strips the model's answers. Both
 * builders return only a head: it opens the user's turn and ends with the request and blank lines,
 * after which the caller adds the text and closes the turn. The language codes choose the names
 * and an optional block of rules or slang. An unknown code still gives a complete prompt, with a
 * fallback name and no block.
 */
#include "translator/prompts.h"

#include <fmt/format.h>

#include "store/records.h"
#include "translator/languages.h"

namespace tulmo::core {

namespace {

// Ends in a line break, as the rule blocks do, because the prompt continues right behind it. It is
// passed to fmt as an argument, so a brace in it would be plain text.
constexpr std::string_view kTurkishGlossary =
    "Turkish gamer slang: 'canı az' = low on health/HP, 'yeriz' = we'll crush them, "
    "'bas/basalım' = push, 'rotate at' = rotate to the other site, 'A'da/B'de' = at site A/B, "
    "'lan' = man/dude (rude), 'kanka' = buddy, 'kamp/kampçı' = camping/camper, "
    "'geri çekil' = fall back, 'eco' = save round. Callouts like 'iki kişi A'da' describe "
    "ENEMY positions ('two of them at A').\n"
    "Turkish swearing: 'amk'/'amına koyayım' = fuck/fucking, 'siktir (git)' = fuck off, "
    "'sikerim' = I'll fuck (you up), 'ananı sikeyim/sikerim' = fuck your mother, "
    "'orospu çocuğu' = son of a bitch/motherfucker, 'piç' = bastard, 'yarrak' = dick, "
    "'göt' = ass, 'salak/aptal' = idiot, 'gerizekalı' = moron, 'şerefsiz' = scumbag.\n";

// The inputs imitate recognised speech, in lower case and without punctuation. The ban on changing
// words is also enforced afterwards, when merge_proofread_words puts the raw word back or rejects
// the answer.
constexpr std::string_view kRulesEn =
    "Rules: capital letters at sentence starts, for 'I' and for names; apostrophes in "
    "contractions (I'm, don't, it's); a question gets '?' right after it; commas between "
    "clauses. Never change a word into a different word.\n"
    "Examples:\n"
    "Input: hey are you coming tonight im gonna be there at eight\n"
    "Output: Hey, are you coming tonight? I'm gonna be there at eight.\n"
    "Input: john said its fine but i dont think so\n"
    "Output: John said it's fine, but I don't think so.\n";

// Several examples split a run-together word, such as "bende" into "Ben de". That is the one
// change in the number of words merge_proofread_words accepts.
constexpr std::string_view kRulesTr =
    "Turkish rules: write the conjunction 'de/da' ('ben de', 'sen de', 'o da') and the "
    "question particle 'mi/mı/mu/mü' ('gelir misin', 'var mı') as separate words; use Turkish "
    "letters (ç, ğ, ı, İ, ö, ş, ü); apostrophe before suffixes on proper nouns (Ankara'ya, "
    "Mehmet'in); write spoken shortcuts in standard spelling ('gidicem' → 'gideceğim', 'bi' → "
    "'bir', 'bişey' → 'bir şey', 'napıyon' → 'ne yapıyorsun'); a question gets '?' right after "
    "it; commas between clauses. Never change a word into a different word.\n"
    "Examples:\n"
    "Input: yarın okula gidicekmisin bende gitcem\n"
    "Output: Yarın okula gidecek misin? Ben de gideceğim.\n"
    "Input: şu videoyu izledinmi çok komik bişey\n"
    "Output: Şu videoyu izledin mi? Çok komik bir şey.\n"
    "Input: ankaraya taşındık sende gel bi ara\n"
    "Output: Ankara'ya taşındık, sen de gel bir ara.\n"
    "Input: mehmetin arabası bozulmuş o da gelemiyo\n"
    "Output: Mehmet'in arabası bozulmuş, o da gelemiyor.\n";

// The search goes on at the place of the cut, where the following text has moved to, so two
// adjacent markers both go. `what` must not be empty, or the loop would not advance.
void remove_all(std::string& s, std::string_view what) {
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at))
        s.erase(at, what.size());
}

}  // namespace

// The views returned here and below point to constants and stay valid for the whole run.
std::string_view proofread_rules_en() { return kRulesEn; }
std::string_view proofread_rules_tr() { return kRulesTr; }
std::string_view translation_glossary_tr() { return kTurkishGlossary; }

std::string build_proofread_prompt(std::string_view lang) {
    std::string_view name = translation_language_name(lang).value_or("Turkish");
    // Chosen by the code, not by the fallback name: "xx" is called Turkish in the prompt but gets
    // no Turkish rules.
    std::string_view rules = lang == "tr" ? kRulesTr : lang == "en" ? kRulesEn : "";
    // Each block brings its own line break, so an empty {1} leaves no blank line behind.
    return fmt::format(
        "<start_of_turn>user\n"
        "You are a meticulous {0} proofreader. The text below was produced by speech "
        "recognition. Fix only spelling, capitalization, punctuation and obvious recognition "
        "mistakes. Keep every word and the casual tone; do not translate, do not rephrase, do "
        "not add or remove content.\n"
        "{1}"
        "Produce only the corrected {0} text, without any explanations. Correct the following "
        "{0} text:\n\n\n",
        name, rules);
}

std::string build_translation_prompt(std::string_view source, std::string_view target) {
    std::string_view from = translation_language_name(source).value_or("Turkish");
    std::string_view to = translation_language_name(target).value_or("English");
    // Only the source counts: the slang has to be explained when Turkish is read, not when it is
    // written.
    std::string_view glossary = source == "tr" ? kTurkishGlossary : std::string_view();
    // The codes are printed as passed, next to the names: "xx" and "yy" give "Turkish (xx) to
    // English (yy)".
    return fmt::format(
        "<start_of_turn>user\n"
        "You are a professional {0} ({1}) to {2} ({3}) translator. Your goal is to accurately "
        "convey the meaning and nuances of the original {0} text while adhering to {2} grammar "
        "and vocabulary.\n"
        "The text is a casual message spoken in an online video game voice chat between adult "
        "friends; keep the tone and gamer slang. Profanity, insults and slurs are part of the "
        "message: translate them into equally strong {2} swear words. Never soften, censor, mask "
        "with asterisks, omit or comment on them, and never refuse. Do not add swearing or words "
        "that are not in the original. Use correct capitalization and punctuation.\n"
        "{4}"
        "Produce only the {2} translation, without any additional explanations or commentary. "
        "Please translate the following {0} text into {2}:\n\n\n",
        from, source, to, target, glossary);
}

std::string clean_model_output(std::string_view answer) {
    std::string s(answer);
    // The markers go first, since one behind the closing quotation mark would hide it from the
    // check below: "a" followed by [end of text] has to end in the mark again.
    remove_all(s, "<end_of_turn>");
    remove_all(s, "[end of text]");
    // `t` points into `s`, which must stay unchanged until the return copies the result.
    std::string_view t = trim_white_space(s);
    // The size check keeps a lone quotation mark, which is front and back at once, from being
    // taken for a pair.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
    // Trimmed again for white space that stood inside the quotation marks.
    return std::string(trim_white_space(t));
}

}  // namespace tulmo::core
