#include "platform/webview/bridge_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <sys/random.h>

#include "base/json_write.h"
#include "base/thread.h"
#include "platform/webview/assets.h"

namespace tulmo::platform {

namespace {

// The outside-site window the test routes script.
constexpr const char* kYoutubeWindow = "youtube-login";

// Enough workers for a browser's six connections per host, each page's
// event stream and the tests' own requests at once.
constexpr std::size_t kWorkers = 24;
// A stream with nothing to say writes a comment this often, so that a
// browser that went away is noticed and its worker freed.
constexpr int kKeepAliveMs = 5'000;
constexpr std::size_t kMaxBody = 64U << 20;

// httplib's workers, made through the one thread wrapper.
class NamedPool final : public httplib::TaskQueue {
  public:
    explicit NamedPool(std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            auto t =
                base::Thread::spawn("tulmo-ui-bridge-" + std::to_string(i), [this] { work(); });
            if (t) m_threads.push_back(std::move(*t));
        }
    }
    ~NamedPool() override { shutdown(); }

    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(fn));
        }
        m_cv.notify_one();
    }

    void shutdown() override {
        {
            std::lock_guard lock(m_mutex);
            if (m_stop) return;
            m_stop = true;
        }
        m_cv.notify_all();
        for (auto& t : m_threads) t.join();
        m_threads.clear();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                fn = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            fn();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_jobs;
    std::vector<base::Thread> m_threads;
    bool m_stop = false;
};

std::string random_token() {
    unsigned char bytes[32];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += std::size_t(n);
    }
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

void send_text(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(std::string(text), "text/plain; charset=utf-8");
}

void send_json(httplib::Response& res, const base::Json& value) {
    res.status = 200;
    res.set_content(base::json_to_text(value), "application/json; charset=utf-8");
}

}  // namespace

bool equal_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

struct BridgeServer::Impl {
    ScriptedShellHost& host;
    BridgeRoutes routes;
    httplib::Server server;
    std::string token = random_token();
    int port = 0;
    base::Thread listener;
    std::atomic<bool> stopping{false};
    std::mutex streams_mutex;
    std::set<std::shared_ptr<EventQueue>> streams;

    Impl(ScriptedShellHost& h, BridgeRoutes r) : host(h), routes(std::move(r)) {}

    std::string host_header() const { return fmt::format("127.0.0.1:{}", port); }

    bool token_ok(const httplib::Request& req) const {
        if (!req.has_header("X-Tulmo-Token")) return false;
        return equal_constant_time(req.get_header_value("X-Tulmo-Token"), token);
    }

    // Host, Origin and the method, for every request before routing.
    httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
        if (req.method == "OPTIONS") {
            send_text(res, 405, "OPTIONS kabul edilmez");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.get_header_value("Host") != host_header()) {
            send_text(res, 403, "yanlış Host");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.has_header("Origin") &&
            req.get_header_value("Origin") != "http://" + host_header()) {
            send_text(res, 403, "yanlış Origin");
            return httplib::Server::HandlerResponse::Handled;
        }
        const bool guarded =
            req.path == "/invoke" || req.path == "/events" || req.path.starts_with("/test/");
        if (guarded && !token_ok(req)) {
            send_text(res, 401, "belirteç yok ya da yanlış");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    }

    static std::optional<base::Json> json_body(const httplib::Request& req,
                                               httplib::Response& res) {
        auto v = base::parse_json(req.body);
        if (!v) {
            send_text(res, 400, v.error().text());
            return std::nullopt;
        }
        return std::move(*v);
    }

    void invoke(const httplib::Request& req, httplib::Response& res) {
        auto body = json_body(req, res);
        if (!body) return;
        if (!body->is_object() || !body->contains("label") || !(*body)["label"].is_string() ||
            !body->contains("cmd") || !(*body)["cmd"].is_string()) {
            send_text(res, 400, "gövde {label, cmd, args} olmalı");
            return;
        }
        base::Json args = body->contains("args") ? std::move((*body)["args"]) : base::Json();
        send_json(res, routes.invoke((*body)["label"].get<std::string>(),
                                     (*body)["cmd"].get<std::string>(), std::move(args)));
    }

