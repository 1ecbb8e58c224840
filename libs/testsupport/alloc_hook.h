#pragma once

// Test-only allocation and lock hook. The test executable replaces the global
// operator new/delete (and, outside the sanitizers, malloc/calloc/realloc/free
// and pthread_mutex_lock) with counting versions. Allocations, frees and
// blocking mutex locks made by a thread while it is inside an
// `AudioCallbackScope` are counted, so a test can assert that a render call
// touches no heap and never waits for a lock (a try-lock is not counted: it
// cannot wait).

#include <cstdint>

namespace tulmo::testsupport {

struct AllocCounts {
    std::uint64_t allocs = 0;
    std::uint64_t frees = 0;
    std::uint64_t locks = 0;  // blocking pthread_mutex_lock calls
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
// Whether blocking mutex locks are counted (off under the sanitizers, which
// intercept them themselves).
bool lock_hook_active();

}  // namespace tulmo::testsupport
