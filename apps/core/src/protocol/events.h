#pragma once

// The events the core pushes to its subscribed clients, and their texts.
//
// Each event is one JSON-RPC notification line:
//   {"jsonrpc":"2.0","method":"event","params":{"type":"voice_stopped","voice":12}}
// with the members of every object in sorted order ("type" among the
// others). The UI relays "params" to its front end unchanged, so the words and
// members here are an outside interface.
//
// Records that other subsystems own (the status, the settings, the recording
// status, ...) travel as their encoders' JSON values.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/json.h"

#include "protocol/event_bus.h"
#include "settings/settings.h"

namespace tulmo::core {

namespace event {

// A voice began to play. `sound_id` is absent for a file or a preview;
// `target` is "both", "mic" or "speaker"; `duration_ms` is how long it plays
// from `offset_ms` (the loop horizon for a looped voice).
struct VoiceStarted {
    std::uint64_t voice = 0;
    std::optional<std::int64_t> sound_id;
    std::string target;
    std::int64_t offset_ms = 0;
    std::int64_t length_ms = 0;
    std::int64_t duration_ms = 0;
    bool looped = false;
};
struct VoiceSeeked {
    std::uint64_t voice = 0;
    std::int64_t offset_ms = 0;
    std::int64_t length_ms = 0;
    std::int64_t duration_ms = 0;  // length_ms - offset_ms
};
struct VoicePaused {
    std::uint64_t voice = 0;
    bool paused = false;
    std::int64_t offset_ms = 0;
    std::int64_t length_ms = 0;
};
struct VoiceStopped {
    std::uint64_t voice = 0;
};
struct AllStopped {};
// Sounds, categories, layers or the trash changed.
struct LibraryChanged {};
struct SettingsChanged {
    Settings settings;
};
// Something a hotkey (or a doctor fix) changed that the user should see.
struct HotkeyInfo {
    std::string what;
    std::optional<std::string> detail;
};
struct Status {
    base::Json status;  // the core status record
};
struct Cloud {
    base::Json cloud;  // the signed-in cloud user with the sign-in progress
};
struct Online {
    base::Json online;  // the update state
};
struct LinkProgress {
    std::string stage;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
};
struct Record {
    base::Json record;  // the recording status
};
struct Transcribe {
    base::Json transcribe;  // the transcription queue status
};
struct SpamBlocked {
    std::optional<std::int64_t> sound_id;
    std::uint64_t retry_after_ms = 0;
};
struct Grabbed {
    std::optional<std::int64_t> sound_id;
    std::optional<std::string> name;
    std::optional<std::string> error;
};
// A phone-remote command was carried out; `what` is "played", "not_found",
// "failed" or "stopped".
struct RemotePlayed {
    std::optional<std::int64_t> sound_id;
    std::optional<std::string> name;
    std::string what;
};
struct TranslatorSetup {
    base::Json setup;  // the translator installation status
};
struct Translator {
    base::Json turn;  // one translator or dictation turn
};
struct Health {
    base::Json report;  // the doctor's report
};
// Written as null when not finite.
struct TranslatorLevel {
    float level = 0.0f;
};
struct MenuToggle {};
// `state` is "off", "active", "needs_update", "waiting", "no_apo" or "preview";
// it goes out as "status", the member the front end reads beside "meter".
struct VoiceMeter {
    base::Json meter;
    std::string state;
};
// Sent only by a subscriber's session after it fell behind.
struct Resync {};

}  // namespace event

using CoreEvent =
    std::variant<event::VoiceStarted, event::VoiceSeeked, event::VoicePaused, event::VoiceStopped,
                 event::AllStopped, event::LibraryChanged, event::SettingsChanged,
                 event::HotkeyInfo, event::Status, event::Cloud, event::Online, event::LinkProgress,
                 event::Record, event::Transcribe, event::SpamBlocked, event::Grabbed,
                 event::RemotePlayed, event::TranslatorSetup, event::Translator, event::Health,
                 event::TranslatorLevel, event::MenuToggle, event::VoiceMeter, event::Resync>;

// The word of an event's "type".
std::string_view event_type_word(const CoreEvent& event);

// The notification text (without the newline the session adds).
std::string event_to_json(const CoreEvent& event);

// Serialises the event once and offers it to the bus. Never fails, never
// waits: callable from any thread, also under the Controller lock.
void publish_event(const EventSender& sender, const CoreEvent& event);

}  // namespace tulmo::core
