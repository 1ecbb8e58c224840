#pragma once

// The store's content identity is the platform's BLAKE3 (shared with
// tulmo-helper's digest sidecar).

#include "platform/blake3.h"

namespace tulmo::core {

using platform::blake3_hex;
using platform::Blake3Hasher;
using platform::hash_file_blake3;

}  // namespace tulmo::core
