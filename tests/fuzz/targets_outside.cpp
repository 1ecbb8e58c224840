// Fuzz targets over what reaches the core from outside programs and the
// network: HTTP answers as the client reads them, the signed server notice,
// the release record, the AI voice manifest and model header, whisper-cli's
// JSON, Discord's IPC frames, the remote-control lines and downloaded
// archives.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/encoding.h"
#include "base/json.h"
#include "base/unicode.h"
#include "engine/onnx_model.h"
#include "platform/fd.h"
#include "platform/net/http_client.h"
#include "vc/model_file.h"

#include "cloud/discord_ipc.h"
#include "controller/testing/controller_testing.h"
#include "fuzz/targets.h"
#include "ipc/remote_control.h"
#include "net/archive.h"
#include "net/server_notice.h"
#include "net/update_state.h"
#include "speech/classify_models.h"
#include "speech/whisper_output.h"
#include "voice/ai_manifest.h"

namespace tulmo::fuzz {
namespace {

namespace fs = std::filesystem;

std::string_view text_of(std::span<const std::uint8_t> in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// --- HTTP answers: a server on 127.0.0.1 gives the input as the whole answer
// to every connection. It is also every proxy, so a Location to any host comes
// back here and nothing leaves the machine. ---

class AnswerServer {
  public:
    AnswerServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 64) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            broken("http: no loopback listener");
        port = ntohs(a.sin_port);
        // Read once by the client's proxy choice, before its first request.
        const std::string self = fmt::format("http://127.0.0.1:{}", port);
        for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::setenv(v, self.c_str(), 1);
        ::unsetenv("no_proxy");
        ::unsetenv("NO_PROXY");
        std::thread([this] { serve(); }).detach();
    }
    void set_answer(std::string_view bytes) {
        std::lock_guard lock(m_mutex);
        m_answer.assign(bytes);
    }
    std::uint16_t port = 0;

  private:
    void serve() {
        for (;;) {
            int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            std::string answer;
            {
                std::lock_guard lock(m_mutex);
                answer = m_answer;
            }
            // The request is read only as far as it has come: the answer does
            // not depend on it.
            char buf[4096];
            (void)::recv(c, buf, sizeof buf, MSG_DONTWAIT);
            std::size_t at = 0;
            while (at < answer.size()) {
                ssize_t n = ::send(c, answer.data() + at, answer.size() - at, MSG_NOSIGNAL);
                if (n <= 0) break;
                at += std::size_t(n);
            }
            ::shutdown(c, SHUT_WR);
            while (::recv(c, buf, sizeof buf, 0) > 0) {
            }
            ::close(c);
        }
    }
    int m_fd = -1;
    std::mutex m_mutex;
    std::string m_answer;
};

AnswerServer& answer_server() {
    static auto* s = new AnswerServer;
    return *s;
}

void run_http_answer(std::span<const std::uint8_t> in) {
    AnswerServer& server = answer_server();
    server.set_answer(text_of(in));
    platform::net::HttpRequest req;
    req.url = fmt::format("http://127.0.0.1:{}/v1/x?y=1", server.port);
    req.headers = "Authorization: Bearer k\r\nRange: bytes=5-\r\n";
    req.direct = true;
    // A stalled answer must not hold the fuzzer: the server always closes,
    // so these only bound a mutated answer that libcurl keeps waiting on.
    req.timeouts.connect = std::chrono::milliseconds(2000);
    req.timeouts.send = std::chrono::milliseconds(2000);
    req.timeouts.receive = std::chrono::milliseconds(2000);
    (void)platform::net::http_request(req, 65'536);
    req.direct = false;
    req.method = "POST";
    req.body = "{}";
    std::uint64_t seen = 0;
    (void)platform::net::http_stream(
        req,
        [&](const platform::net::HttpHead& h) -> base::Status {
            if (h.content_length && *h.content_length > (1u << 20))
                return base::fail(std::string("too large"));
            return {};
        },
        [&](std::string_view chunk) -> base::Status {
            seen += chunk.size();
            if (chunk.size() > platform::net::kHttpChunkBytes) broken("http: chunk over its size");
            return {};
        });
}

std::vector<std::string> http_answer_seeds() {
    return {
        "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
        "HTTP/1.1 302 Found\r\nLocation: /next?a#b\r\nContent-Length: 3\r\n\r\nabc",
        "HTTP/1.1 301 Moved\r\nLocation: https://elsewhere.invalid:8443/p\r\n\r\n",
        "HTTP/1.1 307 Temp\r\nlocation:  //other.invalid/q \r\n\r\n",
        "HTTP/1.1 303 See Other\r\nLocation: rel/x\r\nConnection: close\r\n\r\n",
        "HTTP/1.0 200\r\n\r\nno length, closed",
        "HTTP/1.1 206 Partial\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n56789",
    };
}

// --- the signed server notice: the first byte picks an envelope as given, or
// a notice text signed here so that what lies behind the signature is
// reached ---

struct NoticeKey {
    EVP_PKEY* key = nullptr;
    std::string public_key;  // X‖Y
};

const NoticeKey& notice_key() {
    static const NoticeKey k = [] {
        NoticeKey out;
        out.key = EVP_EC_gen("P-256");
        unsigned char pub[65];
        std::size_t len = 0;
        if (!out.key ||
            !EVP_PKEY_get_octet_string_param(out.key, OSSL_PKEY_PARAM_PUB_KEY, pub, sizeof pub,
                                             &len) ||
            len != 65)
            broken("notice: no signing key");
        out.public_key.assign(reinterpret_cast<const char*>(pub + 1), 64);
        return out;
    }();
    return k;
}

// The 64-byte r‖s signature of `message` under the key above.
std::string notice_sign(std::string_view message) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char der[80];
    std::size_t der_len = sizeof der;
    if (!ctx || EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, notice_key().key) != 1 ||
        EVP_DigestSign(ctx, der, &der_len, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1)
        broken("notice: signing failed");
    EVP_MD_CTX_free(ctx);
    const unsigned char* p = der;
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der_len));
    if (!sig) broken("notice: no signature");
    unsigned char rs[64];
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs, 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs + 32, 32);
    ECDSA_SIG_free(sig);
    return std::string(reinterpret_cast<const char*>(rs), 64);
}

