/*
 * Brings the library up in a fixed order: cleanup, open, adoption, trash expiry. The cleanup runs
 * before a Library exists, so it works on bare paths and passes over file errors without logging
 * them, while the two steps after the open log theirs. A failed open is the one error handed to
 * the caller.
 */
#include "store/startup.h"

#include <fmt/format.h>

#include "base/log.h"

#include "store/records.h"
#include "store/trash.h"

namespace tulmo::core {

std::optional<std::string> adopt_report_line(const AdoptReport& r) {
    // Missing sounds count too, so a report with nothing copied or rescued but one sound missing
    // still gives a line.
    if (r.copied + r.rescued + static_cast<std::int64_t>(r.missing.size()) == 0) {
        return std::nullopt;
    }
    std::string list = "[";
    for (std::size_t i = 0; i < r.missing.size(); ++i) {
        if (i) list += ", ";
        list += fmt::format("({}, {})", r.missing[i].first, debug_quoted(r.missing[i].second));
    }
    list += "]";
    return fmt::format("ses deposu: {} kopyalandı, {} kurtarıldı, {} bulunamadı {}", r.copied,
                       r.rescued, r.missing.size(), list);
}

void remove_leftovers_of_killed_core(const std::filesystem::path& data_dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Only this process can be running here (the pipe's claim is held), so
    // what a restore, a merge or an export left is no one's.
    for (const char* name : {"restore-staging", "merge-staging"}) {
        const fs::path dir = data_dir / name;
        // symlink_status doesn't follow links, so a dangling link still counts as present and is
        // removed itself.
        if (!fs::exists(fs::symlink_status(dir, ec))) continue;
        // remove_all reports failure as the largest uintmax_t, so the log line appears just after
        // a full removal.
        if (fs::remove_all(dir, ec) != static_cast<std::uintmax_t>(-1) && !ec) {
            base::logf("yarım kalmış {} klasörü silindi", name);
        }
    }
    fs::directory_iterator it(data_dir / "backups", ec);
    // Without a readable backups folder there are no snapshots to clear.
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string file = it->path().filename().string();
        if (file.starts_with("snapshot-") && file.ends_with(".db")) {
            // A separate code keeps a failed removal apart from the iterator's own errors, and the
            // loop goes on to the next file.
            std::error_code e2;
            fs::remove(it->path(), e2);
        }
    }
}

Result<Library> open_library_at_startup(const std::filesystem::path& data_dir) {
    remove_leftovers_of_killed_core(data_dir);
    Library lib = TULMO_TRY(open_library(data_dir / "library.db"));

    if (auto report = adopt_files_into_store(lib); !report) {
        base::logf("ses deposu göçü başarısız (sesler eski yerinden çalmaya devam eder): {}",
                   report.error().text());
    } else if (auto line = adopt_report_line(*report)) {
        base::log_line(*line);
    }

    if (auto pruned = prune_trash(lib, false); !pruned) {
        base::logf("çöp kutusu temizlenemedi: {}", pruned.error().text());
    } else if (*pruned > 0) {
        base::logf("çöp kutusu: {} eski ses kalıcı silindi", *pruned);
    }
    return lib;
}

}  // namespace tulmo::core
