/*
 * Feeds the doctor's check pass with scripted probes and compares the report it returns. Most
 * tests take the same healthy pair, healthy_snapshot() for the Controller's side and installed()
 * for the world outside, disturb a few values, call build_health_report and pick one check out by
 * its id. A wide table covers checks that a single variant, level and fix describe. The later
 * tests cover what depends on the order of checks, the audio server's configuration, the helper's
 * status or the clock. The last two call the summary and variable helpers directly, without
 * probes.
 */
#include "doctor/health_checks.h"

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/pages.h"
#include "platform/blake3.h"

#include "doctor/testing/fake_probes.h"

namespace tulmo::core {
namespace {

using testing::FakeProbes;

// One path ties the fake world together: it is the registered component, a key among the regular
// files and a key among the file contents. The digest is kept under the same path with ".blake3"
// appended.
const std::string kComponent = "/home/ayse/.local/share/tulmo/libtulmo_mic.so";

// Hashes the bytes as they stand, so a test can write a digest file that matches its component.
// The span only borrows the string's storage, which lives until the call returns.
std::string digest_of(const std::string& bytes) {
    return platform::blake3_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A healthy world with the component installed and the route live.
FakeProbes installed() {
    // Registration, regular file, contents and digest must agree for the apo check to pass. Rows
    // that want a broken component start here and disturb just one part of that agreement.
    FakeProbes p = FakeProbes::healthy();
    p.component = kComponent;
    p.regular_files.insert(kComponent);
    p.file_bytes[kComponent] = "component bytes";
    // The digest file ends in a newline, so the healthy result also relies on the check accepting
    // one after the digest.
    p.file_bytes[kComponent + ".blake3"] = digest_of("component bytes") + "\n";
    // Appending puts the virtual microphone after the ordinary one. Later tests count on that:
    // index 0 is "Mikrofon", index 1 is "Tulmo Mikrofon", and pop_back removes the virtual one.
    auto& devices = *p.capture;
    devices.push_back(DeviceInfo{"tulmo", "Tulmo Mikrofon", true, false, false, 1.0f, false, {}});
    return p;
}

// Gives the version, speaker name and sound count that come back in check variables, and a live
// route. Everything else keeps the struct's defaults, so a test states only what it changes.
HealthSnapshot healthy_snapshot() {
    HealthSnapshot s;
    s.status.version = "0.0.108";
    s.status.speaker = "Hoparlör";
    s.status.sounds = 3;
    s.route_state = std::uint8_t(MicRouteState::Live);
    return s;
}

// Keeps the report's order, so comparing the result checks the place of each check as well as its
// presence.
std::vector<std::string> ids(const HealthReport& r) {
    std::vector<std::string> out;
    for (const auto& c : r.checks) out.push_back(c.id);
    return out;
}

// The pointer leads into the report's own vector. It must not be used after that report is
// assigned to, changed or destroyed. If an id occurred twice, the first would be returned.
const HealthCheck* find(const HealthReport& r, std::string_view id) {
    for (const auto& c : r.checks) {
        if (c.id == id) return &c;
    }
    // Null is an expected answer here: several tests use it to show that a check was left out.
    return nullptr;
}

TEST(HealthChecks, HealthyWorldHasTheShapeAndNoProblem) {
    FakeProbes p = installed();
    const HealthReport r = build_health_report(healthy_snapshot(), p);
    // The whole list is compared, so a check that turns up needlessly, such as voice or overlay,
    // fails this test as surely as one that is lost.
    EXPECT_EQ(ids(r), (std::vector<std::string>{"update", "apo", "mic_route", "mic_muted",
                                                "mic_level", "speaker", "volumes", "hotkeys",
                                                "missing", "db", "disk", "audiosrv", "files"}));
    EXPECT_EQ(r.problems, 0u);
    EXPECT_EQ(r.worst, HealthLevel::Ok);
    // Comparing the entire map also rules out extra variables, which looking up a single key would
    // not.
    EXPECT_EQ(find(r, "update")->vars,
              (std::map<std::string, std::string>{{"version", "0.0.108"}}));
    EXPECT_EQ(find(r, "mic_level")->vars.at("pct"), "100");
    // With no file missing, n is the snapshot's sound count, 3. When files are missing it is their
    // number instead, as the table's row with n = 1 shows.
    EXPECT_EQ(find(r, "missing")->vars.at("n"), "3");
    EXPECT_EQ(find(r, "disk")->vars.at("gb"), "10");
    // Readers of the JSON may rely on one shape: the same seven keys for every check, whether or
    // not it has a fix. The expected list is alphabetical because that is how the object iterates.
    const base::Json json = health_report_to_json(r);
    for (const auto& c : json["checks"]) {
        std::vector<std::string> keys;
        for (auto it = c.begin(); it != c.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"alt", "fix", "group", "id", "level", "variant",
                                                  "vars"}));
    }
    // Index 7 is the place of "hotkeys" in the id list above, counted from 0. A check added before
    // it shifts the index.
    const auto hotkeys = json["checks"][7];
    // A fix or alt that is not set is written as null and not dropped, while empty variables
    // become an empty object and not null.
    EXPECT_TRUE(hotkeys["fix"].is_null());
    EXPECT_TRUE(hotkeys["alt"].is_null());
    EXPECT_EQ(hotkeys["vars"], base::Json::object());
}

// One disturbed world and the single check it is about. The rest of the report is not looked at,
// so a row may upset other checks without failing.
struct Row {
    const char* what;
    // Receives a fresh healthy snapshot and installed world, and edits both in place before the
    // pass runs.
    std::function<void(HealthSnapshot&, FakeProbes&)> world;
    const char* id;
    const char* variant;  // nullptr: the check is absent
    HealthLevel level = HealthLevel::Ok;
    // Variables that must be present with this text; an empty map compares nothing.
    std::map<std::string, std::string> vars = {};
    // An empty optional means that the fix is not compared. It does not claim that the check has
    // none.
    std::optional<HealthFix> fix = std::nullopt;
};

// Neighbouring rows often differ in one value, to show which condition makes a check appear or
// changes its variant. When a rule changes, look at both rows of such a pair.
TEST(HealthChecks, CheckTable) {
    // Builds the fix that names an action for the core to carry out. `open` below does the same
    // for a page or settings address.
    const auto core = [](const char* a) { return HealthFix{HealthFixKind::Core, a}; };
    const auto open = [](std::string_view u) {
        return HealthFix{HealthFixKind::Open, std::string(u)};
    };
    // Level limits are judged on the raw value, not on the rounded text: 0.595 and 0.6 both show
    // "60", yet only the first is low. NaN shows "0" but stays ok, since every "less than"
    // comparison with NaN is false. Free space is rounded down: 1073741823 bytes is one byte short
    // of 1024 MiB, so it shows "1023" MB and is low, while one byte more shows "1" GB and is ok.
    const std::vector<Row> rows = {
        {"mic muted",
         [](auto&, auto& p) { p.volumes["mic"].muted = true; },
         "mic_muted",
         "muted",
         HealthLevel::Error,
         {},
         core("mic_unmute")},
        {"only the virtual mic muted",
         [](auto&, auto& p) {
             // The mute check follows the microphone that feeds the route, which is "mic" in this
             // world. A muted endpoint under the virtual device's own id must not raise it.
             p.volumes["tulmo"] = EndpointVolume{1.0f, true, "tulmo"};
         },
         "mic_muted", "ok"},
        {"level 0.595",
         [](auto&, auto& p) { p.volumes["mic"].level = 0.595f; },
         "mic_level",
         "low",
         HealthLevel::Warn,
         {{"pct", "60"}},
         core("mic_level")},
        {"level 0.6",
         [](auto&, auto& p) { p.volumes["mic"].level = 0.6f; },
         "mic_level",
         "ok",
         HealthLevel::Ok,
         {{"pct", "60"}}},
        {"level NaN",
         [](auto&, auto& p) { p.volumes["mic"].level = std::nanf(""); },
         "mic_level",
         "ok",
         HealthLevel::Ok,
         {{"pct", "0"}}},
        {"no capture device",
         [](auto&, auto& p) { p.route_mic.reset(); },
         "mic_muted",
         "no_mic",
         HealthLevel::Error,
         {},
         open("ms-settings:sound")},
        {"no capture device: no level", [](auto&, auto& p) { p.route_mic.reset(); }, "mic_level",
         nullptr},
        {"cable speaker",
         [](auto& s, auto&) { s.status.speaker = "CABLE Input (VB-Audio)"; },
         "speaker",
         "virtual",
         HealthLevel::Warn,
         {{"device", "CABLE Input (VB-Audio)"}},
         open("ms-settings:sound")},
        {"virtual mic sink as speaker",
         [](auto& s, auto&) { s.status.speaker = "Tulmo Mikrofon Girişi"; },
         "speaker",
         "virtual",
         HealthLevel::Warn,
         {{"device", "Tulmo Mikrofon Girişi"}},
         open("ms-settings:sound")},
        {"speaker at 0.03",
         [](auto&, auto& p) { p.volumes[""].level = 0.03f; },
         "speaker",
         "muted",
         HealthLevel::Warn,
         {{"device", "Hoparlör"}},
         core("speaker_unmute")},
        {"no speaker",
         [](auto& s, auto&) { s.status.speaker.reset(); },
         "speaker",
         "none",
         HealthLevel::Error,
         {},
         open("ms-settings:sound")},
        {"output gone",
         [](auto& s, auto&) { s.settings.output_device = "nope"; },
         "output_device",
         "gone",
         HealthLevel::Warn,
         {},
         core("output_default")},
        {"record device gone",
         [](auto& s, auto&) { s.settings.record_device = "nope"; },
         "record_device",
         "gone",
         HealthLevel::Warn,
         {},
         core("record_device_default")},
        {"voice mic gone, component mode",
         [](auto& s, auto&) { s.settings.voice_mic = "nope"; },
         "voice_mic",
         "gone",
         HealthLevel::Error,
         {},
         core("voice_mic_default")},
        {"voice mic gone, safe mode",
         [](auto& s, auto&) {
             // The row before has the same missing microphone in component mode. Both modes must
             // give the same variant, level and fix.
             s.settings.voice_mic = "nope";
             s.settings.mic_output = MicRoute::Cable;
         },
         "voice_mic",
         "gone",
         HealthLevel::Error,
         {},
         core("voice_mic_default")},
        {"both volumes zero",
         [](auto& s, auto&) {
             // With both volumes at zero there is one check and the microphone's variant wins. The
             // one fix, volumes_reset, is offered for it.
             s.settings.mic_volume = 0;
             s.settings.speaker_volume = 0;
         },
         "volumes",
         "mic_zero",
         HealthLevel::Warn,
         {},
         core("volumes_reset")},
        {"speaker only",
         [](auto& s, auto&) { s.settings.target = PlayTarget::Speaker; },
         "target",
         "speaker_only",
         HealthLevel::Info,
         {},
         core("target_both")},
        {"safe mode without cable",
         [](auto& s, auto&) {
             // The mode and the route byte are set together: the setting selects safe mode, and
             // the byte tells the pass that the cable was not found.
             s.settings.mic_output = MicRoute::Cable;
             s.route_state = std::uint8_t(MicRouteState::NoCable);
         },
         "mic_route",
         "cable_missing",
         HealthLevel::Error,
         {},
         open(base::kVbCablePage)},
        {"safe mode: no apo", [](auto& s, auto&) { s.settings.mic_output = MicRoute::Cable; },
         "apo", nullptr},
        {"tampered",
         [](auto&, auto& p) { p.file_bytes[kComponent + ".blake3"] = std::string(64, 'a'); },
         "apo",
         "tampered",
         HealthLevel::Error,
         {},
         HealthFix{HealthFixKind::InstallApo, "tulmo"}},
        {"registration names a folder",
         [](auto&, auto& p) {
             // The path stays registered while nothing readable stands behind it. That gives
             // file_missing; not_installed is for a world where no component is registered, as a
             // row further down shows.
             p.regular_files.erase(kComponent);
             p.file_bytes.erase(kComponent);
         },
         "apo",
         "file_missing",
         HealthLevel::Error,
         {},
         HealthFix{HealthFixKind::InstallApo, "tulmo"}},
        {"component too big for the bound",
         [](auto&, auto& p) {
             // One byte over the bound, 16777217 in all. The old digest would not match these
             // bytes either, but the size is decided first: the file counts as unreadable, so the
             // variant is file_missing and not tampered.
             p.file_bytes[kComponent] = std::string(kComponentMaxBytes + 1, 'x');
         },
         "apo",
         "file_missing",
         HealthLevel::Error,
         {},
         HealthFix{HealthFixKind::InstallApo, "tulmo"}},
        {"nothing registered",
         [](auto&, auto& p) { p.component.reset(); },
         "apo",
         "not_installed",
         HealthLevel::Error,
         {{"clsid", "?"}, {"dll", "?"}, {"stage", "never_tried"}},
         HealthFix{HealthFixKind::InstallApo, "tulmo"}},
        {"voice changer, ai clean-up",
         [](auto& s, auto&) {
             // The voice check exists only while the changer is enabled. Here the AI engine is
             // chosen with some denoise and the changer is active, but the snapshot's ai_active is
             // still false, which gives ai_off. The next row changes only the engine and gets ok.
             s.settings.voice.enabled = true;
             s.settings.voice.clean.denoise = 0.5f;
             s.settings.voice.clean.engine = CleanEngine::Ai;
             s.voice_state = std::uint8_t(VoiceChangerState::Active);
         },
         "voice", "ai_off", HealthLevel::Info},
        {"voice changer, light clean-up",
         [](auto& s, auto&) {
             s.settings.voice.enabled = true;
             s.settings.voice.clean.denoise = 0.5f;
             s.settings.voice.clean.engine = CleanEngine::Light;
             s.voice_state = std::uint8_t(VoiceChangerState::Active);
         },
         "voice", "ok"},
        {"voice changer, no virtual mic",
         [](auto& s, auto&) {
             // Enabling matters: the last voice row sets the same NoApo state without it and
             // expects no check at all.
             s.settings.voice.enabled = true;
             s.voice_state = std::uint8_t(VoiceChangerState::NoApo);
         },
         "voice", "no_apo", HealthLevel::Error},
        {"voice state above 5 reads off",
         [](auto& s, auto&) {
             // A byte of 9 is beyond the last known state, 5, and is read as off. An enabled
             // changer that is off is shown as waiting, not as an error.
             s.settings.voice.enabled = true;
             s.voice_state = 9;
         },
         "voice", "waiting", HealthLevel::Info},
        {"voice changer off: no check",
         [](auto& s, auto&) { s.voice_state = std::uint8_t(VoiceChangerState::NoApo); }, "voice",
         nullptr},
        {"translator without key",
         [](auto& s, auto&) {
             // Enabled alone is not enough: the translator checks also need a tier, and a later
             // row without one expects no key check. No key is set in this row, so the check
             // reports it missing.
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Cpu;
         },
         "translator_key",
         "missing",
         HealthLevel::Warn,
         {},
         HealthFix{HealthFixKind::OpenTranslator, ""}},
        {"translator files incomplete",
         [](auto& s, auto& p) {
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Cpu;
             p.mt_files = false;
         },
         "translator",
         "files_missing",
         HealthLevel::Warn,
         {},
         HealthFix{HealthFixKind::OpenTranslator, ""}},
        {"smart model wanted and missing",
         [](auto& s, auto& p) {
             // The larger model is asked for only when smart is on and the chosen model allows it.
             // The next row keeps every value here, adds the model "fast", and the check
             // disappears.
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Cpu;
             s.settings.translator.smart = true;
             p.mt_model = false;
         },
         "smart_model",
         "missing",
         HealthLevel::Info,
         {},
         HealthFix{HealthFixKind::OpenTranslator, ""}},
        {"fast model chosen: no larger model asked",
         [](auto& s, auto& p) {
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Cpu;
             s.settings.translator.smart = true;
             s.settings.translator.model = "fast";
             p.mt_model = false;
         },
         "smart_model", nullptr},
        {"graphics-card tier fell back",
         [](auto& s, auto& p) {
             // Falling back is worth a line only if the graphics card was asked for. The next row
             // has the same mt_fell_back with the processor tier and expects no check.
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Gpu;
             p.mt_fell_back = true;
         },
         "translator_gpu", "cpu_fallback", HealthLevel::Info},
        {"processor tier: no fall-back row",
         [](auto& s, auto& p) {
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Cpu;
             p.mt_fell_back = true;
         },
         "translator_gpu", nullptr},
        {"translator without tier: nothing",
         [](auto& s, auto&) { s.settings.translator.enabled = true; }, "translator_key", nullptr},
        {"dictation without key",
         [](auto& s, auto&) {
             // Dictation is set up in full, with a hotkey and the dictate switch on top of an
             // enabled translator with a tier, so that only the key is lacking.
             s.settings.translator.enabled = true;
             s.settings.translator.tier = TranslatorTier::Cpu;
             s.settings.translator.hotkey = "F8";
             s.settings.translator.dictate = true;
         },
         "dictate_key",
         "missing",
         HealthLevel::Warn,
         {},
         HealthFix{HealthFixKind::OpenTranslator, ""}},
        {"one file missing",
         [](auto& s, auto&) { s.missing_files = 1; },
         "missing",
         "some",
         HealthLevel::Warn,
         {{"n", "1"}},
         HealthFix{HealthFixKind::ShowMissing, ""}},
        {"library check failed",
         [](auto& s, auto&) { s.library_ok = false; },
         "db",
         "corrupt",
         HealthLevel::Error,
         {},
         HealthFix{HealthFixKind::OpenBackup, ""}},
        {"a newer release",
         [](auto& s, auto&) {
             // The check reads both the update_available flag and latest.version. Its variable
             // holds the offered version, 0.0.109, where the healthy check holds the running one,
             // 0.0.108.
             s.status.online =
                 base::Json{{"update_available", true}, {"latest", {{"version", "0.0.109"}}}};
         },
         "update",
         "available",
         HealthLevel::Info,
         {{"version", "0.0.109"}},
         HealthFix{HealthFixKind::Update, ""}},
        {"no notice could be read",
         [](auto& s, auto&) { s.notice_error = "bağlantı kurulamadı: 127.0.0.1"; },
         "update",
         "unknown",
         HealthLevel::Info,
         {{"reason", "bağlantı kurulamadı: 127.0.0.1"}}},
        {"diagnostics off", [](auto& s, auto&) { s.settings.diagnostics = false; }, "diagnostics",
         "off", HealthLevel::Info},
        {"only tulmo-ui beside the core",
         [](auto&, auto& p) { p.regular_files.erase("/opt/tulmo/tulmo-helper"); },
         "files",
         "removed",
         HealthLevel::Error,
         {{"files", "tulmo-helper"}},
         open(base::kMakerDownloadPage)},
        {"neither program",
         [](auto&, auto& p) { p.regular_files = {kComponent}; },
         "files",
         "removed",
         HealthLevel::Error,
         {{"files", "tulmo-ui, tulmo-helper"}},
         open(base::kMakerDownloadPage)},
        {"free space 1 GiB less a byte",
         [](auto&, auto& p) { p.free = 1073741823; },
         "disk",
         "low",
         HealthLevel::Warn,
         {{"mb", "1023"}}},
        {"free space exactly 1 GiB",
         [](auto&, auto& p) { p.free = 1073741824; },
         "disk",
         "ok",
         HealthLevel::Ok,
         {{"gb", "1"}}},
        {"free space unreadable", [](auto&, auto& p) { p.free.reset(); }, "disk", nullptr},
        {"sound server down", [](auto&, auto& p) { p.server = false; }, "audiosrv", "stopped",
         HealthLevel::Error},
        {"sound server unknown", [](auto&, auto& p) { p.server.reset(); }, "audiosrv", nullptr},
        {"narrow format",
         [](auto& s, auto&) {
             // The pair's first number is the sample rate, and it is what reaches the variables.
             s.status.mic_format = std::pair<std::uint32_t, std::uint32_t>{16000, 1};
         },
         "mic_format",
         "narrow",
         HealthLevel::Info,
         {{"rate", "16000"}}},
        {"crash after a panic",
         [](auto&, auto& p) {
             p.crashed = true;
             // The text is cut to kCrashDetailChars before names are masked. 47 characters stand
             // before the z's, so 160 - 47 = 113 of them stay; masking first would leave 45 in
             // front and keep 115. The cut counts characters, not bytes: İ takes two bytes in
             // UTF-8, and a byte count would keep only 112. Masking then turns the path up to its
             // extension into <dosya> and the user name into <kullanıcı>.
             p.panic = "PANİK [tulmo-mic] /home/ayse/src/x.cpp:3: ayse " + std::string(300, 'z');
         },
         "crash",
         "panic",
         HealthLevel::Info,
         {{"detail", "PANİK [tulmo-mic] <dosya>.cpp:3: <kullanıcı> " + std::string(113, 'z')}},
         HealthFix{HealthFixKind::Report, ""}},
        {"crash without panic",
         [](auto&, auto& p) { p.crashed = true; },
         "crash",
         "last_time",
         HealthLevel::Info,
         {},
         HealthFix{HealthFixKind::Report, ""}},
        {"overlay not wanted", [](auto&, auto& p) { p.overlay = false; }, "overlay", nullptr},
        {"menu hotkey, overlay alive", [](auto& s, auto&) { s.settings.menu_hotkey = "F9"; },
         "overlay", "ok", HealthLevel::Ok},
        {"menu hotkey, overlay dead",
         [](auto& s, auto& p) {
             // A dead overlay matters only when something needs it. The menu hotkey is one such
             // need; with no need, as in the "overlay not wanted" row, the same dead overlay gives
             // no check.
             s.settings.menu_hotkey = "F9";
             p.overlay = false;
         },
         "overlay",
         "dead",
         HealthLevel::Warn,
         {},
         core("overlay_restart")},
        {"translator card with a tier, overlay dead",
         [](auto& s, auto& p) {
             // The translator needs the overlay only when it is enabled, its card is switched on
             // and a tier is chosen. The next row leaves out the tier and the check goes away.
             s.settings.translator.enabled = true;
             s.settings.translator.overlay = true;
             s.settings.translator.tier = TranslatorTier::Lite;
             p.overlay = false;
         },
         "overlay",
         "dead",
         HealthLevel::Warn,
         {},
         core("overlay_restart")},
        {"translator on without a tier",
         [](auto& s, auto& p) {
             s.settings.translator.enabled = true;
             s.settings.translator.overlay = true;
             p.overlay = false;
         },
         "overlay", nullptr},
        {"grab hotkey with a buffer",
         [](auto& s, auto& p) {
             // The grab hotkey needs the overlay only with a buffer to grab from: 30 seconds makes
             // the check appear, and 0 in the next row removes it.
             s.settings.grab_hotkey = "F8";
             s.settings.capture_buffer_secs = 30;
             p.overlay = false;
         },
         "overlay",
         "dead",
         HealthLevel::Warn,
         {},
         core("overlay_restart")},
        {"grab hotkey without a buffer",
         [](auto& s, auto& p) {
             s.settings.grab_hotkey = "F8";
             s.settings.capture_buffer_secs = 0;
             p.overlay = false;
         },
         "overlay", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both halves are built anew for each row, so no change can leak into the next one.
        HealthSnapshot s = healthy_snapshot();
        FakeProbes p = installed();
        row.world(s, p);
        const HealthReport r = build_health_report(s, p);
        const HealthCheck* c = find(r, row.id);
        // A row without a variant ends here, before the pointer is used.
        if (!row.variant) {
            EXPECT_EQ(c, nullptr);
            continue;
        }
        // Guards the dereferences below. A fatal assertion leaves the whole test function, so the
        // rows after a failing one are not run.
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->variant, row.variant);
        EXPECT_EQ(c->level, row.level);
        if (!row.vars.empty() || row.level == HealthLevel::Info) {
            // Only listed keys are compared, and extra ones pass. A listed key that is absent
            // makes at() throw, which also fails the test.
            for (const auto& [k, v] : row.vars) EXPECT_EQ(c->vars.at(k), v) << k;
        }
        if (row.fix) {
            // The optional must hold a value before its kind and data are read.
            ASSERT_TRUE(c->fix);
            EXPECT_EQ(c->fix->kind, row.fix->kind);
            EXPECT_EQ(c->fix->data, row.fix->data);
        }
    }
}

TEST(HealthChecks, ChecksWithoutALinuxMeaningAreNeverMade) {
    // These absences rest on the starting world. installed() sets no server configuration, and the
    // snapshot leaves the translator alone. Once a configuration is given, comms_fx and ducking do
    // appear, as the test of a read server shows, so new set-up here could change the outcome.
    for (MicRoute mode : {MicRoute::Apo, MicRoute::Cable}) {
        HealthSnapshot s = healthy_snapshot();
        s.settings.mic_output = mode;
        FakeProbes p = installed();
        const HealthReport r = build_health_report(s, p);
        // Without a server to read, no filter or role rule can be judged.
        for (const char* id : {"mic_privacy", "comms_fx", "ducking", "translator", "smart_model",
                               "translator_gpu"}) {
            EXPECT_EQ(find(r, id), nullptr) << id;
        }
    }
}

// A server holding the virtual microphone whole, plus `modules`.
platform::audio::ServerConfig server_with(std::vector<platform::audio::ServerModule> modules = {}) {
    // The virtual microphone is a chain: the sink, the sink's monitor, and the source whose
    // master_device names that monitor. The Tulmo sink and source are kept last in their lists,
    // because the cases below remove or change them through pop_back and back().
    platform::audio::ServerConfig c;
    c.sinks = {{"speakers", "Hoparlör", 0u, "", ""}, {"tulmo_mic_sink", "", 7u, "", ""}};
    c.sources = {{"mic", "Mikrofon", 1u, "", ""},
                 {"tulmo_mic_sink.monitor", "", 7u, "", "tulmo_mic_sink"},
                 {"tulmo_mic", "", 8u, "tulmo_mic_sink.monitor", ""}};
    c.modules = std::move(modules);
    return c;
}

// The component file, its digest and the capture list stay intact in every case, so the variant
// turns on the server's sinks and sources alone. An empty master is accepted, since PipeWire does
// not name one, but a master that names another device is not.
TEST(HealthChecks, VirtualMicrophoneAsTheServerHasIt) {
    using platform::audio::ServerConfig;
    struct Case {
        const char* what;
        std::function<void(ServerConfig&)> change;
        const char* variant;
    };
    const std::vector<Case> cases = {
        {"both devices, the source over the monitor", [](ServerConfig&) {}, "ok"},
        {"PipeWire's remap names no master",
         [](ServerConfig& c) { c.sources.back().master_device.clear(); }, "ok"},
        {"the sink unloaded", [](ServerConfig& c) { c.sinks.pop_back(); }, "not_installed"},
        {"the source unloaded", [](ServerConfig& c) { c.sources.pop_back(); }, "not_installed"},
        {"both unloaded",
         [](ServerConfig& c) {
             c.sinks.pop_back();
             // Keeps only the first source, the ordinary microphone; the monitor goes along with
             // the virtual source.
             c.sources.resize(1);
         },
         "not_installed"},
        {"the source over another device",
         [](ServerConfig& c) { c.sources.back().master_device = "mic"; }, "not_installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProbes p = installed();
        // The helper reports that all is in order. A not_installed result must therefore come from
        // the server, and its stage is "unknown" because the helper's answer explains nothing.
        p.helper = base::Json{
            {"dll_installed", true}, {"clsid_registered", true}, {"installed_device", "x"}};
        p.config = server_with();
        // The configuration is filled just above; changing it through an empty optional would be
        // undefined behaviour.
        c.change(*p.config);
        const HealthReport r = build_health_report(healthy_snapshot(), p);
        const HealthCheck* apo = find(r, "apo");
        ASSERT_NE(apo, nullptr);
        EXPECT_EQ(apo->variant, c.variant);
        // The view makes this a comparison of text. Comparing two const char pointers would
        // compare addresses.
        if (std::string_view(c.variant) == "ok") {
            EXPECT_EQ(apo->level, HealthLevel::Ok);
            continue;
        }
        EXPECT_EQ(apo->level, HealthLevel::Error);
        // The whole map is compared. The helper's booleans arrive as the words "true" and "false".
        EXPECT_EQ(apo->vars, (std::map<std::string, std::string>{
                                 {"clsid", "true"}, {"dll", "true"}, {"stage", "unknown"}}));
        ASSERT_TRUE(apo->fix);
        EXPECT_EQ(apo->fix->kind, HealthFixKind::InstallApo);
        EXPECT_EQ(apo->fix->data, "tulmo");
        // A missing microphone offers two ways out: install again, or move to safe mode.
        ASSERT_TRUE(apo->alt);
        EXPECT_EQ(apo->alt->kind, HealthFixKind::SafeMode);
    }
}

TEST(HealthChecks, FiltersAndDuckingOfAReadServer) {
    // A server's loaded modules and the two checks read from them. Both variable maps are compared
    // in full, so each case lists everything it expects.
    struct Case {
        const char* what;
        std::vector<platform::audio::ServerModule> modules;
        bool pipewire;
        const char* fx_variant;
        std::map<std::string, std::string> fx_vars;
        const char* duck_variant;
        std::map<std::string, std::string> duck_vars;
    };
    // An echo canceller over the virtual microphone counts as AEC, NS and AGC, less what its
    // arguments switch off: analog_gain_control=0 leaves "AEC,NS", and speex with denoise=0 leaves
    // "AEC,AGC". The ducking mode keeps the module's name and volume but not its roles. PipeWire
    // is reported as ducking with no module loaded, with mode "?" and the session manager as the
    // policy.
    const std::vector<Case> cases = {
        {"nothing loaded", {}, false, "ok", {{"fx", "-"}}, "ok", {}},
        {"echo canceller on the virtual microphone, speakers ducked",
         {{20, "module-echo-cancel", "source_master=tulmo_mic aec_args='analog_gain_control=0'"},
          {21, "module-role-ducking", "ducking_roles=any volume=30%"}},
         false,
         "suppress",
         {{"fx", "AEC,NS"}},
         "on",
         {{"mode", "module-role-ducking volume=30%"}}},
        {"gain control alone changes nothing",
         {{20, "module-echo-cancel",
           "source_master=tulmo_mic aec_method=speex "
           "aec_args='denoise=0'"}},
         false,
         "suppress",
         {{"fx", "AEC,AGC"}},
         "ok",
         {}},
        {"PipeWire",
         {},
         true,
         "ok",
         {{"fx", "-"}},
         "on",
         {{"mode", "?"}, {"policy", "session_manager"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProbes p = installed();
        p.config = server_with(c.modules);
        p.config->pipewire = c.pipewire;
        const HealthReport r = build_health_report(healthy_snapshot(), p);
        const std::vector<std::string> order = ids(r);
        // Each in its place: effects after the microphone, ducking after
        // the devices.
        EXPECT_EQ(order,
                  (std::vector<std::string>{"update", "apo", "mic_route", "mic_muted", "mic_level",
                                            "comms_fx", "speaker", "ducking", "volumes", "hotkeys",
                                            "missing", "db", "disk", "audiosrv", "files"}));
        const HealthCheck* fx = find(r, "comms_fx");
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(fx->variant, c.fx_variant);
        // A filter that was found is information and not a problem, which is why the problem count
        // at the end of the loop stays 0 in each case.
        EXPECT_EQ(fx->level,
                  std::string_view(c.fx_variant) == "ok" ? HealthLevel::Ok : HealthLevel::Info);
        EXPECT_EQ(fx->vars, c.fx_vars);
        EXPECT_FALSE(fx->fix) << "the filter is the user's own set-up";
        const HealthCheck* duck = find(r, "ducking");
        ASSERT_NE(duck, nullptr);
        EXPECT_EQ(duck->variant, c.duck_variant);
        EXPECT_EQ(duck->vars, c.duck_vars);
        // Only active ducking carries a fix, since otherwise there is nothing to switch off.
        if (std::string_view(c.duck_variant) == "on") {
            EXPECT_EQ(duck->level, HealthLevel::Info);
            ASSERT_TRUE(duck->fix);
            EXPECT_EQ(duck->fix->kind, HealthFixKind::Core);
            EXPECT_EQ(duck->fix->data, "ducking_off");
        } else {
            EXPECT_EQ(duck->level, HealthLevel::Ok);
            EXPECT_FALSE(duck->fix);
        }
        EXPECT_EQ(r.problems, 0u);
    }
    // No effects check where the pass found no virtual microphone, or in
    // safe mode; ducking still applies.
    for (MicRoute mode : {MicRoute::Apo, MicRoute::Cable}) {
        FakeProbes p = installed();
        p.config = server_with();
        HealthSnapshot s = healthy_snapshot();
        s.settings.mic_output = mode;
        // In component mode the device is taken from the capture list while the server still holds
        // it, so the effects check depends on the pass finding the device. In safe mode the device
        // stays and the mode alone drops the check.
        if (mode == MicRoute::Apo) p.capture->pop_back();
        const HealthReport r = build_health_report(s, p);
        EXPECT_EQ(find(r, "comms_fx"), nullptr);
        EXPECT_NE(find(r, "ducking"), nullptr);
    }
}

TEST(HealthChecks, HelperStagesOfNotInstalled) {
    struct Case {
        base::Json status;  // null: the run failed
        const char* stage;
        const char* dll;
        const char* clsid;
    };
    // The stage is worked out from what the helper says. A file present but not registered is
    // com_failed. An absent file is dll_gone if there is a trace of an earlier install, either a
    // device or the consent. All present is unknown, and no trace is never_tried. A value that is
    // not a boolean, such as "yes", counts as not given and shows as "?", just like a missing key.
    const std::vector<Case> cases = {
        {{{"dll_installed", true}, {"clsid_registered", false}}, "com_failed", "true", "false"},
        {{{"dll_installed", false}, {"installed_device", "x"}}, "dll_gone", "false", "?"},
        {{{"dll_installed", false}, {"consent_unsigned", true}}, "dll_gone", "false", "?"},
        {{{"dll_installed", true}, {"clsid_registered", true}, {"installed_device", "x"}},
         "unknown",
         "true",
         "true"},
        {{{"installed_device", nullptr}, {"dll_installed", "yes"}}, "never_tried", "?", "?"},
        {nullptr, "no_helper", "?", "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.dump());
        // Starts from the plain healthy world, which has no component in place, so the check turns
        // to the helper's status for its stage.
        FakeProbes p = FakeProbes::healthy();
        // A null status stands for a failed run, so the optional is emptied; storing the null
        // would instead be an answer with nothing in it.
        if (c.status.is_null()) {
            p.helper.reset();
        } else {
            p.helper = c.status;
        }
        const HealthReport r = build_health_report(healthy_snapshot(), p);
        const HealthCheck* apo = find(r, "apo");
        ASSERT_NE(apo, nullptr);
        EXPECT_EQ(apo->variant, "not_installed");
        EXPECT_EQ(apo->vars.at("stage"), c.stage);
        EXPECT_EQ(apo->vars.at("dll"), c.dll);
        EXPECT_EQ(apo->vars.at("clsid"), c.clsid);
        ASSERT_TRUE(apo->alt);
        EXPECT_EQ(apo->alt->kind, HealthFixKind::SafeMode);
    }
}

TEST(HealthChecks, NotLoadingVariants) {
    struct Case {
        bool bluetooth;
        base::Json status;
        const char* variant;
        HealthFixKind fix;
        std::optional<HealthFixKind> alt;
    };
    // A fixed clock in milliseconds makes the age of a repair exact. 300'000 is five minutes ago
    // and counts as recent; 3'600'000 is an hour ago and does not.
    const std::int64_t now = 1'800'000'000'000;
    // After a recent repair, Bluetooth decides first, even with protection_disabled false. Next,
    // an explicit false gives the protected variant; true or no value gives the plain after-repair
    // one. The fixes swap places: where repairing again would not help, safe mode comes first and
    // installing second.
    const std::vector<Case> cases = {
        {false,
         {{"last_repair_ms", now - 300'000}},
         "not_loading_after_repair",
         HealthFixKind::SafeMode,
         HealthFixKind::InstallApo},
        {false,
         {{"last_repair_ms", now - 300'000}, {"protection_disabled", true}},
         "not_loading_after_repair",
         HealthFixKind::SafeMode,
         HealthFixKind::InstallApo},
        {false,
         {{"last_repair_ms", now - 300'000}, {"protection_disabled", false}},
         "not_loading_protected",
         HealthFixKind::InstallApo,
         HealthFixKind::SafeMode},
        {true,
         {{"last_repair_ms", now - 300'000}, {"protection_disabled", false}},
         "not_loading_bt",
         HealthFixKind::SafeMode,
         HealthFixKind::InstallApo},
        {false,
         {{"last_repair_ms", now - 3'600'000}, {"problems", {"a", 3, "b"}}},
         "not_loading",
         HealthFixKind::InstallApo,
         HealthFixKind::SafeMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.dump());
        FakeProbes p = installed();
        p.now = now;
        p.helper = c.status;
        (*p.capture)[1].apps = {"Discord.exe"};
        (*p.capture)[1].bluetooth = c.bluetooth;
        HealthSnapshot s = healthy_snapshot();
        // The healthy snapshot has a live route. An idle one, while a program is listed on the
        // virtual microphone, is what leads to the not_loading variants.
        s.route_state = std::uint8_t(MicRouteState::Idle);
        const HealthReport r = build_health_report(s, p);
        const HealthCheck* route = find(r, "mic_route");
        ASSERT_NE(route, nullptr);
        EXPECT_EQ(route->variant, c.variant);
        EXPECT_EQ(route->level, HealthLevel::Error);
        ASSERT_TRUE(route->fix);
        EXPECT_EQ(route->fix->kind, c.fix);
        ASSERT_TRUE(route->alt);
        // Each case above names an alt, so the dereference holds; a new case without one would
        // have to be handled here.
        EXPECT_EQ(route->alt->kind, *c.alt);
        EXPECT_EQ(route->vars.at("device"), "Tulmo Mikrofon");
        if (std::string(c.variant) == "not_loading") {
            // The helper's problems are ["a", 3, "b"]: the number is skipped and the strings are
            // joined with "; ".
            EXPECT_EQ(route->vars.at("why"), "a; b");
        }
    }
}

// The programs are listed on the ordinary microphone, index 0, while the component sits on the
// other device. That yields wrong_device even though the snapshot's route is live.
TEST(HealthChecks, WrongDeviceNamesTheProgramsWithoutExe) {
    FakeProbes p = installed();
    (*p.capture)[0].apps = {"Discord.exe.exe", "obs.EXE"};
    const HealthReport r = build_health_report(healthy_snapshot(), p);
    const HealthCheck* route = find(r, "mic_route");
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->variant, "wrong_device");
    // Every trailing ".exe" is taken off, so "Discord.exe.exe" becomes "Discord". The match is
    // case-sensitive, so "obs.EXE" stays whole.
    EXPECT_EQ(route->vars.at("apps"), "Discord, obs.EXE");
    EXPECT_EQ(route->vars.at("device"), "Mikrofon");
    // `device` is the microphone the programs use and `installed` the one that has the component.
    // The fix therefore targets "mic", the device in use.
    EXPECT_EQ(route->vars.at("installed"), "Tulmo Mikrofon");
    ASSERT_TRUE(route->fix);
    EXPECT_EQ(route->fix->kind, HealthFixKind::InstallApo);
    EXPECT_EQ(route->fix->data, "mic");
}

TEST(HealthChecks, RouteByteAboveThreeReadsNoApoAndNeedsUpdateFix) {
    FakeProbes p = installed();
    p.file_bytes.erase(kComponent);  // the file test decides "not_installed"
    p.regular_files.erase(kComponent);
    HealthSnapshot s = healthy_snapshot();
    // 7 is beyond the last known route state, 3, and is read as NoApo.
    s.route_state = 7;
    s.settings.voice.enabled = true;
    s.voice_state = std::uint8_t(VoiceChangerState::NeedsUpdate);
    HealthReport r = build_health_report(s, p);
    EXPECT_EQ(find(r, "mic_route")->variant, "not_installed");
    const HealthCheck* voice = find(r, "voice");
    ASSERT_NE(voice, nullptr);
    EXPECT_EQ(voice->variant, "needs_update");
    EXPECT_EQ(voice->level, HealthLevel::Warn);
    ASSERT_TRUE(voice->fix);
    // The fix is aimed at the capture device that carries the component.
    EXPECT_EQ(voice->fix->data, "tulmo");

    // No component device at all: no fix.
    FakeProbes none = FakeProbes::healthy();
    // The capture list is now an error and not an empty list. With no device known there is no
    // route to judge, and the voice check stays but has no device to offer a fix for.
    none.capture = base::fail(base::Error("tarama olmadı"));
    r = build_health_report(s, none);
    EXPECT_EQ(find(r, "mic_route"), nullptr);
    // Looked up again because assigning to r invalidated the earlier pointer.
    voice = find(r, "voice");
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(voice->fix);
}

TEST(HealthChecks, WorstAndProblems) {
    HealthReport r;
    // The error comes first and the warning second, so a summary that merely kept the last level
    // would fail.
    r.checks.push_back(HealthCheck{"a", "mic", HealthLevel::Error, "x", {}, {}, {}});
    r.checks.push_back(HealthCheck{"b", "mic", HealthLevel::Warn, "x", {}, {}, {}});
    summarize_health_report(r);
    EXPECT_EQ(r.worst, HealthLevel::Error);
    EXPECT_EQ(r.problems, 2u);
    // The same report is reused, so the summary must count afresh: problems falls from 2 to 0.
    // Info ranks above Ok for `worst` but is not a problem.
    r.checks = {HealthCheck{"a", "mic", HealthLevel::Ok, "x", {}, {}, {}},
                HealthCheck{"b", "mic", HealthLevel::Info, "x", {}, {}, {}}};
    summarize_health_report(r);
    EXPECT_EQ(r.worst, HealthLevel::Info);
    EXPECT_EQ(r.problems, 0u);
    // An empty report must fall back to Ok and not keep the Info from the call before.
    r.checks.clear();
    summarize_health_report(r);
    EXPECT_EQ(r.worst, HealthLevel::Ok);
}

// Explicit types pick the overload under test. The map's text must match exactly, without grouping
// or padding.
TEST(HealthChecks, WithVarForms) {
    HealthCheck c;
    // The largest 64-bit value would come out as -1 if it passed through a signed type on the way
    // to text.
    c = with_var(std::move(c), "n", std::uint64_t(18446744073709551615ull));
    c = with_var(std::move(c), "rate", std::uint32_t(48000));
    c = with_var(std::move(c), "pct", std::int32_t(-5));
    c = with_var(std::move(c), "version", std::string_view("1"));
    // The same key again: the later value, "2", must replace "1".
    c = with_var(std::move(c), "version", std::string_view("2"));
    EXPECT_EQ(
        c.vars,
        (std::map<std::string, std::string>{
            {"n", "18446744073709551615"}, {"pct", "-5"}, {"rate", "48000"}, {"version", "2"}}));
}

}  // namespace
}  // namespace tulmo::core
