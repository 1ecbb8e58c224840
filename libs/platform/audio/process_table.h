#pragma once

// The running processes of the machine, read from /proc: process id, parent
// process id and the executable's file name.

#include <vector>

#include "platform/audio/backend.h"

namespace tulmo::platform::audio {

// Every process that can be read, in process-id order. The executable name is
// the file name of /proc/<pid>/exe when it can be read (" (deleted)" cut off),
// else the first word of the command line, else the kernel's short name.
// Fails only when /proc itself cannot be listed.
Result<std::vector<ProcessEntry>> read_process_table();

// This process's id.
std::uint32_t current_process_id();

}  // namespace tulmo::platform::audio
