/*
 * Divides the millisecond clock by 1000, dropping the remainder: a reading of 5999 ms is written
 * as 5.
 */
#include "diag/marks.h"

#include <string>

#include "base/clock.h"
#include "base/folders.h"
#include "platform/whole_file.h"

namespace tulmo::core {

void write_shutdown_mark() {
    auto path = base::resolve_data_dir() / kShutdownMarkFile;
    (void)platform::replace_file(path, std::to_string(base::now_ms() / 1000));
}

}  // namespace tulmo::core
