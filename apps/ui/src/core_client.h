#pragma once

// tulmo-ui's client of the core pipe: one fresh connection per call, one
// JSON-RPC line out and one line back; and the start of the core when its
// socket does not answer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "base/json.h"
#include "platform/fd.h"
#include "platform/local_socket.h"

namespace tulmo::ui {

// How long a connection may wait for a busy listener.
inline constexpr int kConnectTimeoutMs = 2'000;
// The longest reply line taken: "sounds.list" of a large library is several
// megabytes, so the cap is only a guard against a runaway peer.
inline constexpr std::size_t kMaxReplyBytes = 64U << 20;

// A JSON-RPC error the core answered with.
struct CoreError {
    int code = 0;
    std::string message;
    base::Json data;

    base::Json to_json() const;
};

// The core's error, or a transport failure (a Turkish text over the system's).
using CoreFailure = std::variant<CoreError, base::Error>;
using CoreResult = std::expected<base::Json, CoreFailure>;

// The core's socket: TULMO_PIPE, else the per-user name, in the runtime folder.
base::Result<std::filesystem::path> core_socket_path();

// Opens the core pipe within 2 s. A missing socket or a refused connection
// is kind `no_listener` (there is no core; not retried). A server running as
// another user is refused with kind `peer_refused`.
platform::SocketResult<platform::UniqueFd> connect_core_pipe();

// Reads one line (without its "\n" or "\r\n") from `fd`, appending what comes
// after it to `pending`, in reads of at most `chunk_bytes` (up to 64 KiB).
// Nothing at a clean end of stream.
base::Result<std::optional<std::string>> read_line(int fd, std::string& pending,
                                                   std::size_t max_bytes = kMaxReplyBytes,
                                                   std::size_t chunk_bytes = 65536);

// One call on a fresh connection: {"id":1,"jsonrpc":"2.0","method":…,"params":…}
// (params null when none is given); the reply's result or error.
CoreResult core_request(std::string_view method, const base::Json& params = nullptr);

// The rejection value the front end gets: the error object, or the text.
base::Json failure_value(const CoreFailure& failure);

// The core program: TULMO_CORE_EXE, else "tulmo-core" beside this program.
base::Result<std::filesystem::path> core_executable();
// Starts the core detached (its own session, standard input and output on
// /dev/null) and tries the socket every 100 ms for up to 8 s.
base::Status start_core_and_wait();
// A connection to the core, starting it first when nothing listens.
platform::SocketResult<platform::UniqueFd> connect_or_start_core();

}  // namespace tulmo::ui
