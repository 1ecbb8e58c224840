#pragma once

// The translator's installation: one background thread ("tulmo-mt-setup")
// that fetches the components of a tier and speech quality, reports them as
// "translator_setup" and, on success, switches the translator on.

#include <atomic>

#include "controller/controller.h"
#include "protocol/event_bus.h"
#include "protocol/results_speech.h"
#include "settings/enums.h"

namespace tulmo::core {

// True while an installation thread exists.
extern std::atomic<bool> translator_installing;

// Stores `progress` as the set-up state and publishes "translator_setup" with
// the whole status for `tier` and `stt`.
void publish_translator_setup(const EventSender& events, std::optional<TranslatorTier> tier,
                              SttQuality stt, const TranslatorStatus& progress);

// Starts the installation; "kurulum zaten sürüyor" while one runs. Takes the
// Controller lock only to reach its event sender.
CommandStatus install_translator(const ControllerHandle& state, TranslatorTier tier,
                                 SttQuality stt);

}  // namespace tulmo::core
