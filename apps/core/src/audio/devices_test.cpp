/*
 * Exercises the device lists, the microphone scan, endpoint volume, the DLL checks and the helper
 * status calls against a virtual audio backend and a registry kept in a temporary directory. The
 * Devices fixture installs both before a test and takes them down after it, and its helpers add
 * devices and sessions to the backend. Several tests build a small set of devices, compare the
 * result, then inject a fault into one backend call to see whether the function fails or falls
 * back. The tests outside the fixture need no audio: they parse identifiers and helper output, run
 * a shell script as the helper and check the lock on the diagnosis text.
 */
#include "audio/devices.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "platform/audio/process_table.h"
#include "platform/audio/virtual_backend.h"
#include "platform/registry.h"
#include "platform/virtual_mic.h"

namespace tulmo::core {
namespace {

using audio::Flow;
using audio::SessionState;
using audio::VirtualAudio;
using audio::VirtualDevice;
using audio::VirtualSession;

// A test appends the endpoint's key part and "\\FxProperties", so {m1} is looked up under
// "...\\Capture\\{m1}\\FxProperties".
const std::string kFxKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\";
const std::string kDllKey =
    "SOFTWARE\\Classes\\CLSID\\{439646CB-D9EB-478C-A981-2E3649A5CEDB}\\InprocServer32";

// Builds the value name for one slot: the fixed identifier, a comma and the number, so slot 15
// ends in "},15".
std::string fx_value(int slot) {
    return "{d04e05a6-594b-4fb6-a80d-01af5eed7d1d}," + std::to_string(slot);
}

// GoogleTest builds a new fixture object for each test, so m_audio starts without devices,
// sessions or faults from an earlier one. The backend and the environment variable are
// process-wide, though, so tests using this fixture must not run in parallel threads of one
// process.
class Devices : public ::testing::Test {
  protected:
    void SetUp() override {
        std::random_device rd;
        // The random suffix keeps two test processes running at once from sharing a registry
        // directory.
        m_dir =
            std::filesystem::temp_directory_path() / ("tulmo-devices-test-" + std::to_string(rd()));
        std::filesystem::create_directories(m_dir);
        ::setenv("TULMO_REGISTRY_DIR", (m_dir / "registry").c_str(), 1);
        audio::set_backend(m_audio);
    }
    void TearDown() override {
        // The process-wide settings go first, so nothing is still pointed at the directory when it
        // is deleted.
        audio::set_backend(nullptr);
        ::unsetenv("TULMO_REGISTRY_DIR");
        std::filesystem::remove_all(m_dir);
    }

    // Adds an endpoint and returns the identifier the backend reports. An absent name, enumerator
    // or container stands for a property that cannot be read. Callers pass {} for these, which
    // makes an empty optional, not an empty string.
    std::string device(Flow flow, std::string id, std::optional<std::string> name,
                       std::optional<std::string> enumerator = std::nullopt,
                       std::optional<std::string> container = std::nullopt,
                       std::uint32_t state = audio::kStateActive) {
        VirtualDevice d;
        d.flow = flow;
        d.id = std::move(id);
        d.name = std::move(name);
        d.enumerator = std::move(enumerator);
        d.container = std::move(container);
        d.state = state;
        return m_audio->add_device(d);
    }
    // Adds a session to an endpoint already added with device(). The process id, path and state
    // are taken as given, so a test can describe processes that do not exist.
    int session(const std::string& dev, std::uint32_t pid, std::string exe,
                SessionState state = SessionState::Active,
                std::optional<std::string> instance = std::nullopt) {
        VirtualSession s;
        s.device_id = dev;
        s.pid = pid;
        s.exe_path = std::move(exe);
        s.state = state;
        s.instance_id = std::move(instance);
        return m_audio->add_session(s);
    }
    platform::Registry registry() { return platform::Registry::machine(); }

