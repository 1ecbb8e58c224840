// The core against session buses that cannot serve the accessibility layer:
// none named, a socket nobody listens on, a bus whose policy turns everyone
// away, and a bus that goes away while the core runs. The core starts, keeps
// answering, and says once why noticing typing and typing text are off.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/fd.h"
#include "platform/process.h"

#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* const kOff = "; yazmayı fark etme ve metin yazma kapalı$";

bool installed(const std::string& program) {
    return platform::find_program(program, nullptr).has_value();
}

// Our environment with XDG_RUNTIME_DIR replaced and no display: what a bus
// started here hands to the services it starts on demand.
std::vector<std::string> bus_env(const fs::path& runtime) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry = *e;
        if (entry.starts_with("XDG_RUNTIME_DIR=") || entry.starts_with("DISPLAY=") ||
            entry.starts_with("WAYLAND_DISPLAY=") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS="))
            continue;
        env.push_back(std::move(entry));
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    return env;
}

// A dbus-daemon of the test's own, in a process group of its own so that the
// accessibility services it starts on demand end with it.
class TestBus {
  public:
    // `config`: a configuration file; the standard session one when empty.
    static std::optional<TestBus> start(const fs::path& runtime, const fs::path& config) {
        platform::SpawnOptions options;
        options.argv = {"dbus-daemon", "--nofork", "--nopidfile", "--print-address=1"};
        if (config.empty()) {
            options.argv.push_back("--session");
            options.argv.push_back("--address=unix:path=" + (runtime / "bus-socket").string());
        } else {
            options.argv.push_back("--config-file=" + config.string());
        }
        options.env = bus_env(runtime);
        options.stdout_mode = platform::StdioMode::capture;
        options.stderr_mode = platform::StdioMode::null;
        options.new_process_group = true;
        auto child = platform::spawn_process(options);
        if (!child) return std::nullopt;
        TestBus bus;
        bus.m_process = std::move(*child);
        platform::UniqueFd out = bus.m_process.take_stdout();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < until) {
            auto ready = platform::poll_one(out.get(), POLLIN, 100);
            if (!ready || *ready == 0) continue;
            char c;
            if (::read(out.get(), &c, 1) <= 0) break;
            if (c == '\n') return bus;
            bus.address.push_back(c);
        }
        return std::nullopt;
    }
    TestBus() = default;
    TestBus(TestBus&&) = default;
    ~TestBus() {
        if (m_process.valid()) (void)m_process.kill_group();
    }

    // The bus dies at once, as after a crash; what it started is left to
    // notice by itself.
    void kill() { (void)m_process.kill(); }

    std::string address;

  private:
    platform::Process m_process;
};

platform::CapturedRun dbus_send(const std::string& address, std::vector<std::string> args) {
    platform::SpawnOptions options;
    options.argv = {"dbus-send", "--bus=" + address, "--print-reply", "--reply-timeout=2000"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stderr_mode = platform::StdioMode::null;
    auto run = platform::run_captured(options, 10000);
    return run ? *run : platform::CapturedRun{-1, run.error().text()};
}

// The lines of this start that match `pattern`.
int count_lines(const CoreProcess& core, const std::string& pattern) {
    const std::regex re(pattern);
    int n = 0;
    for (const auto& line : core.stderr_lines()) {
        if (std::regex_search(CoreProcess::text_of(line), re)) ++n;
    }
    return n;
}

void expect_answers_ping(CoreProcess& core) {
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client) << client.error().text();
    auto reply = client->call_json("ping");
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_TRUE(reply->contains("result")) << reply->dump();
}

