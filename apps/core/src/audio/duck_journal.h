#pragma once

// The ducking journal "duck.json": every session whose volume the core has
// lowered, with its volume before and after, written before the volume
// changes, so that a crash or a killed core never leaves another application
// quiet for good: the next start restores what is still listed.
//
// Its form: a compact JSON array of {"instance":…,"original":…,"set":…}
// objects in list order, numbers in their shortest 32-bit float text ("0.5",
// "1.0", "1e-7"), null for a value that is not finite. Reading also accepts
// white space, extra members, and [instance, original, set] arrays.
//
// Threads: the duck thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tulmo::core {

// One lowered session.
struct Saved {
    std::string instance;   // the session instance identifier
    float original = 0.0f;  // its volume just before it was first lowered
    float set = 0.0f;       // the volume set on it: original × factor
    bool applied = false;   // in memory only: lowered during this run
    bool stale = false;     // in memory only: to be redone (factor changed, lowering restarted)
};

// "duck.json" in the data folder.
std::filesystem::path duck_journal_path(const std::filesystem::path& data_dir);

// The journal text of `entries`.
std::string duck_journal_text(const std::vector<Saved>& entries);

// The entries of a journal text; nothing when the text is not a readable
// journal (then none of it is used).
std::optional<std::vector<Saved>> parse_duck_journal(std::string_view text);

// Replaces the journal: a temporary file beside it, flushed to disk, then
// renamed over it. Fails with the file-system error; the journal then keeps
// its previous content.
base::Status write_duck_journal(const std::filesystem::path& path,
                                const std::vector<Saved>& entries);

// The journal's entries; empty when it is missing or unreadable.
std::vector<Saved> read_duck_journal(const std::filesystem::path& path);

}  // namespace tulmo::core
