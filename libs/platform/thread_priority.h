#pragma once

// Thread priorities. THREAD_PRIORITY_LOWEST is the nice value 19 of the
// calling thread alone (Linux keeps a nice value per thread); threads that
// this thread creates afterwards inherit it.

#include "base/error.h"

namespace tulmo::platform {

// The calling thread at the lowest priority; fails with the system error.
base::Status set_current_thread_lowest_priority();

// The nice value of the calling thread.
int current_thread_nice();

}  // namespace tulmo::platform
