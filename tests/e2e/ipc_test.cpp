// The core pipe from outside: the single-instance claim, the JSON-RPC replies
// and refusals, the line limits, the same-user check and the event stream.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/json.h"
#include "platform/local_socket.h"
#include "platform/process.h"

#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

int find_text(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (CoreProcess::text_of(lines[i]) == text) return static_cast<int>(i);
    }
    return -1;
}

std::int64_t ms_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 t0)
        .count();
}

// The test process's own id and user, from /proc (no system headers here).
std::int32_t own_pid() { return std::stoi(fs::read_symlink("/proc/self").filename().string()); }
bool running_as_root() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) == 0) return std::stoi(line.substr(4)) == 0;
    }
    return false;
}

// The next line of a subscribed connection that is not a "status" event:
// the status thread publishes one whenever the audio devices' state changes,
// at its own pace.
base::Result<std::string> read_event_line(RpcClient& c, int timeout_ms = kRpcWaitMs) {
    for (;;) {
        auto line = c.read_line(timeout_ms);
        if (!line) return line;
        if (line->find(R"("type":"status")") == std::string::npos) return line;
    }
}

void start_ready(CoreProcess& core) {
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$")) << "no \"hazır\"";
}

RpcClient connect(CoreProcess& core) {
    auto client = RpcClient::connect(core.pipe_path());
    if (!client) {
        ADD_FAILURE() << client.error().text();
        std::abort();
    }
    return std::move(*client);
}

const std::string kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{}})";
const std::string kPong = R"({"id":1,"jsonrpc":"2.0","result":{"version":"0.0.108"}})";

TEST(IpcPipe, PingAnswersTheVersionAfterBannerIpcLineAndReady) {
    CoreProcess core;
    start_ready(core);
    auto client = connect(core);
    ASSERT_TRUE(client.send_line(kPing));
    auto reply = client.read_line();
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, kPong);

    const auto lines = core.log_lines();
    const int banner = 0;
    const int ipc = find_text(lines, "ipc: " + core.pipe_path().string());
    const int ready = find_text(lines, "hazır");
    EXPECT_EQ(CoreProcess::text_of(lines[banner]).rfind("Tulmo çekirdeği 0.0.108 başlıyor", 0), 0u);
    EXPECT_GT(ipc, banner);
    EXPECT_GT(ready, ipc);
}

TEST(IpcPipe, SecondCoreOnTheSamePipeIsRefusedBeforeTheLibrary) {
    CoreProcess first;
    start_ready(first);
    CoreProcess second;
    second.set_env("TULMO_PIPE", first.pipe_path().string());
    ASSERT_TRUE(second.start());
    EXPECT_EQ(second.wait_exit(), 1);
    const std::string refusal = fmt::format(
        "çekirdek başlatılamadı: Tulmo çekirdeği zaten çalışıyor ({})", first.pipe_path().string());
    EXPECT_GE(find_text(second.stderr_lines(), refusal), 0);
    EXPECT_FALSE(second.data_file_exists("library.db"));
    EXPECT_EQ(find_text(second.stderr_lines(), "ipc: " + first.pipe_path().string()), -1);

    // The first core goes on serving.
    auto client = connect(first);
    auto reply = client.call("ping");
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, kPong);
}

TEST(IpcPipe, AListenerThatNeverAnswersIsAnotherProgramNamedByItsProcessId) {
    CoreProcess core;
    // Holds the claim and never accepts: the probe connects, learns this
    // process's id and gets no answer.
    auto holder = platform::LocalListener::listen(core.pipe_path());
    ASSERT_TRUE(holder) << holder.error().error.text();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(core.start());
    EXPECT_EQ(core.wait_exit(), 1);
    EXPECT_GE(ms_since(t0), 600);
    const std::string refusal = fmt::format(
        "çekirdek başlatılamadı: Tulmo'nin iletişim borusunu başka bir program tutuyor (süreç "
        "kimliği {}): {}. O programı kapat (sistem izleyicisiyle ya da kill komutuyla) ya da "
        "bilgisayarı yeniden başlat, sonra Tulmo'yi yeniden aç.",
        own_pid(), core.pipe_path().string());
    EXPECT_GE(find_text(core.stderr_lines(), refusal), 0);
}

