#pragma once

// How many processors this machine and this process have.

namespace tulmo::platform {

// The logical processors the system reports online; 0 when unknown.
unsigned online_processors();
// The processors this process may run on (its affinity mask); 0 when unknown.
unsigned available_processors();

}  // namespace tulmo::platform
