#include "controller/spl_import.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

// What the category stage has made so far.
struct CategoryState {
    std::unordered_map<std::string, std::int64_t> by_name;
    std::vector<std::optional<std::int64_t>> mapped;           // list index → category id
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;  // sound id, category id
    std::int64_t created = 0;
};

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

// The top-most ancestor of each category with a parent that comes earlier,
// in one forward pass (a parent comes before its children, so its own top is
// known by then): the tree flattened to the two levels the library keeps.
std::vector<std::optional<std::size_t>> top_ancestors(const SplList& list) {
    std::vector<std::optional<std::size_t>> top(list.categories.size());
    for (std::size_t i = 0; i < list.categories.size(); ++i) {
        const auto& parent = list.categories[i].parent;
        if (!parent || *parent >= i) continue;
        top[i] = top[*parent] ? top[*parent] : parent;
    }
    return top;
}

// The categories the import files into, in list order, with their top-level
// ancestors: worked out before any lock is taken.
struct CategoryPlan {
    std::vector<std::size_t> needed;
    std::vector<std::optional<std::size_t>> top;
};

CategoryPlan plan_categories(const SplList& list, const SplWork& work) {
    CategoryPlan plan;
    const std::vector<bool> needed = needed_categories(list, work);
    for (std::size_t i = 0; i < needed.size(); ++i) {
        if (needed[i]) plan.needed.push_back(i);
    }
    plan.top = top_ancestors(list);
    return plan;
}

// Categories are created in short holds of the Controller lock, each one
// transaction: a list with a hundred thousand of them never keeps "status"
// waiting more than a few milliseconds. A hold ends after its count or its
// time, whichever comes first (a loaded machine makes each insert slower).
constexpr std::size_t kCategoriesPerHold = 200;
constexpr auto kHoldBudget = std::chrono::milliseconds(5);

// Creates (or finds by name) the planned categories from `from` on, up to
// one hold's worth; returns where the next hold starts.
std::size_t file_category_chunk(ControllerGuard& c, const SplList& list, const CategoryPlan& plan,
                                std::size_t from, CategoryState& st, SplWork& work) {
    const std::size_t to = std::min(plan.needed.size(), from + kCategoriesPerHold);
    std::vector<std::string> made;
    const std::size_t pairs_before = st.pairs.size();
    const auto hold_end = std::chrono::steady_clock::now() + kHoldBudget;
    std::size_t k = from;
    auto body = [&]() -> base::Status {
        for (; k < to && (k == from || std::chrono::steady_clock::now() < hold_end); ++k) {
            const std::size_t i = plan.needed[k];
            const SplCategory& cat = list.categories[i];
            std::optional<std::int64_t> parent;
            if (auto top = plan.top[i]) parent = st.mapped[*top];
            if (auto same = st.by_name.find(cat.name); same != st.by_name.end()) {
                st.mapped[i] = same->second;
            } else if (auto created = create_category(c->library, cat.name, parent)) {
                ++st.created;
                made.push_back(created->name);
                st.by_name.emplace(created->name, created->id);
                st.mapped[i] = created->id;
            } else {
                base::logf("soundpad: kategori {} kurulamadı: {}", i, created.error().text());
                continue;
            }
            for (std::uint64_t pos : cat.sounds) {
                if (pos < work.slots.size() && work.slots[pos])
                    st.pairs.emplace_back(*work.slots[pos], *st.mapped[i]);
            }
        }
        return {};
    };
    const std::int64_t created_before = st.created;
    if (auto done = in_transaction(c->library.db(), body); !done) {
        // The chunk was rolled back: none of its categories exist.
        base::logf("soundpad: kategoriler kurulamadı: {}", done.error().text());
        st.created = created_before;
        for (const auto& name : made) st.by_name.erase(name);
        for (std::size_t j = from; j < k; ++j) st.mapped[plan.needed[j]].reset();
        st.pairs.resize(pairs_before);
        // A transaction that never began ran nothing: its share is skipped,
        // so that the stage always moves on.
        if (k == from) return to;
    }
    return k;
}

// Files the imported sounds into their categories, a chunk per lock hold.
void file_into_categories(const ControllerHandle& state, const SplList& list, SplWork& work) {
    const CategoryPlan plan = plan_categories(list, work);
    CategoryState st;
    st.mapped.resize(list.categories.size());
    {
        ControllerGuard c = lock_controller(state);
        auto live = list_categories(c->library);
        if (!live) {
            base::logf("soundpad: kategoriler okunamadı, kategori adımı atlandı: {}",
                       live.error().text());
            publish_event(c->events, event::LibraryChanged{});
            return;
        }
        for (const auto& cat : *live) st.by_name.emplace(cat.name, cat.id);
    }
    for (std::size_t from = 0; from < plan.needed.size();) {
        {
            ControllerGuard c = lock_controller(state);
            from = file_category_chunk(c, list, plan, from, st, work);
        }
        // The mutex is not fair: without a pause this thread would take it
        // straight back and the waiting "status" would starve all the same.
        if (from < plan.needed.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    work.result.categories += st.created;
    ControllerGuard c = lock_controller(state);
    if (auto assigned = assign_category_if_unset(c->library, st.pairs); !assigned) {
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
    file_into_categories(state, list, work);
    return work.result;
}

}  // namespace tulmo::core
