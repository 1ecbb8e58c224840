/*
 * Runs "tts.voices" through the dispatcher and checks the shape of each entry; an empty handle is
 * enough because that method ignores its state.
 */
#include <gtest/gtest.h>

#include "ipc/dispatch.h"

namespace tulmo::core {
namespace {

TEST(TtsMethods, VoicesAnswersTheInstalledList) {
    ControllerHandle none;
    auto out = dispatch_method(none, "tts.voices", base::Json::object());
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->is_array());
    // Without this flag a list lacking the Turkish entry would pass the loop unnoticed.
    bool turkish = false;
    for (const auto& v : *out) {
        ASSERT_EQ(v.size(), 3u);
        EXPECT_TRUE(v.contains("id") && v.contains("lang") && v.contains("name"));
        if (v["id"] == "trk/tr") {
            turkish = true;
            EXPECT_EQ(v["lang"], "tr");
            EXPECT_EQ(v["name"], "Turkish");
        }
    }
    EXPECT_TRUE(turkish);
}

}  // namespace
}  // namespace tulmo::core
