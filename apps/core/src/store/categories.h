#pragma once

// Statements on the categories table: listing, creating, renaming, colouring
// and nesting (two levels at most), and the bulk filing of imported sounds.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace tulmo::core {

Result<std::vector<Category>> list_categories(const Library& lib);
// No row is an error here.
Result<Category> get_category(const Library& lib, std::int64_t id);
Result<Category> create_category(const Library& lib, std::string_view name,
                                 std::optional<std::int64_t> parent_id);
Result<Category> rename_category_row(const Library& lib, std::int64_t id, std::string_view name);
Result<Category> set_category_color(const Library& lib, std::int64_t id,
                                    std::optional<std::string_view> color);
Result<Category> move_category(const Library& lib, std::int64_t id,
                               std::optional<std::int64_t> parent_id);
Status check_parent_category(const Library& lib, std::int64_t parent_id);
// Files each (sound id, category id) pair's sound unless it has a category
// already; one transaction; the number of sounds changed.
Result<std::int64_t> assign_category_if_unset(
    const Library& lib, const std::vector<std::pair<std::int64_t, std::int64_t>>& pairs);

}  // namespace tulmo::core