std::string notice_envelope(std::string_view notice) {
    base::Json env = base::Json::object();
    env["notice"] = std::string(notice);
    env["sig"] = base::base64_encode(
        notice_sign(std::string(core::kNoticeSignedPrefix) + std::string(notice)));
    return env.dump();
}

void run_server_notice(std::span<const std::uint8_t> in) {
    if (in.empty()) return;
    const std::string_view body = text_of(in.subspan(1));
    const NoticeKey& k = notice_key();
    if (in[0] % 2 == 0) {
        (void)core::read_server_notice(body, k.public_key);
        return;
    }
    // A notice whose text is not UTF-8 cannot travel in a JSON string.
    auto signed_notice =
        core::read_server_notice(notice_envelope(base::sanitize_utf8(body)), k.public_key);
    if (signed_notice && signed_notice->release)
        (void)core::release_to_json(*signed_notice->release);
}

std::vector<std::string> server_notice_seeds() {
    const std::string notice =
        R"({"tools":{"ytdlp":{"version":"2025.01.01","sha256":"00","url":"https://a.b/y"}},)"
        R"("release":{"version":"0.0.200","url":"https://a.b/t.deb","sha256":"ab","size":12,)"
        R"("update_sig":null,"notes_tr":"yeni","notes_en":"new","deb":{"version":"1.0.0",)"
        R"("url":"https://a.b/d","sha256":"cd","notes_tr":"","notes_en":""}}})";
    return {
        std::string(1, '\1') + notice,
        std::string(1, '\1') + R"({"tools":{},"release":null})",
        std::string(1, '\0') + notice_envelope(notice),
        std::string(1, '\0') + R"({"notice":"{}","sig":"AAAA","x":1})",
    };
}

// --- the release record and version texts ---

void run_release(std::span<const std::uint8_t> in) {
    const std::string_view text = text_of(in);
    if (auto r = core::parse_release(text)) {
        // What the core announces of a release reads back as that release.
        auto again = core::release_from_json(core::release_to_json(*r));
        if (!again || !(*again == *r)) broken("release: not the same after its own JSON");
        (void)core::version_newer(r->version, core::kRunningVersion);
    }
    (void)core::parse_version(text);
}

std::vector<std::string> release_seeds() {
    return {
        R"({"version":"0.0.109","url":"https://a.b/t","sha256":"00","size":18446744073709551615,)"
        R"("update_sig":"c2ln","notes_tr":"ç","notes_en":"x","deb":null})",
        R"({"version":"+1.2.3","url":"","sha256":"","notes_tr":"","notes_en":"","size":null,)"
        R"("deb":{"version":"1.0.0","url":"u","sha256":"s","notes_tr":"","notes_en":""}})",
        "4294967295.0.+0",
    };
}

