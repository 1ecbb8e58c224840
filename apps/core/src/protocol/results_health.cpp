/*
 * Writes cloud sign-in and health records in two forms. The value form builds JSON trees, mostly
 * from field tables, and adds members with special rules afterwards; the text form drives a
 * JsonWriter directly, so its call order is the output order. Both forms take level words from
 * health_level_text and the name of a fix's data member from fix_data_key, which keeps them in
 * agreement.
 */
#include "protocol/results_health.h"

#include <array>

#include "base/json_read.h"

#include "protocol/enums.h"
#include "protocol/results_json.h"

namespace tulmo::core {

using base::Json;

namespace {

// The key of a fix kind's data member, or empty for the kinds without one.
std::string_view fix_data_key(HealthFixKind k) {
    // Both output forms rely on this mapping. A new kind that carries data needs a case here, or
    // its data is dropped from both without an error.
    switch (k) {
        case HealthFixKind::Core:
            return "action";
        case HealthFixKind::InstallApo:
        case HealthFixKind::CommsPassthrough:
            return "device";
        case HealthFixKind::Open:
            return "uri";
        default:
            return {};
    }
}

// A default Json is null, so an absent fix still gives its key a value.
Json optional_fix(const std::optional<HealthFix>& f) { return f ? health_fix_to_json(*f) : Json(); }

using base::json_field;

// "level", "fix" and "alt" go out beside the table by their own rules.
constexpr std::array kCheckFields{
    json_field<&HealthCheck::id>("id"),
    json_field<&HealthCheck::group>("group"),
    json_field<&HealthCheck::variant>("variant"),
    json_field<&HealthCheck::vars>("vars"),
};

constexpr std::array kCloudUserFields{
    json_field<&CloudUser::id>("id"),
    json_field<&CloudUser::name>("name"),
    json_field<&CloudUser::username>("username"),
    json_field<&CloudUser::avatar_url>("avatar_url"),
};

// "user" goes out beside the table (null when nobody is signed in).
constexpr std::array kCloudUserStateFields{
    json_field<&CloudUserState::login_pending>("login_pending"),
    json_field<&CloudUserState::login_error>("login_error"),
};

// "level" and "kind" go out beside the table.
constexpr std::array kEventFields{
    json_field<&HealthEvent::at_ms>("at_ms"),
    json_field<&HealthEvent::id>("id"),
    json_field<&HealthEvent::variant>("variant"),
};

// The table supplies the plain members; level needs its word lookup, and fix and alt need their
// nested objects.
Json check_to_json(const HealthCheck& c) {
    Json o = result_record<HealthCheck>(c, kCheckFields);
    o["level"] = result_value(health_level_text(c.level));
    o["fix"] = optional_fix(c.fix);
    o["alt"] = optional_fix(c.alt);
    return o;
}

}  // namespace

Json cloud_user_to_json(const CloudUserState& s) {
    Json o = result_record<CloudUserState>(s, kCloudUserStateFields);
    // The key stays present when nobody is signed in, with null as its value.
    o["user"] = s.user ? result_record<CloudUser>(*s.user, kCloudUserFields) : Json(nullptr);
    return o;
}

std::string_view health_level_text(HealthLevel l) {
    // The byte is used as an index into four words; 6, for example, lies past the last index, 3,
    // and gives "ok".
    return word_or_first(kHealthLevelWords, static_cast<std::uint8_t>(l));
}

Json health_fix_to_json(const HealthFix& f) {
    Json o = Json::object();
    o["kind"] = std::string(base::enum_word(f.kind));
    // Data set on a kind without a key is ignored: SafeMode with "ignored" gives only
    // {"kind":"safe_mode"}.
    if (auto key = fix_data_key(f.kind); !key.empty()) o[std::string(key)] = f.data;
    return o;
}

Json health_report_to_json(const HealthReport& r) {
    Json checks = Json::array();
    for (const auto& c : r.checks) checks.push_back(check_to_json(c));
    Json o = Json::object();
    o["checks"] = std::move(checks);
    // The worst level and the problem count are copied from the report, not worked out from the
    // checks, so the caller must keep them consistent.
    o["worst"] = result_value(health_level_text(r.worst));
    o["problems"] = r.problems;
    return o;
}

Json health_history_to_json(const std::vector<HealthEvent>& events) {
    Json out = Json::array();
    for (const auto& e : events) {
        Json o = result_record<HealthEvent>(e, kEventFields);
        o["level"] = result_value(health_level_text(e.level));
        o["kind"] = std::string(base::enum_word(e.kind));
        out.push_back(std::move(o));
    }
    return out;
}

void write_health_level(base::JsonWriter& w, std::string_view key, HealthLevel l) {
    w.key(key).string(health_level_text(l));
}

void write_fix_action(base::JsonWriter& w, std::string_view key,
                      const std::optional<HealthFix>& f) {
    // The key is written before the test, so an absent fix still yields a complete member with
    // null.
    w.key(key);
    if (!f) {
        w.null();
        return;
    }
    w.begin_object().key("kind").string(base::enum_word(f->kind));
    if (auto data_key = fix_data_key(f->kind); !data_key.empty()) w.key(data_key).string(f->data);
    w.end_object();
}

void write_health_report(base::JsonWriter& w, const HealthReport& r) {
    w.begin_object().key("checks").begin_array();
    for (const auto& c : r.checks) {
        w.begin_object();
        w.key("id").string(c.id);
        w.key("group").string(c.group);
        write_health_level(w, "level", c.level);
        w.key("variant").string(c.variant);
        w.key("vars").begin_object();
        // The map iterates in name order, which gives the text form sorted vars without a separate
        // sort.
        for (const auto& [name, text] : c.vars) w.key(name).string(text);
        w.end_object();
        write_fix_action(w, "fix", c.fix);
        write_fix_action(w, "alt", c.alt);
        w.end_object();
    }
    w.end_array();
    write_health_level(w, "worst", r.worst);
    w.key("problems").u64(r.problems);
    w.end_object();
}

}  // namespace tulmo::core