    std::filesystem::path m_dir;
    std::shared_ptr<VirtualAudio> m_audio = VirtualAudio::create(VirtualAudio::Mode::VirtualClock);
};

// The name is what follows the last backslash in the piece between the first bar and "%b". For
// "e|C:\\a\\b.exe%bjunk" that piece is "C:\\a\\b.exe" and the name "b.exe". A missing bar, an
// empty piece or a path ending in a backslash gives "?".
TEST(SessionExeName, TakesTheExecutableOutOfTheInstanceId) {
    const std::pair<std::string, std::string> cases[] = {
        {"{0.0.0.00000000}.{x}|\\Device\\HarddiskVolume3\\Apps\\Discord.exe%b{00000000-0000-0000-"
         "0000-000000000000}|1%b42",
         "Discord.exe"},
        {"e|game.exe", "game.exe"},
        {"e|C:\\a\\b.exe%bjunk", "b.exe"},
        {"e|#%b{A9EF3FD9-4240-455E-A4D5-F2B3301887B2}|1%b0", "?"},  // system sounds
        {"no bar at all", "?"},
        {"e||rest", "?"},
        {"e|C:\\dir\\", "?"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(session_exe_name(id), name) << id;
}

TEST_F(Devices, PlayingAppsAreFilteredDeduplicatedAndSorted) {
    const std::string a = device(Flow::Render, "{0.0.0.00000000}.{a}", "A");
    const std::string b = device(Flow::Render, "{0.0.0.00000000}.{b}", "B");
    // An unplugged endpoint with an active session on it: hidden.exe must not appear, because only
    // active endpoints count.
    const std::string off =
        device(Flow::Render, "{0.0.0.00000000}.{off}", "Off", {}, {}, audio::kStateUnplugged);
    session(a, 10, "C:\\x\\b.exe");
    session(a, 11, "A.exe");
    session(b, 12, "a.exe");
    session(b, 13, "Discord.exe");
    session(a, 14, "discord.exe");
    session(a, 15, "Discord.exe");                             // exact duplicate
    session(a, 0, "zero.exe");                                 // no process id
    session(a, audio::current_process_id(), "core.exe");       // our own process
    session(a, 16, "?", SessionState::Active, "no-bar-here");  // name unknown
    // This name and the next show that the program's own executables are left out by their "tulmo"
    // prefix, whatever its case.
    session(a, 17, "Tulmo-UI.exe");
    session(a, 18, "tulmo-helper.exe");
    session(a, 19, "idle.exe", SessionState::Inactive);
    session(off, 20, "hidden.exe");
    auto apps = list_playing_apps();
    ASSERT_TRUE(apps) << apps.error().text();
    // Sorting ignores case, but names differing only in case stay separate entries. Such ties come
    // out in the order they are met when device a is walked before b: discord.exe (pid 14, on a)
    // precedes Discord.exe (pid 15, on a). A plain byte order would put Discord.exe second.
    EXPECT_EQ(*apps,
              (std::vector<std::string>{"A.exe", "a.exe", "b.exe", "discord.exe", "Discord.exe"}));

    // When the endpoints cannot be listed the call reports an error; an empty list would look like
    // silence.
    m_audio->inject_fault("enum_endpoints");
    EXPECT_FALSE(list_playing_apps());
}

TEST_F(Devices, OutputDevicesKeepOrderAndMarkTheDefault) {
    const std::string a = device(Flow::Render, "{0.0.0.00000000}.{a}", "Hoparlör");
    const std::string b = device(Flow::Render, "{0.0.0.00000000}.{b}", std::nullopt);
    device(Flow::Render, "{0.0.0.00000000}.{c}", "Unplugged", {}, {}, audio::kStateUnplugged);
    // Makes the second device the default, so the default mark cannot be confused with being first
    // in the list.
    m_audio->set_default(Flow::Render, b);
    auto list = *list_output_devices();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, a);
    EXPECT_EQ(list[0].name, "Hoparlör");
    EXPECT_FALSE(list[0].is_default);
    EXPECT_EQ(list[1].name, b);  // unreadable name: the id
    EXPECT_TRUE(list[1].is_default);

    // No default is no error; a failing endpoint id fails the whole list.
    m_audio->inject_fault("default_endpoint");
    // The same device was marked a moment ago; with the default lookup failing, the list still
    // arrives but the mark is gone.
    EXPECT_FALSE((*list_output_devices())[1].is_default);
    m_audio->inject_fault("id", a, 1);
    EXPECT_FALSE(list_output_devices());
}

// Neither special device has a registry entry here, so each is recognised by one property alone:
// the second has the known id but the name "x", the third the known description but an ordinary
// id.
TEST_F(Devices, TheVirtualMicrophoneIsTheApoDevice) {
    device(Flow::Capture, "{0.0.1.00000000}.{real}", "Gerçek Mikrofon");
    device(Flow::Capture, platform::virtual_mic_source_id(), "x");
    device(Flow::Capture, "{0.0.1.00000000}.{named}",
           std::string(platform::kVirtualMicSourceDescription));
    auto list = *scan_mic_endpoints(false);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_FALSE(list[0].apo);
    EXPECT_TRUE(list[1].apo);  // by its id
    EXPECT_TRUE(list[2].apo);  // by its description
}

// Four endpoints cover the ways a scan can find or miss the effect: a list value in slot 15, no
// value at all, a single string in slot 14 and a malformed string in slot 7. One scan without
// usage and one with it then run over the same devices.
TEST_F(Devices, MicScanReadsSlotsDefaultsLevelsAndUsage) {
    const std::string m1 =
        device(Flow::Capture, "{0.0.1.00000000}.{m1}", std::nullopt, "BTHHFENUM");
    const std::string m2 =
        device(Flow::Capture, "{0.0.1.00000000}.{m2}", "Kulaklık (Hands-Free AG Audio)");
    const std::string m3 = device(Flow::Capture, "nodots", "USB Mic", "USB");
    const std::string m4 = device(Flow::Capture, "{0.0.1.00000000}.{m4}", "Short slot");
    // Only the communications default is set. The general default is expected on m1, the first
    // capture device added.
    m_audio->set_default(Flow::Capture, audio::Role::Communications, m2);
    // The class id is second in the list and in lower case, so a match must look past the first
    // string and ignore case. The key part is "{m1}", the text after the last dot of the endpoint
    // id.
    ASSERT_TRUE(
        registry().set(platform::RegHive::LocalMachine, kFxKey + "{m1}\\FxProperties", fx_value(15),
                       platform::RegValue::multi_sz({"{00000000-0000-0000-0000-000000000001}",
                                                     "{439646cb-d9eb-478c-a981-2e3649a5cedb}"})));
    ASSERT_TRUE(registry().set(platform::RegHive::LocalMachine, kFxKey + "nodots\\FxProperties",
                               fx_value(14),
                               platform::RegValue::sz("{439646CB-D9EB-478C-A981-2E3649A5CEDB}")));
    // 37 characters: never a match.
    ASSERT_TRUE(registry().set(platform::RegHive::LocalMachine, kFxKey + "{m4}\\FxProperties",
                               fx_value(7),
                               platform::RegValue::sz("{439646CB-D9EB-478C-A981-2E3649A5CEDB")));
    m_audio->set_volume(m3, 0.4f, false);
    // The level of m4 cannot be read. This must leave that one level empty, not fail the scan.
    m_audio->inject_fault("master_scalar", m4);
    // Of these six sessions two names remain: the repeated Discord.exe counts once and the
    // nameless one shows as "?". Our own process, the "TULMO" executable and the inactive session
    // drop out.
    session(m1, 5, "Discord.exe");
    session(m1, 5, "Discord.exe");
    session(m1, 0, "?", SessionState::Active, "no bar");
    session(m1, audio::current_process_id(), "core.exe");
    session(m1, 9, "TULMO-core.exe");
    session(m1, 6, "obs.exe", SessionState::Inactive);

    auto plain = *scan_mic_endpoints(false);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0].name, m1);  // unreadable name: the id
    EXPECT_TRUE(plain[0].apo);
    EXPECT_TRUE(plain[0].is_default);
    EXPECT_FALSE(plain[0].is_default_communications);
    // The enumerator of m1 would say Bluetooth, but without the usage flag the field keeps its
    // false value, as the application list stays empty.
    EXPECT_FALSE(plain[0].bluetooth);  // not asked for usage
    EXPECT_TRUE(plain[0].apps.empty());
    EXPECT_FALSE(plain[1].apo);
    EXPECT_TRUE(plain[1].is_default_communications);
    EXPECT_TRUE(plain[2].apo);  // an id without "." is the key part whole
    ASSERT_TRUE(plain[2].level);
    EXPECT_FLOAT_EQ(*plain[2].level, 0.4f);
    EXPECT_FALSE(plain[3].apo);
    EXPECT_FALSE(plain[3].level);

