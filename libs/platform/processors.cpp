/*
 * Asks the system for the machine's online processors and for this process's affinity mask, and
 * turns a failed query into 0.
 */
#include "platform/processors.h"

#include <sched.h>
#include <unistd.h>

namespace tulmo::platform {

unsigned online_processors() {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

unsigned available_processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    int n = CPU_COUNT(&set);
    return n > 0 ? static_cast<unsigned>(n) : 0;
}

}  // namespace tulmo::platform
