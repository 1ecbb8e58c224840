// The virtual backend's world from a JSON description:
//
//   {"devices": [{"id": "...", "flow": "render" | "capture", "name": "..." | null,
//                 "enumerator": "BTHENUM" | null, "container": "{...}" | null,
//                 "state": "active" | "disabled" | "notpresent" | "unplugged",
//                 "default": true, "default_communications": true,
//                 "rate": 48000, "channels": 2, "volume": 1.0, "muted": false,
//                 "latency_ms": 10}],
//    "sessions": [{"device": "<device id or name>", "pid": 1234, "exe": "Discord.exe",
//                  "instance_id": "...", "state": "active" | "inactive",
//                  "volume": 1.0, "tone_hz": 440, "amplitude": 0.25}],
//    "processes": [{"pid": 1234, "ppid": 1, "exe": "Discord.exe"}],
//    "server": true}
//
// "server" false is a sound server that is down (its state query says so);
// the devices stay as described.
//
// Every member but "flow" of a device is optional; a missing id is made from
// the name. A null name, enumerator or container is a property that cannot be
// read; a missing one takes the default (the enumerator and container are
// then unreadable).

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "base/folders.h"
#include "base/json.h"
#include "platform/audio/ids.h"
#include "platform/audio/virtual_backend.h"

