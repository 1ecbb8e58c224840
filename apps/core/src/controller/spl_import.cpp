#include "controller/spl_import.h"

#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.h"
#include "base/unicode.h"

#include "controller/busy.h"
#include "controller/busy_files.h"
#include "protocol/events.h"
#include "store/analyze.h"
#include "store/blake3.h"
#include "store/categories.h"
#include "store/file_ops.h"
#include "store/sounds.h"
#include "store/spl.h"

namespace tulmo::core {

namespace fs = std::filesystem;

namespace {

// One import's working state.
struct SplWork {
    std::unordered_map<std::string, std::int64_t> hashes;  // content hash → sound id
    std::optional<fs::path> store;
    // Per listed sound: the id of the sound that stands for it.
    std::vector<std::optional<std::int64_t>> slots;
    SplImportResult result;
};

// A local regular file (not a folder, link or junction), as listed.
bool usable_file(const std::string& text) {
    if (trim_white_space(text).empty()) return false;
    if (check_local_path(text)) return false;
    std::error_code ec;
    const auto status = fs::symlink_status(text, ec);
    return !ec && status.type() == fs::file_type::regular;
}

void import_one(const ControllerHandle& state, const SplSound& listed, std::size_t position,
                SplWork& work) {
    if (!usable_file(listed.url)) {
        ++work.result.missing;
        return;
    }
    const fs::path path(listed.url);
    auto hash = hash_file_blake3(path);
    if (!hash) {
        base::logf("soundpad: okunamadı: {}", hash.error().text());
        ++work.result.failed;
        return;
    }
    if (auto known = work.hashes.find(*hash); known != work.hashes.end()) {
        ++work.result.already;
        work.slots[position] = known->second;
        return;
    }
    auto info = analyze_sound_file(path);
    if (!info) {
        base::logf("soundpad: açılamadı: {}", info.error().text());
        ++work.result.failed;
        return;
    }
    auto prepared = store_and_prepare(std::move(*info), work.store);
    if (!prepared) {
        base::logf("soundpad: eklenemedi: {}", prepared.error().text());
        ++work.result.failed;
        return;
    }
    base::Result<InsertedSound> inserted = [&] {
        ControllerGuard c = lock_controller(state);
        return insert_prepared(c, std::move(*prepared));
    }();
    if (!inserted) {
        base::logf("soundpad: eklenemedi: {}", inserted.error().text());
        ++work.result.failed;
        return;
    }
    // A sound that already had the stored file stands for the entry too.
    if (inserted->added) {
        ++work.result.added;
    } else {
        ++work.result.already;
    }
    work.hashes.emplace(std::move(*hash), inserted->sound.id);
    work.slots[position] = inserted->sound.id;
}

// Categories holding a filled slot, and every ancestor of one (parents come
// before their children, so one backward pass marks whole chains).
std::vector<bool> needed_categories(const SplList& list, const SplWork& work) {
    std::vector<bool> needed(list.categories.size(), false);
    for (std::size_t i = 0; i < list.categories.size(); ++i) {
        for (std::uint64_t pos : list.categories[i].sounds) {
            if (pos < work.slots.size() && work.slots[pos]) needed[i] = true;
        }
    }
    for (std::size_t i = list.categories.size(); i-- > 0;) {
        const auto& parent = list.categories[i].parent;
        if (needed[i] && parent && *parent < i) needed[*parent] = true;
    }
    return needed;
}

// The top-most ancestor of a category with a parent, when it comes earlier.
std::optional<std::size_t> top_ancestor(const SplList& list, std::size_t i) {
    std::optional<std::size_t> at = list.categories[i].parent;
    if (!at || *at >= i) return std::nullopt;
    while (list.categories[*at].parent && *list.categories[*at].parent < *at) {
        at = list.categories[*at].parent;
    }
    return at;
}

// Files the imported sounds into their categories, under the lock.
void file_into_categories(ControllerGuard& c, const SplList& list, SplWork& work) {
    auto live = list_categories(c->library);
    if (!live) {
        base::logf("soundpad: kategoriler okunamadı, kategori adımı atlandı: {}",
                   live.error().text());
        publish_event(c->events, event::LibraryChanged{});
        return;
    }
    std::unordered_map<std::string, std::int64_t> by_name;
    for (const auto& cat : *live) by_name.emplace(cat.name, cat.id);
    const std::vector<bool> needed = needed_categories(list, work);
    std::vector<std::optional<std::int64_t>> mapped(list.categories.size());
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (std::size_t i = 0; i < list.categories.size(); ++i) {
        if (!needed[i]) continue;
        const SplCategory& cat = list.categories[i];
        std::optional<std::int64_t> parent;
        if (auto top = top_ancestor(list, i)) parent = mapped[*top];
        if (auto same = by_name.find(cat.name); same != by_name.end()) {
            mapped[i] = same->second;
        } else if (auto created = create_category(c->library, cat.name, parent)) {
            ++work.result.categories;
            by_name.emplace(created->name, created->id);
            mapped[i] = created->id;
        } else {
            base::logf("soundpad: kategori {} kurulamadı: {}", i, created.error().text());
            continue;
        }
        for (std::uint64_t pos : cat.sounds) {
            if (pos < work.slots.size() && work.slots[pos])
                pairs.emplace_back(*work.slots[pos], *mapped[i]);
        }
    }
    if (auto assigned = assign_category_if_unset(c->library, pairs); !assigned) {
        base::logf("soundpad: kategoriler atanamadı: {}", assigned.error().text());
    }
    publish_event(c->events, event::LibraryChanged{});
    const SplImportResult& r = work.result;
    base::logf(
        "soundpad içe aktarma: {} ses — {} eklendi, {} zaten vardı, {} dosya yok, {} "
        "açılamadı, {} kategori",
        r.total, r.added, r.already, r.missing, r.failed, r.categories);
}

}  // namespace

CommandResult<SplImportResult> import_soundpad_list(const ControllerHandle& state,
                                                    const fs::path& list_path) {
    // A list is text: 64 MiB holds several hundred thousand entries.
    constexpr std::uint64_t kMaxListBytes = std::uint64_t{64} << 20;
    auto bytes = read_whole_file(list_path, kMaxListBytes);
    if (!bytes) {
        return std::unexpected(CommandError::failed(fmt::format(
            "liste okunamadı: {}", whole_file_error_text(bytes.error(), kMaxListBytes))));
    }
    const std::string text = base::sanitize_utf8(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    const SplList list = parse_spl(text);

    auto busy = begin_busy_operation(state, kBusySoundpad);
    if (!busy) return std::unexpected(std::move(busy).error());
    if (list.sounds.empty()) {
        return std::unexpected(CommandError::failed("bu dosyada Soundpad ses listesi yok"));
    }
    SplWork work;
    work.result.total = list.sounds.size();
    work.slots.resize(list.sounds.size());
    {
        ControllerGuard c = lock_controller(state);
        auto hashes = list_sound_hashes(c->library);
        if (!hashes) return std::unexpected(CommandError::internal(std::move(hashes).error()));
        for (auto& row : *hashes) work.hashes.emplace(std::move(row.hash), row.id);
        work.store = c->library.store_folder;
    }
    for (std::size_t i = 0; i < list.sounds.size(); ++i) import_one(state, list.sounds[i], i, work);
    {
        ControllerGuard c = lock_controller(state);
        file_into_categories(c, list, work);
    }
    return work.result;
}

}  // namespace tulmo::core
