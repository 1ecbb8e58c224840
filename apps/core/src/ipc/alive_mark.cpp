/*
 * Turns the current clock into whole seconds and replaces the heartbeat file with them, handing
 * the outcome of the replacement to the caller.
 */
#include "ipc/alive_mark.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/folders.h"
#include "platform/whole_file.h"

#include "diag/marks.h"

namespace tulmo::core {

// Division drops the remainder: 1,999 ms is written as 1.
base::Status write_alive_mark() {
    // A clock before 1970 gives 0.
    const std::int64_t seconds = std::max<std::int64_t>(0, base::now_ms()) / 1000;
    return platform::replace_file(base::resolve_data_dir() / kAliveFile, std::to_string(seconds));
}

}  // namespace tulmo::core
