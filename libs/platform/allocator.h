#pragma once

// The C allocator's process-wide tuning (glibc's mallopt).

namespace tulmo::platform {

// Caps the allocator's arenas at `arenas`. glibc gives each new thread an
// arena of its own, up to eight per core, and keeps the pages freed into it;
// a process whose threads come and go (a pool that grows under load and
// shrinks when idle) then grows by an arena's worth of retained pages with
// every thread it ever had at once. Call first thing in main, before any
// thread exists. Does nothing under a sanitizer's allocator.
void limit_allocator_arenas(int arenas);

// How many arenas the allocator has made so far (for tests); 0 where that
// cannot be read.
int allocator_arena_count();

}  // namespace tulmo::platform
