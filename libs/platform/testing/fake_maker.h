#pragma once

// The fake maker service (tests/fake-maker/fake_maker.py) for tests
// (header-only, so the unit tests and the end-to-end tests share it).
//
// `FakeMaker::start` makes a 0700 folder under /tmp with "tools/" (the files
// served under /tools/), starts the service on 127.0.0.1 with Debian's
// python3 and reads its port. `scenario` sets how one path answers,
// `requests` reads the service's request log. The destructor closes the
// service's standard input (it ends by itself then), waits for it and removes
// the folder. `make_certificate` makes a self-signed certificate for
// 127.0.0.1 with `openssl req`, for HTTPS; `SigningKey::make` a P-256 key
// pair with `openssl ecparam`, whose public half goes to the core as
// "update_public_key" while the private half stays in the test's folder;
// `notice_envelope` signs a server notice with it, and `set_notice` is what
// /v1/notice/linux-x64 answers.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tulmo::platform::testing {

#ifndef TULMO_FAKE_MAKER
#define TULMO_FAKE_MAKER TULMO_SOURCE_DIR "/tests/fake-maker/fake_maker.py"
#endif

struct FakeRequest {
    std::string method;
    std::string path;
    std::string request_line;
    std::vector<std::pair<std::string, std::string>> headers;
    std::uint64_t body_length = 0;  // of the answer
    bool closed_early = false;
    // The request's own body: size, digest, first bytes (hex), the value when
    // it is JSON (null otherwise), and "X-Tulmo-Meta" decoded (null when none).
    std::uint64_t request_body_length = 0;
    std::string request_body_sha256;
    std::string request_body_head;
    nlohmann::json request_json;
    nlohmann::json meta;

