/*
 * Exercises speech synthesis twice over: against a fake synthesiser that records its calls and
 * fails on request, and against the real espeak-ng through the overloads that take no synthesiser.
 * The fake tests pin down error texts, text trimming, rate clamping and the bytes and mode of the
 * written file. The real ones can't compare bytes, so they compare file sizes, which grow with the
 * length of the speech. File-writing tests share a fixture that gives each its own folder.
 */
#include "speech/tts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/speech/testing/fake_synthesizer.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;

class TtsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folders.
        m_dir = fs::temp_directory_path() /
                ("tulmo-tts-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by a run that died before TearDown
        // is emptied first.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Reads raw bytes, white space included. A missing file gives an empty string, not an error.
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The bytes of one real espeak-ng synthesis.
    std::string spoken(std::string_view text, std::optional<std::string> voice, double rate) {
        fs::path out = m_dir / "out.wav";
        auto s = speak_text(text, voice, rate, out);
        // EXPECT, not ASSERT, because ASSERT can't be used in a function that returns a value. The
        // error text is read only when the check fails.
        EXPECT_TRUE(s) << s.error().text();
        return read(out);
    }

    fs::path m_dir;
};

TEST_F(TtsTest, RefusalsComeInTheirOrderAndLeaveNoFile) {
    platform::testing::FakeSynthesizer fake;
    fake.voice_list = {{"trk/tr", "Turkish", "tr"}};
    std::string many;
    // "ğ" is two bytes in UTF-8, so this is 1001 characters in 2002 bytes, one character over the
    // limit.
    for (int i = 0; i < 1001; ++i) many += "ğ";
    struct Case {
        std::string text;
        std::optional<std::string> voice;
        std::string error;
    };
    // The last case differs from the listed "trk/tr" only in case, so voice ids must match
    // exactly.
    const Case cases[] = {
        {" \n\t ", std::nullopt, "seslendirilecek yazı boş"},
        {many, std::nullopt, "yazı en çok 1000 karakter olabilir"},
        {"a", std::string("TRK/tr"), "seçilen ses bu bilgisayarda yok"},
    };
    fs::path out = m_dir / "x.wav";
    for (const auto& c : cases) {
        auto s = speak_text(fake, c.text, c.voice, 1.0, out);
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().text(), c.error);
        EXPECT_FALSE(fs::exists(out));
    }
    // All three refusals come before the synthesiser is asked to speak.
    EXPECT_TRUE(fake.calls.empty());

    fake.samples.samples.clear();  // a 44-byte stream
    auto empty = speak_text(fake, "a", std::nullopt, 1.0, out);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "espeak-ng boş ses üretti");
    EXPECT_FALSE(fs::exists(out));

    // The samples are still empty here, so this also shows that a failed opening is reported ahead
    // of empty sound.
    fake.open_error = "no data";
    auto closed = speak_text(fake, "a", std::nullopt, 1.0, out);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "espeak-ng konuşma motoru açılamadı: no data");

    fake.open_error.reset();
    // Sound is put back first, so that the synthesis error is the one thing left to fail.
    fake.samples.samples.assign(10, 1);
    fake.synth_error = "busy";
    auto failed = speak_text(fake, "a", std::nullopt, 1.0, out);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "seslendirme başarısız: busy");

    fake.synth_error.reset();
    // The parent folder "none" doesn't exist, so synthesis succeeds and the write is what fails.
    auto unwritable = speak_text(fake, "a", std::nullopt, 1.0, m_dir / "none" / "x.wav");
    ASSERT_FALSE(unwritable);
    EXPECT_TRUE(unwritable.error().text().starts_with("yazılamadı: " + (m_dir / "none").string()));
}

TEST_F(TtsTest, FakeGetsTrimmedTextClampedRateAndNoListingWithoutVoice) {
    platform::testing::FakeSynthesizer fake;
    fake.voice_list = {{"trk/tr", "Turkish", "tr"}};
    fs::path out = m_dir / "x.wav";
    ASSERT_TRUE(speak_text(fake, "  kelime \n", std::nullopt, 3.0, out));
    // With no voice asked for there is nothing to look up, so the voice list isn't fetched; naming
    // a voice costs one listing.
    EXPECT_EQ(fake.listings, 0);
    ASSERT_TRUE(speak_text(fake, "a", std::string("trk/tr"), 0.1, out));
    EXPECT_EQ(fake.listings, 1);
    ASSERT_EQ(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0].text, "kelime");
    // 3.0 is cut to 2.0 and, below, 0.1 is raised to 0.5.
    EXPECT_EQ(fake.calls[0].rate, 2.0);
    EXPECT_EQ(fake.calls[1].rate, 0.5);
    EXPECT_EQ(fake.calls[1].voice_id, std::optional<std::string>("trk/tr"));
    std::string bytes = read(out);
    // A 44-byte header, then 100 samples of two bytes each. The second call wrote to the same
    // path, so this also shows that the file was replaced and not appended to.
    ASSERT_EQ(bytes.size(), 44u + 200u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(bytes.substr(36, 4), "data");
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ListTtsVoices, FakeListingAndItsFailures) {
    platform::testing::FakeSynthesizer fake;
    auto none = list_tts_voices(fake);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    fake.voices_error = "broken";
    auto bad = list_tts_voices(fake);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().text(), "espeak-ng konuşma sesleri okunamadı: broken");
    fake.voices_error.reset();
    // When listing, a failure to open has the same prefix as a failure to read the voices;
    // speak_text words it differently.
    fake.open_error = "no data";
    auto closed = list_tts_voices(fake);
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.error().text(), "espeak-ng konuşma sesleri okunamadı: no data");
}