    void events(const httplib::Request& req, httplib::Response& res) {
        const std::string label = req.get_param_value("label");
        if (label.empty() || !routes.label_known(label)) {
            send_text(res, 404, fmt::format("bilinmeyen pencere: {}", label));
            return;
        }
        auto queue = host.subscribe(label);
        {
            std::lock_guard lock(streams_mutex);
            if (stopping) queue->close();
            streams.insert(queue);
        }
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [queue](std::size_t, httplib::DataSink& sink) {
                if (queue->closed()) return false;
                auto text = queue->pop(kKeepAliveMs);
                const std::string chunk = text ? "data: " + *text + "\n\n" : ": \n\n";
                if (queue->closed() && !text) return false;
                return sink.write(chunk.data(), chunk.size());
            },
            [this, queue](bool) {
                host.unsubscribe(queue);
                std::lock_guard lock(streams_mutex);
                streams.erase(queue);
            });
    }

    void install() {
        server.new_task_queue = [] { return new NamedPool(kWorkers); };
        server.set_payload_max_length(kMaxBody);
        // A reply goes out as two writes (head, then body): with Nagle's rule
        // the body waits for the browser's delayed acknowledgement, some
        // 40 ms, on every request over a kept-alive connection.
        server.set_tcp_nodelay(true);
        server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
            // Loopback gains nothing from compression, and the library's
            // Brotli runs at its slowest setting (1.5 s for the 600 KB
            // script, a large "cloud.call" reply alike): replies go out as
            // they are. The request is the library's own, not a const one.
            const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
            return screen(req, res);
        });
        for (const auto& [name, fn] : routes.test_post) {
            server.Post("/test/" + name, [fn](const httplib::Request& req, httplib::Response& res) {
                auto body = json_body(req, res);
                if (!body) return;
                auto out = fn(*body);
                if (!out) return send_text(res, 400, out.error().text());
                send_json(res, *out);
            });
        }
        for (const auto& [name, fn] : routes.test_get) {
            server.Get("/test/" + name, [fn](const httplib::Request&, httplib::Response& res) {
                auto out = fn();
                if (!out) return send_text(res, 400, out.error().text());
                send_json(res, *out);
            });
        }
        server.Post("/invoke", [this](const httplib::Request& req, httplib::Response& res) {
            invoke(req, res);
        });
        server.Get("/events", [this](const httplib::Request& req, httplib::Response& res) {
            events(req, res);
        });
        server.Post("/test/dialog", [this](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            if (auto ok = host.queue_dialog_answer(*body); !ok) {
                return send_text(res, 400, ok.error().text());
            }
            send_json(res, base::Json{{"ok", true}});
        });
        server.Post("/test/monitors", [this](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            if (auto ok = host.set_monitors(*body); !ok) {
                return send_text(res, 400, ok.error().text());
            }
            send_json(res, base::Json{{"ok", true}});
        });
        server.Post("/test/drop", [this](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            bool ok = body->is_object() && body->contains("label") &&
                      (*body)["label"].is_string() && body->contains("paths") &&
                      (*body)["paths"].is_array();
            if (ok) {
                for (const auto& p : (*body)["paths"]) ok = ok && p.is_string();
            }
            if (!ok) return send_text(res, 400, "gövde {label, paths} olmalı");
            const std::string label = (*body)["label"].get<std::string>();
            if (!routes.label_known(label)) {
                return send_text(res, 404, fmt::format("bilinmeyen pencere: {}", label));
            }
            host.emit(label, "files-dropped", base::Json{{"paths", (*body)["paths"]}});
            send_json(res, base::Json{{"ok", true}});
        });
        // A core event for one window, as the relay would send it: the page
        // sees a state the core cannot be driven into from outside.
        server.Post("/test/core-event", [this](const httplib::Request& req,
                                               httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            if (!body->is_object() || !body->contains("label") || !(*body)["label"].is_string() ||
                !body->contains("event") || !(*body)["event"].is_object()) {
                return send_text(res, 400, "gövde {label, event} olmalı");
            }
            const std::string label = (*body)["label"].get<std::string>();
            if (!routes.label_known(label)) {
                return send_text(res, 404, fmt::format("bilinmeyen pencere: {}", label));
            }
            host.emit(label, "core-event", (*body)["event"]);
            send_json(res, base::Json{{"ok", true}});
        });
        server.Get("/test/opened", [this](const httplib::Request&, httplib::Response& res) {
            send_json(res, base::Json(host.opened()));
        });
        server.Post("/test/opened", [this](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            if (!body->is_object() || !body->contains("fail") || !(*body)["fail"].is_boolean()) {
                return send_text(res, 400, "gövde {fail: true|false} olmalı");
            }
            host.set_open_fails((*body)["fail"].get<bool>());
            send_json(res, base::Json{{"ok", true}});
        });
        server.Get("/test/clipboard", [this](const httplib::Request&, httplib::Response& res) {
            send_json(res, base::Json(host.clipboard()));
        });
        server.Get("/test/dialogs", [this](const httplib::Request&, httplib::Response& res) {
            base::Json out = base::Json::array();
            for (const auto& d : host.dialog_requests()) {
                base::Json filters = base::Json::array();
                for (const auto& f : d.filters) {
                    filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
                }
                out.push_back({{"kind", d.kind},
                               {"title", d.title},
                               {"default_path",
                                d.default_path ? base::Json(*d.default_path) : base::Json(nullptr)},
                               {"filters", filters},
                               {"multiple", d.multiple}});
            }
            send_json(res, out);
        });
        // The shared cookie store and the YouTube sign-in window, scripted.
        server.Post("/test/cookies", [this](const httplib::Request& req, httplib::Response& res) {
            auto body = json_body(req, res);
            if (!body) return;
            if (auto ok = host.seed_cookies(*body); !ok) {
                return send_text(res, 400, ok.error().text());
            }
            send_json(res, base::Json{{"ok", true}});
        });
        server.Get("/test/youtube", [this](const httplib::Request&, httplib::Response& res) {
            send_json(res, host.web_window_state(kYoutubeWindow));
        });
        server.Post(
            "/test/youtube/navigate", [this](const httplib::Request& req, httplib::Response& res) {
                auto body = json_body(req, res);
                if (!body) return;
                if (!body->is_object() || !body->contains("url") || !(*body)["url"].is_string()) {
                    return send_text(res, 400, "gövde {url} olmalı");
                }
                if (auto ok =
                        host.navigate_web_window(kYoutubeWindow, (*body)["url"].get<std::string>());
                    !ok) {
                    return send_text(res, 404, ok.error().text());
                }
                send_json(res, host.web_window_state(kYoutubeWindow));
            });
        server.Post("/test/youtube/close", [this](const httplib::Request&, httplib::Response& res) {
            if (auto ok = host.user_close_web_window(kYoutubeWindow); !ok) {
                return send_text(res, 404, ok.error().text());
            }
            send_json(res, base::Json{{"ok", true}});
        });
        server.Get("/test/shown", [this](const httplib::Request&, httplib::Response& res) {
            send_json(res, base::Json{{"count", host.shown()}});
        });
        server.Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
            auto asset = find_asset(req.path);
            if (!asset) return send_text(res, 404, "bulunamadı");
            res.set_header("Content-Security-Policy", std::string(kContentSecurityPolicy));
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::move(asset->bytes), asset->content_type);
        });
    }
};

