/*
 * Checks the version order, the JSON forms and the announcing rule of the update state, all in
 * memory. The JSON tests compare exact text on the way out and try one broken rule at a time on
 * the way in. The last test subscribes to a bus before making changes, then drains it after each
 * step to count the events that step caused.
 */
#include "net/update_state.h"

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace tulmo::core {
namespace {

using base::Json;

// Empties the receiver without blocking and keeps the "params" of each message; the first result
// that is not a text ends the loop. Each call thus returns only what arrived since the one before.
std::vector<Json> drain(EventReceiver& r) {
    std::vector<Json> out;
    for (;;) {
        auto got = r.try_recv();
        auto* text = std::get_if<EventText>(&got);
        if (!text) return out;
        out.push_back(Json::parse(**text)["params"]);
    }
}

TEST(UpdateVersions, ThreeUnsignedNumbersAndTheirOrder) {
    // The first two are proper versions that are equal or older; the rest fail to parse, by part
    // count, stray characters, an empty part or 32-bit overflow.
    for (const char* v : {"0.0.108", "0.0.107", "1.2", "1.2.3.4", "1.2.3-beta", "1..3", "v1.2.3",
                          "1.2. 3", "4294967296.0.0", "", "+.1.2", "1.2.3 ", "++1.0.0", "1.2.-3"})
        EXPECT_FALSE(version_newer(v, kRunningVersion)) << v;
    EXPECT_TRUE(version_newer("+1.0.0", kRunningVersion));
    EXPECT_TRUE(version_newer("0.0.1000", kRunningVersion));
    EXPECT_TRUE(version_newer("4294967295.0.0", kRunningVersion));
    EXPECT_EQ(parse_version("1.2.03"), (std::array<std::uint32_t, 3>{1, 2, 3}));
    // An unreadable second version also gives false, even though the first one is fine.
    EXPECT_FALSE(version_newer("0.0.109", "x"));
}

// Sets just the three required fields, so the optional ones show their empty forms.
Release minimal() {
    Release r;
    r.version = "0.0.109";
    r.url = "https://example.com/i.run";
    r.sha256 = std::string(64, 'a');
    return r;
}

TEST(UpdateJson, ReleaseAndStatusForms) {
    EXPECT_EQ(
        base::json_to_text(release_to_json(minimal())),
        R"({"notes_en":"","notes_tr":"","sha256":")" + std::string(64, 'a') +
            R"(","size":null,"update_sig":null,"url":"https://example.com/i.run","version":"0.0.109"})");

    UpdateStatus s;
    s.current = "0.0.108";
    EXPECT_EQ(
        base::json_to_text(online_state_to_json(s)),
        R"({"current":"0.0.108","latest":null,"update":{"phase":"idle"},"update_available":false})");
    // The same status object is reused, so `received` and `total` must vanish again once the phase
    // is failed.
    s.update = UpdatePhase::downloading(5, std::nullopt);
    EXPECT_EQ(base::json_to_text(online_state_to_json(s)["update"]),
              R"({"phase":"downloading","received":5,"total":null})");
    s.update = UpdatePhase::failed("x");
    EXPECT_EQ(base::json_to_text(online_state_to_json(s)["update"]),
              R"({"phase":"failed","reason":"x"})");
}

TEST(UpdateJson, TheStrictReader) {
    const std::string sha = std::string(64, 'b');
    // The size is the largest 64-bit value, "extra" is an unknown key to ignore, and the absent
    // "notes_en" must not be an error.
    auto full =
        parse_release(R"({"version":"0.0.109","url":"http://h/i","sha256":")" + sha +
                      R"(","size":18446744073709551615,"update_sig":"abc","notes_tr":"t",)"
                      R"("extra":[1],"deb":{"version":"0.0.109","url":"http://h/d","sha256":")" +
                      sha + R"("}})");
    ASSERT_TRUE(full) << full.error().text();
    EXPECT_EQ(full->size, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(full->update_sig, "abc");
    ASSERT_TRUE(full->deb);
    EXPECT_EQ(full->deb->url, "http://h/d");
    // A copy is deep, and equal.
    Release copy = *full;
    // Different pointers with equal contents: the copy owns its own nested release.
    EXPECT_NE(copy.deb.get(), full->deb.get());
    EXPECT_EQ(copy, *full);
    EXPECT_EQ(release_to_json(copy)["deb"]["deb"], Json());

    // Left without its closing brace, so that each case below can append one key and close the
    // object.
    const std::string head = R"({"version":"1.0.0","url":"u","sha256":"s")";
    // Among the cases, 18446744073709551616 is one above the 64-bit range, and the second
    // "version" is refused by the parser before the reader sees it.
    for (const std::string& bad :
         {std::string(R"({"version":"1.0.0","url":"u"})"), head + R"(,"notes_tr":5})",
          head + R"(,"version":"2.0.0"})", head + R"(,"size":-1})", head + R"(,"size":1.5})",
          head + R"(,"size":"5"})", head + R"(,"size":18446744073709551616})",
          head + R"(,"update_sig":1})", head + R"(,"deb":{"version":"1"}})",
          head + R"(,"notes_en":null})", std::string("[1]")})
        EXPECT_FALSE(parse_release(bad)) << bad;
    auto nulls = parse_release(head + R"(,"size":null,"update_sig":null,"deb":null})");
    ASSERT_TRUE(nulls) << nulls.error().text();
    EXPECT_FALSE(nulls->size);
    EXPECT_FALSE(nulls->deb);
}

TEST(UpdateState, ChangesAnnouncedOnlyWhenTheStatusMoves) {
    auto bus = EventSender::create_bus();
    auto rx = bus.subscribe();
    auto state = init_online_state(bus);
    // The snapshot goes from no release to 0.0.109, so one event is due.
    change_online_state(*state, [](OnlineFields& f) { f.latest = minimal(); });
    auto events = drain(rx);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["type"], "online");
    EXPECT_EQ(events[0]["online"]["update_available"], true);
    EXPECT_EQ(events[0]["online"]["latest"], release_to_json(minimal()));

    // The same values again, or a field the status does not show.
    change_online_state(*state, [](OnlineFields& f) {
        // An equal release assigned anew is no change, and `download_running` is not part of the
        // snapshot.
        f.latest = minimal();
        f.download_running = true;
    });
    EXPECT_TRUE(drain(rx).empty());
    // Only the nested release differs here, which proves that the comparison reaches into `deb`.
    change_online_state(
        *state, [](OnlineFields& f) { f.latest->deb = std::make_unique<Release>(minimal()); });
    EXPECT_EQ(drain(rx).size(), 1u);
    // The second, identical phase must stay silent, so two calls give one event.
    change_online_state(*state, [](OnlineFields& f) { f.phase = UpdatePhase::downloading(0, 7); });
    change_online_state(*state, [](OnlineFields& f) { f.phase = UpdatePhase::downloading(0, 7); });
    EXPECT_EQ(drain(rx).size(), 1u);
    EXPECT_EQ(online_state_to_json(update_status_snapshot(*state))["update"]["total"], 7);
}

}  // namespace
}  // namespace tulmo::core
