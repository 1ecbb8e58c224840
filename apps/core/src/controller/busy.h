#pragma once

// Busy operations: a backup merge, a restore or a Soundpad import runs for
// seconds to minutes without the Controller lock, so the marker in
// `Controller::busy` makes them exclusive. At most one runs at a time, none
// starts while a sound is being edited, and imports that would store a row
// (sounds.import, layer export, grabs, recordings) are refused while one runs:
// a restore would otherwise remove the file the new row points at.

#include <string_view>

#include "controller/controller.h"

namespace tulmo::core {

// The display names of the operations that take the marker.
inline constexpr std::string_view kBusyMerge = "yedekten ekleme";
inline constexpr std::string_view kBusyRestore = "yedekten geri yükleme";
inline constexpr std::string_view kBusySoundpad = "Soundpad aktarma";

// "{} sürüyor — bitince yeniden dene" with the running operation's name.
CommandError busy_error(std::string_view running);
// "bir ses düzenleniyor — bitince yeniden dene".
CommandError editing_error();

// The token of a running busy operation. Dropping it (on every path out of
// the operation) ends the operation: it takes the lock, clears the marker
// and lets go. Drop it only while not holding the Controller lock.
class BusyGuard {
  public:
    BusyGuard(BusyGuard&& o) noexcept : m_state(std::move(o.m_state)) {}
    BusyGuard& operator=(BusyGuard&&) = delete;
    BusyGuard(const BusyGuard&) = delete;
    ~BusyGuard();

  private:
    friend CommandResult<BusyGuard> begin_busy_operation(const ControllerHandle& state,
                                                         std::string_view name);
    explicit BusyGuard(ControllerHandle state) : m_state(std::move(state)) {}
    ControllerHandle m_state;
};

// Takes and releases the lock. Refuses while another busy operation runs
// (its name in the text) or a sound is being edited.
CommandResult<BusyGuard> begin_busy_operation(const ControllerHandle& state, std::string_view name);
// Takes the lock, clears the marker, lets go.
void end_busy_operation(const ControllerHandle& state);

// Under the lock: refuses with busy_error while a busy operation runs. Edits
// and every import that stores a new row call it before they change
// anything, and again under the lock that stores the row.
CommandStatus check_not_busy(const ControllerGuard& c);

// What an import that copies its file without the lock carries from its
// start to the insert of its row: a restore that ran in between replaced the
// store the file was copied into, so the row would point at nothing.
struct ImportTicket {
    std::uint64_t restores = 0;
};
// Under the lock, before the import reads the store folder: check_not_busy,
// then the ticket.
CommandResult<ImportTicket> take_import_ticket(const ControllerGuard& c);
// Under the lock that inserts the row: check_not_busy, and a refusal with
// busy_error(kBusyRestore) when a restore ran since the ticket was taken.
CommandStatus check_import_ticket(const ControllerGuard& c, const ImportTicket& ticket);

}  // namespace tulmo::core
