#pragma once

// The doctor's check pass: a snapshot of the Controller's state taken under
// its lock, then every probe without it, giving an ordered HealthReport.
// The pass only looks; it changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "protocol/results_health.h"
#include "protocol/results_status.h"
#include "settings/settings.h"

namespace tulmo::core {

class HealthProbes;

// What the pass copies under the Controller lock.
struct HealthSnapshot {
    std::uint64_t missing_files = 0;  // library sounds whose file is missing
    CoreStatus status;
    Settings settings = default_settings();
    bool hotkeys_paused = false;
    bool library_ok = true;
    std::uint8_t voice_state = 0;  // VoiceChangerState; above 5 reads as off
    bool ai_active = false;        // of the latest voice meter
    std::uint8_t route_state = 0;  // MicRouteState; above 3 reads as no_apo
    // Why no notice of the maker's could be read yet; none once one was.
    std::optional<std::string> notice_error;
};

// The component file and its digest file are read up to these sizes; a
// larger one counts as unreadable.
inline constexpr std::size_t kComponentMaxBytes = 16u << 20;
inline constexpr std::size_t kDigestFileMaxBytes = 4096;
// The crash check's detail keeps this many characters of the panic line.
inline constexpr std::size_t kCrashDetailChars = 160;

// ---- check variables -----------------------------------------------------

// Each puts `key` with the value's text into the check's variables (a later
// value replaces an earlier one) and hands the check back for chaining.
HealthCheck with_var(HealthCheck check, std::string_view key, std::string_view text);
HealthCheck with_var(HealthCheck check, std::string_view key, std::uint64_t n);
HealthCheck with_var(HealthCheck check, std::string_view key, std::uint32_t n);
HealthCheck with_var(HealthCheck check, std::string_view key, std::int32_t n);
// A value with a text form.
template <class T>
requires(!std::is_arithmetic_v<T> && !std::is_convertible_v<const T&, std::string_view>) HealthCheck
    with_var(HealthCheck check, std::string_view key, const T& value) {
    return with_var(std::move(check), key, std::string_view(fmt::format("{}", value)));
}

// ---- the pass --------------------------------------------------------------

// The checks over a snapshot, probing through `probes`, with `worst` and
// `problems` filled.
HealthReport build_health_report(const HealthSnapshot& snapshot, HealthProbes& probes);

// worst and problems of the report's checks.
void summarize_health_report(HealthReport& report);

// A problem: warn or error.
bool health_problem(HealthLevel level);

}  // namespace tulmo::core
