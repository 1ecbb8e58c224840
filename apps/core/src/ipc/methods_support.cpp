// Help from the maker: the plain problem report (returned, and written to a
// file the user chose) and the manual diagnostic report. Both take the
// Controller lock themselves, briefly; they run on the blocking pool, since
// the helper run and the upload take long.

#include <string>

#include "base/json.h"

#include "doctor/diag_reports.h"
#include "doctor/problem_report.h"
#include "ipc/dispatch.h"
#include "protocol/params_services.h"
#include "store/sound_store.h"

namespace tulmo::core {

namespace {

MethodOutcome support_report(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_report_path_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    if (p->path) {
        if (auto refused = check_local_path(p->path->string())) {
            return std::unexpected(failed_rpc_error(base::Error(*refused)));
        }
    }
    std::string text = build_problem_report(state);
    if (p->path) {
        if (auto written = write_report_file(*p->path, text); !written) {
            return std::unexpected(io_rpc_error(written.error()));
        }
    }
    base::Json out = base::Json::object();
    out["text"] = std::move(text);
    return out;
}

MethodOutcome support_send(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_support_send_params(std::move(params));
    if (!p) return std::unexpected(rpc_error_from(p.error()));
    auto sent = send_manual_report(state, p->note);
    if (!sent) return std::unexpected(display_to_rpc_error(base::Error(sent.error())));
    base::Json out = base::Json::object();
    out["id"] = std::move(*sent);
    return out;
}

}  // namespace

std::span<const MethodRow> support_methods() {
    static constexpr MethodRow rows[] = {
        {"support.report", support_report},
        {"support.send", support_send},
    };
    return rows;
}

}  // namespace tulmo::core