// --- the AI voice manifest ---

void run_ai_manifest(std::span<const std::uint8_t> in) {
    auto m = core::read_model_manifest(text_of(in));
    if (!m) return;
    // The installed copy is written by write_model_manifest and read back.
    auto again = core::read_model_manifest(core::write_model_manifest(*m));
    if (!again || !(*again == *m)) broken("ai manifest: not the same after its own text");
    (void)core::manifest_signed_text(*m);
    (void)core::verify_model_manifest(*m);
}

std::vector<std::string> ai_manifest_seeds() {
    const std::string sha(64, 'a');
    return {
        fmt::format(R"({{"file":"tulmo-ses-v2.onnx","sha256":"{}","size":1234,"sig":"AAAA"}})",
                    sha),
        fmt::format(R"(["tulmo-ses.bin","{}",268435456,"c2ln"])", sha),
        fmt::format(R"({{"sig":"","size":0,"sha256":"{}","file":"../x","extra":[1]}})", sha),
    };
}

// --- whisper-cli's JSON output ---

void run_whisper_json(std::span<const std::uint8_t> in) {
    (void)core::parse_whisper_json(text_of(in));
    (void)core::whisper_comparison_form(base::sanitize_utf8(text_of(in)));
}

std::vector<std::string> whisper_json_seeds() {
    return {
        R"({"result":{"language":"tr"},"transcription":[{"timestamps":{"from":"00:00:00,000",)"
        R"("to":"00:00:02,500"},"offsets":{"from":0,"to":2500},"text":" Merhaba İstanbul.",)"
        R"("tokens":[{"text":" Mer","offsets":{"from":0,"to":400},"p":0.9}]}]})",
        R"({"transcription":[{"offsets":{"from":0,"to":10},"text":"[MÜZİK]"},)"
        R"({"offsets":{"from":10,"to":20},"text":"Altyazı M.K."},)"
        R"({"offsets":{"from":20,"to":30},"text":"a"},{"offsets":{"from":30,"to":40},"text":"a"},)"
        R"({"offsets":{"from":40,"to":50},"text":"a"},{"offsets":{"from":50,"to":60},"text":"a"}]})",
        R"({"transcription":[{"offsets":{"from":-5,"to":1e30},"text":null}]})",
    };
}

// --- Discord's IPC frames: the input is what the client sends, read over a
// socket pair while the presence is set ---

void run_discord_frames(std::span<const std::uint8_t> in) {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) broken("discord: no pair");
    platform::UniqueFd peer(sv[1]);
    // Small inputs: the whole input fits the socket's buffer at once.
    std::size_t at = 0;
    while (at < in.size()) {
        ssize_t n = ::send(sv[1], in.data() + at, in.size() - at, MSG_NOSIGNAL);
        if (n <= 0) break;
        at += std::size_t(n);
    }
    ::shutdown(sv[1], SHUT_WR);
    core::cloud::DiscordConnection conn(platform::UniqueFd(sv[0]), std::chrono::milliseconds(200));
    base::Json activity = base::Json::object();
    activity["details"] = "ses";
    bool announce = true;
    (void)core::cloud::send_presence(conn, activity, announce);
    for (int i = 0; i < 16; ++i) {
        if (!conn.read_frame()) break;
    }
    core::cloud::clear_presence(conn);
}

std::string discord_frame(std::uint32_t op, std::string_view json) {
    std::string out(8, '\0');
    const auto len = std::uint32_t(json.size());
    for (int i = 0; i < 4; ++i) {
        out[std::size_t(i)] = char(op >> (8 * i));
        out[std::size_t(4 + i)] = char(len >> (8 * i));
    }
    return out + std::string(json);
}

std::vector<std::string> discord_frame_seeds() {
    return {
        discord_frame(1, R"({"cmd":"SET_ACTIVITY","nonce":"1","data":{}})"),
        discord_frame(3, R"({"x":1})") +
            discord_frame(1, R"({"evt":"ERROR","data":{"code":4000}})"),
        discord_frame(1, R"({"cmd":"DISPATCH","evt":"READY"})") + discord_frame(2, "{}"),
        discord_frame(1, "not json") + std::string("\x01\0\0\0\xff\xff\xff\x7f", 8),
    };
}

// --- the remote-control lines, against a core over the virtual backend ---

