#pragma once

// A small HTTP client on 127.0.0.1 for tests of the test bridge, so that the
// tests see plain values and never the HTTP library itself. (Not in a
// "testing/" folder: the platform unit would compile it into its own tests.)

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tulmo::platform::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpReply {
    int status = 0;
    std::string body;
    HttpHeaders headers;

    bool has_header(std::string_view name) const;
};

class HttpTestClient {
  public:
    explicit HttpTestClient(int port);
    ~HttpTestClient();

    base::Result<HttpReply> request(const std::string& method, const std::string& path,
                                    const HttpHeaders& headers = {}, const std::string& body = "");
    // A GET whose body arrives in pieces; `on_data` returns false to stop.
    base::Status stream(const std::string& path, const HttpHeaders& headers,
                        const std::function<bool(std::string_view)>& on_data);

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace tulmo::platform::testing