    auto usage = *scan_mic_endpoints(true);
    EXPECT_TRUE(usage[0].bluetooth);  // enumerator BTHHFENUM
    // Unlike the list of playing apps, the scan keeps a session without process id or name, so an
    // unknown user of the microphone still shows.
    EXPECT_EQ(usage[0].apps, (std::vector<std::string>{"Discord.exe", "?"}));
    EXPECT_TRUE(usage[1].bluetooth);  // "Hands-Free" in the name, no enumerator
    EXPECT_FALSE(usage[2].bluetooth);
}

// The microphone is matched to the default output by container id. Three capture devices share
// "{h}" with the output, and the first of them with an active session wins: quiet has only an
// inactive one, and later comes after busy.
TEST_F(Devices, HeadsetMicrophoneOfTheDefaultOutput) {
    const std::string out = device(Flow::Render, "{0.0.0.00000000}.{out}", "Headset", {}, "{h}");
    const std::string other = device(Flow::Capture, "{0.0.1.00000000}.{x}", "Other", {}, "{x}");
    const std::string quiet =
        device(Flow::Capture, "{0.0.1.00000000}.{q}", "Headset Mic 1", {}, "{h}");
    const std::string busy = device(Flow::Capture, "{0.0.1.00000000}.{b}", std::nullopt, {}, "{h}");
    const std::string later =
        device(Flow::Capture, "{0.0.1.00000000}.{l}", "Headset Mic 3", {}, "{h}");
    // An active session on a device in another container must not attract the choice.
    session(other, 1, "a.exe");
    session(quiet, 2, "a.exe", SessionState::Inactive);
    session(busy, 3, "a.exe");
    session(busy, 3, "b.exe");
    session(busy, 4, "c.exe");
    session(later, 5, "d.exe");
    auto mic = find_output_device_mic();
    // Two layers are checked: the call succeeded, and it found a microphone.
    ASSERT_TRUE(mic && *mic);
    EXPECT_EQ((*mic)->name, "");  // unreadable name
    // One pid per active session, repeats kept: process 3 has two sessions and appears twice.
    EXPECT_EQ((*mic)->pids, (std::vector<std::uint32_t>{3, 3, 4}));

    // An output without a container cannot be matched to a microphone. That is a successful call
    // with no result, not an error.
    m_audio->set_default(Flow::Render,
                         device(Flow::Render, "{0.0.0.00000000}.{nc}", "No container"));
    EXPECT_FALSE(find_output_device_mic().value().has_value());
}

TEST_F(Devices, EndpointVolumeIsClampedAndUnmuted) {
    const std::string m = device(Flow::Capture, "{0.0.1.00000000}.{m}", "Mic");
    // Starts muted at 0.2, so both the level and the mute flag have to change.
    m_audio->set_volume(m, 0.2f, true);
    // Requests are limited to 0.0 to 1.0, so 1.7 becomes 1.0 and -3.0 below becomes 0.0.
    auto level = set_endpoint_volume(m, 1.7f);
    ASSERT_TRUE(level);
    EXPECT_FLOAT_EQ(*level, 1.0f);
    EXPECT_FALSE(m_audio->muted(m));
    EXPECT_FLOAT_EQ(*set_endpoint_volume(m, -3.0f), 0.0f);

    m_audio->inject_fault("master_scalar", m, 1);  // the read-back only
    // If the new level cannot be read back, the requested one is returned instead of an error.
    EXPECT_FLOAT_EQ(*set_endpoint_volume(m, 0.5f), 0.5f);
    m_audio->inject_fault("set_mute", m);  // unmute is best effort
    EXPECT_TRUE(set_endpoint_volume(m, 0.5f));
    m_audio->inject_fault("set_master_scalar", m);
    EXPECT_FALSE(set_endpoint_volume(m, 0.5f));
    // The fault above names m only, so this failure comes from the unknown endpoint.
    EXPECT_FALSE(set_endpoint_volume("{0.0.1.00000000}.{gone}", 0.5f));
}

TEST_F(Devices, OutputDeviceFallsBackToTheDefault) {
    // The enumerator is made before any device exists and is used throughout, so later lookups
    // must see devices added since.
    auto e = std::move(*m_audio->create_enumerator());
    auto none = open_output_device(*e, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "varsayılan ses çıkışı yok");
    // The message names the missing default output, and the underlying audio error must be kept as
    // a cause.
    EXPECT_FALSE(none.error().causes().empty());

    const std::string def = device(Flow::Render, "{0.0.0.00000000}.{def}", "Default");
    const std::string gone =
        device(Flow::Render, "{0.0.0.00000000}.{gone}", "Gone", {}, {}, audio::kStateUnplugged);
    const std::string other = device(Flow::Render, "{0.0.0.00000000}.{o}", "Other");
    // An unplugged, an unknown and an empty id all end at the default output, here the first
    // render device added. Only an active device is opened as asked.
    EXPECT_EQ(*(*open_output_device(*e, gone))->id(), def);
    EXPECT_EQ(*(*open_output_device(*e, "{0.0.0.00000000}.{unknown}"))->id(), def);
    EXPECT_EQ(*(*open_output_device(*e, std::string()))->id(), def);
    EXPECT_EQ(*(*open_output_device(*e, other))->id(), other);
}

TEST_F(Devices, FeedRegistrationAndDllChecks) {
    // With nothing registered both checks are false: "missing" means registered without a usable
    // file, so it is not simply the opposite of "present".
    EXPECT_FALSE(apo_registered_dll_path());
    EXPECT_FALSE(apo_dll_present());
    EXPECT_FALSE(apo_dll_missing());

    const auto dll = m_dir / "TulmoApo.dll";
    std::ofstream(dll) << "x";
    auto reg = registry();
    // The registered path is in quotes, and the path read back must come without them.
    ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, kDllKey, "",
                        platform::RegValue::sz("\"" + dll.string() + "\"")));
    EXPECT_EQ(*apo_registered_dll_path(), dll.string());
    EXPECT_TRUE(apo_dll_present());
    EXPECT_FALSE(apo_dll_missing());

    ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, kDllKey, "",
                        platform::RegValue::sz(m_dir.string())));
    EXPECT_FALSE(apo_dll_present());  // a folder
    EXPECT_TRUE(apo_dll_missing());
    const auto link = m_dir / "link.dll";
    // The link leads to the file that counted as present above, yet a registration through it is
    // reported missing: the path itself must be a regular file.
    std::filesystem::create_symlink(dll, link);
    ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, kDllKey, "",
                        platform::RegValue::sz(link.string())));
    EXPECT_TRUE(apo_dll_missing());  // a link
    ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, kDllKey, "",
                        platform::RegValue::sz((m_dir / "nope").string())));
    EXPECT_TRUE(apo_dll_missing());
}