TEST(IpcPipe, RestartAfterAKilledCoreRecoversThePipe) {
    CoreProcess core;
    start_ready(core);
    ASSERT_TRUE(core.signal(SIGKILL));
    EXPECT_EQ(core.wait_exit(), -SIGKILL);
    ASSERT_TRUE(fs::exists(core.pipe_path())) << "the killed core leaves its socket behind";

    start_ready(core);
    auto client = connect(core);
    auto reply = client.call("ping");
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, kPong);
}

TEST(IpcPipe, CoreShutdownIsAcceptedAndEndsTheCore) {
    CoreProcess core;
    start_ready(core);
    // A client that connects and leaves at once does not disturb the pipe.
    { auto early = connect(core); }
    auto client = connect(core);
    auto reply = client.call("core.shutdown", "null", "\"bye\"");
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, R"({"id":"bye","jsonrpc":"2.0","result":{"accepted":true}})");
    EXPECT_EQ(core.wait_exit(), 0);
}

TEST(IpcPipe, ALastLineWithoutNewlineIsCarriedOutWhenTheClientCloses) {
    CoreProcess core;
    start_ready(core);
    {
        auto client = connect(core);
        ASSERT_TRUE(client.send_raw(R"({"jsonrpc":"2.0","id":1,"method":"core.shutdown"})"));
        EXPECT_TRUE(client.silent_for(200));
    }
    EXPECT_EQ(core.wait_exit(), 0);
}

// Each line, then what comes back: a reply, or nothing at all (shown by the
// ping that follows being the next line).
TEST(IpcPipe, BadInputGetsItsErrorOrNoReplyAndTheConnectionLives) {
    CoreProcess core;
    start_ready(core);
    auto client = connect(core);
    struct Case {
        std::string line;
        std::string reply;  // empty: none
    };
    const std::string no_jsonrpc = R"("\"jsonrpc\": \"2.0\" ve \"method\" gerekli")";
    const std::vector<Case> cases = {
        {R"({"id":5,"method":"ping"})",
         R"({"error":{"code":-32600,"message":)" + no_jsonrpc + R"(},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":5,"method":7})",
         R"({"error":{"code":-32600,"message":)" + no_jsonrpc + R"(},"id":5,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"ping"})", ""},
        {R"({"jsonrpc":"1.0","method":"ping"})", ""},
        // Valid JSON that is not an object has no id to answer.
        {R"([1,2])", ""},
        {R"([])", ""},
        {R"(null)", ""},
        {R"("ping")", ""},
        {R"(42)", ""},
        {" \t\r", ""},
        {R"({"jsonrpc":"2.0","id":"a","method":"PING"})",
         R"({"error":{"code":-32601,"message":"bilinmeyen yöntem: PING"},"id":"a","jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping "})",
         R"({"error":{"code":-32601,"message":"bilinmeyen yöntem: ping "},"id":null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":3,"method":"cloud."})",
         R"({"error":{"code":-32601,"message":"bilinmeyen yöntem: cloud."},"id":3,"jsonrpc":"2.0"})"},
        {std::string("\t") +
             R"({"method":"ping","id":{"z":[1],"a":"\u00e7"},"jsonrpc":"2.0","params":[1,2,3]})" +
             "\r",
         R"({"id":{"a":"ç","z":[1]},"jsonrpc":"2.0","result":{"version":"0.0.108"}})"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(client.send_line(c.line));
        if (!c.reply.empty()) {
            auto reply = client.read_line();
            ASSERT_TRUE(reply) << c.line << ": " << reply.error().text();
            EXPECT_EQ(*reply, c.reply) << c.line;
        }
        ASSERT_TRUE(client.send_line(kPing));
        auto next = client.read_line();
        ASSERT_TRUE(next) << c.line << ": " << next.error().text();
        EXPECT_EQ(*next, kPong) << "after " << c.line;
    }

    // Not JSON: -32700 with id null and no data.
    ASSERT_TRUE(client.send_line("{"));
    auto parse = client.read_json();
    ASSERT_TRUE(parse) << parse.error().text();
    EXPECT_TRUE((*parse)["id"].is_null());
    EXPECT_EQ((*parse)["error"]["code"], -32700);
    EXPECT_EQ((*parse)["error"].size(), 2u);
    EXPECT_EQ((*parse)["error"]["message"].get<std::string>().rfind("JSON çözülemedi: ", 0), 0u);

    // Two requests in one write: two replies, in order.
    ASSERT_TRUE(client.send_raw(R"({"jsonrpc":"2.0","id":10,"method":"ping"})"
                                "\n"
                                R"({"jsonrpc":"2.0","id":11,"method":"nope"})"
                                "\n"));
    auto r10 = client.read_json();
    auto r11 = client.read_json();
    ASSERT_TRUE(r10 && r11);
    EXPECT_EQ((*r10)["id"], 10);
    EXPECT_EQ((*r11)["id"], 11);

    // A line is handled only once it ends.
    ASSERT_TRUE(client.send_raw(kPing));
    EXPECT_TRUE(client.silent_for(200));
}

