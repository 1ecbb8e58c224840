/*
 * Finds the row for a method name in one sorted index over all families and runs it. A name
 * without a row goes to the cloud dispatcher if it has a cloud prefix and a dispatcher exists;
 * otherwise the caller gets the not-found error.
 */
#include "ipc/dispatch.h"

#include <algorithm>
#include <vector>

#include "base/panic.h"

namespace tulmo::core {

namespace {

// Every row of every family, sorted by name: a lookup compares bytes and
// allocates nothing.
const std::vector<MethodRow>& method_index() {
    // Built on the first lookup, once even when several threads arrive together, and never freed,
    // so lookups stay valid while the process exits.
    static const auto* index = [] {
        auto* rows = new std::vector<MethodRow>;
        for (auto family : method_families())
            rows->insert(rows->end(), family.begin(), family.end());
        std::sort(rows->begin(), rows->end(),
                  [](const MethodRow& a, const MethodRow& b) { return a.name < b.name; });
        // Sorting puts equal names side by side, so comparing neighbours finds every duplicate.
        // Starting at 1 also covers an empty index.
        for (std::size_t i = 1; i < rows->size(); ++i) {
            if ((*rows)[i - 1].name == (*rows)[i].name) {
                base::panic(fmt::format("yöntem iki kez kayıtlı: {}", (*rows)[i].name));
            }
        }
        return rows;
    }();
    return *index;
}

const MethodRow* find_method(std::string_view method) {
    const auto& index = method_index();
    auto it = std::lower_bound(
        index.begin(), index.end(), method,
        [](const MethodRow& row, std::string_view name) { return row.name < name; });
    // The search gives the first name not below the wanted one, which may be the end or a
    // different name.
    if (it == index.end() || it->name != method) return nullptr;
    return &*it;
}

bool has_cloud_prefix(std::string_view method) {
    return std::any_of(std::begin(kCloudPrefixes), std::end(kCloudPrefixes),
                       [method](std::string_view p) { return method.starts_with(p); });
}

}  // namespace

bool method_registered(std::string_view method) { return find_method(method) != nullptr; }

MethodOutcome dispatch_method(const ControllerHandle& state, std::string_view method,
                              base::Json&& params) {
    // The index comes first, so a registered name with a cloud prefix runs its own row.
    if (const auto* row = find_method(method)) return row->run(state, std::move(params));
    if (has_cloud_prefix(method)) {
        if (auto cloud = cloud_dispatcher()) return cloud(state, method, std::move(params));
    }
    return std::unexpected(method_not_found_error(method));
}

}  // namespace tulmo::core
