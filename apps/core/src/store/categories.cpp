/*
 * Keeps the category table's rules in front of its SQL: names are trimmed and not empty, colours
 * are short lowercase words, and nesting stops at two levels. The functions that create or change
 * a category check their input, run one statement and return the row read back through
 * get_category, so callers see what the database holds. Bulk filing of sounds runs in a
 * transaction and returns a count instead.
 */
#include "store/categories.h"

#include <fmt/format.h>

namespace tulmo::core {

namespace {

// Columns are read by position, so both SELECT lists in this file must keep the order id, name,
// color, parent_id.
Result<Category> read_category(const Stmt& s) {
    Category c;
    c.id = TULMO_TRY(s.get_int(0));
    c.name = TULMO_TRY(s.get_text(1));
    c.color = TULMO_TRY(s.get_opt_text(2));
    c.parent_id = TULMO_TRY(s.get_opt_int(3));
    return c;
}

std::string category_not_found(std::int64_t id) {
    return fmt::format("kategori bulunamadı: #{}", id);
}

// The single-row rule for categories, then the changed row read back.
Result<Category> changed_category(const Library& lib, std::int64_t id, std::int64_t changed) {
    // The updates select by id, so a count of 0 means there is no such category. SQLite counts
    // matched rows, so setting a value the row already has still gives 1.
    if (changed != 1) return base::fail(category_not_found(id));
    return get_category(lib, id);
}

}  // namespace

Result<std::vector<Category>> list_categories(const Library& lib) {
    auto s = TULMO_TRY(Stmt::prepare(
        lib.db(), "SELECT id, name, color, parent_id FROM categories ORDER BY sort, name"));
    std::vector<Category> out;
    while (TULMO_TRY(s.step())) out.push_back(TULMO_TRY(read_category(s)));
    return out;
}

Result<Category> get_category(const Library& lib, std::int64_t id) {
    auto s = TULMO_TRY(Stmt::prepare(
        lib.db(), "SELECT id, name, color, parent_id FROM categories WHERE id = ?1", {id}));
    if (!TULMO_TRY(s.step())) return base::fail("sorgu hiç satır döndürmedi");
    return read_category(s);
}

Status check_parent_category(const Library& lib, std::int64_t parent_id) {
    auto parent = get_category(lib, parent_id);
    if (!parent) return base::fail("üst kategori bulunamadı: #{}", parent_id);
    // A parent that has a parent itself is on the second level, and a child under it would make a
    // third.
    if (parent->parent_id) {
        return base::fail("\"{}\" zaten bir alt kategori; alt kategorinin altına kategori açılamaz",
                          parent->name);
    }
    return {};
}

Result<Category> create_category(const Library& lib, std::string_view name,
                                 std::optional<std::int64_t> parent_id) {
    // The trimmed text is what gets checked and stored, so "Drums " collides with an existing
    // "Drums" and a name of blanks is refused as empty.
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return base::fail("kategori adı boş olamaz");
    if (parent_id) TULMO_CHECK(check_parent_category(lib, *parent_id));
    if (auto r = execute(lib.db(), "INSERT INTO categories (name, parent_id) VALUES (?1, ?2)",
                         {trimmed, parent_id});
        !r) {
        return base::fail(std::move(r).error().context(
            fmt::format("\"{}\" kategorisi oluşturulamadı (aynı adda var mı?)", trimmed)));
    }
    // The id must be read before another insert on this connection replaces it.
    return get_category(lib, last_insert_id(lib.db()));
}

Result<Category> rename_category_row(const Library& lib, std::int64_t id, std::string_view name) {
    std::string_view trimmed = trim_white_space(name);
    if (trimmed.empty()) return base::fail("kategori adı boş olamaz");
    auto r = execute(lib.db(), "UPDATE categories SET name = ?1 WHERE id = ?2", {trimmed, id});
    if (!r) {
        return base::fail(std::move(r).error().context(
            fmt::format("\"{}\" adı kullanılamadı (aynı adda kategori var mı?)", trimmed)));
    }
    return changed_category(lib, id, *r);
}

namespace {

bool valid_color(std::string_view c) {
    if (c.size() < 2 || c.size() > 16) return false;
    for (char ch : c) {
        // Bytes are compared, so digits, hyphens, capitals and the bytes of non-ASCII letters all
        // fail.
        if (ch < 'a' || ch > 'z') return false;
    }
    return true;
}

}  // namespace

Result<Category> set_category_color(const Library& lib, std::int64_t id,
                                    std::optional<std::string_view> color) {
    if (color && !valid_color(*color)) return base::fail("geçersiz renk: {}", *color);
    auto changed =
        TULMO_TRY(execute(lib.db(), "UPDATE categories SET color = ?1 WHERE id = ?2", {color, id}));
    return changed_category(lib, id, changed);
}

Result<Category> move_category(const Library& lib, std::int64_t id,
                               std::optional<std::int64_t> parent_id) {
    // Without a parent the category moves to the top level, which cannot break the nesting rule,
    // so the checks are skipped.
    if (parent_id) {
        // The two later checks would let a childless top-level category through as its own parent.
        if (*parent_id == id) return base::fail("kategori kendi altına taşınamaz");
        TULMO_CHECK(check_parent_category(lib, *parent_id));
        // Children would come along to a third level, so a category that has any may not go under
        // another.
        auto s = TULMO_TRY(
            Stmt::prepare(lib.db(), "SELECT COUNT(*) FROM categories WHERE parent_id = ?1", {id}));
        if (TULMO_TRY(s.step()) && TULMO_TRY(s.get_int(0)) > 0) {
            return base::fail(
                "alt kategorisi olan kategori başka bir kategorinin altına taşınamaz");
        }
    }
    auto changed = TULMO_TRY(
        execute(lib.db(), "UPDATE categories SET parent_id = ?1 WHERE id = ?2", {parent_id, id}));
    return changed_category(lib, id, changed);
}

Result<std::int64_t> assign_category_if_unset(
    const Library& lib, const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs) {
    return in_transaction(lib.db(), [&]() -> Result<std::int64_t> {
        std::int64_t total = 0;
        for (const auto& [sound, category] : pairs) {
            // The IS NULL condition leaves filed sounds alone and adds 0 for them, as for unknown
            // ids. If a sound appears twice, its first pair wins. An error leaves the lambda early
            // and undoes the earlier pairs.
            total += TULMO_TRY(
                execute(lib.db(),
                        "UPDATE sounds SET category_id = ?2 WHERE id = ?1 AND category_id IS NULL",
                        {sound, category}));
        }
        return total;
    });
}

}  // namespace tulmo::core
