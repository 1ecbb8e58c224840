/*
 * Guards long library operations with one marker that is read and written only under the
 * Controller lock. An operation holds it through a BusyGuard, whose destructor clears it; imports
 * check it at both ends through a ticket.
 */
#include "controller/busy.h"

#include <fmt/format.h>

#include "controller/edit.h"

namespace tulmo::core {

CommandError busy_error(std::string_view running) {
    return CommandError::failed(fmt::format("{} sürüyor — bitince yeniden dene", running));
}

CommandError editing_error() {
    return CommandError::failed("bir ses düzenleniyor — bitince yeniden dene");
}

BusyGuard::~BusyGuard() {
    // A moved-from guard must do nothing: `begin_busy_operation` moves one into its result while
    // still holding the lock that ending would take.
    if (m_state) end_busy_operation(m_state);
}

CommandResult<BusyGuard> begin_busy_operation(const ControllerHandle& state,
                                              std::string_view name) {
    ControllerGuard c = lock_controller(state);
    if (c->busy.busy_operation) return std::unexpected(busy_error(*c->busy.busy_operation));
    if (any_sound_edited(*c)) return std::unexpected(editing_error());
    c->busy.busy_operation = name;
    return BusyGuard(state);
}

void end_busy_operation(const ControllerHandle& state) {
    ControllerGuard c = lock_controller(state);
    c->busy.busy_operation.reset();
}

CommandStatus check_not_busy(const ControllerGuard& c) {
    if (c->busy.busy_operation) return std::unexpected(busy_error(*c->busy.busy_operation));
    return {};
}

CommandResult<ImportTicket> take_import_ticket(const ControllerGuard& c) {
    if (auto free = check_not_busy(c); !free) return std::unexpected(free.error());
    return ImportTicket{c->busy.restores};
}

CommandStatus check_import_ticket(const ControllerGuard& c, const ImportTicket& ticket) {
    if (auto free = check_not_busy(c); !free) return free;
    // Catches a restore that both began and ended between the two checks, when the marker is clear
    // again.
    if (c->busy.restores != ticket.restores) return std::unexpected(busy_error(kBusyRestore));
    return {};
}

}  // namespace tulmo::core
