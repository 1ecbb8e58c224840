/*
 * Checks the espeak-ng synthesiser through its public interface: how a packed language list
 * becomes one tag, whether the engine lists and speaks a Turkish voice, whether has_voice agrees
 * with voices, and how the locale variables yield a language code. The first and last tests feed
 * fixed inputs, while the middle two run the process-wide engine and so depend on the voices
 * installed.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/speech/synthesizer.h"

namespace tulmo::platform {
namespace {

TEST(EspeakVoiceLang, FirstTwoLetterTagElseFirst) {
    using namespace std::string_literals;
    struct Case {
        std::string packed;  // (priority, text, NUL)... then NUL
        std::string lang;
    };
    // The s suffix keeps the embedded NULs in the string. Where a tag starts with a hex digit, as
    // "en-gb" does, the literal is split, or \x02e would be read as one escape. In the third row
    // "cmn" has three letters, so "zh-cmn" wins and "zh" comes too late; "yue" alone is returned
    // as the first tag.
    const Case cases[] = {
        {"\x05tr\0\0"s, "tr"},
        {"\x02"
         "en-gb\0\x02"
         "en\0\0"s,
         "en-gb"},
        {"\x05"
         "cmn\0\x05zh-cmn\0\x05zh\0\0"s,
         "zh-cmn"},
        {"\x05"
         "yue\0\0"s,
         "yue"},
        {"\x05"
         "fil\0\x05tl\0\0"s,
         "tl"},
        {"\0"s, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(espeak_voice_lang(c.packed.c_str()), c.lang) << c.lang;
    EXPECT_EQ(espeak_voice_lang(nullptr), "");
}

TEST(EspeakSynthesizer, ListsVoicesAndSpeaks) {
    auto& synth = espeak_synthesizer();
    auto voices = synth.voices();
    ASSERT_TRUE(voices) << voices.error().text();
    bool turkish = false;
    for (const auto& v : *voices) {
        EXPECT_FALSE(v.id.starts_with("mb/")) << v.id;
        if (v.id == "trk/tr") {
            turkish = true;
            EXPECT_EQ(v.name, "Turkish");
            EXPECT_EQ(v.lang, "tr");
        }
    }
    EXPECT_TRUE(turkish);
    auto slow = synth.synthesize("merhaba dünya", std::string("trk/tr"), 1.0);
    auto fast = synth.synthesize("merhaba dünya", std::string("trk/tr"), 2.0);
    ASSERT_TRUE(slow && fast);
    EXPECT_EQ(slow->sample_rate, 22050u);
    // Doubling the rate must shorten the speech; 1000 samples at 22050 Hz last about 45 ms, which
    // rules out near-empty output.
    EXPECT_GT(slow->samples.size(), fast->samples.size());
    EXPECT_GT(fast->samples.size(), 1000u);
    // An unknown voice is the engine's error, not a silent default.
    EXPECT_FALSE(synth.synthesize("a", std::string("no/such-voice"), 1.0));
}

TEST(EspeakSynthesizer, HasVoiceAgreesWithTheList) {
    auto& synth = espeak_synthesizer();
    auto voices = synth.voices();
    ASSERT_TRUE(voices) << voices.error().text();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(voices->empty());
    for (const auto& v : *voices) {
        auto has = synth.has_voice(v.id);
        ASSERT_TRUE(has) << has.error().text();
        EXPECT_TRUE(*has) << v.id;
    }
    // Files beside the language voices, a folder, a voice's name, and paths
    // that reach the Turkish voice's file in other words are not ids.
    for (const char* id :
         {"", "tr", "Turkish", "trk", "trk/", "/trk/tr", "trk//tr", "trk/./tr", "trk/../trk/tr",
          "../lang/trk/tr", "!v/Alex", "mb/mb-de1", "phontab", "no/such-voice"}) {
        auto has = synth.has_voice(id);
        ASSERT_TRUE(has) << has.error().text();
        EXPECT_FALSE(*has) << id;
    }
}

TEST(UserLanguageCode, ReadsTheLocaleVariablesInOrder) {
    struct Case {
        const char *all, *messages, *lang;
        std::string code;
    };
    const Case cases[] = {
        {nullptr, nullptr, "tr_TR.UTF-8", "tr"},
        {"de_DE.UTF-8", "fr_FR", "tr_TR", "de"},
        {"", "fr_FR", "tr_TR", "fr"},
        {nullptr, nullptr, "C", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // A null unsets the variable while "" sets it empty, so the third row shows an empty
        // LC_ALL being passed over for LC_MESSAGES, giving "fr".
        auto set = [](const char* name, const char* v) {
            if (v)
                setenv(name, v, 1);
            else
                unsetenv(name);
        };
        set("LC_ALL", c.all);
        set("LC_MESSAGES", c.messages);
        set("LANG", c.lang);
        EXPECT_EQ(user_language_code(), c.code);
    }
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
}

}  // namespace
}  // namespace tulmo::platform
