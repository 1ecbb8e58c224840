#pragma once

// The test bridge's listener: the embedded front end and tulmo-ui's command
// router over HTTP on 127.0.0.1, for browser tests. It runs on the scripted
// host and exists only to be started by the "--test-bridge" switch of test
// builds.
//
// Safety: a random port on loopback and a per-launch token of 32 random
// bytes; every request's Host must be "127.0.0.1:<port>" and its Origin, when
// there is one, "http://127.0.0.1:<port>" (so neither another site in the
// browser nor a rebinding name reaches it); the token, compared in constant
// time, is needed everywhere but the static files; no CORS header is ever
// sent and OPTIONS is refused.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "platform/webview/scripted_host.h"

namespace tulmo::platform {

struct BridgeRoutes {
    // Whether a window label is one the program knows (its event stream).
    std::function<bool(const std::string& label)> label_known;
    // The router: blocks until the command ends; gives the envelope
    // {ok, value} / {ok: false, error}.
    std::function<base::Json(const std::string& label, const std::string& cmd, base::Json args)>
        invoke;
    // Further test endpoints under /test/ (the name after it), served before
    // the built-in ones: POST gets the body, GET null. An error is a 400.
    std::map<std::string, std::function<base::Result<base::Json>(const base::Json& body)>>
        test_post;
    std::map<std::string, std::function<base::Result<base::Json>()>> test_get;
};

class BridgeServer {
  public:
    static base::Result<std::unique_ptr<BridgeServer>> start(ScriptedShellHost& host,
                                                             BridgeRoutes routes);
    ~BridgeServer();
    BridgeServer(const BridgeServer&) = delete;
    BridgeServer& operator=(const BridgeServer&) = delete;

    int port() const;
    const std::string& token() const;
    // "http://127.0.0.1:<port>/#t=<token>", the line the program prints.
    std::string url() const;
    // Stops listening and ends the open event streams.
    void stop();

    struct Impl;

  private:
    explicit BridgeServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

// Equal texts, in time that depends only on their lengths.
bool equal_constant_time(std::string_view a, std::string_view b);

}  // namespace tulmo::platform
