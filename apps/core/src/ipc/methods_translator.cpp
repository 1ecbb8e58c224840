// The translator's methods. "translator.scan" probes the machine afresh and
// never takes the Controller lock: the probe may wait seconds for its child.

#include "ipc/dispatch.h"
#include "protocol/results_speech.h"
#include "translator/hardware.h"
#include "translator/translation_models.h"

namespace tulmo::core {

namespace {

// Params ignored.
MethodOutcome translator_scan(const ControllerHandle&, base::Json&&) {
    auto hardware = probe_hardware();
    return translator_scan_to_json(hardware, recommend_translator_setup(hardware));
}

}  // namespace

std::span<const MethodRow> translator_methods() {
    static constexpr MethodRow rows[] = {
        {"translator.scan", translator_scan},
    };
    return rows;
}

}  // namespace tulmo::core