BridgeServer::BridgeServer(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

BridgeServer::~BridgeServer() { stop(); }

base::Result<std::unique_ptr<BridgeServer>> BridgeServer::start(ScriptedShellHost& host,
                                                                BridgeRoutes routes) {
    auto impl = std::make_unique<Impl>(host, std::move(routes));
    impl->install();
    const int port = impl->server.bind_to_any_port("127.0.0.1");
    if (port <= 0) return base::fail("sınama köprüsü 127.0.0.1 üzerinde dinleyemedi");
    impl->port = port;
    Impl* raw = impl.get();
    auto thread =
        base::Thread::spawn("tulmo-ui-bridge", [raw] { raw->server.listen_after_bind(); });
    if (!thread) return std::unexpected(thread.error());
    impl->listener = std::move(*thread);
    // A stop before the thread runs its accept loop would not reach it, and
    // the join would wait for ever: the server is handed out once it listens
    // (a thread that failed at once has ended, and its join is quick).
    for (int i = 0; i < 5000 && !raw->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::unique_ptr<BridgeServer>(new BridgeServer(std::move(impl)));
}

int BridgeServer::port() const { return m_impl->port; }

const std::string& BridgeServer::token() const { return m_impl->token; }

std::string BridgeServer::url() const {
    return fmt::format("http://127.0.0.1:{}/#t={}", m_impl->port, m_impl->token);
}

void BridgeServer::stop() {
    if (!m_impl || m_impl->stopping.exchange(true)) return;
    {
        std::lock_guard lock(m_impl->streams_mutex);
        for (const auto& q : m_impl->streams) q->close();
    }
    m_impl->server.stop();
    if (m_impl->listener.joinable()) m_impl->listener.join();
}

}  // namespace tulmo::platform
