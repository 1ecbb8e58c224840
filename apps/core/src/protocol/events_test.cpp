/*
 * Pins the notification text of the core events, character for character where that is practical,
 * because the front end reads these words and members directly. A table covers the event kinds
 * with short params. The settings event has a test of its own that parses the line and compares
 * trees, as its text depends on the full settings record. The last test follows one event through
 * publish_event to two receivers of a bus.
 */
#include "protocol/events.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace tulmo::core {
namespace {

using base::Json;

TEST(Events, NotificationTextsAreExactWithSortedMembers) {
    struct Case {
        CoreEvent event;
        // Only the params object; the loop below adds the envelope around it.
        std::string params;
    };
    // The events are filled by position, so these rows depend on the field order in events.h:
    // VoiceSeeked{3, 500, 1500, 1000} is voice 3, offset 500, length 1500 and duration 1000. Each
    // kind except SettingsChanged has a row, and a new kind needs one too. TranslatorLevel has
    // two, for a finite level and for NaN, which goes out as null. The Grabbed and RemotePlayed
    // rows also show non-ASCII letters passing through unescaped and a quote being escaped.
    const std::vector<Case> cases = {
        {event::VoiceStopped{12}, R"({"type":"voice_stopped","voice":12})"},
        {event::VoiceStarted{3, std::nullopt, "speaker", 0, 1500, 1500, false},
         R"({"duration_ms":1500,"length_ms":1500,"looped":false,"offset_ms":0,"sound_id":null,"target":"speaker","type":"voice_started","voice":3})"},
        {event::VoiceSeeked{3, 500, 1500, 1000},
         R"({"duration_ms":1000,"length_ms":1500,"offset_ms":500,"type":"voice_seeked","voice":3})"},
        {event::VoicePaused{3, true, 500, 1500},
         R"({"length_ms":1500,"offset_ms":500,"paused":true,"type":"voice_paused","voice":3})"},
        {event::AllStopped{}, R"({"type":"all_stopped"})"},
        {event::LibraryChanged{}, R"({"type":"library_changed"})"},
        {event::HotkeyInfo{"volume", std::nullopt},
         R"({"detail":null,"type":"hotkey_info","what":"volume"})"},
        {event::LinkProgress{"download", 10, std::nullopt},
         R"({"received":10,"stage":"download","total":null,"type":"link_progress"})"},
        {event::SpamBlocked{7, 1500},
         R"({"retry_after_ms":1500,"sound_id":7,"type":"spam_blocked"})"},
        {event::Grabbed{std::nullopt, std::nullopt, std::string("kayıt yok")},
         R"({"error":"kayıt yok","name":null,"sound_id":null,"type":"grabbed"})"},
        {event::RemotePlayed{-4, std::string("a\"b"), "played"},
         R"({"name":"a\"b","sound_id":-4,"type":"remote_played","what":"played"})"},
        {event::Status{Json{{"version", "0.0.108"}, {"mic", nullptr}}},
         R"({"status":{"mic":null,"version":"0.0.108"},"type":"status"})"},
        {event::Cloud{Json::object()}, R"({"cloud":{},"type":"cloud"})"},
        {event::Online{Json{{"current", "0.0.108"}}},
         R"({"online":{"current":"0.0.108"},"type":"online"})"},
        {event::Record{Json{{"active", false}}}, R"({"record":{"active":false},"type":"record"})"},
        {event::Transcribe{Json{{"queued", 2}}},
         R"({"transcribe":{"queued":2},"type":"transcribe"})"},
        {event::TranslatorSetup{Json{{"phase", "idle"}}},
         R"({"setup":{"phase":"idle"},"type":"translator_setup"})"},
        {event::Translator{Json{{"phase", "done"}}},
         R"({"turn":{"phase":"done"},"type":"translator"})"},
        {event::Health{Json{{"worst", "ok"}}}, R"({"report":{"worst":"ok"},"type":"health"})"},
        {event::TranslatorLevel{0.1f}, R"({"level":0.1,"type":"translator_level"})"},
        {event::TranslatorLevel{std::numeric_limits<float>::quiet_NaN()},
         R"({"level":null,"type":"translator_level"})"},
        {event::MenuToggle{}, R"({"type":"menu_toggle"})"},
        {event::VoiceMeter{Json{{"in_db", -20.5}}, "active"},
         R"({"meter":{"in_db":-20.5},"status":"active","type":"voice_meter"})"},
        {event::Resync{}, R"({"type":"resync"})"},
    };
    for (const auto& c : cases) {
        const std::string text = event_to_json(c.event);
        // The closing brace added last ends the outer object; c.params already ends its own. The
        // type word is printed on failure to tell which row broke.
        EXPECT_EQ(text, R"({"jsonrpc":"2.0","method":"event","params":)" + c.params + "}")
            << event_type_word(c.event);
    }
}

TEST(Events, SettingsChangedCarriesTheStoredSettingsInTheirValueForm) {
    Settings s = default_settings();
    s.mic_volume = 0.5;
    const std::string text = event_to_json(event::SettingsChanged{s});
    auto parsed = base::parse_json(text);
    // Stops the test here on a parse failure, since the lines below dereference the result.
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["params"]["type"], "settings_changed");
    // Compares trees, so this checks the content only and says nothing about the order of keys in
    // the text.
    EXPECT_EQ((*parsed)["params"]["settings"], settings_to_json(s));
    // Every object's keys in order: the text is what the sorted tree writes.
    EXPECT_EQ(base::json_to_text(*parsed), text);
}

TEST(Events, PublishingReachesEverySubscriberOnceSerialised) {
    auto tx = EventSender::create_bus();
    auto a = tx.subscribe();
    auto b = tx.subscribe();
    publish_event(tx, event::VoiceStopped{12});
    auto ra = a.try_recv();
    auto rb = b.try_recv();
    // std::get throws on another alternative, so the kind is asserted before the texts are taken
    // out.
    ASSERT_TRUE(std::holds_alternative<EventText>(ra));
    ASSERT_TRUE(std::holds_alternative<EventText>(rb));
    // Compares the shared pointers and not the characters: equal means both receivers hold the
    // very same string, which two equal copies would not satisfy.
    EXPECT_EQ(std::get<EventText>(ra), std::get<EventText>(rb)) << "one shared text";
    EXPECT_EQ(*std::get<EventText>(ra),
              R"({"jsonrpc":"2.0","method":"event","params":{"type":"voice_stopped","voice":12}})");
}

}  // namespace
}  // namespace tulmo::core
