// The sign-in file on a real keyring: a private session bus with
// gnome-keyring on it, in private HOME and XDG folders, so that nothing of
// the user's own session is touched.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/log.h"
#include "platform/keyring.h"

#include "cloud/session.h"

extern char** environ;

namespace tulmo::core::cloud {
namespace {

namespace fs = std::filesystem;

bool have_program(const char* path) { return ::access(path, X_OK) == 0; }

// A child with `env` as its whole environment; stdin and stdout piped when
// asked. Killed and reaped when dropped.
class Child {
  public:
    // A failed pipe or spawn is not thrown: m_pid stays or becomes -1, and the destructor then has
    // no process to end.
    Child(std::vector<std::string> argv, const std::vector<std::string>& env, bool pipes) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        // With O_CLOEXEC the child keeps just the copies made on 0 and 1. If it inherited the
        // write end of its own stdin, it would never see the end of its input.
        if (pipes && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        if (pipes) {
            // dup2 clears the close-on-exec flag on the new descriptor, so 0 and 1 survive the
            // exec while the originals close.
            posix_spawn_file_actions_adddup2(&fa, in[0], 0);
            posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        }
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args, envp;
        // posix_spawn wants arrays of char* ended by a null pointer. The pointers lead into the
        // strings of argv and env_copy, which must not change or move before the call returns.
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        // env is const, and envp needs writable char*, hence the copy.
        std::vector<std::string> env_copy = env;
        for (auto& e : env_copy) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn does not search PATH, so argv[0] has to be a full path. It returns an error
        // number and may leave the pid undefined on failure, so m_pid is reset.
        if (posix_spawn(&m_pid, args[0], &fa, nullptr, args.data(), envp.data()) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up the child's ends. While it held out[1] open, a read from m_out could
        // not report the end of output after the child has exited.
        if (pipes) {
            ::close(in[0]);
            ::close(out[1]);
            m_in = in[1];
            m_out = out[0];
        }
    }
    ~Child() {
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
        // The test matters: kill with -1 would signal every process the user may signal. waitpid
        // then blocks until the child has gone, which also keeps it from staying a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st;
            ::waitpid(m_pid, &st, 0);
        }
    }
    bool running() const { return m_pid > 0; }
    void write_and_close(std::string_view text) {
        (void)!::write(m_in, text.data(), text.size());
        ::close(m_in);
        // Marks the pipe as closed, so the destructor does not close the same number again after
        // it may have been given to another file.
        m_in = -1;
    }
    // The first line of the child's output, within 10 s.
    std::string first_line() {
        std::string line;
        pollfd p{m_out, POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Polls in slices of 100 ms so that the deadline is looked at again between them. On a
        // timeout the text received so far is returned, which may be empty.
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            if (::poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            ssize_t n = ::read(m_out, buf, sizeof buf);
            // Zero means the child closed its output, usually by exiting, so waiting out the 10 s
            // would gain nothing.
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        // Without a line end, find gives npos and substr returns the whole text. Bytes read past
        // the line end are dropped, so a second call would not see them.
        return line.substr(0, line.find('\n'));
    }

  private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

// A private session bus, and gnome-keyring on it when asked (with a login
// collection unlocked by a password on its standard input).
class PrivateKeyring {
  public:
    PrivateKeyring(const fs::path& root, bool start_keyring) : m_root(root) {
        for (const char* d : {"home", "run", "data", "config", "cache"}) {
            fs::create_directories(root / d);
        }
        // The XDG rules want the runtime folder open to its owner alone.
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The whole environment of the daemons and of gdbus; nothing from the test process is
        // passed on, so they cannot find the user's own folders or bus.
        m_env = {"PATH=/usr/bin:/bin",
                 "HOME=" + (root / "home").string(),
                 "XDG_RUNTIME_DIR=" + (root / "run").string(),
                 "XDG_DATA_HOME=" + (root / "data").string(),
                 "XDG_CONFIG_HOME=" + (root / "config").string(),
                 "XDG_CACHE_HOME=" + (root / "cache").string()};
        // The address is printed to descriptor 1, which is the pipe that first_line reads.
        // --nofork keeps the daemon in the process that Child started and later ends.
        m_bus.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--session", "--nofork",
                                               "--print-address=1"},
                      m_env, true);
        address = m_bus->first_line();
        // An empty address means that the bus did not come up; the tests assert on it before they
        // go on.
        if (address.empty()) return;
        // Added before the keyring starts, because both the daemon and gdbus find the private bus
        // through this variable.
        m_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + address);
        if (start_keyring) {
            // --unlock takes the password from standard input, and --foreground keeps the daemon
            // in the process Child can end.
            m_keyring.emplace(std::vector<std::string>{"/usr/bin/gnome-keyring-daemon", "--unlock",
                                                       "--components=secrets", "--foreground"},
                              m_env, true);
            m_keyring->write_and_close("pw");
            // Ready once the login collection answers; a loaded machine can
            // take seconds to start the daemon, so the wait is long and a
            // daemon that never comes up is said, not tested against.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // The condition stores the result of each ping, so keyring_ready holds the last answer
            // and stays false when the time runs out.
            while (!(keyring_ready =
                         gdbus_ok({"call", "--session", "--dest", "org.freedesktop.secrets",
                                   "--object-path", "/org/freedesktop/secrets/collection/login",
                                   "--method", "org.freedesktop.DBus.Peer.Ping"})) &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        // The code under test runs in this process and finds its bus through the process
        // environment, so that is pointed at the private bus too. The old value is kept for the
        // destructor.
        if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) m_old_address = old;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    ~PrivateKeyring() {
        if (m_old_address) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", m_old_address->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        // The keyring goes before the bus it is connected to.
        m_keyring.reset();
        m_bus.reset();
        // GDBus's own thread forgets its connection to the gone bus shortly;
        // a later keyring in the same process then gets a fresh one.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Runs gdbus on this bus; whether it succeeded, and its output.
    bool gdbus_ok(std::vector<std::string> args, std::string* output = nullptr) {
        // One file serves all calls and is truncated by each, so calls must not overlap.
        const fs::path out = m_root / "gdbus.out";
        std::vector<std::string> argv = {"/usr/bin/gdbus"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The pointers are taken after argv and env are complete; a later push_back could move the
        // strings they lead to.
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        std::vector<std::string> env = m_env;
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, a[0], &fa, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return false;
        int st = 0;
        ::waitpid(pid, &st, 0);
        // Read after waitpid, when gdbus has finished writing.
        if (output) {
            std::ifstream in(out);
            std::stringstream s;
            s << in.rdbuf();
            *output = s.str();
        }
        // The exit code means something just for a normal exit, so a gdbus ended by a signal
        // counts as failed.
        return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    bool lock_login() {
        // True says that the call went through; the list of locked objects in the reply is not
        // read.
        return gdbus_ok({"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                         "/org/freedesktop/secrets", "--method",
                         "org.freedesktop.Secret.Service.Lock",
                         "['/org/freedesktop/secrets/collection/login']"});
    }
    // Deletes the items of the sign-in file's key.
    bool delete_key_items() {
        // The search attribute has to match the one the key is stored under, or nothing is found
        // and the result is false.
        std::string found;
        if (!gdbus_ok(
                {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                 "/org/freedesktop/secrets", "--method",
                 "org.freedesktop.Secret.Service.SearchItems", "{'purpose': 'cloud-session'}"},
                &found)) {
            return false;
        }
        // The reply is text with object paths in single quotes. Group 1 leaves the quotes out:
        // '/org/freedesktop/secrets/collection/login/1' gives the bare path, as the Delete call
        // needs it.
        const std::regex item("'(/org/freedesktop/secrets/collection/[^']+)'");
        bool any = false;
        for (std::sregex_iterator it(found.begin(), found.end(), item), end; it != end; ++it) {
            // The call stands left of ||, so it runs for each item found. With `any` first, the
            // deleting would stop after the first success.
            any =
                gdbus_ok({"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                          (*it)[1].str(), "--method", "org.freedesktop.Secret.Item.Delete"}) ||
                any;
        }
        return any;
    }
    std::string bus_names() {
        // The reply is returned as raw text, enough for a substring search.
        std::string out;
        gdbus_ok({"call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                  "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"},
                 &out);
        return out;
    }

    std::string address;
    bool keyring_ready = false;

  private:
    fs::path m_root;
    std::optional<std::string> m_old_address;
    std::vector<std::string> m_env;
    std::optional<Child> m_bus;
    std::optional<Child> m_keyring;
};

// GDBus keeps one session connection per process, so each test's private
// bus needs a process of its own (ctest runs every test so).
bool g_bus_used = false;

class CloudKeyring : public ::testing::Test {
  protected:
    // A missing daemon skips the test and does not fail it. The rest builds a private folder and
    // points the data folder and the log at it before a session exists.
    void SetUp() override {
        if (!have_program("/usr/bin/gnome-keyring-daemon") ||
            !have_program("/usr/bin/dbus-daemon")) {
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is missing "
                            "(scripts/install-deps installs them)";
        }
        if (g_bus_used) GTEST_SKIP() << "a keyring test ran in this process before; run each alone";
        g_bus_used = true;
        // mkdtemp writes the final name over the X characters, so this must be a writable array.
        char tmpl[] = "/tmp/tulmo-keyring-XXXXXX";
        ASSERT_TRUE(::mkdtemp(tmpl));
        m_root = tmpl;
        m_data = m_root / "data-dir";
        fs::create_directories(m_data);
        ::setenv("TULMO_DATA_DIR", m_data.c_str(), 1);
        // Reset after the variable is set, so that the next log line goes to the new data folder.
        base::reset_log_handle();
        // With no bus address set, D-Bus clients look for a socket in XDG_RUNTIME_DIR; removing it
        // keeps the user's bus out of reach.
        if (const char* r = std::getenv("XDG_RUNTIME_DIR")) m_old_runtime = r;
        ::unsetenv("XDG_RUNTIME_DIR");
        forget_plain_file_notice();
    }
    // PrivateKeyring is a local of the test body, so its daemons are gone before this removes
    // their folders.
    void TearDown() override {
        base::reset_log_handle();
        ::unsetenv("TULMO_DATA_DIR");
        if (m_old_runtime) ::setenv("XDG_RUNTIME_DIR", m_old_runtime->c_str(), 1);
        // gtest calls TearDown after a skip in SetUp as well, and m_root is then still empty.
        if (!m_root.empty()) fs::remove_all(m_root);
    }
    std::string file_bytes() const {
        // A missing file reads as an empty string.
        std::ifstream in(m_data / "cloud.json", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static CloudSaved saved() {
        // These tests load against the real clock, so the expiry has to lie well ahead: 4000000000
        // is in the year 2096.
        return CloudSaved{"secret-token-1", 4'000'000'000, CloudUser{"u", "n", "m", {}}};
    }

    fs::path m_root;
    fs::path m_data;
    std::optional<std::string> m_old_runtime;
};

// Seals and reloads with an open keyring, then saves again with the collection locked and checks
// what changes and what stays.
TEST_F(CloudKeyring, SealedWithTheKeyringsKeyNeverWithAnother) {
    PrivateKeyring keyring(m_root / "k1", true);
    ASSERT_FALSE(keyring.address.empty());
    ASSERT_TRUE(keyring.keyring_ready) << "gnome-keyring-daemon did not answer within 30 s";
    auto session = load_cloud_session(m_data, nullptr);
    ::testing::internal::CaptureStderr();
    save_cloud_session(*session, saved());
    std::string err = ::testing::internal::GetCapturedStderr();
    // No line of either kind: neither the plain-file notice nor the write failure.
    EXPECT_EQ(err.find("bulut:"), std::string::npos) << err;
    const std::string bytes = file_bytes();
    EXPECT_TRUE(bytes.starts_with("TLMC\x01")) << bytes;
    EXPECT_EQ(bytes.find("secret-token-1"), std::string::npos);
    // A new session has to read the file; asking `session` would just show its memory.
    auto again = load_cloud_session(m_data, nullptr);
    ASSERT_TRUE(again->saved());
    EXPECT_EQ(again->saved()->token, "secret-token-1");
    EXPECT_EQ(again->saved()->user.username, "m");

    // With the collection locked the save fails within the bound, memory
    // changes anyway, a load is signed out, and no prompt was started.
    ASSERT_TRUE(keyring.lock_login());
    CloudSaved next = saved();
    next.token = "secret-token-2";
    const auto started = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    save_cloud_session(*session, next);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              platform::kKeyringBound + std::chrono::seconds(1));
    EXPECT_NE(err.find("bulut: oturum dosyası yazılamadı"), std::string::npos) << err;
    ASSERT_TRUE(session->saved());
    EXPECT_EQ(session->saved()->token, "secret-token-2");
    // The locked keyring gives no key, so unprotect passes on the sealed bytes and decoding fails.
    EXPECT_FALSE(load_cloud_session(m_data, nullptr)->saved());
    // Leaving out the first letter matches both "Prompter" and "prompter".
    EXPECT_EQ(keyring.bus_names().find("rompter"), std::string::npos) << keyring.bus_names();
    // protect gave up before write_file was reached, so the first sealed file is still there byte
    // for byte.
    EXPECT_EQ(file_bytes(), bytes);
}

TEST_F(CloudKeyring, AnotherKeyCannotOpenTheFile) {
    PrivateKeyring keyring(m_root / "k1", true);
    ASSERT_FALSE(keyring.address.empty());
    ASSERT_TRUE(keyring.keyring_ready) << "gnome-keyring-daemon did not answer within 30 s";
    save_cloud_session(*load_cloud_session(m_data, nullptr), saved());
    const std::string kept = file_bytes();
    ASSERT_TRUE(kept.starts_with("TLMC\x01"));
    // The key's item goes (as on another machine or for another user): no
    // key, then another key; signed out both times, the file kept.
    ASSERT_TRUE(keyring.delete_key_items());
    EXPECT_FALSE(load_cloud_session(m_data, nullptr)->saved());
    // Passing true makes a new key. The load below therefore gets a key and fails at the GCM tag,
    // where the one above failed for want of a key.
    ASSERT_EQ(platform::cloud_file_key(true).outcome, platform::KeyringOutcome::Ok);
    EXPECT_FALSE(load_cloud_session(m_data, nullptr)->saved());
    EXPECT_EQ(file_bytes(), kept);
}

TEST_F(CloudKeyring, AKeyringWithoutALoginCollectionTakesThePlainFile) {
    // Only the bus runs; D-Bus starts gnome-keyring on demand, which has no
    // login collection in the empty HOME.
    PrivateKeyring keyring(m_root / "k1", false);
    ASSERT_FALSE(keyring.address.empty());
    auto session = load_cloud_session(m_data, nullptr);
    ::testing::internal::CaptureStderr();
    save_cloud_session(*session, saved());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bulut: anahtarlık yok; oturum dosyası yalnız dosya izinleriyle korunuyor"),
              std::string::npos)
        << err;
    // The raw JSON from the first byte, without the magic, so unprotect returns it unchanged and
    // the load below succeeds.
    EXPECT_TRUE(file_bytes().starts_with(R"({"token":"secret-token-1")"));
    EXPECT_TRUE(load_cloud_session(m_data, nullptr)->saved());
}

}  // namespace
}  // namespace tulmo::core::cloud
