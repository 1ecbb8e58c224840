// Sound-kind classification over the socket: a core of the test build on the
// virtual audio backend, the models fetched from the fake maker service (the
// stand-ins, pinned), the waits shortened, sounds imported from sox fixtures
// and their kinds read back from "sounds.list".

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/testing/classifier_stand_ins.h"
#include "platform/net/crypto.h"
#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::Json;
using platform::testing::FakeMaker;

constexpr const char* kEff = "efficientat-mn10-as-v2.onnx";
constexpr const char* kYam = "yamnet.onnx";

std::string digest_of(const fs::path& p) { return *platform::net::sha256_file_hex(p); }

// Prepares the fake service, the audio devices and the overrides, but leaves the core stopped. A
// test can therefore change overrides or put model files in place before it calls start().
class Classify : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(tulmo::testing::classifier_stand_ins().empty());
        std::string why;
        fake = FakeMaker::start(&why);
        ASSERT_TRUE(fake) << why;
        serve(kEff, "efficientat-mn10-as-v2.onnx");
        serve(kYam, "yamnet-speech.onnx");
        const auto config = core.root() / "audio.json";
        // The virtual backend reads its devices from this file, one default for playback and one
        // for recording.
        std::ofstream(config)
            << R"({"devices": [)"
            << R"({"id": "spk", "flow": "render", "name": "Test Hoparlör", "default": true},)"
            << R"({"id": "mic", "flow": "capture", "name": "Test Mikrofon", "default": true}]})";
        core.set_env("TULMO_AUDIO_BACKEND", "virtual");
        core.set_env("TULMO_AUDIO_VIRTUAL_CONFIG", config.string());
        overrides["tools_base"] = fake->url("/tools/");
        overrides["pins"] = {{kEff, stand_in_digest("efficientat-mn10-as-v2.onnx")},
                             {kYam, stand_in_digest("yamnet-speech.onnx")}};
        // Values are in milliseconds. Some log lines below still announce a retry after one hour
        // ("1 saat sonra"), though model_pause and download_backoff cut those waits to 1 s and 2
        // s.
        overrides["classify_waits_ms"] = {{"start", 200},          {"idle", 300},
                                          {"download_check", 300}, {"model_pause", 1000},
                                          {"play_poll", 50},       {"download_backoff", 2000}};
    }

    static std::string stand_in_digest(const char* name) {
        return digest_of(tulmo::testing::classifier_stand_ins() / name);
    }
    // What the fake serves under /tools/<as>.
    void serve(const char* as, const char* stand_in) {
        // create_symlink fails when the name exists, so an earlier link is removed first; removing
        // a missing one is no error.
        fs::remove(fake->tools_dir() / as);
        fs::create_symlink(tulmo::testing::classifier_stand_ins() / stand_in,
                           fake->tools_dir() / as);
    }
    // The overrides are written and announced in the environment before the process starts, so
    // later changes to them need another start(). The client connects only after the core has
    // logged "hazır" (ready). Calling this again after a shutdown replaces the old client.
    void start() {
        std::ofstream(core.root() / "overrides.json") << overrides.dump();
        core.set_env("TULMO_TEST_OVERRIDES", (core.root() / "overrides.json").string());
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
        auto c = RpcClient::connect(core.pipe_path());
        ASSERT_TRUE(c) << c.error().text();
        client.emplace(std::move(*c));
    }
    void set_classify(bool on) {
        // Reads the whole settings object and sends it back with one value changed, so the other
        // settings keep their values.
        Json s = call(*client, "settings.get")["result"];
        s["classify"] = on;
        ASSERT_TRUE(call(*client, "settings.set", s.dump()).contains("result"));
    }
    // A sox fixture in the test's folder.
    fs::path fixture(const std::string& name, const std::string& format,
                     const std::string& effects) {
        const fs::path p = core.root() / name;
        // The effects stay unquoted so that the shell splits them into arguments. Any output from
        // sox counts as a failure and shows up in the message.
        EXPECT_EQ(run_command(fmt::format("sox -n {} '{}' {}", format, p.string(), effects)), "")
            << name;
        return p;
    }
    fs::path tone(const std::string& name, int freq, int dbfs, int seconds = 10) {
        return fixture(name, "-D -r 48000 -c 1 -b 16",
                       fmt::format("synth {} sine {} gain {}", seconds, freq, dbfs));
    }
    // Imports one file; its sound's id and stored path.
    std::pair<std::int64_t, std::string> import(const fs::path& p) {
        const Json reply = call(*client, "sounds.import", Json{{"paths", {p.string()}}}.dump());
        // A file the library does not add as new fails here, so each import in a test needs audio
        // of its own.
        EXPECT_EQ(reply["result"]["added"].size(), 1u) << reply.dump();
        const Json& s = reply["result"]["added"][0];
        return {s["id"].get<std::int64_t>(), s["path"].get<std::string>()};
    }
    Json sound(std::int64_t id) {
        const Json list = call(*client, "sounds.list");
        for (const auto& s : list["result"])
            if (s["id"] == id) return s;
        return Json();
    }
    Json status() { return call(*client, "classify.status")["result"]; }
    fs::path models() const { return core.root() / "tools" / "models"; }
    // With the error code, a models folder that does not exist yet gives an empty list instead of
    // an exception. Names are sorted because directory order is unspecified, and unfinished part
    // files are listed too.
    std::vector<std::string> model_files() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(models(), ec))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::size_t requests_for(const std::string& path) const {
        std::size_t n = 0;
        // The comparison adds 1 for each request whose path matches exactly, whatever its outcome,
        // so failed attempts count.
        for (const auto& r : fake->requests()) n += r.path == path;
        return n;
    }

    // Members are destroyed in reverse order: the client goes first, then the core, and the fake
    // service last, so it outlives the process that downloads from it.
    std::unique_ptr<FakeMaker> fake;
    CoreProcess core;
    Json overrides = Json::object();
    std::optional<RpcClient> client;
};

