// The settings methods from outside: a refused record leaves the settings as
// they were, an accepted one is announced once and answered as the core now
// holds it, and survives a restart; the UI's own keys and the hotkey hold;
// the status record.

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using base::Json;

// The subscriber connects before the first request, so an event sent for a refused record would be
// the first one read below and fail the comparison with the accepted record. The accepted record
// is then checked in four places: the reply, a fresh read, the event and a read after a restart.
TEST(ControllerSettings, SettingsSetRefusesOrAppliesStoresAndAnnouncesOnce) {
    ControllerCore core({});
    RpcClient sub = core.subscriber();
    RpcClient client = core.connect();
    const Json before = call(client, "settings.get")["result"];
    ASSERT_TRUE(before.is_object()) << before.dump();

    struct Refusal {
        // A plain function pointer is enough because the lambdas below capture nothing; a
        // capturing one would not convert.
        void (*change)(Json&);
        std::string message;
    };
    // The first two edits each break a range: 3 is above 2, and -5.5 is just above the upper end
    // of -6. The third sets two keys that clash with each other, so it needs a check across
    // fields.
    const Refusal refusals[] = {
        {[](Json& s) { s["mic_volume"] = 3; }, "mic_volume 0–2 arası olmalı (3)"},
        {[](Json& s) { s["target_lufs"] = -5.5; }, "target_lufs −40…−6 arası olmalı (-5.5)"},
        {[](Json& s) {
             s["stop_all_hotkey"] = "F9";
             s["pause_play_hotkey"] = "F9";
         },
         "F9 \"tümünü durdur\" kısayolu olarak kullanılıyor"},
    };
    // Each case edits a fresh copy of the starting record, so an earlier bad value cannot be the
    // one that is reported.
    for (const auto& r : refusals) {
        Json next = before;
        r.change(next);
        const Json reply = call(client, "settings.set", next.dump());
        EXPECT_EQ(reply["error"], (Json{{"code", 3}, {"message", r.message}})) << reply.dump();
        EXPECT_EQ(call(client, "settings.get")["result"], before);
    }

    Json next = before;
    next["speaker_volume"] = 0.5;
    next["stop_all_hotkey"] = "Ctrl+Shift+S";
    const Json set = call(client, "settings.set", next.dump())["result"];
    EXPECT_EQ(set["speaker_volume"], 0.5);
    EXPECT_EQ(set, call(client, "settings.get")["result"]);
    // The event carries the whole record, not only the two changed keys, and must equal the reply.
    const Json changed = next_event(sub);
    EXPECT_EQ(changed, (Json{{"type", "settings_changed"}, {"settings", set}}));
    EXPECT_TRUE(next_event(sub, 300).is_null()) << "a second event";

    // Stored: the next start holds it.
    core.stop();
    // The old connections ended with the stopped process, so the read goes over a new one.
    core.start();
    RpcClient again = core.connect();
    EXPECT_EQ(call(again, "settings.get")["result"], set);
}

TEST(ControllerSettings, AStoredRecordTheCoreRefusesNoLongerStopsTheStart) {
    ControllerCore core({});
    // The row is written while the core is down, straight into the database, because settings.set
    // would refuse a volume of 7. The next start then meets it as stored data.
    core.stop();
    // A record with a volume a newer version might allow.
    const std::string doc = R"({"mic_volume":7})";
    EXPECT_EQ(core.sql("INSERT OR REPLACE INTO settings (key, value) VALUES ('core.settings', '" +
                       doc + "');"),
              "");
    core.start();
    // The text is a regular expression anchored at both ends, which is why the parentheses around
    // 7 are escaped.
    EXPECT_TRUE(core.core.wait_for_log_line(
        "^kayıtlı ayarlar geçersiz, varsayılanlar kullanılıyor: mic_volume 0–2 arası olmalı "
        "\\(7\\)$"));
    RpcClient client = core.connect();
    EXPECT_EQ(call(client, "settings.get")["result"]["mic_volume"], 1.0);
    // The refused text is kept unchanged under a second key, so falling back to the defaults does
    // not lose it.
    EXPECT_EQ(core.sql("SELECT value FROM settings WHERE key = 'core.settings.rejected';"), doc);
}

TEST(ControllerSettings, UiKeysAndTheHotkeyHold) {
    ControllerCore core({});
    RpcClient client = core.connect();
    // A key that was never set reads as null, not as an error.
    EXPECT_EQ(call(client, "ui.get", R"({"key":"ui.theme"})")["result"], nullptr);
    EXPECT_EQ(call(client, "ui.set", R"({"key":"ui.theme","value":{"dark":true}})")["result"],
              nullptr);
    EXPECT_EQ(call(client, "ui.get", R"({"key":"ui.theme"})")["result"], (Json{{"dark", true}}));
    EXPECT_EQ(
        call(client, "ui.set", R"({"key":"theme","value":1})")["error"],
        (Json{{"code", 3}, {"message", "arayüz ayar anahtarı \"ui.\" ile başlamalı: theme"}}));
    // Values are not limited to objects: a bare string is accepted as well.
    EXPECT_EQ(call(client, "ui.set", R"({"key":"ui.lang","value":"en"})")["result"], nullptr);

    // A missing "on" and one of the wrong type get the same answer; the string "true" is not
    // converted to a bool.
    for (const char* params : {R"({})", R"({"on":"true"})"}) {
        EXPECT_EQ(call(client, "hotkeys.hold", params)["error"],
                  (Json{{"code", -32602}, {"message", "on (bool) gerekli"}}));
    }
    EXPECT_EQ(call(client, "hotkeys.hold", R"({"on":true,"session":"s"})")["result"],
              (Json{{"ok", true}}));
    // The menu's methods ignore their params.
    EXPECT_EQ(call(client, "menu.take_pending", "[1,2]")["result"], (Json{{"pending", false}}));
}

TEST(ControllerSettings, TheStatusRecordHasEveryKey) {
    ControllerCore core({{1, 0.2}});
    RpcClient client = core.connect();
    const Json status = call(client, "status")["result"];
    // Only the presence of each key is checked here, so a null value passes too.
    for (const char* k :
         {"version", "mic", "mic_output", "mic_format", "speaker", "sounds", "cached_mb",
          "mic_level", "mic_device", "headset_mic_in_use", "online", "discord"}) {
        EXPECT_TRUE(status.contains(k)) << k << " " << status.dump();
    }
    EXPECT_EQ(status["version"], "0.0.108");
    // The one sound is the one the core was started with.
    EXPECT_EQ(status["sounds"], 1);
    EXPECT_EQ(status["mic_output"], "apo");
    EXPECT_EQ(status["discord"], "off");
}

}  // namespace
}  // namespace tulmo::e2e