core::testing::TestCore& remote_core() {
    static auto* core = new core::testing::TestCore(core::testing::memory_library());
    return *core;
}

void run_remote_line(std::span<const std::uint8_t> in) {
    const std::string request = core::remote_request_text(text_of(in));
    (void)core::parse_remote_command(request);
    (void)core::parse_decimal(request);
    (void)core::xml_escape(request);
    (void)core::handle_remote_command(remote_core().state, request);
}

std::vector<std::string> remote_line_seeds() {
    return {
        "IsAlive",          "DoPlaySound(1)",   "GetSoundlist",    "SetVolume( 0.5 , )",
        "GetPlayStatus\n",  "DoTogglePause()",  "GetVolume",       "DoPlayNextSound",
        "\xff DoStopSound", "SetVolume(1e309)", "DoPlaySound(-0)", "GetSoundFileCount",
    };
}

// --- the AI voice model header ---

void run_vc_model_header(std::span<const std::uint8_t> in) {
    const std::string_view bytes = text_of(in);
    (void)vc::parse_model_header(bytes);
    if (bytes.size() > 8) (void)vc::read_json_object(bytes.substr(8));
}

std::string model_file(std::string_view header, std::string_view data) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[std::size_t(i)] = char(std::uint64_t(header.size()) >> (8 * i));
    return out + std::string(header) + std::string(data);
}

std::vector<std::string> vc_model_header_seeds() {
    return {
        model_file(
            R"({"__metadata__":{"sr":"48000"},"w":{"dtype":"F32","shape":[2],)"
            R"("data_offsets":[0,8]},"h":{"dtype":"F16","shape":[1,2],"data_offsets":[8,12]}})",
            std::string(12, '\x3c')),
        model_file(R"({"a\"b":{"dtype":"BF16","shape":[],"data_offsets":[0,2]}})", "\0\x3f"),
        model_file(R"({"x":{"dtype":"F32","shape":[4294967296,4294967296],"data_offsets":[0,4]}})",
                   "abcd"),
    };
}

// --- downloaded archives: the first byte picks zip or gzip-compressed tar ---

// A fresh folder of this process's own, removed at its exit: a folder named
// after the process id could be one an earlier process of that id left
// behind, and its files looked like files written outside the destination.
// The path is never destroyed: the exit handler, registered before a static
// path's destructor would be, runs after it.
const fs::path& archive_scratch() {
    static const fs::path* const dir = [] {
        std::string d = (fs::temp_directory_path() / "tulmo-fuzz-archive-XXXXXX").string();
        if (!::mkdtemp(d.data())) broken("archive: no scratch folder");
        auto* path = new fs::path(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(archive_scratch(), ec);
        });
        return path;
    }();
    return *dir;
}

void run_engine_archive(std::span<const std::uint8_t> in) {
    if (in.empty()) return;
    const fs::path& dir = archive_scratch();
    const fs::path file = dir / "download";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(in.data() + 1), std::streamsize(in.size() - 1));
    const fs::path out = dir / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    (void)core::install_engine_archive(file, in[0] % 2 == 1, out, [](std::string_view name) {
        if (!core::usable_member_name(name) || name.find('/') != std::string_view::npos)
            broken("archive: an unusable member name offered");
        return true;
    });
    // Nothing lands outside the destination, whatever the names say.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto n = it->path().filename();
        if (n != "download" && n != "out" && n != "seed.zip" && n != "seed.tar.gz")
            broken("archive: a file outside the destination");
    }
}

std::vector<std::string> engine_archive_seeds() {
    std::vector<std::string> out;
    const fs::path& dir = archive_scratch();
    auto read = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    // Made by the archivers the tests use elsewhere; without them the
    // hand-made headers below still seed the run.
    const fs::path src = dir / "src";
    fs::create_directories(src / "bin");
    std::ofstream(src / "bin" / "whisper-cli") << "#!/bin/sh\n";
    std::ofstream(src / "libggml.so") << "ELF";
    fs::permissions(src / "bin" / "whisper-cli", fs::perms::owner_all);
    const std::string q = src.string();
    if (std::system(("cd '" + q + "' && zip -qr ../seed.zip . 2>/dev/null").c_str()) == 0)
        out.push_back(std::string(1, '\0') + read(dir / "seed.zip"));
    if (std::system(("cd '" + q +
                     "' && ln -sf libggml.so libggml.so.1 && tar czf ../seed.tar.gz . "
                     "2>/dev/null")
                        .c_str()) == 0)
        out.push_back(std::string(1, '\1') + read(dir / "seed.tar.gz"));
    std::error_code ec;
    fs::remove(dir / "seed.zip", ec);
    fs::remove(dir / "seed.tar.gz", ec);
    fs::remove_all(src, ec);
    out.push_back(std::string(1, '\0') + "PK\x05\x06" + std::string(18, '\0'));
    out.push_back(std::string(1, '\1') + "\x1f\x8b\x08");
    return out;
}