TEST(IpcPipe, LineLengthLimitIsExact) {
    CoreProcess core;
    start_ready(core);
    // 1,048,575 bytes and the newline: handled.
    const std::string head = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":")";
    const std::string tail = "\"}";
    std::string longest = head + std::string(1'048'575 - head.size() - tail.size(), 'x') + tail;
    ASSERT_EQ(longest.size(), 1'048'575u);
    auto client = connect(core);
    ASSERT_TRUE(client.send_line(longest));
    auto reply = client.read_line();
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, kPong);

    // One byte more: the connection ends without a reply.
    auto over = connect(core);
    (void)over.send_line(std::string(1'048'576, ' '));
    EXPECT_TRUE(over.wait_closed());
    EXPECT_TRUE(
        core.wait_for_log_line("^ipc: bağlantı kapandı: satır çok uzun \\(> 1048576 bayt\\)$"));
}

TEST(IpcPipe, InvalidUtf8EndsTheConnection) {
    CoreProcess core;
    start_ready(core);
    auto client = connect(core);
    ASSERT_TRUE(client.send_raw("{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}\n"));
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(
        core.wait_for_log_line("^ipc: bağlantı kapandı: bağlantıdan gelen satır geçerli UTF-8"));
    // Others are unaffected.
    auto other = connect(core);
    auto reply = other.call("ping");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, kPong);
}

// A client run as nobody: the script prints what it met.
std::string run_as_nobody(const fs::path& socket) {
    const char* script = R"(
import socket, sys
s = socket.socket(socket.AF_UNIX)
try:
    s.connect(sys.argv[1])
except OSError as e:
    print("connect-error", e.errno); sys.exit(0)
s.settimeout(5)
try:
    s.sendall(b'{"jsonrpc":"2.0","id":1,"method":"ping"}\n')
    d = s.recv(4096)
    print("closed" if not d else "reply " + d.decode().strip())
except (ConnectionResetError, BrokenPipeError):
    print("closed")
except OSError as e:
    print("error", e.errno)
)";
    // The system's interpreter: one found through PATH may live in a folder
    // only this user can read.
    const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
    platform::SpawnOptions opts;
    opts.argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", python,
                 "-c",      script,           socket.string()};
    opts.stdout_mode = platform::StdioMode::capture;
    auto run = platform::run_captured(opts, 20'000);
    if (!run) return "spawn failed: " + run.error().text();
    return run->output;
}

