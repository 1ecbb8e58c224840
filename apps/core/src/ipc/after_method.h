#pragma once

// The follow-up of every successful method call, run between the method and
// the writing of its reply: so a subscriber has its events before the caller
// has the reply.

#include <string_view>

#include "base/json.h"

#include "controller/controller_slot.h"

namespace tulmo::core {

// Takes the Controller lock (for every successful call, whatever its name;
// uncounted plays are left to the work behind the reply)
// and, by the method name compared byte for byte: asks the transcription
// queue for a run after a method that adds or rewrites sound audio (when
// transcription and its automatic mode are on); then publishes "library_changed"
// after a method that changes the library, or "settings_changed" with the
// stored settings after "settings.set" (read back from its result; a result
// that does not read as settings publishes nothing). Cannot fail.
void after_method_hook(const ControllerHandle& state, std::string_view method,
                       const base::Json& result);

// The method lists, exact names.
bool wakes_transcription(std::string_view method);
bool changes_library(std::string_view method);

}  // namespace tulmo::core
