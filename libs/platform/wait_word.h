#pragma once

// A word one thread sleeps on until another changes it, with a timeout in
// microseconds: the bounded wait of the voice chain for its noise-removal
// worker. Both calls allocate nothing and take no lock, so the microphone
// thread may wait (briefly) and the worker may wake it.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tulmo::platform {

// Sleeps while `word` still holds `seen`, at most `timeout` (none: no limit).
// Returns early on a wake or a spurious wake-up; the caller re-checks its
// condition. A negative or zero timeout returns at once.
void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen,
               std::chrono::nanoseconds timeout);
void wait_word(const std::atomic<std::uint32_t>& word, std::uint32_t seen);

// Increments `word` and wakes every thread sleeping on it.
void bump_and_wake(std::atomic<std::uint32_t>& word);

}  // namespace tulmo::platform