    // The value of a header (first match, name compared without case).
    std::optional<std::string> header(std::string_view name) const {
        for (const auto& [k, v] : headers)
            if (k.size() == name.size() &&
                std::equal(k.begin(), k.end(), name.begin(),
                           [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
                return v;
        return std::nullopt;
    }
};

// Runs a program with arguments (no shell), output discarded; its exit code.
inline int run_quiet(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A self-signed certificate and key for 127.0.0.1 in `dir` (cert.pem,
// key.pem); false when openssl failed.
inline bool make_certificate(const std::filesystem::path& dir) {
    return run_quiet({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                      "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj",
                      "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                      (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()}) == 0;
}

inline std::string read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A P-256 signing key made for one run (never committed).
struct SigningKey {
    std::filesystem::path private_key;  // PEM, in the test's folder
    std::string public_key;             // X‖Y, 64 bytes
    std::string public_hex;             // the same as 128 lowercase digits

    // Makes the pair in `dir`; nothing when openssl failed.
    static std::optional<SigningKey> make(const std::filesystem::path& dir) {
        SigningKey k;
        k.private_key = dir / "signing.pem";
        auto pub = dir / "signing.pub.der";
        if (run_quiet({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out",
                       k.private_key.string()}) != 0 ||
            run_quiet({"openssl", "ec", "-in", k.private_key.string(), "-pubout", "-outform", "DER",
                       "-out", pub.string()}) != 0)
            return std::nullopt;
        auto spki = read_whole(pub);
        if (spki.size() < 64) return std::nullopt;
        k.public_key = spki.substr(spki.size() - 64);  // the point's X‖Y ends the structure
        static constexpr char kHex[] = "0123456789abcdef";
        for (unsigned char c : k.public_key) {
            k.public_hex.push_back(kHex[c >> 4]);
            k.public_hex.push_back(kHex[c & 0xF]);
        }
        return k;
    }

    // The r‖s signature (64 bytes) of `message` by `openssl dgst -sha256 -sign`;
    // empty when it failed.
    std::string sign(const std::string& message) const {
        auto dir = private_key.parent_path();
        std::ofstream(dir / "to-sign", std::ios::binary) << message;
        if (run_quiet({"openssl", "dgst", "-sha256", "-sign", private_key.string(), "-out",
                       (dir / "sig.der").string(), (dir / "to-sign").string()}) != 0)
            return {};
        auto der = read_whole(dir / "sig.der");
        auto* p = reinterpret_cast<const unsigned char*>(der.data());
        ECDSA_SIG* s = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
        if (!s) return {};
        unsigned char rs[64];
        BN_bn2binpad(ECDSA_SIG_get0_r(s), rs, 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(s), rs + 32, 32);
        ECDSA_SIG_free(s);
        return std::string(reinterpret_cast<char*>(rs), 64);
    }
};

// Standard base64 (with padding) of `bytes`.
inline std::string base64_encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 |
                     (unsigned char)bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (std::size_t left = bytes.size() - i; left > 0) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (left == 2) v |= (unsigned char)bytes[i + 1] << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(left == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

// The envelope of a server notice signed with `key`: {"notice", "sig"}, the
// signature over "tulmo-notice/v1", LF and the notice text (`signed_text`
// replaces that message, for signatures that must not pass).
inline std::string notice_envelope(const SigningKey& key, const std::string& notice,
                                   std::optional<std::string> signed_text = std::nullopt) {
    std::string sig = key.sign(signed_text.value_or("tulmo-notice/v1\n" + notice));
    return nlohmann::json{{"notice", notice}, {"sig", base64_encode(sig)}}.dump();
}

class FakeMaker {
  public:
    struct Options {
        bool https = false;  // a certificate is made in the folder (cert.pem)
        int idle_seconds = 120;
    };

    static std::unique_ptr<FakeMaker> start(std::string* why, Options options) {
        auto f = std::unique_ptr<FakeMaker>(new FakeMaker());
        if (!f->launch(why, options)) return nullptr;
        return f;
    }
    static std::unique_ptr<FakeMaker> start(std::string* why) { return start(why, Options{}); }

    ~FakeMaker() {
        if (m_stdin >= 0) ::close(m_stdin);
        if (m_pid > 0) {
            for (int i = 0; i < 200; ++i) {
                int st;
                if (waitpid(m_pid, &st, WNOHANG) == m_pid) {
                    m_pid = -1;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (m_pid > 0) {
                ::kill(m_pid, SIGKILL);
                int st;
                waitpid(m_pid, &st, 0);
            }
        }
        std::error_code ec;
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir, ec);
    }
    FakeMaker(const FakeMaker&) = delete;
    FakeMaker& operator=(const FakeMaker&) = delete;

    int port() const { return m_port; }
    const std::filesystem::path& dir() const { return m_dir; }
    std::filesystem::path tools_dir() const { return m_dir / "tools"; }
    // The folder served under /files/ (subfolders included).
    std::filesystem::path files_dir() const { return m_dir / "files"; }
    std::filesystem::path cert_file() const { return m_dir / "cert.pem"; }
    // "http://127.0.0.1:P" (or https).
    std::string base() const {
        return (m_https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(m_port);
    }
    std::string url(std::string_view path) const { return base() + std::string(path); }

    // Puts a file under /tools/.
    void serve(const std::string& name, std::string_view bytes) const {
        std::ofstream(tools_dir() / name, std::ios::binary) << bytes;
    }
    // How `path` answers (members as in fake_maker.py); replaces any earlier.
    void scenario(const std::string& path, nlohmann::json how) {
        how["_serial"] = ++m_serial;  // a "times" count starts afresh
        m_scenarios[path] = std::move(how);
        std::ofstream(m_dir / "scenarios.json.tmp") << m_scenarios.dump();
        std::filesystem::rename(m_dir / "scenarios.json.tmp", m_dir / "scenarios.json");
    }

    // The envelope /v1/notice/linux-x64 answers from now on.
    void set_notice(const std::string& envelope) const {
        std::ofstream(m_dir / "notice.json.tmp", std::ios::binary) << envelope;
        std::filesystem::rename(m_dir / "notice.json.tmp", m_dir / "notice.json");
    }

    // How `path` answers normally again.
    void clear_scenario(const std::string& path) {
        m_scenarios.erase(path);
        std::ofstream(m_dir / "scenarios.json.tmp") << m_scenarios.dump();
        std::filesystem::rename(m_dir / "scenarios.json.tmp", m_dir / "scenarios.json");
    }

    // ---- the cloud routes' state (see fake_maker.py) ----
    // A user whose bearer token is `token`.
    void add_user(const std::string& token, nlohmann::json user) {
        m_cloud["users"][token] = std::move(user);
        write_cloud();
    }
    void revoke(const std::string& token) {
        m_cloud["revoked"].push_back(token);
        write_cloud();
    }
    // A shared sound of `owner` (a token) with its file's bytes; `extra`
    // members go into the record as they are ("add_drop", ...).
    void add_sound(const std::string& id, std::string_view bytes, const std::string& format,
                   const std::string& name, const std::string& owner, bool is_public,
                   nlohmann::json extra = nlohmann::json::object()) {
        const std::string file = "cloud-sound-" + id;
        std::ofstream(m_dir / file, std::ios::binary) << bytes;
        nlohmann::json rec = {{"format", format},
                              {"name", name},
                              {"owner", owner},
                              {"public", is_public},
                              {"file", file}};
        for (auto& [k, v] : extra.items()) rec[k] = v;
        m_cloud["sounds"][id] = std::move(rec);
        write_cloud();
    }
    void add_discord_sound(const std::string& id, std::string_view bytes) {
        const std::string file = "discord-sound-" + id;
        std::ofstream(m_dir / file, std::ios::binary) << bytes;
        m_cloud["discord"][id] = file;
        write_cloud();
    }
    // The document GET /v1/cloud/packs/{id} answers, as it stands.
    void set_pack(const std::string& id, nlohmann::json doc) {
        m_cloud["packs"][id] = std::move(doc);
        write_cloud();
    }

    // How POST /v1/auth/poll answers the attempt `login_id` from now on:
    // `answer` with `status` (200: the token becomes a known user).
    void set_login(const std::string& login_id, const std::string& poll_secret,
                   nlohmann::json answer, int status = 200) {
        m_cloud["logins"][login_id] = {
            {"poll_secret", poll_secret}, {"answer", std::move(answer)}, {"status", status}};
        write_cloud();
    }

    // A reply of GET /v1/cloud/remote, after those queued before; each is
    // given once.
    void queue_remote(nlohmann::json reply) {
        m_cloud["remote"].push_back(std::move(reply));
        write_cloud();
    }
    // "<METHOD> <path>" answers `status` (0: as normal again).
    void fail_route(const std::string& route, int status) {
        if (status == 0) {
            if (m_cloud.contains("fail")) m_cloud["fail"].erase(route);
        } else {
            m_cloud["fail"][route] = status;
        }
        write_cloud();
    }

    // The requests logged so far, in the order they arrived.
    std::vector<FakeRequest> requests() const {
        std::vector<std::pair<std::uint64_t, FakeRequest>> arrived;
        std::ifstream in(m_dir / "requests.log");
        std::string line;
        while (std::getline(in, line)) {
            auto j = nlohmann::json::parse(line, nullptr, false);
            if (j.is_discarded()) continue;
            FakeRequest r;
            r.method = j.value("method", "");
            r.path = j.value("path", "");
            r.request_line = j.value("request_line", "");
            for (const auto& h : j["headers"]) r.headers.emplace_back(h[0], h[1]);
            r.body_length = j.value("body_length", 0u);
            r.closed_early = j.value("closed_early", false);
            r.request_body_length = j.value("request_body_length", 0u);
            r.request_body_sha256 = j.value("request_body_sha256", "");
            r.request_body_head = j.value("request_body_head", "");
            r.request_json = j.value("request_json", nlohmann::json());
            r.meta = j.value("meta", nlohmann::json());
            arrived.emplace_back(j.value("arrival", std::uint64_t(0)), std::move(r));
        }
        std::stable_sort(arrived.begin(), arrived.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<FakeRequest> out;
        for (auto& [n, r] : arrived) out.push_back(std::move(r));
        return out;
    }
    // Waits until at least `n` requests are logged (the log is written when
    // an answer ends, which may be after the client has returned).
    std::vector<FakeRequest> wait_requests(std::size_t n, int timeout_ms = 5000) const {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto r = requests();
            if (r.size() >= n || std::chrono::steady_clock::now() > until) return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

  private:
    FakeMaker() = default;

    bool launch(std::string* why, const Options& options) {
        char tmpl[] = "/tmp/tulmo-fake-maker-XXXXXX";
        if (!mkdtemp(tmpl)) return fail(why, "mkdtemp failed");
        m_dir = tmpl;
        std::filesystem::create_directory(m_dir / "tools");
        std::filesystem::create_directory(m_dir / "files");
        m_https = options.https;
        if (m_https && !make_certificate(m_dir)) return fail(why, "openssl req failed");
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         TULMO_FAKE_MAKER,
                                         "--root",
                                         (m_dir / "tools").string(),
                                         "--log",
                                         (m_dir / "requests.log").string(),
                                         "--scenarios",
                                         (m_dir / "scenarios.json").string(),
                                         "--cloud",
                                         (m_dir / "cloud-state.json").string(),
                                         "--idle",
                                         std::to_string(options.idle_seconds)};
        if (m_https) {
            argv.insert(argv.end(),
                        {"--cert", cert_file().string(), "--key", (m_dir / "key.pem").string()});
        }
        int in_pipe[2], out_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
            return fail(why, "pipe failed");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        int rc = posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        m_stdin = in_pipe[1];
        if (rc != 0) {
            m_pid = -1;
            ::close(out_pipe[0]);
            return fail(why, "python3 could not start");
        }
        std::string line;
        pollfd p{out_pipe[0], POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[64];
            ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        ::close(out_pipe[0]);
        m_port = std::atoi(line.c_str());
        if (m_port <= 0) return fail(why, "the fake service printed no port");
        return true;
    }

    void write_cloud() {
        std::ofstream(m_dir / "cloud-state.json.tmp") << m_cloud.dump();
        std::filesystem::rename(m_dir / "cloud-state.json.tmp", m_dir / "cloud-state.json");
    }

    static bool fail(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }

    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_port = 0;
    bool m_https = false;
    nlohmann::json m_scenarios = nlohmann::json::object();
    nlohmann::json m_cloud = nlohmann::json::object();
    int m_serial = 0;
};

}  // namespace tulmo::platform::testing
