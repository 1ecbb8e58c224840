#pragma once

// A small JSON-RPC line client of the core pipe for end-to-end tests: one
// connection, lines out, lines in, every wait with a time-out.
//
//   auto client = e2e::RpcClient::connect(core.pipe_path());
//   ASSERT_TRUE(client) << client.error().text();
//   auto reply = client->call("ping");                      // the reply line
//   ASSERT_TRUE(client->send_line(R"({"jsonrpc":"2.0","id":1,"method":"events.subscribe"})"));
//   auto event = client->read_json(2000);                   // one event line, parsed

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "platform/fd.h"

namespace tulmo::e2e {

inline constexpr int kRpcWaitMs = 10'000;

class RpcClient {
  public:
    static base::Result<RpcClient> connect(const std::filesystem::path& socket,
                                           int timeout_ms = kRpcWaitMs);

    // Writes `line` and a newline.
    base::Status send_line(std::string_view line);
    // Writes the bytes as they are.
    base::Status send_raw(std::string_view bytes);

    // The next line without its newline. Fails on time-out ("zaman aşımı")
    // and when the core closed the connection first (see closed()).
    base::Result<std::string> read_line(int timeout_ms = kRpcWaitMs);
    // The next line, parsed.
    base::Result<base::Json> read_json(int timeout_ms = kRpcWaitMs);
    // Whether the core has closed its end (seen by a read).
    bool closed() const { return m_closed; }
    // Waits until the core closes the connection; lines that come first are
    // skipped. False on time-out.
    bool wait_closed(int timeout_ms = kRpcWaitMs);
    // Whether nothing arrives within `timeout_ms` (and the connection stays
    // open).
    bool silent_for(int timeout_ms);

    // Sends {"jsonrpc":"2.0","id":<id>,"method":<method>,"params":<params>}
    // and reads the reply line.
    base::Result<std::string> call(std::string_view method, std::string_view params_json = "{}",
                                   std::string_view id_json = "1", int timeout_ms = kRpcWaitMs);
    // The same, the reply parsed.
    base::Result<base::Json> call_json(std::string_view method, std::string_view params_json = "{}",
                                       int timeout_ms = kRpcWaitMs);

    int fd() const { return m_fd.get(); }

  private:
    explicit RpcClient(platform::UniqueFd fd) : m_fd(std::move(fd)) {}

    platform::UniqueFd m_fd;
    std::string m_pending;  // bytes read after the last line handed out
    bool m_closed = false;
};

}  // namespace tulmo::e2e