TEST(IpcPipe, AClientOfAnotherUserIsRefused) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to run a client as another user";
    CoreProcess core;
    start_ready(core);
    // As laid out: the socket's folder and file are this user's alone.
    EXPECT_EQ(run_as_nobody(core.pipe_path()), "connect-error 13\n");

    // Opened up, the connection reaches the core, which checks the peer and
    // closes it without an answer.
    fs::permissions(core.root(), fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(core.pipe_path(), fs::perms::all, fs::perm_options::add);
    EXPECT_EQ(run_as_nobody(core.pipe_path()), "closed\n");
    EXPECT_TRUE(core.wait_for_log_line(
        "^ipc: bağlantı reddedildi: başka bir kullanıcının bağlantısı reddedildi \\(kullanıcı "
        "65534, süreç [0-9]+\\)$"));
    auto mine = connect(core);
    auto reply = mine.call("ping");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, kPong);
}

TEST(IpcEvents, SubscribersGetEveryLaterEventInOrder) {
    CoreProcess core;
    start_ready(core);
    auto early = connect(core);
    ASSERT_TRUE(early.send_line(R"({"jsonrpc":"2.0","id":7,"method":"events.subscribe"})"));
    auto subscribed = early.read_line();
    ASSERT_TRUE(subscribed) << subscribed.error().text();
    EXPECT_EQ(*subscribed, R"({"id":7,"jsonrpc":"2.0","result":{"subscribed":true}})");

    auto publisher = connect(core);
    auto published = publisher.call("test.publish", R"({"count":1})");
    ASSERT_TRUE(published);
    EXPECT_EQ(*published, R"({"id":1,"jsonrpc":"2.0","result":{"published":1}})");

    // Without "jsonrpc" and "id" still a subscription; it sees only what
    // comes after it.
    auto late = connect(core);
    ASSERT_TRUE(late.send_line(R"({"method":"events.subscribe"})"));
    auto late_reply = late.read_line();
    ASSERT_TRUE(late_reply);
    EXPECT_EQ(*late_reply, R"({"id":null,"jsonrpc":"2.0","result":{"subscribed":true}})");
    // Anything written after the subscription is ignored.
    ASSERT_TRUE(late.send_line(kPing));

    ASSERT_TRUE(publisher.call("test.publish", R"({"count":3})"));
    auto event_text = [](int i) {
        return fmt::format(
            R"({{"jsonrpc":"2.0","method":"event","params":{{"detail":"{} ","type":"hotkey_info","what":"test"}}}})",
            i);
    };
    for (int i : {0, 0, 1, 2}) {
        auto line = read_event_line(early);
        ASSERT_TRUE(line) << line.error().text();
        EXPECT_EQ(*line, event_text(i));
    }
    for (int i : {0, 1, 2}) {
        auto line = read_event_line(late);
        ASSERT_TRUE(line) << line.error().text();
        EXPECT_EQ(*line, event_text(i));
    }
    while (auto line = late.read_line(100)) {
        EXPECT_NE(line->find(R"("type":"status")"), std::string::npos) << *line;
    }
    EXPECT_FALSE(late.closed());
}

