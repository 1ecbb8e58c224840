#pragma once

// The Discord desktop client's local RPC, for the rich presence: framed JSON
// over the client's Unix stream socket "discord-ipc-<n>". A frame is a u32
// opcode and a u32 payload length, both little-endian, then the JSON text.
//
// The socket lies in the runtime folder, or in a temporary folder that other
// users may write to, so a listener is used only when it runs as this user.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "platform/fd.h"

#include "protocol/results_status.h"

namespace tulmo::core::cloud {

inline constexpr std::uint32_t kDiscordHandshake = 0;
inline constexpr std::uint32_t kDiscordFrame = 1;
inline constexpr std::uint32_t kDiscordClose = 2;
inline constexpr std::uint32_t kDiscordPing = 3;
inline constexpr std::uint32_t kDiscordPong = 4;
// The largest payload read.
inline constexpr std::uint32_t kDiscordMaxPayload = 1'048'576;
// A stalled client must not hold the presence thread: every frame read ends
// after this (the test override "discord_read_ms" shortens it).
inline constexpr std::chrono::milliseconds kDiscordReadLimit{3000};
// Connecting to a candidate.
inline constexpr int kDiscordConnectMs = 500;

// The connection state the core status reports as "discord": written only
// by the presence thread.
DiscordPresenceState presence_state();
void set_presence_state(DiscordPresenceState state);

// The build's Discord application id (decimal digits), or the test
// override's "discord_client_id"; none when the build has none.
std::optional<std::string> discord_client_id();
// The bound on one frame read.
std::chrono::milliseconds discord_read_limit();

// The candidate socket paths, in the order they are tried: for n = 0 … 9,
// "discord-ipc-<n>" in the base folder, then under
// "app/com.discordapp.Discord/", "snap.discord/" and "snap.discord-canary/".
// The base is the first set of XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP, else
// the shared temporary folder. Paths too long for a socket are left out.
std::vector<std::filesystem::path> discord_socket_candidates();

class DiscordConnection {
  public:
    DiscordConnection(platform::UniqueFd fd, std::chrono::milliseconds read_limit)
        : m_fd(std::move(fd)), m_read_limit(read_limit) {}
    // One frame within the read limit: none for a failed, short or timed-out
    // read, or a payload over 1 MiB (not read). A payload that is not JSON
    // reads as null.
    std::optional<std::pair<std::uint32_t, base::Json>> read_frame();
    // One whole frame of the value's compact JSON.
    base::Status write_frame(std::uint32_t opcode, const base::Json& value);

  private:
    platform::UniqueFd m_fd;
    std::chrono::milliseconds m_read_limit;
};

// The first candidate whose listener runs as this user and answers the
// handshake {"client_id", "v": 1} with the event "READY". Nothing is logged.
std::optional<DiscordConnection> connect_discord_ipc(const std::string& client_id,
                                                     std::chrono::milliseconds read_limit);

// Sends SET_ACTIVITY with `activity` (null clears it) and waits for its
// answer, at most 8 frames: pings are answered, an "ERROR" event is logged
// and counts as an answer, the reply with this request's nonce is logged
// once per connection while `announce` is set (which it clears). Fails with
// "discord bağlantıyı kapattı" when the client closes or a read fails, or
// with the write's error.
base::Status send_presence(DiscordConnection& pipe, const base::Json& activity, bool& announce);
// Sends the clearing request, no answer awaited; a failure is ignored.
void clear_presence(DiscordConnection& pipe);

// What the activity shows.
struct PresenceView {
    std::optional<std::string> sound_name;
    std::uint64_t sound_count = 0;
    std::uint64_t hotkey_count = 0;
    bool audible = false;
};
// The activity object; "assets" and "buttons" need the service's address
// and are left out when the build has none.
base::Json build_presence_activity(const PresenceView& view, std::int64_t start_ms);

}  // namespace tulmo::core::cloud
