#pragma once

// The self-update: the announced release's installer downloaded into
// `tulmo-update` of the per-user temporary folder and checked against the
// release's digest, then started detached; and the two start-up steps that
// keep that folder tidy.
//
// Linux meanings: the installer is `Tulmo_<version>_x64-setup.run`, made
// 0700 only once its digest is verified; it is started through
// spawn_detached (a new session, the user's own account, never elevated)
// with "/S", "/UPDATE", "/R". The temporary folder is base::user_temp_dir():
// the shared /tmp would let another user swap a fixed name.
//
// Every change of the phase or the installer goes through
// change_online_state (an "online" event only when the status changed).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"

#include "net/update_state.h"

namespace tulmo::core {

// Progress is announced at most this often while downloading.
inline constexpr std::uint64_t kUpdateProgressEveryNs = 150'000'000;

// Nanoseconds of a monotonic clock (injected by tests).
using UpdateClock = std::function<std::uint64_t()>;
UpdateClock steady_update_clock();

// The folder of the installers: `tulmo-update` in the temporary folder.
base::Result<std::filesystem::path> update_dir();
// "Tulmo_<version>_x64-setup.run".
std::string installer_name(std::string_view version);

// "update.download": refuses while a download or an installation runs
// ("güncelleme zaten sürüyor"), without a release ("sunucu yeni sürüm
// bildirmedi") or when it is not newer ("zaten en son sürüm (0.0.108)");
// else starts the detached thread "tulmo-update" and returns.
base::Status start_update_download(const std::shared_ptr<OnlineState>& state);

// The download itself (the thread's body; tests call it directly): reuse of
// a verified installer, or the transfer, the check and the move to ready;
// any failure ends in the phase failed.
void download_update(const Release& release, OnlineState& state, const UpdateClock& clock);

// "update.install": starts the verified installer and calls
// `signal_ui_quit`; the caller posts the core's own quit after its reply.
base::Status install_update(OnlineState& state, const std::function<void()>& signal_ui_quit);

// Start-up: reports an installation that did not take (the marker names a
// newer version than this one) and removes the marker.
void check_previous_install();
// Start-up: removes every entry of the folder except installers (and their
// parts) of versions newer than this one.
void remove_old_installers();

}  // namespace tulmo::core
