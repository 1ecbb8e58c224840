#include "platform/allocator.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tulmo::platform {

void limit_allocator_arenas(int arenas) { (void)mallopt(M_ARENA_MAX, arenas); }

int allocator_arena_count() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return 0;
    const bool written = malloc_info(0, out) == 0;
    std::fclose(out);
    int count = 0;
    if (written && text) {
        // One "<heap nr=" element per arena.
        for (std::string_view rest(text, size); !rest.empty();) {
            const auto at = rest.find("<heap nr=");
            if (at == std::string_view::npos) break;
            ++count;
            rest.remove_prefix(at + 1);
        }
    }
    std::free(text);
    return count;
}

void prefault_pages(void* data, std::size_t bytes) {
    static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    // Whole pages only: a page shared with other allocations is left alone.
    auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end <= begin) return;
    (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace tulmo::platform
