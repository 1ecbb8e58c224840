#pragma once

// Test-only allocation hook. The test executable replaces the global
// operator new/delete (and, outside the sanitizers, malloc/calloc/realloc/free)
// with counting versions. Allocations and frees made by a thread while it is
// inside an `AudioCallbackScope` are counted, so a test can assert that a
// render call touches no heap at all.

#include <cstdint>

namespace tulmo::testsupport {

struct AllocCounts {
    std::uint64_t allocs = 0;
    std::uint64_t frees = 0;
};

// Marks the calling thread as inside an audio callback for its lifetime.
class AudioCallbackScope {
  public:
    AudioCallbackScope();
    ~AudioCallbackScope();
    AudioCallbackScope(const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;

  private:
    bool m_outer;
};

// Heap calls counted inside marked scopes since the last reset (all threads).
AllocCounts audio_callback_alloc_counts();
void reset_audio_callback_alloc_counts();
// Whether malloc and free themselves are counted (off under the sanitizers,
// which own them); operator new and delete always are.
bool alloc_hook_covers_malloc();

}  // namespace tulmo::testsupport
