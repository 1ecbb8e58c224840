/*
 * Checks the microphone verdict by feeding hand-made endpoint lists to diagnose_mic_route and
 * comparing the JSON that mic_state_to_json makes of the result. A table crosses cable and plug-in
 * mode with the route state, the component file and the devices, so the rows together spell out
 * which fact outranks which. A second test pins the key that ranks listened endpoints. No audio
 * device or server is touched, since the facts come in as arguments.
 */
#include "doctor/route_diagnosis.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tulmo::core {
namespace {

// The name is derived from the id ("B" gives "name B"), so an expected verdict shows whether the
// id or the name ended up in a field.
DeviceInfo dev(std::string id, bool apo = false, std::vector<std::string> apps = {},
               bool comms = false, bool bt = false) {
    DeviceInfo d;
    d.id = id;
    d.name = "name " + id;
    d.apo = apo;
    d.apps = std::move(apps);
    d.is_default_communications = comms;
    d.bluetooth = bt;
    return d;
}

TEST(RouteDiagnosis, Table) {
    using S = MicRouteState;
    struct Case {
        const char* what;
        bool cable;
        // A raw byte rather than MicRouteState, so that a row can pass 200, beyond the highest
        // state the function tells apart.
        std::uint8_t state;
        bool file;
        std::vector<DeviceInfo> devices;
        const char* verdict;  // the JSON of the verdict
    };
    // The suggested endpoint follows the tuple order of discord_endpoint_key: the Discord flag
    // first, then the number of programs, then the index. Three plain programs on A give (false,
    // 3, 0) and lose to DISCORD.exe on B with (true, 1, 1); one program on each gives (false, 1,
    // 0) against (false, 1, 1), so the index decides for B.
    const std::vector<Case> cases = {
        {"cable idle, no devices",
         true,
         std::uint8_t(S::Idle),
         false,
         {},
         R"({"kind":"nobody_listening"})"},
        {"cable live",
         true,
         std::uint8_t(S::Live),
         false,
         {dev("a", false, {"x"})},
         R"({"kind":"ok"})"},
        {"cable no_cable",
         true,
         std::uint8_t(S::NoCable),
         false,
         {},
         R"({"kind":"cable_missing"})"},
        {"apo, no devices",
         false,
         std::uint8_t(S::Live),
         true,
         {},
         R"({"kind":"not_installed","suggest":null})"},
        {"live, Discord records B",
         false,
         std::uint8_t(S::Live),
         true,
         {dev("A", true), dev("B", false, {"Discord.exe"})},
         R"({"apps":["Discord.exe"],"device":"B","device_name":"name B","installed_name":"name A","kind":"wrong_device"})"},
        {"live, nobody records",
         false,
         std::uint8_t(S::Live),
         false,
         {dev("A", true), dev("B")},
         R"({"kind":"ok"})"},
        {"idle, file present, A has apps",
         false,
         std::uint8_t(S::Idle),
         true,
         {dev("A", true, {"obs"}, false, true)},
         R"({"apps":["obs"],"bluetooth":true,"device":"A","device_name":"name A","kind":"not_loading"})"},
        {"idle, file present, nobody",
         false,
         std::uint8_t(S::Idle),
         true,
         {dev("A", true)},
         R"({"kind":"nobody_listening"})"},
        {"no_apo, file absent, registered on A",
         false,
         std::uint8_t(S::NoApo),
         false,
         {dev("A", true, {"obs"})},
         R"({"kind":"not_installed","suggest":"A"})"},
        {"Discord beats three apps",
         false,
         std::uint8_t(S::NoApo),
         false,
         {dev("A", false, {"a", "b", "c"}), dev("B", false, {"DISCORD.exe"})},
         R"({"kind":"not_installed","suggest":"B"})"},
        {"equal keys: the later wins",
         false,
         std::uint8_t(S::NoApo),
         false,
         {dev("A", false, {"a"}), dev("B", false, {"b"})},
         R"({"kind":"not_installed","suggest":"B"})"},
        {"nobody listening: the communications default",
         false,
         std::uint8_t(S::NoApo),
         false,
         {dev("A"), dev("B", false, {}, true)},
         R"({"kind":"not_installed","suggest":"B"})"},
        {"state above 3 reads no_apo",
         false,
         200,
         false,
         {dev("A", true)},
         R"({"kind":"not_installed","suggest":null})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MicDiagnosis d = diagnose_mic_route(c.cable, c.state, c.file, c.devices);
        const base::Json j = mic_state_to_json(d);
        // Both sides are compared as parsed JSON, so the order of keys and the spacing in a row's
        // text don't matter.
        EXPECT_EQ(j["verdict"], base::Json::parse(c.verdict));
        // The result carries the device list along with the verdict, and no row may lose an
        // endpoint on the way.
        EXPECT_EQ(d.devices.size(), c.devices.size());
        EXPECT_EQ(j["mode"], c.cable ? "cable" : "apo");
    }
    EXPECT_EQ(mic_state_to_json(diagnose_mic_route(false, 200, false, {}))["mic_state"], "no_apo");
}

TEST(RouteDiagnosis, DiscordKey) {
    // The match is on the second of two names and in the middle of a mixed-case word, so looking
    // at the first name only, or comparing whole names, would fail here.
    const std::vector<DeviceInfo> list = {dev("A", false, {"x", "MyDiscordApp"}), dev("B")};
    EXPECT_EQ(discord_endpoint_key(list, 0), std::make_tuple(true, std::size_t(2), std::size_t(0)));
    EXPECT_EQ(discord_endpoint_key(list, 1),
              std::make_tuple(false, std::size_t(0), std::size_t(1)));
}

}  // namespace
}  // namespace tulmo::core
