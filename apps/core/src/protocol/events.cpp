/*
 * Turns a typed core event into one JSON-RPC notification line and hands it to the bus.
 * publish_event calls event_to_json, which visits the variant; the event's static type then picks
 * its word from kWord and its overload of members. Both feed a Params, which collects key and
 * writer pairs and writes them sorted at the end. Many of those writers refer into the event
 * instead of copying from it, so building and writing have to finish while the event is alive, as
 * they do inside the one visit.
 */
#include "protocol/events.h"

#include <algorithm>
#include <functional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/json_write.h"

#include "protocol/wire_check.h"

namespace tulmo::core {

namespace {

using base::Json;
using base::JsonWriter;

// The members of one "params" object, written in sorted key order whatever
// the order they were added in.
class Params {
  public:
    // "type" is queued like the other members and so gets sorted among them. The view is kept, not
    // the characters, which suits the literals in kWord.
    explicit Params(std::string_view type) {
        add("type", [type](JsonWriter& w) { w.string(type); });
    }

    // Keys are kept as views and have to outlive write(); the callers pass literals. Duplicates
    // are not looked for, so an overload of members must add a key once and must not add "type"
    // again.
    Params& add(std::string_view key, std::function<void(JsonWriter&)> write) {
        m_members.emplace_back(key, std::move(write));
        return *this;
    }
    // Numbers and booleans are captured by value, so a temporary is fine here, unlike in text,
    // value and optional.
    Params& u64(std::string_view key, std::uint64_t v) {
        return add(key, [v](JsonWriter& w) { w.u64(v); });
    }
    Params& i64(std::string_view key, std::int64_t v) {
        return add(key, [v](JsonWriter& w) { w.i64(v); });
    }
    Params& boolean(std::string_view key, bool v) {
        return add(key, [v](JsonWriter& w) { w.boolean(v); });
    }
    // Keeps a reference to the string until write() runs. Pass a field of the event, never a
    // temporary.
    Params& text(std::string_view key, const std::string& v) {
        return add(key, [&v](JsonWriter& w) { w.string(v); });
    }
    Params& value(std::string_view key, const Json& v) {
        return add(key, [&v](JsonWriter& w) { w.value(v); });
    }
    template <class T>
    Params& optional(std::string_view key, const std::optional<T>& v) {
        // An absent value is written as null and its key stays: a HotkeyInfo without detail gives
        // "detail":null. The branch is chosen at compile time, and T is meant to be a string or an
        // integer, since whatever is signed goes to i64 and the rest to u64.
        return add(key, [&v](JsonWriter& w) {
            if (!v) {
                w.null();
            } else if constexpr (std::is_same_v<T, std::string>) {
                w.string(*v);
            } else if constexpr (std::is_signed_v<T>) {
                w.i64(*v);
            } else {
                w.u64(*v);
            }
        });
    }

