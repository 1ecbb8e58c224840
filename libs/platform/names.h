#pragma once

// Where the per-user named objects live. The Windows Local\ namespace has no
// counterpart here: a named lock, event or pipe of this user is a file in the
// per-user runtime folder (base/folders.h: $XDG_RUNTIME_DIR/tulmo, else
// /tmp/tulmo-<uid>, 0700 and checked before use).

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tulmo::platform {

// The file for object `name` in the runtime folder, `name` followed by
// `extension` (".lock", ".event", or nothing for a socket). A name must be one
// path component: not empty, no '/', no NUL, not "." or "..".
base::Result<std::filesystem::path> runtime_object_path(std::string_view name,
                                                        std::string_view extension);

}  // namespace tulmo::platform