TEST(IpcEvents, ASubscriberThatFallsBehindGetsResyncThenTheRetainedEvents) {
    CoreProcess core;
    start_ready(core);
    auto subscriber = connect(core);
    ASSERT_TRUE(subscriber.send_line(R"({"jsonrpc":"2.0","id":1,"method":"events.subscribe"})"));
    ASSERT_TRUE(subscriber.read_line());

    // 4 KB events: a few dozen fill the socket's buffer while the subscriber
    // does not read, so most of the 600 queue in the bus, far more than 256.
    constexpr int kCount = 600;
    auto publisher = connect(core);
    auto published =
        publisher.call("test.publish", fmt::format(R"({{"count":{},"pad":4000}})", kCount));
    ASSERT_TRUE(published) << published.error().text();

    std::vector<int> before, after;
    std::size_t status_after = 0;  // status events retained beside them
    bool resynced = false;
    for (;;) {
        auto event = subscriber.read_json(3000);
        if (!event) break;
        const auto& params = (*event)["params"];
        if (params["type"] == "resync") {
            ASSERT_FALSE(resynced) << "one resync";
            EXPECT_EQ(params.size(), 1u);
            resynced = true;
            continue;
        }
        if (params["type"] == "status") {
            if (resynced) ++status_after;
            continue;
        }
        ASSERT_EQ(params["type"], "hotkey_info");
        const int index = std::stoi(params["detail"].get<std::string>());
        (resynced ? after : before).push_back(index);
        if (index == kCount - 1) break;
    }
    ASSERT_TRUE(resynced);
    ASSERT_EQ(after.size() + status_after, 256u);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i], static_cast<int>(i));
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i], kCount - static_cast<int>(after.size()) + static_cast<int>(i));
    }
    // The bus counts every dropped event; a status event the core sent during
    // the flood can be among them, so the count is at least the lost test events.
    const std::size_t lost = kCount - before.size() - after.size();
    auto line = core.wait_for_log_line(
        "^ipc: olay dinleyicisi [0-9]+ olay geride kaldı, yeniden eşitleme istendi$");
    ASSERT_TRUE(line);
    const auto text = CoreProcess::text_of(*line);
    const std::size_t reported = std::stoul(text.substr(text.find("dinleyicisi ") + 12));
    EXPECT_GE(reported, lost);
    EXPECT_LE(reported, lost + 8) << text;
    // The stream goes on.
    ASSERT_TRUE(publisher.call("test.publish", R"({"count":1})"));
    auto more = read_event_line(subscriber);
    ASSERT_TRUE(more);
    EXPECT_NE(more->find(R"("detail":"0 ")"), std::string::npos) << *more;
}

// Subscribing reaches the bus without the Controller lock, so a long holder
// of the lock stalls nobody's subscription; a ping still waits for the lock
// in its post-method hook. (Holds the lock 1.5 s: long enough to tell apart.)
TEST(IpcEvents, SubscribingDoesNotWaitForALongHolderOfTheControllerLock) {
    CoreProcess core;
    start_ready(core);
    auto holder = connect(core);
    ASSERT_TRUE(holder.send_line(
        R"({"jsonrpc":"2.0","id":1,"method":"test.hold_lock","params":{"ms":1500}})"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto t0 = std::chrono::steady_clock::now();
    auto subscriber = connect(core);
    ASSERT_TRUE(subscriber.send_line(R"({"jsonrpc":"2.0","id":1,"method":"events.subscribe"})"));
    auto pinger = connect(core);
    ASSERT_TRUE(pinger.send_line(kPing));
    auto subscribed = subscriber.read_line();
    ASSERT_TRUE(subscribed);
    EXPECT_LT(ms_since(t0), 700) << "the subscription waited for the lock";

    auto pong = pinger.read_line();
    ASSERT_TRUE(pong);
    EXPECT_EQ(*pong, kPong);
    EXPECT_GE(ms_since(t0), 1000) << "the ping's hook did not wait for the lock";
    EXPECT_TRUE(holder.read_line());
}

TEST(IpcPipe, AcceptFailuresAreRetriedOrEndTheCore) {
    CoreProcess core;
    start_ready(core);
    auto control = connect(core);

    ASSERT_TRUE(control.call("test.accept_error", R"({"fatal":false})"));
    auto dropped = connect(core);
    EXPECT_TRUE(dropped.wait_closed());
    EXPECT_TRUE(core.wait_for_log_line("^ipc: istemci bağlantısı: .+; yeniden deneniyor$"));
    auto next = connect(core);
    auto reply = next.call("ping");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, kPong);

    // A listener that cannot accept again: the core says so and shuts down,
    // so that the next start claims the pipe afresh.
    ASSERT_TRUE(control.call("test.accept_error", R"({"fatal":true})"));
    auto last = connect(core);
    EXPECT_TRUE(last.wait_closed());
    EXPECT_TRUE(core.wait_for_log_line(
        "^ipc: dinleyici durdu: .+; yeni bağlantı kabul edilemiyor, çekirdek kapatılıyor$"));
    EXPECT_EQ(core.wait_exit(), 0);
    start_ready(core);
    auto again = connect(core);
    EXPECT_TRUE(again.call("ping"));
}

// The soft descriptor limit of /proc/<pid>/limits.
std::string soft_open_files(int pid) {
    std::ifstream in(fmt::format("/proc/{}/limits", pid));
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, std::regex(R"(^Max open files\s+(\d+))"))) return m[1];
    return "";
}