    void write(JsonWriter& w) {
        // Sorting here frees the overloads of members to add in whatever order reads best.
        // VoicePaused adds type, voice, paused, offset_ms, length_ms and goes out as length_ms,
        // offset_ms, paused, type, voice.
        std::sort(m_members.begin(), m_members.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        w.begin_object();
        for (auto& [key, write_value] : m_members) {
            w.key(key);
            write_value(w);
        }
        w.end_object();
    }

  private:
    std::vector<std::pair<std::string_view, std::function<void(JsonWriter&)>>> m_members;
};

// Fallback for types without a specialization. An event added to CoreEvent without its own word
// below still compiles, while one without a members overload does not, so add both together.
template <class E>
constexpr std::string_view kWord = "";
template <>
constexpr std::string_view kWord<event::VoiceStarted> = "voice_started";
template <>
constexpr std::string_view kWord<event::VoiceSeeked> = "voice_seeked";
template <>
constexpr std::string_view kWord<event::VoicePaused> = "voice_paused";
template <>
constexpr std::string_view kWord<event::VoiceStopped> = "voice_stopped";
template <>
constexpr std::string_view kWord<event::AllStopped> = "all_stopped";
template <>
constexpr std::string_view kWord<event::LibraryChanged> = "library_changed";
template <>
constexpr std::string_view kWord<event::SettingsChanged> = "settings_changed";
template <>
constexpr std::string_view kWord<event::HotkeyInfo> = "hotkey_info";
template <>
constexpr std::string_view kWord<event::Status> = "status";
template <>
constexpr std::string_view kWord<event::Cloud> = "cloud";
template <>
constexpr std::string_view kWord<event::Online> = "online";
template <>
constexpr std::string_view kWord<event::LinkProgress> = "link_progress";
template <>
constexpr std::string_view kWord<event::Record> = "record";
template <>
constexpr std::string_view kWord<event::Transcribe> = "transcribe";
template <>
constexpr std::string_view kWord<event::SpamBlocked> = "spam_blocked";
template <>
constexpr std::string_view kWord<event::Grabbed> = "grabbed";
template <>
constexpr std::string_view kWord<event::RemotePlayed> = "remote_played";
template <>
constexpr std::string_view kWord<event::TranslatorSetup> = "translator_setup";
template <>
constexpr std::string_view kWord<event::Translator> = "translator";
template <>
constexpr std::string_view kWord<event::Health> = "health";
template <>
constexpr std::string_view kWord<event::TranslatorLevel> = "translator_level";
template <>
constexpr std::string_view kWord<event::MenuToggle> = "menu_toggle";
template <>
constexpr std::string_view kWord<event::VoiceMeter> = "voice_meter";
template <>
constexpr std::string_view kWord<event::Resync> = "resync";

// The members of each kind; `p` already holds "type".
void members(Params& p, const event::VoiceStarted& e) {
    p.u64("voice", e.voice)
        .optional("sound_id", e.sound_id)
        .text("target", e.target)
        .i64("offset_ms", e.offset_ms)
        .i64("length_ms", e.length_ms)
        .i64("duration_ms", e.duration_ms)
        .boolean("looped", e.looped);
}
void members(Params& p, const event::VoiceSeeked& e) {
    p.u64("voice", e.voice)
        .i64("offset_ms", e.offset_ms)
        .i64("length_ms", e.length_ms)
        .i64("duration_ms", e.duration_ms);
}
void members(Params& p, const event::VoicePaused& e) {
    p.u64("voice", e.voice)
        .boolean("paused", e.paused)
        .i64("offset_ms", e.offset_ms)
        .i64("length_ms", e.length_ms);
}
void members(Params& p, const event::VoiceStopped& e) { p.u64("voice", e.voice); }
// Events without data add nothing, so their params object holds only "type".
void members(Params&, const event::AllStopped&) {}
void members(Params&, const event::LibraryChanged&) {}
void members(Params&, const event::MenuToggle&) {}
void members(Params&, const event::Resync&) {}
void members(Params& p, const event::SettingsChanged& e) {
    // The value form: the settings as stored, keys in byte order.
    p.add("settings", [&e](JsonWriter& w) { w.value(settings_to_json(e.settings)); });
}
void members(Params& p, const event::HotkeyInfo& e) {
    p.text("what", e.what).optional("detail", e.detail);
}
// The record goes out as the JSON value its owner built; nothing here looks inside it.
void members(Params& p, const event::Status& e) { p.value("status", e.status); }
void members(Params& p, const event::Cloud& e) { p.value("cloud", e.cloud); }
void members(Params& p, const event::Online& e) { p.value("online", e.online); }
void members(Params& p, const event::LinkProgress& e) {
    p.text("stage", e.stage).u64("received", e.received).optional("total", e.total);
}
void members(Params& p, const event::Record& e) { p.value("record", e.record); }
void members(Params& p, const event::Transcribe& e) { p.value("transcribe", e.transcribe); }
void members(Params& p, const event::SpamBlocked& e) {
    p.optional("sound_id", e.sound_id).u64("retry_after_ms", e.retry_after_ms);
}
void members(Params& p, const event::Grabbed& e) {
    p.optional("sound_id", e.sound_id).optional("name", e.name).optional("error", e.error);
}
void members(Params& p, const event::RemotePlayed& e) {
    p.optional("sound_id", e.sound_id).optional("name", e.name).text("what", e.what);
}
void members(Params& p, const event::TranslatorSetup& e) { p.value("setup", e.setup); }
void members(Params& p, const event::Translator& e) { p.value("turn", e.turn); }
void members(Params& p, const event::Health& e) { p.value("report", e.report); }
void members(Params& p, const event::TranslatorLevel& e) {
    // The writer puts null for a level that is not finite.
    p.add("level", [&e](JsonWriter& w) { w.f32(e.level); });
}
void members(Params& p, const event::VoiceMeter& e) {
    p.value("meter", e.meter).text("status", e.state);
}

}  // namespace

// The view points at a literal with static lifetime, so it stays valid after the event is gone.
std::string_view event_type_word(const CoreEvent& event) {
    return std::visit([](const auto& e) { return kWord<std::decay_t<decltype(e)>>; }, event);
}

std::string event_to_json(const CoreEvent& event) {
    std::string out;
    // The writer appends to out, so out is declared first and outlives it.
    JsonWriter w(out);
    w.begin_object();
    // These outer keys do not pass through Params: they are sorted only because they are written
    // here in the order jsonrpc, method, params.
    w.key("jsonrpc").string("2.0");
    w.key("method").string("event");
    w.key("params");
    std::visit(
        [&w](const auto& e) {
            // The steps have a fixed order: the constructor queues "type", members adds the rest,
            // and write sorts and emits them as the value of the "params" key written above.
            Params p(kWord<std::decay_t<decltype(e)>>);
            members(p, e);
            p.write(w);
        },
        event);
    w.end_object();
    return out;
}

void publish_event(const EventSender& sender, const CoreEvent& event) {
    // Serialised even when nobody listens: the check for receivers belongs to
    // the bus, under its lock.
    std::string line = event_to_json(event);
#ifdef TULMO_TEST_HOOKS
    // Has to see the line before the send below moves it away.
    wire_check::event(line);
#endif
    // The text is moved into the bus and not copied; line must not be read after this.
    sender.send(std::move(line));
}

}  // namespace tulmo::core
