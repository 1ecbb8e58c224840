/*
 * Encodes the core status snapshot and the verdict of the microphone route check as JSON.
 * Table-driven members come from result_record, while state bytes are first turned into words that
 * have a fallback, then set as extra keys. The route check is a variant: std::visit picks the
 * overload for the verdict it holds, and that overload writes a "kind" word plus whatever members
 * the verdict has.
 */
#include "protocol/results_status.h"

#include <array>

#include "protocol/enums.h"
#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

// The state's numeric value is the index into the word list, and a value past its end gives the
// first word: 3 reads "no_cable", 4 reads "no_apo". Reordering the words changes what each state
// reports.
std::string_view mic_route_state_text(MicRouteState s) {
    return word_or_first(kMicRouteStateWords, static_cast<std::uint8_t>(s));
}

std::string_view discord_presence_text(DiscordPresenceState s) {
    return word_or_first(kDiscordPresenceWords, static_cast<std::uint8_t>(s));
}

namespace {

using base::json_field;

// "mic", "mic_output" and "discord" go out beside the table: a state byte
// outside the words reads as the first word.
constexpr std::array kCoreStatusFields{
    json_field<&CoreStatus::version>("version"),
    json_field<&CoreStatus::mic_format>("mic_format"),
    json_field<&CoreStatus::speaker>("speaker"),
    json_field<&CoreStatus::sounds>("sounds"),
    json_field<&CoreStatus::cached_mb>("cached_mb"),
    json_field<&CoreStatus::mic_level>("mic_level"),
    json_field<&CoreStatus::mic_device>("mic_device"),
    json_field<&CoreStatus::headset_mic_in_use>("headset_mic_in_use"),
    json_field<&CoreStatus::online>("online"),
};

// An empty suggestion keeps its key and goes out as null.
constexpr std::array kNotInstalledFields{
    json_field<&MicRouteNotInstalled::suggest>("suggest"),
};

constexpr std::array kWrongDeviceFields{
    json_field<&MicRouteWrongDevice::device>("device"),
    json_field<&MicRouteWrongDevice::device_name>("device_name"),
    json_field<&MicRouteWrongDevice::apps>("apps"),
    json_field<&MicRouteWrongDevice::installed_name>("installed_name"),
};

constexpr std::array kNotLoadingFields{
    json_field<&MicRouteNotLoading::device>("device"),
    json_field<&MicRouteNotLoading::device_name>("device_name"),
    json_field<&MicRouteNotLoading::apps>("apps"),
    json_field<&MicRouteNotLoading::bluetooth>("bluetooth"),
};

// The variant's table with its "kind" word beside it.
template <class R, std::size_t N>
Json check_record(const R& c, std::string_view kind,
                  const std::array<base::JsonField<R>, N>& fields) {
    // The kind is set after the table's members, so a table passed here must not have a "kind" key
    // of its own or its value would be overwritten.
    Json o = result_record<R>(c, fields);
    o["kind"] = std::string(kind);
    return o;
}

}  // namespace

Json core_status_to_json(const CoreStatus& s) {
    Json o = result_record<CoreStatus>(s, kCoreStatusFields);
    o["mic"] = result_value(mic_route_state_text(s.mic));
    put_mic_route_field(o, "mic_output", s.mic_output);
    o["discord"] = result_value(discord_presence_text(s.discord));
    return o;
}

namespace {

// std::visit needs an overload for every alternative of MicRouteCheck, so a new verdict has to be
// added here before the code compiles. Verdicts without members use tagged_object directly; the
// others go through check_record with their table.
struct CheckToJson {
    Json operator()(const MicRouteOk&) const { return tagged_object("kind", "ok"); }
    Json operator()(const MicRouteNotInstalled& c) const {
        return check_record(c, "not_installed", kNotInstalledFields);
    }
    Json operator()(const MicRouteNobodyListening&) const {
        return tagged_object("kind", "nobody_listening");
    }
    Json operator()(const MicRouteWrongDevice& c) const {
        return check_record(c, "wrong_device", kWrongDeviceFields);
    }
    Json operator()(const MicRouteNotLoading& c) const {
        return check_record(c, "not_loading", kNotLoadingFields);
    }
    Json operator()(const MicRouteCableMissing&) const {
        return tagged_object("kind", "cable_missing");
    }
};

}  // namespace

Json mic_route_check_to_json(const MicRouteCheck& c) { return std::visit(CheckToJson{}, c); }

}  // namespace tulmo::core
