#include "voice/ai_generation.h"

namespace tulmo::core {

std::atomic<std::uint64_t>& ai_model_generation() {
    // Never destroyed: the download thread is detached and may outlive main.
    static auto* counter = new std::atomic<std::uint64_t>(0);
    return *counter;
}

}  // namespace tulmo::core