TEST_F(Classify, AFreshInstallationDownloadsBothModelsAndClassifiesTheLibrary) {
    start();
    EXPECT_EQ(call(*client, "classify.status")["result"].dump(),
              R"({"done":0,"model":false,"total":0})");
    fs::create_directories(models());
    // A model under a different file name is planted here; the later listing of exactly two files
    // shows that it was removed.
    std::ofstream(models() / "efficientat-mn10-as.onnx") << "old";
    // Classification is off during the imports so that all eight sounds wait and are taken as one
    // batch.
    set_classify(false);
    struct Want {
        std::int64_t id;
        // A null kind means the sound was never classified, while "none" is a stored result.
        Json kind;
        bool sure;
    };
    std::vector<Want> want;
    auto add = [&](const fs::path& p, Json kind, bool sure) {
        want.push_back({import(p).first, std::move(kind), sure});
    };
    add(tone("speech.wav", 1000, -6), "speech", true);
    add(tone("music.wav", 4000, -6), "music", true);
    add(tone("effect.wav", 12000, -6), "effect", true);
    add(fixture("silence.wav", "-r 48000 -c 1 -b 16", "synth 10 sine 1000 vol 0"), "none", false);
    // Noise of amplitude 0.00009 peaks near -81 dBFS. It is stored as 32-bit float, so it stays
    // quiet sound rather than digital silence, yet it should still come out as "none".
    add(fixture("quiet.wav", "-r 48000 -c 1 -e floating-point -b 32",
                "synth 10 whitenoise vol 0.00009"),
        "none", false);
    // Five seconds of silence precede the tone, so a classifier that looked only at the start
    // would miss the speech.
    add(fixture("late.wav", "-D -r 48000 -c 1 -b 16", "synth 10 sine 1000 gain -6 pad 5 0"),
        "speech", true);
    // This sound imports normally and its stored file is then overwritten with text. It cannot be
    // decoded, but it still gets the kind "none" and counts as done.
    auto [text_id, text_path] = import(tone("text.wav", 440, -6, 2));
    want.push_back({text_id, "none", false});
    // This one's stored file is deleted after the import. It keeps a null kind and is left out of
    // the count, which is why 7 of 8 are done at the end.
    auto [gone_id, gone_path] = import(tone("gone.wav", 660, -6, 2));
    want.push_back({gone_id, nullptr, false});
    std::ofstream(text_path, std::ios::trunc) << "bu bir ses değil";
    fs::remove(gone_path);
    EXPECT_EQ(status().dump(), R"({"done":0,"model":false,"total":8})");

    // Events get a connection of their own, opened before classification is switched on, so that
    // none is missed or mixed with the replies on the main client.
    RpcClient sub = *RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(sub.send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
    // Takes the reply to the subscription off the stream, so that what follows is events.
    ASSERT_TRUE(sub.read_line());
    set_classify(true);
    auto line = core.wait_for_log_line("^ses türü: 7 ses \\d+ ms$", 60'000);
    ASSERT_TRUE(line);

    // The downloads, in order, as the maker's service saw them.
    auto requests = fake->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/tools/efficientat-mn10-as-v2.onnx");
    EXPECT_EQ(requests[1].path, "/tools/yamnet.onnx");
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("User-Agent"), "Tulmo/0.0.108");
        // A download that starts from nothing must ask for the whole file, not for a range.
        EXPECT_FALSE(r.header("Range"));
    }
    const auto log = core.stderr_lines();
    // Gives the position of a line in the log, or -1 if it is absent, so that the order of two
    // lines can be compared.
    auto index_of = [&](const std::string& text) {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (CoreProcess::text_of(log[i]) == text) return std::ptrdiff_t(i);
        return std::ptrdiff_t(-1);
    };
    // The file has 19,781,154 bytes, which is 18.86 binary megabytes; the log drops the fraction.
    const auto eff_line = index_of("ses türü: efficientat-mn10-as-v2.onnx indi (18 MB)");
    const auto yam_line = index_of("ses türü: yamnet.onnx indi (15 MB)");
    EXPECT_GE(eff_line, 0);
    EXPECT_GT(yam_line, eff_line);
    EXPECT_TRUE(
        core.wait_for_log_line(fmt::format("^ses türü: {} çözülemedi \\(.+\\)$", text_id), 1));
    EXPECT_EQ(model_files(), (std::vector<std::string>{kEff, kYam}));
    for (const auto& f : model_files()) {
        struct stat st {};
        ::stat((models() / f).c_str(), &st);
        // The mask strips the file-type bits. What remains must be read and write for the owner
        // alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }

    for (const auto& w : want) {
        const Json s = sound(w.id);
        EXPECT_EQ(s["kind"], w.kind) << w.id << " " << s.dump();
        EXPECT_EQ(s["kind_sure"], w.sure) << w.id;
    }
    EXPECT_EQ(status().dump(), R"({"done":7,"model":true,"total":8})");
    // One "library_changed" for the batch.
    int changed = 0;
    // Reads until no event arrives for 500 ms, so a second library_changed that followed closely
    // would be counted too.
    for (Json e = next_event(sub, 500); !e.is_null(); e = next_event(sub, 500))
        changed += e.value("type", "") == "library_changed";
    EXPECT_EQ(changed, 1);

    // The thread, at nice 19.
    bool seen = false;
    // Linux lists each thread of a process under /proc/<pid>/task. A thread name holds at most 15
    // characters, and "tulmo-classify" has 14, so it appears in full.
    for (const auto& t : fs::directory_iterator(fmt::format("/proc/{}/task", core.pid()))) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "tulmo-classify") continue;
        seen = true;
        std::ifstream stat_file(t.path() / "stat");
        std::string stat_text((std::istreambuf_iterator<char>(stat_file)), {});
        // The name in parentheses may itself contain spaces or brackets, so parsing starts after
        // the last ')'. The first value read is then field 3 of the line, which puts field 19 at
        // index 16.
        std::istringstream rest(stat_text.substr(stat_text.rfind(')') + 2));
        std::vector<std::string> fields(17);
        for (auto& f : fields) rest >> f;
        EXPECT_EQ(fields[16], "19");  // field 19 of the whole line
    }
    EXPECT_TRUE(seen);
}

