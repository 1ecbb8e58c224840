// The doctor's methods: a check pass, a core repair followed by a fresh
// pass, and the history of problems. The pass and the repairs take the
// Controller lock themselves, briefly; "health.history" takes only the
// history's own lock.

#include <string>

#include "base/json_read.h"

#include "doctor/core_fixes.h"
#include "doctor/health_monitor.h"
#include "doctor/health_pass.h"
#include "ipc/dispatch.h"
#include "protocol/params.h"
#include "protocol/results_health.h"

namespace tulmo::core {

namespace {

struct HealthFixParams {
    std::string action;
};
constexpr std::array<base::JsonField<HealthFixParams>, 1> kHealthFixFields{
    base::json_field<&HealthFixParams::action>("action", base::FieldNeed::Required)};

MethodOutcome health_check(const ControllerHandle& state, base::Json&&) {
    return health_report_to_json(run_health_checks(state));
}

MethodOutcome health_fix(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_params(std::move(params), base::JsonRecordSpec<HealthFixParams>{
                                                  "HealthFixParams", kHealthFixFields});
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    if (auto fixed = apply_core_fix(state, p->action); !fixed) {
        return std::unexpected(failed_rpc_error(fixed.error()));
    }
    return health_report_to_json(run_health_checks(state));
}

MethodOutcome health_history_method(const ControllerHandle&, base::Json&&) {
    return health_history_to_json(health_history());
}

}  // namespace

std::span<const MethodRow> health_methods() {
    static constexpr MethodRow rows[] = {
        {"health.check", health_check},
        {"health.fix", health_fix},
        {"health.history", health_history_method},
    };
    return rows;
}

}  // namespace tulmo::core
