#include "protocol/results_status.h"

#include "protocol/enums.h"
#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

std::string_view mic_route_state_text(MicRouteState s) {
    return word_or_first(kMicRouteStateWords, static_cast<std::uint8_t>(s));
}

std::string_view discord_presence_text(DiscordPresenceState s) {
    return word_or_first(kDiscordPresenceWords, static_cast<std::uint8_t>(s));
}

Json core_status_to_json(const CoreStatus& s) {
    Json o = Json::object();
    o["version"] = s.version;
    o["mic"] = result_value(mic_route_state_text(s.mic));
    put_mic_route_field(o, "mic_output", s.mic_output);
    o["mic_format"] = result_value(s.mic_format);
    o["speaker"] = result_value(s.speaker);
    o["sounds"] = s.sounds;
    o["cached_mb"] = result_value(s.cached_mb);
    o["mic_level"] = result_value(s.mic_level);
    o["mic_device"] = result_value(s.mic_device);
    o["headset_mic_in_use"] = result_value(s.headset_mic_in_use);
    o["online"] = result_value(s.online);
    o["discord"] = result_value(discord_presence_text(s.discord));
    return o;
}

namespace {

struct CheckToJson {
    Json operator()(const MicRouteOk&) const { return tagged_object("kind", "ok"); }
    Json operator()(const MicRouteNotInstalled& c) const {
        Json o = tagged_object("kind", "not_installed");
        o["suggest"] = result_value(c.suggest);
        return o;
    }
    Json operator()(const MicRouteNobodyListening&) const {
        return tagged_object("kind", "nobody_listening");
    }
    Json operator()(const MicRouteWrongDevice& c) const {
        Json o = tagged_object("kind", "wrong_device");
        o["device"] = c.device;
        o["device_name"] = c.device_name;
        o["apps"] = result_value(c.apps);
        o["installed_name"] = c.installed_name;
        return o;
    }
    Json operator()(const MicRouteNotLoading& c) const {
        Json o = tagged_object("kind", "not_loading");
        o["device"] = c.device;
        o["device_name"] = c.device_name;
        o["apps"] = result_value(c.apps);
        o["bluetooth"] = c.bluetooth;
        return o;
    }
    Json operator()(const MicRouteCableMissing&) const {
        return tagged_object("kind", "cable_missing");
    }
};

}  // namespace

Json mic_route_check_to_json(const MicRouteCheck& c) { return std::visit(CheckToJson{}, c); }

}  // namespace tulmo::core