TEST(ListTtsVoices, EspeakListHasTheExpectedVoices) {
    auto voices = list_tts_voices();
    ASSERT_TRUE(voices) << voices.error().text();
    bool tr = false, gb = false, us = false, zh = false;
    for (const auto& v : *voices) {
        // No voice with an id under "mb/" may be offered.
        EXPECT_FALSE(v.id.starts_with("mb/"));
        tr |= v.id == "trk/tr" && v.lang == "tr" && v.name == "Turkish";
        gb |= v.lang == "en-gb";
        us |= v.lang == "en-us";
        zh |= v.id == "sit/cmn" && v.lang.starts_with("zh-");
    }
    EXPECT_TRUE(tr && gb && us && zh);
}

// espeak-ng keeps wave-generator state between calls of one process, so two
// syntheses of one text differ by a few samples: lengths are compared with a
// tolerance of 1%.
bool about(std::size_t a, std::size_t b) {
    // Converted before subtracting, since the difference of two unsigned sizes would wrap when b
    // is larger. With 10000 and 9900 the difference of 100 is just within the tolerance; with 9899
    // it isn't.
    double d = static_cast<double>(a) - static_cast<double>(b);
    return std::abs(d) <= 0.01 * static_cast<double>(std::max(a, b));
}

TEST_F(TtsTest, EspeakRatesTrimMarkupAndLocaleVoice) {
    const std::string text = "merhaba dünya";
    const std::optional<std::string> tr("trk/tr");
    std::size_t normal = spoken(text, tr, 1.0).size();
    std::size_t fastest = spoken(text, tr, 2.0).size();
    std::size_t slowest = spoken(text, tr, 0.5).size();
    EXPECT_TRUE(about(spoken(text, tr, 3.0).size(), fastest));
    EXPECT_TRUE(about(spoken(text, tr, 0.1).size(), slowest));
    // Multiplied before dividing to stay in whole numbers: normal speech must be over one and a
    // half times the length of the fastest, and the slowest over one and a half times the normal.
    EXPECT_LT(fastest * 3 / 2, normal);
    EXPECT_GT(slowest, normal * 3 / 2);
    EXPECT_TRUE(about(spoken("  " + text + " \n", tr, 1.0).size(), normal));
    // If the tags were taken as markup both would sound alike; the much longer result shows they
    // are spoken as text.
    EXPECT_GT(spoken("<speak>merhaba</speak>", tr, 1.0).size(),
              spoken("merhaba", tr, 1.0).size() * 3 / 2);

    // All three are cleared because LC_ALL and LC_MESSAGES outrank LANG and would hide the values
    // set below. The old values are copied, since a pointer from getenv may not survive the
    // changes.
    const char* names[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> keep[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* v = std::getenv(names[i])) keep[i] = v;
        ::unsetenv(names[i]);
    }
    ::setenv("LANG", "tr_TR.UTF-8", 1);
    std::size_t by_locale = spoken(text, std::nullopt, 1.0).size();
    ::setenv("LANG", "C", 1);
    std::size_t by_default = spoken(text, std::nullopt, 1.0).size();
    std::size_t english = spoken(text, std::string("gmw/en"), 1.0).size();
    // Put back before the checks, so later tests in this process see the environment they started
    // with; a variable that was unset is unset again.
    for (int i = 0; i < 3; ++i) {
        if (keep[i])
            ::setenv(names[i], keep[i]->c_str(), 1);
        else
            ::unsetenv(names[i]);
    }
    EXPECT_TRUE(about(by_locale, normal));
    EXPECT_TRUE(about(by_default, english));

    std::string many;
    for (int i = 0; i < 1000; ++i) many += "ğ";
    // Exactly 1000 characters are accepted. More than 45 bytes means the header and at least one
    // 16-bit sample.
    EXPECT_GT(spoken(many, tr, 2.0).size(), 45u);
}

}  // namespace
}  // namespace tulmo::core