// --- ONNX model metadata as the classifier reads it: the input's count, type
// and shape checked against the shape it feeds, on the runtime beside the
// build (a target that has none runs nothing) ---

void run_onnx_model(std::span<const std::uint8_t> in) {
    static const fs::path library = TULMO_ONNXRUNTIME_LIBRARY;
    static const bool have_runtime = fs::exists(library);
    if (!have_runtime || in.empty()) return;
    const fs::path file = archive_scratch() / "model.onnx";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(in.data() + 1), std::streamsize(in.size() - 1));
    // The first byte picks the classifier whose shape is asked for.
    std::span<const std::int64_t> shape =
        in[0] % 2 ? std::span<const std::int64_t>(core::kYamnetShape)
                  : std::span<const std::int64_t>(core::kEfficientAtShape);
    (void)engine::OnnxModel::load(library, file, shape, engine::OnnxOptimisation::None);
}

// Protocol-buffer pieces, enough for a one-node model.
std::string pb_varint(std::uint64_t v) {
    std::string out;
    do {
        out.push_back(char((v & 0x7f) | (v > 0x7f ? 0x80 : 0)));
        v >>= 7;
    } while (v);
    return out;
}
std::string pb_int(int field, std::uint64_t v) {
    return pb_varint(std::uint64_t(field) << 3) + pb_varint(v);
}
std::string pb_bytes(int field, std::string_view b) {
    return pb_varint((std::uint64_t(field) << 3) | 2) + pb_varint(b.size()) + std::string(b);
}

// A float tensor's value info: dims given, -1 for a free one.
std::string onnx_value(std::string_view name, std::vector<std::int64_t> dims, int elem_type = 1) {
    std::string shape;
    for (auto d : dims)
        shape += pb_bytes(1, d < 0 ? pb_bytes(2, "n") : pb_int(1, std::uint64_t(d)));
    const std::string tensor = pb_int(1, std::uint64_t(elem_type)) + pb_bytes(2, shape);
    return pb_bytes(1, name) + pb_bytes(2, pb_bytes(1, tensor));
}

std::string onnx_identity(std::vector<std::int64_t> dims, int elem_type = 1) {
    const std::string node = pb_bytes(1, "x") + pb_bytes(2, "y") + pb_bytes(4, "Identity");
    const std::string graph = pb_bytes(1, node) + pb_bytes(2, "g") +
                              pb_bytes(11, onnx_value("x", dims, elem_type)) +
                              pb_bytes(12, onnx_value("y", dims, elem_type));
    return pb_int(1, 8) + pb_bytes(8, pb_bytes(1, "") + pb_int(2, 17)) + pb_bytes(7, graph);
}

std::vector<std::string> onnx_model_seeds() {
    return {
        std::string(1, '\0') + onnx_identity({1, 513, 1000}),
        std::string(1, '\0') + onnx_identity({-1, 513, -1}),
        std::string(1, '\1') + onnx_identity({160000}),
        std::string(1, '\1') + onnx_identity({160000}, 7),
        std::string(1, '\0') + onnx_identity({1, 2}),
    };
}

}  // namespace

const std::vector<Target>& outside_targets() {
    static const std::vector<Target> all = {
        {"http_answer", run_http_answer, http_answer_seeds, 300},
        {"server_notice", run_server_notice, server_notice_seeds, 2000},
        {"release", run_release, release_seeds},
        {"ai_manifest", run_ai_manifest, ai_manifest_seeds},
        {"whisper_json", run_whisper_json, whisper_json_seeds},
        {"discord_frames", run_discord_frames, discord_frame_seeds, 3000},
        {"remote_line", run_remote_line, remote_line_seeds, 5000},
        {"vc_model_header", run_vc_model_header, vc_model_header_seeds},
        {"onnx_model", run_onnx_model, onnx_model_seeds, 300},
        {"engine_archive", run_engine_archive, engine_archive_seeds, 1000},
    };
    return all;
}

}  // namespace tulmo::fuzz
