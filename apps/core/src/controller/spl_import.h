#pragma once

// The Soundpad import: a Soundpad sound list (".spl") brought over in one
// step. Every listed file on a local drive whose content the library lacks is
// added; the list's categories that hold any listed sound (added or already
// there) are recreated, two levels deep at most, and the sounds filed into
// them unless they have a category already. Holds the busy marker "Soundpad
// aktarma" for the whole import.
//
// Called without the Controller lock: reading, hashing, decoding and copying
// the files run without it; the lock is held for the hash map at the start,
// for each insert, and for the whole category stage.

#include <filesystem>

#include "controller/controller.h"
#include "protocol/results_library.h"

namespace tulmo::core {

CommandResult<SplImportResult> import_soundpad_list(const ControllerHandle& state,
                                                    const std::filesystem::path& list);

}  // namespace tulmo::core
