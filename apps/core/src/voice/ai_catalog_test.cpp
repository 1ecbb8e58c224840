#include "voice/ai_catalog.h"

#include <gtest/gtest.h>

#include "voice/testing/ai_model_fixture.h"

namespace tulmo::core {
namespace {

using Meta = std::map<std::string, std::string>;

TEST(AiVoiceCount, SpeakersEntry) {
    struct Case {
        std::optional<std::string> speakers;
        std::uint64_t count;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, 0},
                                           {"3", 3},
                                           {"+7", 7},
                                           {"007", 7},
                                           {"256", 256},
                                           {"1000", 256},
                                           {"18446744073709551615", 256},
                                           {"18446744073709551616", 0},
                                           {"-1", 0},
                                           {"2.5", 0},
                                           {"abc", 0},
                                           {"", 0},
                                           {"+", 0},
                                           {" 3", 0}}) {
        Meta m;
        if (c.speakers) m["speakers"] = *c.speakers;
        EXPECT_EQ(ai_voice_count(m), c.count) << c.speakers.value_or("(none)");
    }
}

TEST(ParseVoiceList, DescribedAndDefaultVoices) {
    Meta m{{"voices",
            R"( [{"name":"Ayla","f0":220.7,"gender":"f","formant":1.5,"credit":"X","other":1},
                 ["Berk",110,"m"]] )"}};
    auto v = parse_voice_list(m, 3);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0], (AiVoiceInfo{"Ayla", "f", "X", 220.7f, 1.5f}));
    EXPECT_EQ(v[1], (AiVoiceInfo{"Berk", "m", std::nullopt, 110.0f, 0.0f}));
    EXPECT_EQ(v[2], (AiVoiceInfo{"Ses 3", "", std::nullopt, 0.0f, 0.0f}));
    EXPECT_EQ(parse_voice_list(m, 1).size(), 1u);  // elements beyond the count are ignored
    EXPECT_TRUE(parse_voice_list(m, 0).empty());
    EXPECT_EQ(parse_voice_list({}, 2)[1].name, "Ses 2");

    auto arr =
        parse_voice_list({{"voices", R"([["Ayla",220.7,"f",1.5,"X"],["B",1,"",0,null]])"}}, 2);
    EXPECT_EQ(arr[0], v[0]);
    EXPECT_EQ(arr[1], (AiVoiceInfo{"B", "", std::nullopt, 1.0f, 0.0f}));
}

TEST(ParseVoiceList, AnyFaultDiscardsTheWholeList) {
    for (const char* bad : {
             R"([{"name":"A","f0":1},{"name":"B"}])",  // no f0
             R"([{"name":"A","f0":1},{"f0":1}])",      // no name
             R"([{"name":"A","f0":1,"name":"C"}])",    // repeated key
             R"([{"name":"A","f0":"1"}])",             // f0 as text
             R"([{"name":"A","f0":1,"gender":1}])",
             R"([{"name":"A","f0":1,"formant":"x"}])",
             R"([{"name":"A","f0":1,"credit":2}])",
             R"([["A"]])",                  // array too short
             R"([["A",1,"",0,null,"x"]])",  // too long
             R"([{"name":"A","f0":1}] x)",  // text after it
             R"({"name":"A","f0":1})",      // not a list
             R"([1])",
         }) {
        auto v = parse_voice_list({{"voices", bad}}, 2);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].name, "Ses 1") << bad;
        EXPECT_EQ(v[1].name, "Ses 2") << bad;
    }
}

class AiModelPath : public testing::AiModelFixture {};

TEST_F(AiModelPath, EnvironmentThenInstalledThenNone) {
    EXPECT_EQ(ai_model_path(), models() / "tulmo-ses-yok.safetensors");
    const std::string bytes(100, 'x');
    auto m = sign("tulmo-ses-v9.safetensors", bytes);
    install(m, bytes);
    EXPECT_EQ(ai_model_path(), models() / "tulmo-ses-v9.safetensors");
    ::setenv("TULMO_VC_MODEL", "/nowhere/anything", 1);
    EXPECT_EQ(ai_model_path(), std::filesystem::path("/nowhere/anything"));
    ::unsetenv("TULMO_VC_MODEL");
}

}  // namespace
}  // namespace tulmo::core