// Reading gives one string whatever the text type: list items are joined with ";" and empty ones
// dropped, so {"one", "", "two"} gives "one;two". A number, a missing value and a missing key give
// nothing.
TEST_F(Devices, RegistryStringsJoinListsAndRefuseOtherTypes) {
    auto reg = registry();
    ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, "A\\B", "list",
                        platform::RegValue::multi_sz({"one", "", "two"})));
    // The length 3 is needed, since a plain literal would end at the NUL. Inside a single string
    // that NUL separates items just as in a list.
    ASSERT_TRUE(reg.set(platform::RegHive::LocalMachine, "A\\B", "nul",
                        platform::RegValue::sz(std::string("x\0y", 3))));
    ASSERT_TRUE(
        reg.set(platform::RegHive::LocalMachine, "A\\B", "num", platform::RegValue::from_dword(7)));
    // Key and value names are found regardless of case, as in the Windows registry.
    EXPECT_EQ(*read_registry_string("a\\b", "LIST"), "one;two");
    EXPECT_EQ(*read_registry_string("A\\B", "nul"), "x;y");
    EXPECT_FALSE(read_registry_string("A\\B", "num"));
    EXPECT_FALSE(read_registry_string("A\\B", "missing"));
    EXPECT_FALSE(read_registry_string("A\\C", "list"));
}

