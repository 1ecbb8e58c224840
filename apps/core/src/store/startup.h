#pragma once

// The library's part of the core's start-up: open and migrate library.db,
// adopt stray sound files into the store, and purge expired trash entries,
// each with its log lines.

#include <filesystem>

#include "store/db.h"
#include "store/import.h"

namespace tulmo::core {

// The store line for a report, or nothing when the report is all zero:
// "ses deposu: {} kopyalandı, {} kurtarıldı, {} bulunamadı [(id, "name"), ...]".
std::optional<std::string> adopt_report_line(const AdoptReport& report);

// Removes what a killed core left in the data folder: the restore and merge
// staging folders and snapshot copies of the library.
void remove_leftovers_of_killed_core(const std::filesystem::path& data_dir);

// Opens "library.db" in the data folder (its error ends the start), then runs
// the store adoption and the trash expiry, logging their results and errors
// and going on after either fails. The library is ready for the Controller.
// What a killed core left in the data folder goes first.
Result<Library> open_library_at_startup(const std::filesystem::path& data_dir);

}  // namespace tulmo::core
