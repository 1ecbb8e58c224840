#pragma once

// The schema of library.db as 19 ordered migration steps. Step n brings a
// database from user_version n - 1 to n; the texts never change once shipped,
// since files in the field were built from them.

#include <array>
#include <string>

namespace tulmo::core {

extern const std::array<std::string, 19> kLibraryMigrations;

}  // namespace tulmo::core
