#pragma once

// The update state of one core run: the latest release the server announced,
// the phase of the self-update and the verified installer's path, with the
// rule by which every change is announced ("online" events).
//
// Lock order: the Controller lock first, then this state's; whoever holds
// this lock only copies or assigns values (no file, network or event work,
// no other lock).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

#include "protocol/event_bus.h"

namespace tulmo::core {

// One announced installer. Copies are deep (the nested `deb` too). Here the
// installer fields describe the Linux installer; `deb` is carried and
// reported, never downloaded, and `update_sig` is carried unchanged.
struct Release {
    std::string version;
    std::string url;
    std::string sha256;
    std::optional<std::uint64_t> size;
    std::optional<std::string> update_sig;
    std::string notes_tr;
    std::string notes_en;
    std::unique_ptr<Release> deb;

    Release() = default;
    Release(const Release& other);
    Release& operator=(const Release& other);
    Release(Release&&) noexcept = default;
    Release& operator=(Release&&) noexcept = default;
    bool operator==(const Release& other) const;
};

struct UpdatePhase {
    enum class Kind : std::uint8_t { Idle, Downloading, Ready, Installing, Failed };
    Kind kind = Kind::Idle;
    std::uint64_t received = 0;          // downloading only
    std::optional<std::uint64_t> total;  // downloading only
    std::string reason;                  // failed only

    static UpdatePhase downloading(std::uint64_t received, std::optional<std::uint64_t> total) {
        return {Kind::Downloading, received, total, {}};
    }
    static UpdatePhase of(Kind kind) { return {kind, 0, std::nullopt, {}}; }
    static UpdatePhase failed(std::string reason) {
        return {Kind::Failed, 0, std::nullopt, std::move(reason)};
    }
    bool operator==(const UpdatePhase&) const = default;
};

// The fields behind the state's lock.
struct OnlineFields {
    std::optional<Release> latest;
    UpdatePhase phase;
    std::optional<std::filesystem::path> installer;
    // A download thread was started and has not ended yet.
    bool download_running = false;
    // An installer start is under way (from the install call's first check
    // until it failed or the core ends): a second call must not start it too.
    bool install_started = false;
    // Why the maker's notice could not be read, until one is: the doctor
    // says the check for updates failed rather than "up to date".
    std::optional<std::string> notice_error;
};

struct OnlineState {
    explicit OnlineState(EventSender sender) : events(std::move(sender)) {}
    // Outside the lock.
    EventSender events;
    std::mutex mutex;
    OnlineFields fields;
};

struct UpdateStatus {
    std::optional<Release> latest;
    UpdatePhase update;
    std::string current;
    bool update_available = false;
    bool operator==(const UpdateStatus&) const = default;
};

// The running program's version, against which releases are judged.
inline constexpr std::string_view kRunningVersion = "0.0.108";

// A new state: no release, idle, no installer.
std::shared_ptr<OnlineState> init_online_state(EventSender events);

// A copy of the announced state, taken under the lock.
UpdateStatus update_status_snapshot(OnlineState& state);

// Changes the fields under the lock and publishes an "online" event when the
// snapshots before and after differ. `change` only assigns.
void change_online_state(OnlineState& state, const std::function<void(OnlineFields&)>& change);

base::Json online_state_to_json(const UpdateStatus& status);
base::Json release_to_json(const Release& release);

// The strict reader of the server's form: "version", "url", "sha256"
// required texts; "size" an integer 0..2^64-1 or null; "update_sig" a text
// or null; "deb" the same form or null; "notes_tr", "notes_en" texts; other
// keys ignored. Repeated keys are caught by the parser (parse_release reads
// text with them refused).
base::Result<Release> release_from_json(const base::Json& value);
base::Result<Release> parse_release(std::string_view text);

// Three '.'-separated unsigned 32-bit numbers, each with at most one leading
// '+'; nothing trimmed.
std::optional<std::array<std::uint32_t, 3>> parse_version(std::string_view text);
// Whether both are versions and `a` orders strictly after `b`.
bool version_newer(std::string_view a, std::string_view b);

}  // namespace tulmo::core
