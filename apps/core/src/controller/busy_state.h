#pragma once

// The Controller's share of the long library operations and of recording:
// the busy marker that keeps backup merges, restores and Soundpad imports
// apart from each other, from sound edits and from imports. A field of `Controller`
// (controller.h); read and changed only under the Controller lock.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tulmo::core {

struct BusyState {
    // The display name of the running long operation (a static text: one of
    // the kBusy* names of busy.h); empty when none runs.
    std::optional<std::string_view> busy_operation;
    // Restores that installed a library (or an in-memory stand-in) so far:
    // an import that copied its file before a restore must not store its
    // row after it (busy.h, ImportTicket).
    std::uint64_t restores = 0;
};

}  // namespace tulmo::core
