// The helper as a user runs it, against a private PulseAudio daemon.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <signal.h>

#include "base/clock.h"
#include "base/json.h"
#include "platform/audio/testing/pulse_daemon.h"
#include "platform/virtual_mic.h"

#include "persist.h"
#include "testing/helper_testing.h"
#include "testing/pipewire_daemon.h"

namespace tulmo::helper {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::audio::testing::PulseDaemon;
using testing::HelperFolders;
using testing::HelperRun;
using testing::read_text;
using testing::run_helper;
using testing::TempDir;
using testing::write_text;

// The test devices of a server that reads the user's configuration.
constexpr const char* kFixture =
    "load-module module-null-sink sink_name=tulmo_test_speakers\n"
    "load-module module-null-sink sink_name=tulmo_test_mic_feed\n"
    "load-module module-remap-source source_name=tulmo_test_mic "
    "master=tulmo_test_mic_feed.monitor\n"
    "set-default-sink tulmo_test_speakers\n"
    "set-default-source tulmo_test_mic\n";

// Wants a tab on both sides, so the whole name must match: "tulmo_mic" does not count a line for
// "tulmo_mic_sink". A last line without a newline is counted too.
std::size_t count_lines_with(const std::string& text, const std::string& word) {
    std::size_t n = 0, pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        // The name column of "pactl list short": tab-separated.
        if (line.find("\t" + word + "\t") != std::string::npos) ++n;
        pos = end + 1;
    }
    return n;
}

// Hashes with the separate b3sum tool, so the helper's .blake3 file is checked against something
// other than the helper. The trailing newline is cut off because the tests compare the text
// exactly.
std::string b3sum(const fs::path& p) {
    auto r = PulseDaemon::run({"b3sum", "--no-names", p.string()}, {}, 10000);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' ')) r.out.pop_back();
    return r.out;
}

// Gives each test its own folders and its own sound server. Tests run the helper as a separate
// process and judge it by exit status, files and what pactl lists, not by calling its functions.
class HelperTest : public ::testing::Test {
  protected:
    void SetUp() override { folders = std::make_unique<HelperFolders>(root.path()); }

    // A daemon that reads the user's default.pa (the fixture). It looks
    // under HOME, not under XDG_CONFIG_HOME, which points elsewhere here.
    void start_configured() {
        // Written before the start, because the server reads it while starting.
        write_text(default_pa(), kFixture);
        std::string why;
        daemon = PulseDaemon::start_with_config(&why, folders->home);
        // GTEST_SKIP returns from this function only, not from the test. That is why each test
        // checks daemon and returns straight after starting it.
        if (!daemon) GTEST_SKIP() << why;
    }
    void start_plain() {
        std::string why;
        daemon = PulseDaemon::start(&why);
        if (!daemon) GTEST_SKIP() << why;
    }

    // Needs a running daemon, whose address goes into the environment; calling it after a skipped
    // start would dereference null.
    std::vector<std::string> env() const { return folders->env(daemon->server()); }
    HelperRun helper(std::vector<std::string> args, std::vector<std::string> extra = {}) const {
        auto e = env();
        e.insert(e.end(), extra.begin(), extra.end());
        return run_helper(args, e);
    }
    // Asks the helper itself through its status command. Output that does not parse fails the test
    // here and gives a null value, so the caller's comparisons fail as well.
    Json status() const {
        HelperRun r = helper({"status"});
        EXPECT_EQ(r.status, 0) << r.err;
        auto j = base::parse_json(r.out);
        EXPECT_TRUE(j) << r.out;
        return j ? *j : Json();
    }
    std::string sinks() const { return daemon->pactl({"list", "short", "sinks"}).out; }
    std::string sources() const { return daemon->pactl({"list", "short", "sources"}).out; }
    // Expects n copies of both the sink and the source: 1 after an install, 0 after an uninstall,
    // and 2 would mean something was loaded twice.
    void expect_devices(std::size_t n) const {
        EXPECT_EQ(count_lines_with(sinks(), "tulmo_mic_sink"), n) << sinks();
        EXPECT_EQ(count_lines_with(sources(), "tulmo_mic"), n) << sources();
    }
    // Gathers the lines of "pactl info" that contain "Default S", among them the default sink and
    // source, into one string. It is meant for comparing before and after, not for reading single
    // values.
    std::string defaults() const {
        const std::string info = daemon->pactl({"info"}).out;
        std::string out;
        std::size_t pos = 0;
        while ((pos = info.find("Default S", pos)) != std::string::npos) {
            const std::size_t end = info.find('\n', pos);
            out += info.substr(pos, end - pos) + ";";
            pos = end;
        }
        return out;
    }
    fs::path component() const { return folders->config / "pulse" / "tulmo-mic.pa"; }
    fs::path default_pa() const { return folders->home / ".config" / "pulse" / "default.pa"; }

