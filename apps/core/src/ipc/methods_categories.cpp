// The category methods. Each holds the Controller lock for the whole
// operation.

#include <array>
#include <optional>
#include <string>

#include "base/json_read.h"

#include "controller/controller.h"
#include "controller/library_ops.h"
#include "ipc/dispatch.h"
#include "protocol/params.h"
#include "protocol/params_sounds.h"
#include "store/categories.h"

namespace tulmo::core {

namespace {

using base::FieldNeed;
using base::json_field;
using base::JsonField;

// Decoded through the field table below, which ties each JSON key to a member.
struct CategoryRenameParams {
    std::int64_t id = 0;
    std::string name;
};
constexpr std::array<JsonField<CategoryRenameParams>, 2> kRenameFields{
    json_field<&CategoryRenameParams::id>("id", FieldNeed::Required),
    json_field<&CategoryRenameParams::name>("name", FieldNeed::Required),
};

// A missing or null colour clears it.
struct CategoryColorParams {
    std::int64_t id = 0;
    std::optional<std::string> color;
};
// Leaving out "color" is accepted and gives an empty optional, whereas a request without "id" is
// refused.
constexpr std::array<JsonField<CategoryColorParams>, 2> kColorFields{
    json_field<&CategoryColorParams::id>("id", FieldNeed::Required),
    json_field<&CategoryColorParams::color>("color", FieldNeed::Optional),
};

// For operations that fail with a CommandError, here rename and remove. Errors of the base type go
// through bad_params or category_reply instead.
MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

// Shared by create, parent and color, whose store calls all return a Result<Category>.
MethodOutcome category_reply(const base::Result<Category>& category) {
    if (!category) return std::unexpected(failed_rpc_error(category.error()));
    return category_to_json(*category);
}

MethodOutcome categories_list(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    auto categories = list_categories(c->library);
    if (!categories) return std::unexpected(rpc_error_from_display(categories.error()));
    // Made an array explicitly: a default Json is null, and a library without categories must
    // answer [].
    base::Json out = base::Json::array();
    for (const Category& cat : *categories) out.push_back(category_to_json(cat));
    return out;
}

MethodOutcome categories_create(const ControllerHandle& state, base::Json&& params) {
    // Parameters are decoded before the lock is taken, here and in the methods below, so a
    // malformed request is refused without waiting for the Controller.
    auto p = decode_category_create_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    return category_reply(create_category(c->library, p->name, p->parent_id));
}

MethodOutcome categories_rename(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kRenameFields);
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // Takes the guard itself and not just c->library, as delete_category does, so the lock must
    // already be held here.
    auto category = rename_category(c, p->id, p->name);
    if (!category) return refused(category.error());
    return category_to_json(*category);
}

MethodOutcome categories_parent(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_category_parent_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    return category_reply(move_category(c->library, p->id, p->parent_id));
}

MethodOutcome categories_color(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kColorFields);
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // A view into the string held by p, which outlives the call below. Left empty, it is what
    // clears the colour.
    std::optional<std::string_view> color;
    if (p->color) color = *p->color;
    return category_reply(set_category_color(c->library, p->id, color));
}

MethodOutcome categories_remove(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_id_param(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    // There is no record left to send back, so success is a null reply.
    if (auto deleted = delete_category(c, p->id); !deleted) return refused(deleted.error());
    return base::Json(nullptr);
}

}  // namespace

// The rows are static because the returned span merely points at them and must stay valid after
// the call. A new method needs its handler above and a row here, or the dispatcher does not get it
// from this family.
std::span<const MethodRow> category_methods() {
    static constexpr MethodRow rows[] = {
        {"categories.list", categories_list},     {"categories.create", categories_create},
        {"categories.rename", categories_rename}, {"categories.parent", categories_parent},
        {"categories.color", categories_color},   {"categories.remove", categories_remove},
    };
    return rows;
}

}  // namespace tulmo::core