// Text before the JSON object is skipped, but after it only white space may follow. An unfinished
// object is refused, not repaired.
TEST(HelperStatus, OutputParseAcceptsALeadingLogAndRefusesTrailingText) {
    const std::pair<std::string, bool> cases[] = {
        {R"({"version":"1.0","slots":[]})", true},
        {"helper: starting\n{\"version\":\"1.0\"}\r\n \t", true},
        {"{\"version\":\"1.0\"} trailing", false},
        {"no json here", false},
        {"{\"version\":", false},
        {"\xff\xfe{\"name\":\"a\xffz\"}", true},  // invalid UTF-8 replaced, also inside the value
        {"", false},
    };
    for (const auto& [text, ok] : cases)
        EXPECT_EQ(parse_helper_status_output(text).has_value(), ok) << text;
    // The bad byte inside the value becomes U+FFFD, three bytes in UTF-8, and the letters around
    // it survive.
    EXPECT_EQ((*parse_helper_status_output("\xff{\"name\":\"a\xffz\"}"))["name"], "a\xEF\xBF\xBDz");
}

TEST(HelperStatus, RunsTheHelperAndReadsItsOutput) {
    std::random_device rd;
    const auto dir =
        std::filesystem::temp_directory_path() / ("tulmo-helper-test-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    const auto helper = dir / "tulmo-helper";
    // The script exits with 2 and prints nothing unless its first argument is "status". Otherwise
    // it prints a log line and the JSON, then exits with 1.
    std::ofstream(helper) << "#!/bin/sh\n[ \"$1\" = status ] || exit 2\necho 'log line'\n"
                             "echo '{\"dll_installed\": true, \"repair_count\": 2}'\nexit 1\n";
    // A newly written file is not executable, so the script could not be started without this.
    std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
    auto status = run_helper_status_at(helper);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["repair_count"], 2);  // the exit code is not looked at
    EXPECT_FALSE(run_helper_status_at(dir / "missing"));
    EXPECT_FALSE(run_helper_status_at(dir));
    std::filesystem::remove_all(dir);
}

TEST(DiagnosisLog, HoldsTheLastTextUnderItsLock) {
    {
        // The returned object holds the lock for as long as it lives. The inner block must end
        // before the next call, which takes the same lock.
        auto log = last_diagnosis_log();
        EXPECT_TRUE(log.lock.owns_lock());
        log.text = "mikrofon: ok";
    }
    EXPECT_EQ(last_diagnosis_log().text, "mikrofon: ok");
}

}  // namespace
}  // namespace tulmo::core