    // Members are destroyed in reverse order: the daemon first, then the folders object, and the
    // temporary directory last. Keep root at the top, so the server is gone before its files are.
    TempDir root;
    std::unique_ptr<HelperFolders> folders;
    std::unique_ptr<PulseDaemon> daemon;
};

// Follows one installation through its whole life: install, install again, damage and repair,
// server restart, uninstall. Each stage builds on the state the last one left, so the counts and
// expected devices depend on this order.
TEST_F(HelperTest, InstallMakesTheDevicesOnceAndKeepsTheServersDefaults) {
    start_configured();
    if (!daemon) return;
    const std::string fixture = read_text(default_pa());
    const std::string before = defaults();
    const fs::path reply = folders->tmp / "yanıt dosyası.json";
    // The id contains braces and the reply path a space and a non-ASCII letter; both must pass
    // through as plain text.
    HelperRun r = helper(
        {"install", "--device", "{0.0.1.00000000}.{x}", "--consent", "--result", reply.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(reply), R"({"ok":true,"result":null})");
    expect_devices(1);
    EXPECT_EQ(defaults(), before);
    EXPECT_EQ(b3sum(component()), read_text(component().string() + ".blake3"));
    // Exactly read and write for the owner: any further permission bit fails the comparison.
    EXPECT_EQ(fs::status(component()).permissions(),
              fs::perms::owner_read | fs::perms::owner_write);

    Json s = status();
    EXPECT_EQ(s["dll_installed"], true);
    EXPECT_EQ(s["clsid_registered"], true);
    // Status names the virtual microphone here, not the id that was given with --device.
    EXPECT_EQ(s["installed_device"], platform::virtual_mic_source_id());
    EXPECT_EQ(s["installed_device_name"], "Tulmo Mikrofon");
    EXPECT_EQ(s["consent_unsigned"], true);
    EXPECT_TRUE(s["protection_disabled"].is_null());
    EXPECT_TRUE(s["last_repair_ms"].is_null());
    EXPECT_EQ(s["repair_count"], 0);
    EXPECT_EQ(s["slots"], Json::array({7}));
    EXPECT_EQ(s["problems"], Json::array());
    EXPECT_EQ(s["version"], "0.0.108");

    // A second install is a repair and loads nothing twice.
    const std::int64_t t0 = base::now_ms();
    ASSERT_EQ(helper({"install", "--device", "default"}).status, 0);
    s = status();
    EXPECT_EQ(s["repair_count"], 1);
    ASSERT_TRUE(s["last_repair_ms"].is_number_integer());
    // Allows the recorded time to lie up to one second before t0.
    EXPECT_GE(s["last_repair_ms"].get<std::int64_t>(), t0 - 1000);
    expect_devices(1);

    // A source unloaded by hand is named, and repair brings it back.
    const std::string modules = daemon->pactl({"list", "short", "modules"}).out;
    std::string source_module;
    for (std::size_t pos = 0; pos < modules.size();) {
        std::size_t end = modules.find('\n', pos);
        const std::string line = modules.substr(pos, end - pos);
        // The space after the name ends the match, so a longer name starting with tulmo_mic would
        // not be taken. The module's number is the text before the first tab:
        // "25\tmodule-remap-source\t..." gives "25".
        if (line.find("source_name=tulmo_mic ") != std::string::npos)
            source_module = line.substr(0, line.find('\t'));
        pos = end == std::string::npos ? modules.size() : end + 1;
    }
    ASSERT_FALSE(source_module.empty()) << modules;
    ASSERT_TRUE(daemon->pactl({"unload-module", source_module}).ok());
    s = status();
    // The sink is still loaded, so exactly one problem is expected.
    ASSERT_EQ(s["problems"].size(), 1u) << s.dump();
    EXPECT_NE(s["problems"][0].get<std::string>().find("tulmo_mic"), std::string::npos);
    ASSERT_EQ(helper({"repair"}).status, 0);
    expect_devices(1);
    s = status();
    // The second install counted as the first repair, this one is the second.
    EXPECT_EQ(s["repair_count"], 2);
    EXPECT_EQ(s["problems"], Json::array());

    // The server reads the component file again after a restart.
    std::string why;
    ASSERT_TRUE(daemon->restart(&why)) << why;
    expect_devices(1);
    EXPECT_EQ(defaults(), before);

    // Uninstall takes everything back; the user's default.pa is byte-identical.
    const fs::path reply2 = folders->tmp / "r2.json";
    r = helper({"uninstall", "--result", reply2.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_text(reply2), R"({"ok":true,"result":null})");
    expect_devices(0);
    EXPECT_FALSE(fs::exists(component()));
    EXPECT_FALSE(fs::exists(component().string() + ".blake3"));
    EXPECT_EQ(read_text(default_pa()), fixture);
    // The backup outlives the uninstall and still holds the text from before the first install.
    EXPECT_EQ(read_text(folders->state / "default.pa.backup"), fixture);
    s = status();
    EXPECT_EQ(s["dll_installed"], false);
    EXPECT_EQ(s["clsid_registered"], false);
    EXPECT_TRUE(s["installed_device"].is_null());
    EXPECT_EQ(s["slots"], Json::array());
    EXPECT_EQ(s["problems"], Json::array());
    // The registry holds nothing of ours any more.
    EXPECT_FALSE(fs::exists(folders->registry() / "HKEY_LOCAL_MACHINE" / "k.software"));
    const std::string log = read_text(folders->state / "helper.log");
    // The log keeps the command line as it was given, with --result, although that is removed
    // before parsing.
    EXPECT_NE(log.find("uninstall --result " + reply2.string() + ": tamam"), std::string::npos)
        << log;
}

TEST_F(HelperTest, AServerStartsWithTheComponentFileDeletedOrBroken) {
    start_configured();
    if (!daemon) return;
    ASSERT_EQ(helper({"install", "--device", "d"}).status, 0);
    std::string why;
    // The first round breaks the component file, the second deletes it; the empty string selects
    // the deletion.
    for (const char* content : {"load-module module-does-not-exist\n", ""}) {
        if (*content)
            write_text(component(), content);
        else
            fs::remove(component());
        ASSERT_TRUE(daemon->restart(&why)) << why;
        // The user's own devices must still load, which shows that a bad or absent component file
        // does not stop the rest of default.pa.
        EXPECT_NE(sinks().find("tulmo_test_speakers"), std::string::npos);
        expect_devices(0);
    }
    Json s = status();
    EXPECT_EQ(s["dll_installed"], false);
    EXPECT_GE(s["problems"].size(), 2u) << s.dump();
}

TEST_F(HelperTest, ADefaultPaOfOursComesAndGoesWithTheInstall) {
    start_plain();
    if (!daemon) return;
    const fs::path pa = default_pa();
    ASSERT_EQ(helper({"install", "--device", "d"}).status, 0);
    const std::string text = read_text(pa);
    // With no default.pa of the user's, the helper writes one that includes the system's file
    // first and then its own block. There was nothing to save, hence no backup.
    EXPECT_EQ(text, std::string(kSystemInclude) + include_block(component()));
    EXPECT_FALSE(fs::exists(folders->state / "default.pa.backup"));
    ASSERT_EQ(helper({"uninstall"}).status, 0);
    EXPECT_FALSE(fs::exists(pa));

    // One the user has added to since is kept, without our block.
    ASSERT_EQ(helper({"install", "--device", "d"}).status, 0);
    // The added line comes after the helper's block. Uninstall must cut out the block alone, so
    // the system include before it and the user's line after it both remain.
    write_text(pa, read_text(pa) + "load-module module-always-sink\n");
    ASSERT_EQ(helper({"uninstall"}).status, 0);
    EXPECT_EQ(read_text(pa), std::string(kSystemInclude) + "load-module module-always-sink\n");
}

// A server that makes every new device the default (module-switch-on-connect)
// would send the desktop's sound into voice chat: the helper sets the
// earlier defaults back.
TEST_F(HelperTest, DefaultsTakenByTheNewDevicesAreSetBack) {
    start_plain();
    if (!daemon) return;
    const std::string before = defaults();
    // The module passes over virtual devices unless told otherwise, and a null sink is one;
    // without ignore_virtual=false the new devices would not become the default.
    ASSERT_TRUE(
        daemon->pactl({"load-module", "module-switch-on-connect", "ignore_virtual=false"}).ok());
    // The module does take a new null sink as the default.
    ASSERT_TRUE(daemon->pactl({"load-module", "module-null-sink", "sink_name=probe"}).ok());
    // Proves that the module really switches defaults on this server. Without this check the test
    // could pass with the helper doing nothing.
    ASSERT_NE(defaults(), before);
    ASSERT_TRUE(daemon->pactl({"set-default-sink", daemon->devices().speakers}).ok());
    // Makes sure that putting the sink back restored everything, so the comparison after the
    // install starts from the same state.
    ASSERT_EQ(defaults(), before);

    ASSERT_EQ(helper({"install", "--device", "d"}).status, 0);
    expect_devices(1);
    EXPECT_EQ(defaults(), before);
}

TEST_F(HelperTest, RepairWithoutAnInstallFails) {
    start_plain();
    if (!daemon) return;
    const fs::path reply = folders->tmp / "r.json";
    HelperRun r = helper({"repair", "--result", reply.string()});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 tests for a prefix: the message has to begin with this text, and more
    // may follow.
    EXPECT_EQ(r.err.rfind("Hata: onarılacak bir kurulum yok", 0), 0u) << r.err;
    auto j = base::parse_json(read_text(reply));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["ok"], false);
    expect_devices(0);
}

TEST_F(HelperTest, WithoutASoundServerFilesAndKeysStillGo) {
    start_plain();
    if (!daemon) return;
    ASSERT_EQ(helper({"install", "--device", "d"}).status, 0);
    // The daemon keeps running; only the address handed to the helper points to a socket that does
    // not exist.
    const auto gone = folders->env("unix:" + (root.path() / "no-server").string());

    const fs::path reply = folders->tmp / "r.json";
    // Installs over the working installation from above. The failure must be answered in the reply
    // file and must not undo what is there: status below still reports it as installed.
    HelperRun r = run_helper({"install", "--device", "d", "--result", reply.string()}, gone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Hata: ", 0), 0u) << r.err;
    auto j = base::parse_json(read_text(reply));
    ASSERT_TRUE(j);
    EXPECT_EQ((*j)["ok"], false);
    EXPECT_TRUE((*j)["error"].is_string());

    r = run_helper({"status"}, gone);
    EXPECT_EQ(r.status, 0);
    auto s = base::parse_json(r.out);
    ASSERT_TRUE(s) << r.out;
    ASSERT_FALSE((*s)["problems"].empty());
    EXPECT_EQ((*s)["problems"][0].get<std::string>().rfind("ses sunucusuna ulaşılamıyor", 0), 0u);
    EXPECT_EQ((*s)["dll_installed"], true);

    // Reports failure because the server is out of reach, but must still remove the files and the
    // registry key.
    r = run_helper({"uninstall"}, gone);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Hata: ", 0), 0u);
    EXPECT_FALSE(fs::exists(component()));
    EXPECT_FALSE(fs::exists(default_pa()));
    EXPECT_FALSE(fs::exists(folders->registry() / "HKEY_LOCAL_MACHINE" / "k.software"));
}

// A caller waiting for the reply file must be able to tell a dead helper from a finished one, so
// no reply, not even a partial one, may exist after the kill.
TEST_F(HelperTest, AKilledHelperLeavesNoReply) {
    start_plain();
    if (!daemon) return;
    const fs::path reply = folders->tmp / "r.json";
    auto e = env();
    // Makes helper_main sleep between the log line and the reply, which is the gap this test
    // needs. It works only in a helper built with TULMO_TEST_HOOKS.
    e.push_back("TULMO_TEST_HELPER_STALL=1");
    const pid_t pid =
        testing::start_helper({"install", "--device", "d", "--result", reply.string()}, e);
    ASSERT_GT(pid, 0);
    // Its work is done (logged) before it stalls.
    for (int i = 0; i < 200; ++i) {
        // Polls for up to 200 times 25 ms, 5 seconds in all. "tamam" is logged once the command
        // has succeeded, and the stall of 60 seconds leaves ample time for the kill.
        if (read_text(folders->state / "helper.log").find("tamam") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::kill(pid, SIGKILL);
    // 128 plus the signal number, here 137, stands for a process ended by that signal. A normal
    // exit would mean the kill came too late.
    EXPECT_EQ(testing::wait_helper(pid), 128 + SIGKILL);
    EXPECT_FALSE(fs::exists(reply));
    // Looks at the whole folder, so a temporary file beside the reply path would be noticed too.
    for (const auto& entry : fs::directory_iterator(folders->tmp))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(HelperTest, TwoInstallsAtOnceLoadOneCopy) {
    start_plain();
    if (!daemon) return;
    std::vector<pid_t> pids;
    for (int i = 0; i < 3; ++i)
        pids.push_back(testing::start_helper({"install", "--device", "d"}, env()));
    // Waits for every process even if one of them failed, so none is still at work when the
    // devices are counted.
    for (pid_t p : pids) EXPECT_EQ(testing::wait_helper(p), 0);
    expect_devices(1);
    // Three installs ran: whichever came first installed, and the other two counted as repairs.
    EXPECT_EQ(status()["repair_count"], 2);
}

TEST_F(HelperTest, OnPipeWireTheDropInHoldsTheDevices) {
    start_plain();
    if (!daemon) return;
    // The server is still the plain PulseAudio daemon; the variable makes the helper treat it as
    // PipeWire. This checks which files are written, and the test below uses a real PipeWire.
    ASSERT_EQ(helper({"install", "--device", "d"}, {"TULMO_TEST_SERVER_KIND=pipewire"}).status, 0);
    const fs::path conf = folders->config / "pipewire" / "pipewire-pulse.conf.d" / "tulmo-mic.conf";
    const std::string expected =
        "# Tulmo'nun sanal mikrofonu (tulmo-helper yazdı; \"tulmo-helper uninstall\" kaldırır).\n"
        "pulse.cmd = [\n"
        "    { cmd = \"load-module\" args = \"module-null-sink sink_name=tulmo_mic_sink "
        "sink_properties='device.description=\\\"Tulmo Mikrofon Girişi\\\"'\" flags = [ "
        "\"nofail\" ] }\n"
        "    { cmd = \"load-module\" args = \"module-remap-source source_name=tulmo_mic "
        "master=tulmo_mic_sink.monitor source_properties='device.description=\\\"Tulmo "
        "Mikrofon\\\"'\" flags = [ \"nofail\" ] }\n"
        "]\n";
    struct File {
        fs::path path;
        std::optional<std::string> text;
    };
    // A row without text means that the file must not exist: on PipeWire neither default.pa nor
    // the PulseAudio component file may appear.
    const File files[] = {
        {conf, expected},
        {conf.string() + ".blake3", b3sum(conf)},
        {default_pa(), std::nullopt},
        {component(), std::nullopt},
    };
    for (const File& f : files) {
        EXPECT_EQ(fs::exists(f.path), f.text.has_value()) << f.path;
        if (f.text) {
            EXPECT_EQ(read_text(f.path), *f.text) << f.path;
        }
    }
    EXPECT_EQ(status()["clsid_registered"], true);
    // Needs the same variable as the install, so that the helper looks for the drop-in and not for
    // the PulseAudio files.
    ASSERT_EQ(helper({"uninstall"}, {"TULMO_TEST_SERVER_KIND=pipewire"}).status, 0);
    EXPECT_FALSE(fs::exists(conf));
    EXPECT_FALSE(fs::exists(conf.string() + ".blake3"));
}

// The devices outlive the helper and come back with pipewire-pulse.
TEST(HelperOnPipeWire, DevicesStayAndComeBackAfterARestart) {
    TempDir root;
    HelperFolders folders(root.path());
    std::string why;
    auto pw = testing::PipeWireDaemon::start(&why, folders.config);
    // This skip stands in the test body itself, so it ends the test and no further check of pw is
    // needed.
    if (!pw) GTEST_SKIP() << why;
    const auto env = folders.env(pw->server());
    HelperRun r = run_helper({"install", "--device", "d"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(
        fs::exists(folders.config / "pipewire" / "pipewire-pulse.conf.d" / "tulmo-mic.conf"));
    auto expect_once = [&] {
        EXPECT_EQ(count_lines_with(pw->pactl_list("sinks"), "tulmo_mic_sink"), 1u);
        EXPECT_EQ(count_lines_with(pw->pactl_list("sources"), "tulmo_mic"), 1u);
    };
    expect_once();
    // No helper runs between the two checks, so the devices can only have come back from the
    // drop-in file.
    ASSERT_TRUE(pw->restart_pulse(&why)) << why;
    expect_once();
    r = run_helper({"uninstall"}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count_lines_with(pw->pactl_list("sources"), "tulmo_mic"), 0u);
}

}  // namespace
}  // namespace tulmo::helper
