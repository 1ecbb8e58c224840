// The settings methods: the whole Settings record and the UI's own "ui."
// keys. Each holds the Controller lock for the whole operation.

#include <string>

#include "base/json_read.h"

#include "controller/controller.h"
#include "controller/settings_apply.h"
#include "ipc/dispatch.h"
#include "protocol/params.h"
#include "protocol/params_settings.h"

namespace tulmo::core {

namespace {

struct UiGetParams {
    std::string key;
};
constexpr std::array<base::JsonField<UiGetParams>, 1> kUiGetFields{
    base::json_field<&UiGetParams::key>("key", base::FieldNeed::Required)};

MethodOutcome refused(const CommandError& e) { return std::unexpected(command_error_to_rpc(e)); }
MethodOutcome bad_params(const base::Error& e) { return std::unexpected(rpc_error_from(e)); }

MethodOutcome settings_get(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    return settings_to_json(c->settings);
}

// The reply is the record as the core now holds it (corrections included);
// the post-method hook publishes settings_changed from it.
MethodOutcome settings_set(const ControllerHandle& state, base::Json&& params) {
    auto next = decode_settings_param(std::move(params));
    if (!next) return bad_params(next.error());
    ControllerGuard c = lock_controller(state);
    if (auto saved = apply_settings_and_save(c, std::move(*next)); !saved) {
        return refused(saved.error());
    }
    return settings_to_json(c->settings);
}

MethodOutcome ui_get(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_p(std::move(params), kUiGetFields);
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    auto value = get_ui_setting(c, p->key);
    if (!value) return refused(value.error());
    return value->value_or(base::Json(nullptr));
}

MethodOutcome ui_set(const ControllerHandle& state, base::Json&& params) {
    auto p = decode_ui_set_params(std::move(params));
    if (!p) return bad_params(p.error());
    ControllerGuard c = lock_controller(state);
    if (auto stored = set_ui_setting(c, p->key, p->value); !stored) return refused(stored.error());
    return base::Json(nullptr);
}

}  // namespace

std::span<const MethodRow> settings_methods() {
    static constexpr MethodRow rows[] = {
        {"settings.get", settings_get},
        {"settings.set", settings_set},
        {"ui.get", ui_get},
        {"ui.set", ui_set},
    };
    return rows;
}

}  // namespace tulmo::core
