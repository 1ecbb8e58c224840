#pragma once

// The voice chain's live meter: a plain record the chain rewrites after every
// block (microphone thread) and the core copies for its meter events.

#include <cstdint>

namespace tulmo::engine {

// The live meter, rewritten after every block; its JSON keys are its fields.
// All zero by default (the shared copy before any block); a new chain's own
// meter starts with in_db and out_db at -90.
struct VoiceMeter {
    float in_db = 0.0f;
    float out_db = 0.0f;
    float pitch_hz = 0.0f;
    bool gate_open = false;
    float comp_db = 0.0f;
    float speech = 0.0f;
    float latency_ms = 0.0f;
    float own_hz = 0.0f;
    bool ai_active = false;
    std::uint64_t ai_misses = 0;
    std::uint32_t ai_overloads = 0;
    // Blocks of silence the microphone route put into its output because
    // the voice was not there in time (the route fills this in).
    std::uint64_t route_gaps = 0;

    bool operator==(const VoiceMeter&) const = default;
};

}  // namespace tulmo::engine
