#pragma once

// The count of AI voice models installed since start-up. The download raises
// it only once the new model file and its manifest are both in place, so a
// reader that sees a new value finds the new model through ai_model_path.
// Any thread.

#include <atomic>
#include <cstdint>

namespace tulmo::core {

std::atomic<std::uint64_t>& ai_model_generation();

}  // namespace tulmo::core
