#pragma once

// The C allocator's process-wide tuning (glibc's mallopt).

#include <cstddef>

namespace tulmo::platform {

// Caps the allocator's arenas at `arenas`. glibc gives each new thread an
// arena of its own, up to eight per core, and keeps the pages freed into it;
// a process whose threads come and go (a pool that grows under load and
// shrinks when idle) then grows by an arena's worth of retained pages with
// every thread it ever had at once. Call first thing in main, before any
// thread exists. Does nothing under a sanitizer's allocator.
void limit_allocator_arenas(int arenas);

// Has the kernel back [data, data + bytes) with memory now, in one call,
// rather than one page fault per 4 KiB page as it is first written: for a
// large buffer about to be filled from start to end, such as a decoded
// sound. Advice only: where the kernel cannot, the pages come at first write
// as usual.
void prefault_pages(void* data, std::size_t bytes);

// How many arenas the allocator has made so far (for tests); 0 where that
// cannot be read.
int allocator_arena_count();

}  // namespace tulmo::platform
