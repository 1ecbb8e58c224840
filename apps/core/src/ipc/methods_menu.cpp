// The in-game menu's requests ("menu.toggle" and the request a freshly
// started overlay takes) and the hotkey hold of UI sessions.

#include <optional>
#include <string>
#include <utility>

#include "controller/controller.h"
#include "controller/hotkey_actions.h"
#include "ipc/dispatch.h"

namespace tulmo::core {

namespace {

// Params ignored; null whatever the toggle did.
MethodOutcome menu_toggle(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    toggle_menu(c);
    return base::Json(nullptr);
}

MethodOutcome menu_take_pending(const ControllerHandle& state, base::Json&&) {
    ControllerGuard c = lock_controller(state);
    return base::Json{{"pending", take_pending_menu(c)}};
}

// Single members: "on" must be a boolean; "session" (a text) and "seq" (an
// integer of 0 or more) form the session pair only together; "menu" is
// false unless it is the boolean true.
MethodOutcome hotkeys_hold(const ControllerHandle& state, base::Json&& params) {
    const base::Json* on = nullptr;
    if (params.is_object()) {
        if (auto it = params.find("on"); it != params.end() && it->is_boolean()) on = &*it;
    }
    if (!on) return std::unexpected(bool_on_required_error());
    std::optional<std::string> session;
    std::optional<std::uint64_t> seq;
    bool menu = false;
    if (auto it = params.find("session"); it != params.end() && it->is_string()) {
        session = it->get<std::string>();
    }
    if (auto it = params.find("seq"); it != params.end()) {
        if (it->is_number_unsigned()) {
            seq = it->get<std::uint64_t>();
        } else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
            seq = std::uint64_t(it->get<std::int64_t>());
        }
    }
    if (auto it = params.find("menu"); it != params.end() && it->is_boolean()) {
        menu = it->get<bool>();
    }
    std::optional<std::pair<std::string, std::uint64_t>> pair;
    if (session && seq) pair.emplace(std::move(*session), *seq);
    ControllerGuard c = lock_controller(state);
    hold_hotkeys(c, on->get<bool>(), pair, menu);
    return base::Json{{"ok", true}};
}

}  // namespace

std::span<const MethodRow> menu_methods() {
    static constexpr MethodRow rows[] = {
        {"menu.toggle", menu_toggle},
        {"menu.take_pending", menu_take_pending},
        {"hotkeys.hold", hotkeys_hold},
    };
    return rows;
}

}  // namespace tulmo::core