// The 1 kHz tone at -20 dBFS, which EfficientAT calls speech without being
// sure, against each YAMNet stand-in.
TEST_F(Classify, YamnetCanOnlyConfirm) {
    // Only the certainty varies between the cases. The kind stays "speech" even when the second
    // model says music or silence, or cannot run.
    struct Case {
        const char* stand_in;
        bool sure;
    } cases[] = {{"yamnet-speech.onnx", true},
                 {"yamnet-music.onnx", false},
                 {"yamnet-silence.onnx", false},
                 {"yamnet-broken.onnx", false}};
    fs::create_directories(models());
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "efficientat-mn10-as-v2.onnx",
                       models() / kEff);
    bool first = true;
    int seconds = 10;  // each case its own audio, so that the import adds a sound
    for (const auto& c : cases) {
        // The core is stopped at this point, shut down at the end of the previous case, so the
        // next start loads the new link.
        fs::remove(models() / kYam);
        fs::create_symlink(tulmo::testing::classifier_stand_ins() / c.stand_in, models() / kYam);
        if (first) {
            start();
            first = false;
        } else {
            // The override file and the environment from the first case still apply, so the
            // process is simply started again. The library persists as well, but its earlier
            // sounds are already classified, so the batch is again one sound.
            ASSERT_TRUE(core.start());
            ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
            client.emplace(*RpcClient::connect(core.pipe_path()));
        }
        auto [id, path] = import(tone(fmt::format("quiet{}.wav", seconds), 1000, -20, seconds));
        ++seconds;
        ASSERT_TRUE(core.wait_for_log_line("^ses türü: 1 ses \\d+ ms$", 20'000)) << c.stand_in;
        const Json s = sound(id);
        EXPECT_EQ(s["kind"], "speech") << c.stand_in;
        EXPECT_EQ(s["kind_sure"], c.sure) << c.stand_in;
        // The broken second model must be reported in the log, while the first model's answer is
        // still stored as unsure.
        if (std::string(c.stand_in) == "yamnet-broken.onnx") {
            EXPECT_TRUE(core.wait_for_log_line(
                "^ses türü: ikinci görüş \\(YAMNet\\) çalışmadı \\(ses türü modeli çalışmıyor: "
                ".+\\)$",
                1));
        }
        call(*client, "core.shutdown");
        // Waiting for the exit keeps the old process from running while its model file is
        // exchanged for the next case.
        ASSERT_EQ(core.wait_exit(), 0);
    }
}

TEST_F(Classify, AModelOfTheWrongSizeIsNotInstalledAndIsReplaced) {
    fs::create_directories(models());
    // One byte short of the expected 19,781,154, so size alone must rule this file out.
    std::ofstream(models() / kEff, std::ios::binary) << std::string(19'781'153, 'x');
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "yamnet-speech.onnx",
                       models() / kYam);
    overrides["classify_waits_ms"]["start"] = 1000;  // time to read the status first
    start();
    EXPECT_EQ(status()["model"], false);
    import(tone("speech.wav", 1000, -6));
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: 1 ses \\d+ ms$", 20'000));
    EXPECT_EQ(fs::file_size(models() / kEff), 19'781'154u);
    EXPECT_EQ(requests_for("/tools/efficientat-mn10-as-v2.onnx"), 1u);
    // The second model was already in place and must not be fetched along with the first.
    EXPECT_EQ(requests_for("/tools/yamnet.onnx"), 0u);
    EXPECT_EQ(status()["model"], true);
}

