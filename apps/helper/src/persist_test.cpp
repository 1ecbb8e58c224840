#include "persist.h"

#include <gtest/gtest.h>

#include "apo.h"

namespace tulmo::helper {
namespace {

// The block goes in and comes out leaving every other byte as it was.
TEST(IncludeBlock, AddsAndRemovesWithoutTouchingOtherBytes) {
    const std::string block = include_block("/home/u/.config/pulse/tulmo-mic.pa");
    struct Case {
        std::string before;
        std::string after;  // with the block
        bool newline_added;
    };
    const std::string old_block = std::string(kBlockBegin) +
                                  "\n.nofail\n.include /old/tulmo-mic.pa\n" +
                                  std::string(kBlockEnd) + "\n";
    const Case cases[] = {
        {"", block, false},
        {".include /etc/pulse/default.pa\n", ".include /etc/pulse/default.pa\n" + block, false},
        {"load-module x", "load-module x\n" + block, true},
        {"a\r\nb\r\n", "a\r\nb\r\n" + block, false},
        // A block already there is rewritten where it stands.
        {"a\n" + old_block + "b\n", "a\n" + block + "b\n", false},
    };
    for (const Case& c : cases) {
        bool added = true;
        auto with = with_block(c.before, "/home/u/.config/pulse/tulmo-mic.pa", &added);
        ASSERT_TRUE(with) << with.error().text();
        EXPECT_EQ(*with, c.after) << c.before;
        EXPECT_EQ(added, c.newline_added) << c.before;
        if (c.before.find(kBlockBegin) != std::string::npos) continue;
        auto without = without_block(*with, added);
        ASSERT_TRUE(without && *without);
        EXPECT_EQ(**without, c.before);
    }
    // Lines the user added after the block stay.
    auto rest = without_block("x\n" + block + "y\n", false);
    ASSERT_TRUE(rest && *rest);
    EXPECT_EQ(**rest, "x\ny\n");
    auto none = without_block("x\n", false);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(IncludeBlock, RefusesBrokenMarkersAndLineBreakingPaths) {
    bool added = false;
    EXPECT_FALSE(with_block(std::string(kBlockBegin) + "\n.nofail\n", "/p.pa", &added));
    EXPECT_FALSE(without_block("x\n" + std::string(kBlockEnd) + "\n", false));
    EXPECT_FALSE(with_block("", "/a\n.include /evil.pa", &added));
    // A marker inside another line is not a marker.
    auto with = with_block("# " + std::string(kBlockBegin) + "\n", "/p.pa", &added);
    ASSERT_TRUE(with);
    EXPECT_EQ(*with, "# " + std::string(kBlockBegin) + "\n" + include_block("/p.pa"));
}

TEST(ComponentFile, EveryLoadIsNofailAndNamesOnlyOurDevices) {
    EXPECT_EQ(component_file_text(ServerKind::PulseAudio),
              ".nofail\n"
              "load-module module-null-sink sink_name=tulmo_mic_sink "
              "sink_properties='device.description=\"Tulmo Mikrofon Girişi\"'\n"
              "load-module module-remap-source source_name=tulmo_mic "
              "master=tulmo_mic_sink.monitor "
              "source_properties='device.description=\"Tulmo Mikrofon\"'\n");
    EXPECT_EQ(component_file_path(ServerKind::PulseAudio, "/c"), "/c/pulse/tulmo-mic.pa");
    EXPECT_EQ(component_file_path(ServerKind::PipeWire, "/c"),
              "/c/pipewire/pipewire-pulse.conf.d/tulmo-mic.conf");
}

TEST(CommandLine, ParsesTheCommandsAndRefusesTheRest) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    const Case cases[] = {
        {{"install", "--device", "{0.0.1.00000000}.{x}"}, true},
        {{"install", "--device", "d", "--consent", "--comms-passthrough", "on"}, true},
        {{"install", "--comms-passthrough", "off", "--device", "d"}, true},
        {{"install"}, false},
        {{"install", "--device", ""}, false},
        {{"install", "--device"}, false},
        {{"install", "--device", "d", "--comms-passthrough", "yes"}, false},
        {{"install", "--device", "d", "--purge"}, false},
        {{"repair"}, true},
        {{"uninstall"}, true},
        {{"uninstall", "--purge"}, false},
        {{"status"}, true},
        {{"protection"}, false},
        {{"dry-run"}, false},
        {{}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_command(c.args).has_value(), c.ok) << c.args.size();
    auto c = parse_command({"install", "--device", "d", "--consent", "--comms-passthrough", "off"});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->device, "d");
    EXPECT_TRUE(c->consent);
    EXPECT_EQ(c->comms_passthrough, "off");

    std::vector<std::string> args = {"--result", "/t/a b.json", "install", "--device", "d"};
    auto path = take_result_path(args);
    ASSERT_TRUE(path && *path);
    EXPECT_EQ(**path, "/t/a b.json");
    EXPECT_EQ(args, (std::vector<std::string>{"install", "--device", "d"}));
    std::vector<std::string> dangling = {"status", "--result"};
    EXPECT_FALSE(take_result_path(dangling));
}

TEST(Reply, CarriesTheResultOrTheWholeErrorChain) {
    EXPECT_EQ(helper_reply_text(base::Json(nullptr)), R"({"ok":true,"result":null})");
    base::Error e("ses sunucusuna bağlanılamadı", "Connection refused");
    EXPECT_EQ(helper_reply_text(base::fail(e)),
              R"({"error":"ses sunucusuna bağlanılamadı: Connection refused","ok":false})");
}

}  // namespace
}  // namespace tulmo::helper
