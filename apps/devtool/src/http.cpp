// tulmo-devtool http <url> [--method M] [--header "Name: value"]... [--data text] [--max bytes]:
// one request through the core's HTTP client; prints "HTTP <status>" on
// standard error and the body on standard output.

#include <cstdio>
#include <string>

#include "platform/net/http_client.h"

#include "commands.h"

namespace tulmo::devtool {

int cmd_http(Args args) {
    constexpr std::string_view kUsage =
        "http <url> [--method M] [--header \"Name: value\"]... [--data text] [--max bytes]";
    if (args.empty() || args[0].starts_with("--")) return usage(kUsage);
    platform::net::HttpRequest req;
    req.url = std::string(args[0]);
    std::uint64_t max = 16 * 1'048'576;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (i + 1 >= args.size()) return usage(kUsage);
        auto value = std::string(args[i + 1]);
        if (args[i] == "--method") {
            req.method = value;
        } else if (args[i] == "--header") {
            req.headers += value + "\r\n";
        } else if (args[i] == "--data") {
            req.body = value;
        } else if (args[i] == "--max") {
            max = std::stoull(value);
        } else {
            return usage(kUsage);
        }
        ++i;
    }
    if (req.body && req.method == "GET") req.method = "POST";
    auto r = platform::net::http_request(req, max);
    if (!r) return report(r.error());
    std::fprintf(stderr, "HTTP %u\n", unsigned(r->status));
    std::fwrite(r->body.data(), 1, r->body.size(), stdout);
    return 0;
}

}  // namespace tulmo::devtool
