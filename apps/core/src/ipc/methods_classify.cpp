// The sound-kind classification method. "classify.status" locks the
// Controller around the count only; whether the models are installed is a
// look at two files, made without the lock.

#include "controller/controller.h"
#include "ipc/dispatch.h"
#include "speech/classify_models.h"
#include "store/transcripts.h"

namespace tulmo::core {

namespace {

// Params ignored.
MethodOutcome classify_status(const ControllerHandle& state, base::Json&&) {
    std::pair<std::int64_t, std::int64_t> counts;
    {
        ControllerGuard c = lock_controller(state);
        auto r = kind_progress_counts(c->library);
        if (!r) return std::unexpected(rpc_error_from_display(r.error()));
        counts = *r;
    }
    return base::Json{
        {"done", counts.first}, {"model", classifier_models_installed()}, {"total", counts.second}};
}

}  // namespace

std::span<const MethodRow> classify_methods() {
    static constexpr MethodRow rows[] = {
        {"classify.status", classify_status},
    };
    return rows;
}

}  // namespace tulmo::core
