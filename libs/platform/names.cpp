/*
 * Builds the path of a named object, refusing names that could leave the runtime folder.
 */
#include "platform/names.h"

#include <string>

#include "base/folders.h"

namespace tulmo::platform {

base::Result<std::filesystem::path> runtime_object_path(std::string_view name,
                                                        std::string_view extension) {
    // The explicit length 2 keeps the NUL in the search set; a plain literal would end before it.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos) {
        return base::fail("geçersiz nesne adı: {}", name);
    }
    auto dir = TULMO_TRY(base::user_runtime_dir());
    std::string file(name);
    file.append(extension);
    return dir / file;
}

}  // namespace tulmo::platform
