#pragma once

// Result records of the cloud sign-in and of the doctor: its report, checks,
// repair actions, levels and history, in the value form sent on the pipe and
// in the compact text of the problem report (declaration order, no blanks).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/json_read.h"
#include "base/json_write.h"

namespace tulmo::core {

// The signed-in cloud user.
struct CloudUser {
    std::string id;
    std::string name;
    std::string username;
    std::optional<std::string> avatar_url;
};
struct CloudUserState {
    std::optional<CloudUser> user;  // none when nobody is signed in
    bool login_pending = false;
    std::optional<std::string> login_error;
};
base::Json cloud_user_to_json(const CloudUserState& s);

// A check's level byte; any other byte reads as "ok".
enum class HealthLevel : std::uint8_t { Ok, Info, Warn, Error };
inline constexpr std::array<std::string_view, 4> kHealthLevelWords{"ok", "info", "warn", "error"};
std::string_view health_level_text(HealthLevel l);

// A repair action offered with a check. `data` is the action of "core", the
// endpoint of "install_apo" and "comms_passthrough" and the address of "open";
// the other kinds carry nothing.
enum class HealthFixKind : std::uint8_t {
    Core,
    InstallApo,
    CommsPassthrough,
    SafeMode,
    Open,
    ShowMissing,
    Update,
    OpenTranslator,
    OpenBackup,
    Report,
};
struct HealthFix {
    HealthFixKind kind = HealthFixKind::Report;
    std::string data;
};
// {"kind": word} plus "action", "device" or "uri" for the four kinds with data.
base::Json health_fix_to_json(const HealthFix& f);

struct HealthCheck {
    std::string id;
    std::string group;
    HealthLevel level = HealthLevel::Ok;
    std::string variant;                      // which message of the check applies
    std::map<std::string, std::string> vars;  // the values that message mentions
    std::optional<HealthFix> fix;
    std::optional<HealthFix> alt;  // a second action
};

struct HealthReport {
    std::vector<HealthCheck> checks;  // in the order the doctor ran them
    HealthLevel worst = HealthLevel::Ok;
    std::uint64_t problems = 0;  // checks at "warn" or "error"
};
base::Json health_report_to_json(const HealthReport& r);

enum class HealthEventKind : std::uint8_t { Appeared, Resolved, AutoFixed };
// One entry of the doctor's history.
struct HealthEvent {
    std::int64_t at_ms = 0;
    std::string id;
    std::string variant;
    HealthLevel level = HealthLevel::Ok;
    HealthEventKind kind = HealthEventKind::Appeared;
};
// A bare array, in the order of the history.
base::Json health_history_to_json(const std::vector<HealthEvent>& events);

// The compact report text. Each writes one member (`key`, then its value)
// into the object `w` is writing; the writer puts the comma between members.
void write_health_level(base::JsonWriter& w, std::string_view key, HealthLevel l);
// null without an action; else {"kind":…} with the data member second.
void write_fix_action(base::JsonWriter& w, std::string_view key, const std::optional<HealthFix>& f);
// checks, worst, problems; within a check id, group, level, variant, vars,
// fix, alt; vars sorted by name.
void write_health_report(base::JsonWriter& w, const HealthReport& r);

}  // namespace tulmo::core

template <>
struct tulmo::base::JsonEnum<tulmo::core::HealthFixKind> {
    static constexpr std::array<std::string_view, 10> words{
        "core",         "install_apo", "comms_passthrough", "safe_mode",   "open",
        "show_missing", "update",      "open_translator",   "open_backup", "report"};
};
template <>
struct tulmo::base::JsonEnum<tulmo::core::HealthEventKind> {
    static constexpr std::array<std::string_view, 3> words{"appeared", "resolved", "auto_fixed"};
};
