#pragma once

// The heartbeat file "alive" in the data folder: the current Unix time in
// whole seconds as decimal digits, no newline. The doctor rewrites it at the
// start of every pass; the next start's previous-run check reads its age.

#include "base/error.h"

namespace tulmo::core {

// Creates or replaces the file (never seen half-written).
base::Status write_alive_mark();

}  // namespace tulmo::core