// The descriptor limit: the soft one raised to the hard one at start; at the
// cap that leaves room for the core's own files and the remote pipe, a new
// connection is refused at once with a log line while the core goes on
// serving and opening files, and a freed place serves the next client.
TEST(IpcPipe, ConnectionsBeyondTheDescriptorCapAreRefusedAndTheCoreGoesOn) {
    CoreProcess core;
    core.set_limits({"--nofile=600:640"});
    start_ready(core);
    EXPECT_EQ(soft_open_files(core.pid()), "640");
    // 640 less the core's own 128 and the remote pipe's 255.
    constexpr int kCap = 257;
    std::vector<RpcClient> clients;
    for (int i = 0; i < kCap; ++i) clients.push_back(connect(core));
    // Served in the order they came: the last one answering means all are in.
    ASSERT_TRUE(clients.back().call("ping"));
    auto refused = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(refused);
    EXPECT_TRUE(refused->wait_closed(5000));
    EXPECT_TRUE(core.wait_for_log_line(fmt::format(
        R"(^ipc: bağlantı reddedildi: en çok {} bağlantı açık olabilir \(1 kez\)$)", kCap)));
    // The core's own files still open: a settings change writes the library.
    auto settings = clients.front().call_json("settings.get");
    ASSERT_TRUE(settings);
    auto changed = clients.front().call_json("settings.set", (*settings)["result"].dump());
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->contains("result")) << changed->dump();
    // A place freed is taken by the next client.
    clients.pop_back();
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) {
        auto next = RpcClient::connect(core.pipe_path());
        served = next && next->call("ping", "{}", "1", 2000).has_value();
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

// A per-user folder that another user made beforehand (anyone can, in the
// shared /tmp) is refused, and the text says which folder and what to do.
TEST(IpcPipe, AFolderMadeByAnotherUserIsRefusedWithAWayOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to nobody";
    CoreProcess core;
    const fs::path runtime = core.root() / "shared-run";
    const fs::path taken = runtime / "tulmo";
    fs::create_directories(taken);
    ASSERT_EQ(::chown(taken.c_str(), 65534, 65534), 0);
    core.set_env("XDG_RUNTIME_DIR", runtime.string());
    // A pipe by name: its socket goes in the runtime folder.
    core.set_env("TULMO_PIPE", "Tulmo.Core.e2e");
    ASSERT_TRUE(core.start());
    EXPECT_EQ(core.wait_exit(), 1);
    bool said = false;
    for (const auto& line : core.stderr_lines())
        said |= CoreProcess::text_of(line) ==
                fmt::format(
                    "çekirdek başlatılamadı: Tulmo.Core.e2e açılamadı: kullanıcı klasörü "
                    "güvenli değil: {0}: başka "
                    "bir kullanıcıya ait (kullanıcı no 65534); klasörü silin (sudo rm -r "
                    "{0}) ya da XDG_RUNTIME_DIR ile size ait başka bir klasör gösterin",
                    taken.string());
    EXPECT_TRUE(said) << "no refusal line naming " << taken;
}

}  // namespace
}  // namespace tulmo::e2e
