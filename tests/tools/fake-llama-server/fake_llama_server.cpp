// A stand-in for llama-server in tests: it checks the arguments the core
// starts it with, listens on 127.0.0.1 and answers "/health" and
// "/completion" the way the core reads them. What it does is scripted by
// "control.json" beside the executable, read at the start and again for each
// request, so a test may change it while the server runs:
//   {"mode": "ok" | "exit" | "gpu_fail" | "never_ready", "code": 1,
//    "loading_ms": 0,                 "/health" answers 503 this long
//    "status": 200,                   another status for completions
//    "bad_json": false, "no_content": false, "content_number": false,
//    "delay_ms": 0,                   per completion
//    "timings": {...} | null | "odd", given, absent (null) or not an object
//    "answers": {"text the prompt holds": "answer"}, "default": "answer"}
// It appends JSON lines to "server.log" beside itself: one at the start
// (argv, pid, the key in LLAMA_API_KEY, LD_LIBRARY_PATH, the working folder,
// where descriptors 0-2 lead) and one per request (method, path, headers,
// body). It ends by itself after 10 minutes without a request.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr auto kIdleEnd = std::chrono::minutes(10);

fs::path self_dir() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path();
}

json control() {
    std::ifstream in(self_dir() / "control.json", std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    auto c = json::parse(text, nullptr, false);
    return c.is_object() ? c : json::object();
}

std::mutex g_log_lock;

void append_log(const json& line) {
    std::lock_guard guard(g_log_lock);
    std::ofstream(self_dir() / "server.log", std::ios::app) << line.dump() << "\n";
}

std::string link_of(const std::string& p) {
    std::error_code ec;
    auto target = fs::read_symlink(p, ec);
    return ec ? std::string() : target.string();
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string env_or_empty(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

json completion_answer(const json& c, const json& body) {
    std::string prompt = body.is_object() && body.contains("prompt") && body["prompt"].is_string()
                             ? body["prompt"].get<std::string>()
                             : "";
    std::string content = c.value("default", std::string("Hello."));
    if (c.contains("answers") && c["answers"].is_object())
        for (auto& [key, value] : c["answers"].items())
            if (prompt.find(key) != std::string::npos && value.is_string()) {
                content = value.get<std::string>();
                break;
            }
    json answer = json::object();
    if (c.value("content_number", false))
        answer["content"] = 42;
    else if (!c.value("no_content", false))
        answer["content"] = content;
    if (!c.contains("timings")) {
        answer["timings"] = {{"prompt_n", 1},
                             {"prompt_ms", 1.0},
                             {"predicted_n", 1},
                             {"predicted_ms", 1.0},
                             {"predicted_per_second", 1000.0}};
    } else if (!c["timings"].is_null()) {
        answer["timings"] = c["timings"];
    }
    return answer;
}

// Logged before the answer, so a test that has its reply finds the line.
void log_request(const httplib::Request& req) {
    json headers = json::object();
    for (const auto& [name, value] : req.headers) headers[name] = value;
    append_log({{"event", "request"},
                {"method", req.method},
                {"path", req.path},
                {"headers", headers},
                {"body", req.body}});
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    json c = control();
    json fds = json::array();
    for (int fd = 0; fd < 3; ++fd) fds.push_back(link_of("/proc/self/fd/" + std::to_string(fd)));
    append_log({{"event", "start"},
                {"argv", args},
                {"pid", ::getpid()},
                {"key", env_or_empty("LLAMA_API_KEY")},
                {"ld_library_path", env_or_empty("LD_LIBRARY_PATH")},
                {"cwd", fs::current_path().string()},
                {"fds", fds}});

    std::string model, host;
    int port = -1;
    bool gpu = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_next = i + 1 < args.size();
        if (args[i] == "-m" && has_next)
            model = args[++i];
        else if (args[i] == "--host" && has_next)
            host = args[++i];
        else if (args[i] == "--port" && has_next)
            port = std::atoi(args[++i].c_str());
        else if (args[i] == "-ngl" || args[i] == "--fit")
            gpu = true;
    }
    std::error_code ec;
    if (model.empty() || !fs::is_regular_file(model, ec)) {
        std::fprintf(stderr, "fake-llama-server: no model\n");
        return 2;
    }
    if (host != "127.0.0.1" || port <= 0 || port > 65535) {
        std::fprintf(stderr, "fake-llama-server: bad address\n");
        return 2;
    }
    const std::string mode = c.value("mode", std::string("ok"));
    if (mode == "exit") return c.value("code", 1);
    if (mode == "gpu_fail" && gpu) return 1;

    const std::string key = env_or_empty("LLAMA_API_KEY");
    const std::int64_t started = now_ms();
    std::atomic<std::int64_t> last_request{now_ms()};
    httplib::Server server;
    server.Get("/health", [&](const httplib::Request& req, httplib::Response& res) {
        log_request(req);
        last_request = now_ms();
        json now = control();
        bool loading = now.value("mode", std::string("ok")) == "never_ready" ||
                       now_ms() - started < now.value("loading_ms", std::int64_t{0});
        if (loading) {
            res.status = 503;
            res.set_content(R"({"error":{"code":503,"message":"Loading model"}})",
                            "application/json");
            return;
        }
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/completion", [&](const httplib::Request& req, httplib::Response& res) {
        log_request(req);
        last_request = now_ms();
        json now = control();
        if (req.get_header_value("Authorization") != "Bearer " + key || key.empty()) {
            res.status = 401;
            res.set_content(R"({"error":{"code":401,"message":"Invalid API Key"}})",
                            "application/json");
            return;
        }
        if (auto delay = now.value("delay_ms", 0); delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        int status = now.value("status", 200);
        if (status != 200) {
            res.status = status;
            res.set_content(R"({"error":{"code":500,"message":"scripted"}})", "application/json");
            return;
        }
        if (now.value("bad_json", false)) {
            res.set_content("{\"content\": ", "application/json");
            return;
        }
        res.set_content(completion_answer(now, json::parse(req.body, nullptr, false)).dump(),
                        "application/json");
    });
    if (!server.bind_to_port(host, port)) {
        std::fprintf(stderr, "fake-llama-server: cannot bind %s:%d\n", host.c_str(), port);
        return 1;
    }
    std::thread idle([&] {
        while (now_ms() - last_request <
               std::chrono::duration_cast<std::chrono::milliseconds>(kIdleEnd).count())
            std::this_thread::sleep_for(std::chrono::seconds(1));
        server.stop();
    });
    idle.detach();
    server.listen_after_bind();
    std::_Exit(0);
}