TEST(SessionBusE2e, TheCoreServesAndSaysWhyWithoutAUsableBus) {
    CoreProcess core;
    const fs::path dead = core.root() / "dead-bus";
    const fs::path refusing = core.root() / "refusing-bus";
    struct Case {
        const char* what;
        std::optional<std::string> address;  // nothing: the variable unset
        std::string reason;                  // the log line's reason, a pattern
    };
    const Case cases[] = {
        {"no bus", std::nullopt, "erişilebilirlik arayüzü yok: oturum veri yolu yok"},
        {"a socket nobody listens on", "unix:path=" + dead.string(),
         "erişilebilirlik arayüzü yok: oturum veri yoluna bağlanılamadı \\(unix:path=" +
             dead.string() + "\\): .*Connection refused"},
        {"a bus that refuses us", "unix:path=" + refusing.string(),
         "erişilebilirlik arayüzü yok: oturum veri yolu bağlantımızı kabul etmedi \\(unix:path=" +
             refusing.string() + "\\)"},
    };

    // A socket file left behind by a bus that is gone.
    {
        platform::UniqueFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::snprintf(a.sun_path, sizeof a.sun_path, "%s", dead.c_str());
        ASSERT_EQ(::bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ASSERT_TRUE(fs::exists(dead));

    if (!installed("dbus-daemon") || !installed("dbus-send"))
        GTEST_SKIP() << "dbus-daemon is not installed";
    // A bus whose default policy denies every user. The rule holds for root
    // too (the bus asks the policy about every uid it authenticates), which
    // is checked here rather than assumed: the tests may run as root.
    const fs::path config = core.root() / "refusing.conf";
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                             "Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig><type>session</type>"
                             "<listen>unix:path="
                          << refusing.string()
                          << "</listen><auth>EXTERNAL</auth>"
                             "<policy context=\"default\"><deny user=\"*\"/></policy>"
                             "</busconfig>\n";
    auto bus = TestBus::start(core.root(), config);
    ASSERT_TRUE(bus) << "dbus-daemon did not start with " << config;
    ASSERT_NE(dbus_send(bus->address, {"--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.ListNames"})
                  .status,
              0)
        << "the bus takes uid " << ::getuid() << ": it would show no refusal";

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.address) {
            core.set_env("DBUS_SESSION_BUS_ADDRESS", *c.address);
        } else {
            core.unset_env("DBUS_SESSION_BUS_ADDRESS");
        }
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
        const std::string line = "^erişilebilirlik: " + c.reason + ".*" + kOff;
        EXPECT_TRUE(core.wait_for_log_line(line)) << "no line matching " << line;
        expect_answers_ping(core);
        // Further rounds of the watch add no line.
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(count_lines(core, "^erişilebilirlik: "), 1);
        EXPECT_TRUE(core.running());
        ASSERT_TRUE(core.signal(SIGTERM));
        EXPECT_EQ(core.wait_exit(), 0);
    }
}

TEST(SessionBusE2e, ABusThatGoesAwayWhileTheCoreRunsTurnsTheFeaturesOff) {
    if (!installed("dbus-daemon") || !installed("dbus-send"))
        GTEST_SKIP() << "dbus-daemon is not installed";
    if (!fs::exists("/usr/libexec/at-spi-bus-launcher"))
        GTEST_SKIP() << "at-spi2-core is not installed: no accessibility bus";
    CoreProcess core;
    const fs::path runtime = core.root() / "bus-runtime";
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    auto bus = TestBus::start(runtime, {});
    ASSERT_TRUE(bus) << "dbus-daemon did not start";
    core.set_env("DBUS_SESSION_BUS_ADDRESS", bus->address);
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));

    // Attached once the accessibility registry holds the core's listeners.
    const std::string a11y = "unix:path=" + (runtime / "at-spi" / "bus").string();
    auto registered = [&] {
        return dbus_send(a11y, {"--dest=org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                "org.a11y.atspi.Registry.GetRegisteredEvents"})
                   .output.find("Object:StateChanged:") != std::string::npos;
    };
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (!registered() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(registered()) << "the core did not attach to the accessibility bus";
    EXPECT_EQ(count_lines(core, "^erişilebilirlik: "), 0);

    bus->kill();
    const std::string line = std::string("^erişilebilirlik: erişilebilirlik arayüzü koptu: ") +
                             "oturum veri yolu kapandı" + kOff;
    EXPECT_TRUE(core.wait_for_log_line(line)) << "no line matching " << line;
    expect_answers_ping(core);

    // The accessibility bus follows the session bus; the core stays up.
    const auto gone_by = std::chrono::steady_clock::now() + 20s;
    while (registered() && std::chrono::steady_clock::now() < gone_by) {
        std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(500ms);
    expect_answers_ping(core);
    EXPECT_EQ(count_lines(core, "^erişilebilirlik: "), 1);
    ASSERT_TRUE(core.signal(SIGTERM));
    EXPECT_EQ(core.wait_exit(), 0);
}

}  // namespace
}  // namespace tulmo::e2e