namespace tulmo::platform::audio {

namespace {

using nlohmann::json;

// Puts one common headline before the specific cause, so that a bad description reads the same
// wherever it is noticed.
Error config_error(std::string what) {
    return Error("sanal ses yapılandırması okunamadı", std::move(what));
}

// Keeps three cases apart: a missing member gives the fallback, null gives an empty optional, and
// text gives its value. So "name": null makes a name that cannot be read, while leaving "name" out
// gives the default name. Other types are errors.
Result<std::optional<std::string>> opt_text(const json& o, const char* key,
                                            std::optional<std::string> fallback) {
    if (!o.contains(key)) return fallback;
    const json& v = o.at(key);
    if (v.is_null()) return std::optional<std::string>();
    if (!v.is_string()) return base::fail(config_error(fmt::format("\"{}\" metin değil", key)));
    return std::optional<std::string>(v.get<std::string>());
}

template <class T>
Result<T> number(const json& o, const char* key, T fallback) {
    if (!o.contains(key)) return fallback;
    const json& v = o.at(key);
    if (!v.is_number()) return base::fail(config_error(fmt::format("\"{}\" sayı değil", key)));
    return v.get<T>();
}

Result<bool> flag(const json& o, const char* key) {
    if (!o.contains(key)) return false;
    if (!o.at(key).is_boolean())
        return base::fail(config_error(fmt::format("\"{}\" true/false değil", key)));
    return o.at(key).get<bool>();
}

// Only a missing state means active; an unknown word is an error. A state that is not text makes
// value() throw, which from_json turns into an error.
Result<std::uint32_t> parse_state(const json& o) {
    const std::string s = o.value("state", "active");
    if (s == "active") return kStateActive;
    if (s == "disabled") return kStateDisabled;
    if (s == "notpresent") return kStateNotPresent;
    if (s == "unplugged") return kStateUnplugged;
    return base::fail(config_error(fmt::format("bilinmeyen cihaz durumu: {}", s)));
}

// Adds devices in array order, which matters because the first active one of a direction stands in
// when no default applies. The first bad entry ends the work; from_json then returns the error and
// drops the partly filled world.
Status add_devices(VirtualAudio& audio, const json& list) {
    if (!list.is_array()) return base::fail(config_error("\"devices\" dizi değil"));
    for (const json& o : list) {
        if (!o.is_object()) return base::fail(config_error("cihaz nesne değil"));
        VirtualDevice d;
        // A missing flow becomes empty text, matches neither word and so fails. The flow is
        // settled first because the default name and the generated id depend on it.
        const std::string flow = o.value("flow", "");
        if (flow == "render")
            d.flow = Flow::Render;
        else if (flow == "capture")
            d.flow = Flow::Capture;
        else
            return base::fail(config_error("\"flow\" render ya da capture olmalı"));
        d.name = TULMO_TRY(opt_text(
            o, "name", std::string(d.flow == Flow::Render ? "Sanal Hoparlör" : "Sanal Mikrofon")));
        d.enumerator = TULMO_TRY(opt_text(o, "enumerator", std::nullopt));
        d.container = TULMO_TRY(opt_text(o, "container", std::nullopt));
        d.id = TULMO_TRY(opt_text(o, "id", std::string())).value_or("");
        // Covers a missing, null or empty id. add_sessions repeats this call to find a device by
        // name, so both places must pass the same direction and name.
        if (d.id.empty()) d.id = make_endpoint_id(d.flow, d.name.value_or("device"));
        d.state = TULMO_TRY(parse_state(o));
        d.mix.sample_rate = TULMO_TRY(number<std::uint32_t>(o, "rate", 48000));
        d.mix.channels = TULMO_TRY(number<std::uint16_t>(o, "channels", 2));
        // Checked before the device is added, since the engine sizes its blocks from these two
        // values. At the lowest rate a 10 ms period is 80 frames.
        if (d.mix.sample_rate < 8000 || d.mix.sample_rate > 384000 || d.mix.channels < 1 ||
            d.mix.channels > 8)
            return base::fail(config_error(fmt::format("geçersiz biçim: {}", o.dump())));
        d.volume = TULMO_TRY(number<float>(o, "volume", 1.0f));
        d.muted = TULMO_TRY(flag(o, "muted"));
        // Converts to units of 100 ns: 30 ms become 300,000. A fraction of a millisecond is
        // dropped.
        d.latency_hns = TULMO_TRY(number<std::int64_t>(o, "latency_ms", 10)) * kHnsPerMs;
        const bool def = TULMO_TRY(flag(o, "default"));
        const bool comm = TULMO_TRY(flag(o, "default_communications"));
        // The direction and the returned id are kept aside because the device itself is moved
        // away, and the defaults can be set only once the id is known.
        const Flow f = d.flow;
        const std::string id = audio.add_device(std::move(d));
        if (def) audio.set_default(f, Role::Console, id);
        if (comm) audio.set_default(f, Role::Communications, id);
    }
    return {};
}

// Needs the raw device list as well, because sessions may refer to a device by name while the
// engine matches them by id.
Status add_sessions(VirtualAudio& audio, const json& list, const json& devices) {
    if (!list.is_array()) return base::fail(config_error("\"sessions\" dizi değil"));
    for (const json& o : list) {
        if (!o.is_object()) return base::fail(config_error("oturum nesne değil"));
        VirtualSession s;
        const std::string device = o.value("device", "");
        // The text is taken as an id unless a name in the loop below matches. Only names written
        // in the description count: a device that relies on its default name is reached by id. The
        // loop runs to the end, so among devices of the same name the last one is used.
        s.device_id = device;
        // A device may be named by its friendly name as well as by its id.
        for (const json& d : devices)
            if (d.is_object() && d.contains("name") && d["name"].is_string() &&
                d["name"] == device && !device.empty()) {
                const std::string flow = d.value("flow", "");
                // Uses the id given for the device, or rebuilds the one that add_devices generated
                // from direction and name. The contains() tests come first because indexing a
                // constant JSON object needs the key to exist.
                s.device_id = d.contains("id") && d["id"].is_string()
                                  ? d["id"].get<std::string>()
                                  : make_endpoint_id(
                                        flow == "capture" ? Flow::Capture : Flow::Render, device);
            }
        s.pid = TULMO_TRY(number<std::uint32_t>(o, "pid", 0));
        s.exe_path = o.value("exe", "");
        s.instance_id = TULMO_TRY(opt_text(o, "instance_id", std::nullopt));
        const std::string st = o.value("state", "active");
        // Anything other than "inactive" and "expired", including an unknown word, counts as
        // active.
        s.state = st == "inactive"  ? SessionState::Inactive
                  : st == "expired" ? SessionState::Expired
                                    : SessionState::Active;
        s.volume = TULMO_TRY(number<float>(o, "volume", 1.0f));
        // The default of 0 makes a session that is listed but silent, as the engine plays only
        // tones above 0 Hz.
        s.tone_hz = TULMO_TRY(number<float>(o, "tone_hz", 0.0f));
        s.amplitude = TULMO_TRY(number<float>(o, "amplitude", 0.25f));
        audio.add_session(std::move(s));
    }
    return {};
}

// Parents and children may come in any order, because the engine searches the list repeatedly when
// it collects a process tree.
Status add_processes(VirtualAudio& audio, const json& list) {
    if (!list.is_array()) return base::fail(config_error("\"processes\" dizi değil"));
    for (const json& o : list) {
        if (!o.is_object()) return base::fail(config_error("süreç nesne değil"));
        ProcessEntry p;
        p.pid = TULMO_TRY(number<std::uint32_t>(o, "pid", 0));
        p.parent_pid = TULMO_TRY(number<std::uint32_t>(o, "ppid", 0));
        p.exe_name = o.value("exe", "");
        audio.add_process(std::move(p));
    }
    return {};
}

}  // namespace

// Builds the world in steps that depend on each other: devices first, then the sessions that refer
// to them, then processes and the server state. Problems come both as failed results and as JSON
// exceptions; the catch below turns the latter into the same kind of error, so callers handle only
// the result.
Result<std::shared_ptr<VirtualAudio>> VirtualAudio::from_json(std::string_view text, Mode mode) {
    auto parsed = base::parse_json(text);
    if (!parsed) return base::fail(config_error(parsed.error().text()));
    json doc = std::move(*parsed);
    // Text such as [] or 3 is valid JSON but has no members to read, so it is refused here.
    if (!doc.is_object()) return base::fail(config_error("geçersiz JSON"));
    auto audio = create(mode);
    try {
        // Stands in for a missing device list. It is a named object because devices is a
        // reference, which must stay valid while the sessions are added.
        const json empty = json::array();
        const json& devices = doc.contains("devices") ? doc["devices"] : empty;
        TULMO_CHECK(add_devices(*audio, devices));
        if (doc.contains("sessions")) TULMO_CHECK(add_sessions(*audio, doc["sessions"], devices));
        if (doc.contains("processes")) TULMO_CHECK(add_processes(*audio, doc["processes"]));
        if (doc.contains("server")) {
            if (!doc["server"].is_boolean())
                return base::fail(config_error("\"server\" mantıksal değer değil"));
            audio->set_server_running(doc["server"].get<bool>());
        }
    } catch (const json::exception& e) {
        // value() throws on a member of the wrong type.
        return base::fail(config_error(e.what()));
    }
    return audio;
}

// A non-empty variable names the description file, and a file that cannot be opened is an error,
// not a reason to fall back. An unset or empty variable gives one speaker and one microphone. Both
// ways run in real time.
Result<std::shared_ptr<VirtualAudio>> VirtualAudio::from_environment() {
    if (auto path = base::env_var("TULMO_AUDIO_VIRTUAL_CONFIG"); path && !path->empty()) {
        std::ifstream in(*path, std::ios::binary);
        if (!in) return base::fail(config_error(fmt::format("{} açılamadı", *path)));
        std::ostringstream text;
        text << in.rdbuf();
        return from_json(text.str(), Mode::RealTime);
    }
    auto audio = create(Mode::RealTime);
    VirtualDevice speaker;
    speaker.flow = Flow::Render;
    speaker.name = "Sanal Hoparlör";
    // The id is made from a fixed text and not from the displayed name, so changing that name
    // leaves the id as it is.
    speaker.id = make_endpoint_id(Flow::Render, "tulmo-virtual-speaker");
    audio->add_device(std::move(speaker));
    VirtualDevice mic;
    mic.flow = Flow::Capture;
    mic.name = "Sanal Mikrofon";
    mic.id = make_endpoint_id(Flow::Capture, "tulmo-virtual-microphone");
    audio->add_device(std::move(mic));
    return audio;
}

}  // namespace tulmo::platform::audio