TEST_F(Classify, TheSettingOffTakesNothing) {
    start();
    set_classify(false);
    auto [id, path] = import(tone("speech.wav", 1000, -6));
    // At 300 ms an idle period, 1500 ms covers about five rounds in which a download or a
    // classification could have begun.
    std::this_thread::sleep_for(1500ms);  // several idle periods
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(sound(id)["kind"], nullptr);
    // Switching the setting on must pick up the sound imported while it was off, without a new
    // import.
    set_classify(true);
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: 1 ses \\d+ ms$", 20'000));
    EXPECT_EQ(sound(id)["kind"], "speech");
}

TEST_F(Classify, PlayingSoundsDelayEachSoundUntilTheyStop) {
    fs::create_directories(models());
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "efficientat-mn10-as-v2.onnx",
                       models() / kEff);
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "yamnet-speech.onnx",
                       models() / kYam);
    start();
    set_classify(false);
    auto [loop_id, loop_path] = import(tone("loop.wav", 440, -6, 1));
    // The tone lasts only one second, so it is looped to keep playing through the wait below.
    ASSERT_TRUE(call(*client, "sounds.update", Json{{"id", loop_id}, {"looped", true}}.dump())
                    .contains("result"));
    import(tone("speech.wav", 1000, -6));
    import(tone("music.wav", 4000, -6));
    ASSERT_TRUE(call(*client, "play", Json{{"id", loop_id}}.dump()).contains("result"));
    set_classify(true);
    // The first sound waits its 120 polls of 50 ms; the stop lets the others go.
    std::this_thread::sleep_for(7s);
    ASSERT_TRUE(call(*client, "stop_all").contains("result"));
    auto line = core.wait_for_log_line("^ses türü: 3 ses \\d+ ms$", 20'000);
    ASSERT_TRUE(line);
    std::smatch m;
    const std::string text = CoreProcess::text_of(*line);
    ASSERT_TRUE(std::regex_search(text, m, std::regex("(\\d+) ms$")));
    const long ms = std::stol(m[1]);
    // The lower bound is one full wait of 6 s. Had all three sounds waited in full, the batch
    // would have taken at least 18 s, well above the upper bound.
    EXPECT_GE(ms, 6000);
    EXPECT_LT(ms, 12'000);
}

TEST_F(Classify, ACorruptModelIsRemovedAndFetchedAgainAfterThePause) {
    fs::create_directories(models());
    fs::copy_file(tulmo::testing::classifier_stand_ins() / "efficientat-broken.onnx",
                  models() / kEff);
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "yamnet-speech.onnx",
                       models() / kYam);
    start();
    auto [id, path] = import(tone("speech.wav", 1000, -6));
    ASSERT_TRUE(core.wait_for_log_line(
        "^ses türü: efficientat-mn10-as-v2.onnx bozuk \\(özet tutmuyor\\), yeniden indirilecek$",
        20'000));
    // Despite the hour named in this line, model_pause is 1000 ms here, so the batch completes
    // within the next wait.
    ASSERT_TRUE(core.wait_for_log_line(
        "^ses türü: model çalışmadı \\(ses türü modeli çalışmıyor: .+\\); 1 saat sonra yeniden$",
        5000));
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: 1 ses \\d+ ms$", 30'000));
    // One request means the file was fetched as a replacement, and only once.
    EXPECT_EQ(requests_for("/tools/efficientat-mn10-as-v2.onnx"), 1u);
    EXPECT_EQ(sound(id)["kind"], "speech");
}

TEST_F(Classify, WithoutThePinACorruptModelStaysAndNothingIsFetched) {
    // Must come before start(), which writes the overrides. Without a digest to compare, the core
    // cannot tell that the file is corrupt, so it must leave it in place.
    overrides["pins"].erase(kEff);
    fs::create_directories(models());
    fs::copy_file(tulmo::testing::classifier_stand_ins() / "efficientat-broken.onnx",
                  models() / kEff);
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "yamnet-speech.onnx",
                       models() / kYam);
    start();
    import(tone("speech.wav", 1000, -6));
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: model çalışmadı \\(.+\\); 1 saat sonra yeniden$",
                                       20'000));
    // Longer than the 1000 ms model_pause, so a retry that fetched the model would have shown
    // itself by now.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(fs::exists(models() / kEff));
    EXPECT_TRUE(fake->requests().empty());
}

TEST_F(Classify, WithoutTheRuntimeNothingIsRemovedAndTheCoreAnswers) {
    // The library path points into a folder that does not exist, so loading the runtime fails
    // while both model files are good.
    overrides["onnxruntime_library"] = (core.root() / "yok" / "libonnxruntime.so.1").string();
    fs::create_directories(models());
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "efficientat-mn10-as-v2.onnx",
                       models() / kEff);
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "yamnet-speech.onnx",
                       models() / kYam);
    start();
    import(tone("speech.wav", 1000, -6));
    ASSERT_TRUE(core.wait_for_log_line(
        "^ses türü: model çalışmadı \\(ses türü modeli çalışmıyor: ONNX çalışma ortamı açılamadı: "
        ".+\\); 1 saat sonra yeniden$",
        20'000));
    // A failure of the runtime must not be taken for a bad model: both files stay where they are.
    EXPECT_EQ(model_files(), (std::vector<std::string>{kEff, kYam}));
    EXPECT_TRUE(call(*client, "ping").contains("result"));
}

TEST_F(Classify, ADownloadFailureIsLoggedAndRetriedAfterTheBackOff) {
    // The service answers 404 for the first model until the scenario is replaced by an empty one
    // below.
    fake->scenario("/tools/efficientat-mn10-as-v2.onnx", {{"status", 404}});
    start();
    import(tone("speech.wav", 1000, -6));
    ASSERT_TRUE(core.wait_for_log_line(
        "^ses türü: model inemedi \\(indirme başarısız \\(HTTP 404\\)\\); 1 saat sonra yeniden "
        "denenecek$",
        20'000));
    const auto first = std::chrono::steady_clock::now();
    // A failed download must leave nothing behind, not even a part file.
    EXPECT_TRUE(model_files().empty());
    fake->scenario("/tools/efficientat-mn10-as-v2.onnx", Json::object());
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: 1 ses \\d+ ms$", 20'000));
    // The clock starts after the log line has been seen, a little later than the failure itself,
    // so the bound is 1500 ms rather than the full 2000 ms back-off.
    EXPECT_GE(std::chrono::steady_clock::now() - first, 1500ms);
    // One request failed and one succeeded; the second model needed only one.
    EXPECT_EQ(requests_for("/tools/efficientat-mn10-as-v2.onnx"), 2u);
    EXPECT_EQ(requests_for("/tools/yamnet.onnx"), 1u);
}

TEST_F(Classify, NothingConfiguredFetchesNothing) {
    // With no base address the core must log that the maker's service is not configured, and send
    // no request.
    overrides.erase("tools_base");
    start();
    import(tone("speech.wav", 1000, -6));
    ASSERT_TRUE(core.wait_for_log_line(
        "^ses türü: model inemedi \\(üreticinin web hizmeti bu derlemede yapılandırılmamış\\); 1 "
        "saat sonra yeniden denenecek$",
        20'000));
    EXPECT_TRUE(fake->requests().empty());
    EXPECT_EQ(status()["model"], false);
}

TEST_F(Classify, TheUsersKindWinsOverABatchInFlight) {
    // Each classification is held up by a second, which leaves time to set the kind by hand while
    // the batch runs.
    overrides["classify_delay_ms"] = 1000;
    start();
    set_classify(false);
    auto [id, path] = import(tone("speech.wav", 1000, -6));
    import(tone("effect.wav", 12000, -6));
    set_classify(true);
    // Once the second model has arrived the batch can begin, so the user's choice below lands
    // while it is under way.
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: yamnet.onnx indi", 20'000));
    Json reply = call(*client, "sounds.set_kind", Json{{"ids", {id}}, {"kind", "music"}}.dump());
    ASSERT_TRUE(reply.contains("result")) << reply.dump();
    ASSERT_TRUE(core.wait_for_log_line("^ses türü: 2 ses \\d+ ms$", 20'000));
    const Json s = sound(id);
    // The tone alone would give "speech", so "music" shows that the batch did not overwrite the
    // user's choice. A kind set by hand also counts as sure.
    EXPECT_EQ(s["kind"], "music");
    EXPECT_EQ(s["kind_sure"], true);
    EXPECT_EQ(s["kind_user"], true);
}

TEST_F(Classify, QuittingDuringADelayedClassificationStoresNothing) {
    overrides["classify_delay_ms"] = 4000;
    fs::create_directories(models());
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "efficientat-mn10-as-v2.onnx",
                       models() / kEff);
    fs::create_symlink(tulmo::testing::classifier_stand_ins() / "yamnet-speech.onnx",
                       models() / kYam);
    start();
    set_classify(false);
    auto [id, path] = import(tone("speech.wav", 1000, -6));
    import(tone("music.wav", 4000, -6));
    set_classify(true);
    std::this_thread::sleep_for(700ms);  // the first classification is under way
    const auto asked = std::chrono::steady_clock::now();
    call(*client, "core.shutdown");
    ASSERT_EQ(core.wait_exit(), 0);
    // The classification under way runs out (at most one delay after the
    // ask); the second one never starts, which would end 7.3 s after it at
    // the earliest. The bound between leaves a loaded machine's exit 2.5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 6500ms);
    // A wait of 1 ms only looks at what is already logged; the process has exited and can add
    // nothing.
    EXPECT_FALSE(core.wait_for_log_line("^ses türü: \\d+ ses", 1));
    // The restart reads what was stored on disk. The 4000 ms delay is still in the overrides, so a
    // null kind here cannot yet have been replaced by a new classification.
    start();
    EXPECT_EQ(sound(id)["kind"], nullptr);
}

TEST_F(Classify, QuittingDuringASlowDownloadLeavesNoPart) {
    // Pacing the transfer keeps it running long enough for the shutdown to arrive in the middle.
    fake->scenario("/tools/efficientat-mn10-as-v2.onnx", {{"pace_ms", 100}});
    start();
    import(tone("speech.wav", 1000, -6));
    // The transfer is under way once the part file exists.
    for (int i = 0; i < 200 && !fs::exists(models() / "efficientat-mn10-as-v2.part"); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(models() / "efficientat-mn10-as-v2.part"));
    const auto asked = std::chrono::steady_clock::now();
    call(*client, "core.shutdown");
    ASSERT_EQ(core.wait_exit(), 0);
    // The shutdown must break off the transfer rather than wait for it to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    EXPECT_TRUE(model_files().empty());
    // Stopping on purpose must not be logged as a failed download ("model inemedi").
    EXPECT_FALSE(core.wait_for_log_line("model inemedi", 1));
}

}  // namespace
}  // namespace tulmo::e2e
