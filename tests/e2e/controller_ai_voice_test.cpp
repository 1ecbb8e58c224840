// The AI voice from outside: the model's state as "voice.state" shows it
// (missing, loading, ready, failed) with the stream's latency, and the
// signed model's catalogue and download against the fake maker service.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/testing/fake_maker.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;
using platform::testing::FakeMaker;
using platform::testing::SigningKey;

// Two voices; the second one's pitch is not a whole number, to see the f32
// widened on the way out.
constexpr const char* kVoices =
    R"([{"name":"Deniz","f0":120,"gender":"erkek"},{"name":"Ada","f0":220.7,"formant":0.5}])";

// Returns the bytes of the written file, so a test can publish them and later compare the
// installed copy. The tool has to print nothing; any output fails the test. The voices are passed
// in single quotes, so the JSON must not contain one. A different seed is used where a second,
// distinct model is needed.
std::string make_model(const fs::path& path, int seed = 1) {
    EXPECT_EQ(run_command(fmt::format("'{}' '{}' --speakers 2 --seed {} --voices '{}'",
                                      TULMO_MAKE_VC_MODEL_BIN, path.string(), seed, kVoices)),
              "");
    return platform::testing::read_whole(path);
}

// Counts lines, not occurrences: a line that holds the part twice still adds one.
int count_lines(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// A core on the virtual backend, restarted with the given variables.
void restart_with(ControllerCore& c, const std::vector<std::pair<std::string, std::string>>& env) {
    // A running process does not see changes to its variables, so they are set between the stop
    // and the start. A client connected before this belongs to the stopped core; callers connect
    // anew afterwards.
    c.stop();
    for (const auto& [k, v] : env) c.core.set_env(k, v);
    c.start();
}

// Sends back the complete settings with three fields changed, so the others keep their values. The
// full reply is returned, and the caller has to check that it holds a result.
Json select_ai_voice(RpcClient& client, bool ai_clean) {
    Json settings = call(client, "settings.get")["result"];
    settings["voice"]["enabled"] = true;
    settings["voice"]["effect"] = "ai:1";
    settings["voice"]["ai_clean"] = ai_clean;
    return call(client, "settings.set", settings.dump());
}

// Polls "voice.state" until `done` holds (or about `ms` passed); every "ai"
// word seen on the way, without repeats.
template <class Done>
std::vector<std::string> watch_state(RpcClient& client, Done done, Json& last, int ms = 10000) {
    // Only the last word is compared, so a state that comes back is recorded again: idle, loading,
    // idle gives three entries. The order check of the caller depends on that.
    std::vector<std::string> seen;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        // Filled on every round, so after a timeout the caller still holds the latest state.
        // Running out of time is not reported, which is why callers check the value again
        // themselves.
        last = call(client, "voice.state")["result"];
        const std::string ai = last.value("ai", "");
        if (seen.empty() || seen.back() != ai) seen.push_back(ai);
        if (done(last)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return seen;
}

TEST(ControllerAiVoice, ModelStatesAndTheStreamsLatency) {
    ControllerCore c({});
    {
        // No model anywhere: "missing", and nothing logged.
        RpcClient client = c.connect();
        ASSERT_TRUE(select_ai_voice(client, false).contains("result"));
        Json s;
        watch_state(
            client, [](const Json& j) { return j["ai"] == "missing"; }, s);
        EXPECT_EQ(s["ai"], "missing") << s.dump();
        EXPECT_EQ(count_lines(c.core.stderr_lines(), "yapay zekâ modeli"), 0);
    }

    const fs::path model = c.core.root() / "model.safetensors";
    make_model(model);
    // Nothing selects the voice again after this restart, so the test relies on the core having
    // kept the settings from before.
    restart_with(c, {{"TULMO_VC_MODEL", model.string()}});
    {
        RpcClient client = c.connect();
        Json s;
        const auto seen = watch_state(
            client, [](const Json& j) { return j["ai"] == "ready"; }, s);
        ASSERT_EQ(s["ai"], "ready") << s.dump();
        // Only forward: idle (before the first block), loading, ready.
        const std::vector<std::string> order{"idle", "loading", "ready"};
        // The position in the order only moves forward. Polling may miss a short state, so idle,
        // ready is fine and moves it from 0 to 2. With idle, loading, idle the second idle finds
        // no match after position 1, runs to 3 and fails, as does a word that is not in the list.
        std::size_t at = 0;
        for (const auto& w : seen) {
            while (at < order.size() && order[at] != w) ++at;
            EXPECT_LT(at, order.size()) << "state went back to " << w;
        }
        EXPECT_TRUE(c.core.wait_for_log_line(
            R"(^ses değiştirici: yapay zekâ modeli hazır \(2 ses, 48000 Hz, \d+ ms\)$)"));
        // The figures below hold for a 48000 Hz stream only; with another rate they are not
        // checked. 46.875 ms is 2250 samples at that rate, and the clean-up adds 20 ms, or 960
        // samples, which makes 66.875. Both are multiples of 1/8 and so exact in binary, which
        // allows the comparison with ==.
        if (s["rate"] == 48000) {
            // The stream's own delay plus the low cut's: the rest of the
            // clean-up is off without ai_clean.
            watch_state(
                client, [](const Json& j) { return j["meter"]["latency_ms"] == 46.875; }, s, 3000);
            EXPECT_EQ(s["meter"]["latency_ms"], 46.875) << s.dump();
            ASSERT_TRUE(select_ai_voice(client, true).contains("result"));
            watch_state(
                client, [](const Json& j) { return j["meter"]["latency_ms"] == 66.875; }, s, 3000);
            EXPECT_EQ(s["meter"]["latency_ms"], 66.875) << s.dump();
            // The latency is reported in full even while the meter shows the AI voice as not
            // active.
            EXPECT_EQ(s["meter"]["ai_active"], false);
        }
    }

    // A file that is no model: "failed", and the line again about every 5 s.
    std::ofstream(model, std::ios::binary | std::ios::trunc) << "kein Modell";
    const fs::path corrupt = c.core.root() / "corrupt.safetensors";
    // The copy puts the bad content under a path the core has not been given before.
    fs::copy_file(model, corrupt);
    restart_with(c, {{"TULMO_VC_MODEL", corrupt.string()}});
    {
        RpcClient client = c.connect();
        Json s;
        watch_state(
            client, [](const Json& j) { return j["ai"] == "failed"; }, s);
        EXPECT_EQ(s["ai"], "failed") << s.dump();
        const auto started = std::chrono::steady_clock::now();
        // Ends at the second line or after 9 s. With a retry about every 5 s the second one falls
        // well inside that, and a third is not yet due when the lines are counted.
        while (count_lines(c.core.stderr_lines(),
                           "ses değiştirici: yapay zekâ modeli açılamadı: ") < 2 &&
               std::chrono::steady_clock::now() - started < std::chrono::seconds(9))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(
            count_lines(c.core.stderr_lines(), "ses değiştirici: yapay zekâ modeli açılamadı: "),
            2);
        // The clock started when "failed" was seen, about the time of the first line. The bound
        // lies well under 5 s to leave room for slow polling, yet still catches a core that
        // retries without a pause.
        EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    }
}

TEST(ControllerAiVoice, NoServiceConfigured) {
    ControllerCore c({});
    RpcClient client = c.connect();
    const Json r = call(client, "voice.ai_download");
    EXPECT_EQ(
        r["error"],
        (Json{{"code", 3}, {"message", "üreticinin web hizmeti bu derlemede yapılandırılmamış"}}))
        << r.dump();
    // Unlike the download, the catalogue answers with a result here: nothing available, no size,
    // and a download at rest.
    const Json cat = call(client, "voice.ai_catalog")["result"];
    EXPECT_EQ(cat["available"], false);
    EXPECT_EQ(cat["bytes"], 0);
    EXPECT_EQ(cat["download"],
              (Json{{"error", nullptr}, {"received", 0}, {"state", "idle"}, {"total", 0}}));
    EXPECT_EQ(count_lines(c.core.stderr_lines(), "ses değiştirici: yapay zekâ modeli"), 0);
}

// Standard base64 with '=' padding.
std::string base64(std::string_view bytes) {
    static constexpr char k[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each round packs three bytes into 24 bits and cuts them into four groups of six. Missing
    // bytes count as zero and their characters become '='. "M" is 0x4D, giving the groups 19 and
    // 16 and so "TQ=="; "Ma" gives "TWE=". Empty input gives an empty string.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16;
        // The cast matters where char is signed: a byte of 0x80 or more would widen with all its
        // upper bits set, and the OR would then spoil the bits of the byte before it.
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size()) v |= (unsigned char)bytes[i + 2];
        out.push_back(k[(v >> 18) & 63]);
        out.push_back(k[(v >> 12) & 63]);
        out.push_back(i + 1 < bytes.size() ? k[(v >> 6) & 63] : '=');
        out.push_back(i + 2 < bytes.size() ? k[v & 63] : '=');
    }
    return out;
}

// Each test gets a fake service and a signing key of its own. A skip in SetUp keeps the test body
// from running, so the bodies use both without checking them. The usual order is to publish a
// model, set scenarios on its path, and then start the core with overrides that name this service
// and this key.
class ControllerAiModel : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        m_fake = FakeMaker::start(&why);
        if (!m_fake) GTEST_SKIP() << why;
        auto key = SigningKey::make(m_fake->dir());
        if (!key) GTEST_SKIP() << "openssl could not make a key";
        m_key = std::move(*key);
    }

    // The published manifest (compact, keys in order) of `bytes` as `file`.
    std::string publish(const std::string& file, const std::string& bytes) {
        const fs::path tmp = m_fake->dir() / "digest-me";
        // The temporary stream is closed at the end of the statement, so sha256sum reads the
        // complete file.
        std::ofstream(tmp, std::ios::binary) << bytes;
        // sha256sum prints the file name after the digest; the 64 hex digits in front are all that
        // is wanted.
        const std::string digest = run_command("sha256sum '" + tmp.string() + "'").substr(0, 64);
        // The signature covers name, digest and size, each on a line of its own under the version
        // line. The values here must be the ones written to the manifest, as a change to any of
        // them no longer fits the signature.
        const std::string sig = base64(m_key.sign(
            fmt::format("tulmo-voice-model/v1\n{}\n{}\n{}", file, digest, bytes.size())));
        // The doubled braces are fmt's way to write a single one. The text is returned as served,
        // because tests compare the installed manifest with it byte for byte.
        const std::string manifest =
            fmt::format(R"({{"file":"{}","sha256":"{}","size":{},"sig":"{}"}})", file, digest,
                        bytes.size(), sig);
        // The manifest has one fixed name, so a second publish takes the place of the first, while
        // each model is served under its own name.
        m_fake->serve("tulmo-ses-v2.json", manifest);
        m_fake->serve(file, bytes);
        return manifest;
    }

    void start_core(ControllerCore& c, const Json& extra = Json::object()) {
        const fs::path overrides = c.core.root() / "overrides.json";
        // Sends the downloads to the fake service and makes the key of this test the one that
        // signatures are checked against.
        Json o{{"tools_base", m_fake->url("/tools/")}, {"update_public_key", m_key.public_hex}};
        // Merges top-level keys only: a key in extra replaces a whole value of the same name
        // instead of being merged into it.
        o.update(extra);
        std::ofstream(overrides) << o.dump();
        restart_with(c, {{"TULMO_TEST_OVERRIDES", overrides.string()}});
    }

    // Counts the recorded requests for exactly this path, so those for the manifest or for another
    // model do not add to it.
    int model_requests(const std::string& file) const {
        int n = 0;
        for (const auto& r : m_fake->requests()) n += r.path == "/tools/" + file;
        return n;
    }

    std::unique_ptr<FakeMaker> m_fake;
    SigningKey m_key;
};

TEST_F(ControllerAiModel, PublishedModelDownloadsOnceAndShowsItsVoices) {
    ControllerCore c({});
    const std::string file = "tulmo-ses-test.safetensors";
    const std::string bytes = make_model(c.core.root() / "published.safetensors");
    const std::string manifest = publish(file, bytes);
    // Slow enough to watch "downloading" on the way.
    m_fake->scenario("/tools/" + file, {{"delay_ms", 400}});
    start_core(c);
    RpcClient client = c.connect();

    // Before any download the size is already known from the manifest, while the voices stay
    // empty, as they can only be shown once a model is present.
    EXPECT_EQ(
        call(client, "voice.ai_catalog")["result"],
        (Json{{"available", true},
              {"bytes", bytes.size()},
              {"download", {{"error", nullptr}, {"received", 0}, {"state", "idle"}, {"total", 0}}},
              {"present", false},
              {"voices", Json::array()}}));
    // Reading the catalogue must not fetch the model by itself.
    EXPECT_EQ(model_requests(file), 0);

    EXPECT_EQ(call(client, "voice.ai_download")["result"], nullptr);
    // The second request arrives while the delayed first one is still running. It is accepted too,
    // but must not start another download, which the request count at the end of the test
    // confirms.
    EXPECT_EQ(call(client, "voice.ai_download")["result"], nullptr);
    bool saw_downloading = false;
    Json cat;
    // Up to 1000 rounds of 10 ms, so at least 10 s before giving up. Only a present model ends the
    // loop early; a failed download runs it to its end and then fails the checks below.
    for (int i = 0; i < 1000; ++i) {
        cat = call(client, "voice.ai_catalog")["result"];
        if (cat["download"]["state"] == "downloading") {
            saw_downloading = true;
            const auto total = cat["download"]["total"].get<std::uint64_t>();
            // The total is 0 until the size is known, and from then on the exact size of the
            // model.
            EXPECT_TRUE(total == 0 || total == bytes.size()) << cat.dump();
            EXPECT_LE(cat["download"]["received"].get<std::uint64_t>(), bytes.size());
        } else if (cat["present"] == true) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(saw_downloading);
    // A finished download goes back to idle with its counters at zero; it does not stay at the
    // full size.
    EXPECT_EQ(cat["download"],
              (Json{{"error", nullptr}, {"received", 0}, {"state", "idle"}, {"total", 0}}));
    ASSERT_EQ(cat["present"], true) << cat.dump();
    ASSERT_EQ(cat["voices"].size(), 2u) << cat.dump();
    EXPECT_EQ(cat["voices"][1]["name"], "Ada");
    // 220.7 has no exact f32, and the nearest one prints as 220.6999969482422 when widened to a
    // double, while 0.5 is exact. Fields that were not given show as null for the credit and as an
    // empty text for the gender. Comparing the dump checks the keys and the printed number
    // together.
    EXPECT_EQ(cat["voices"][1].dump(),
              R"({"credit":null,"f0":220.6999969482422,"formant":0.5,"gender":"","name":"Ada"})");
    EXPECT_EQ(cat["voices"][0]["gender"], "erkek");

    const fs::path models = c.core.root() / "tools" / "models";
    EXPECT_TRUE(platform::testing::read_whole(models / file) == bytes);
    // The manifest is kept under a local name that differs from the published one, with its bytes
    // unchanged.
    EXPECT_EQ(platform::testing::read_whole(models / "tulmo-ses.json"), manifest);
    // Compared for equality, not just for the owner's bits, so access for the group or others
    // fails: 0700 for the folder and 0600 for the model.
    EXPECT_EQ(fs::status(models).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(models / file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Whole units of 1048576 bytes, rounded down; a model smaller than one shows as 0 MB.
    const std::string mb = std::to_string(bytes.size() / 1048576);
    // The dots of the file name are escaped, as the expected line is a regular expression in which
    // a bare dot matches any character.
    EXPECT_TRUE(c.core.wait_for_log_line("^ses değiştirici: yapay zekâ modeli indiriliyor \\(" +
                                         std::regex_replace(file, std::regex("\\."), "\\.") + ", " +
                                         mb + " MB\\)$"));
    EXPECT_TRUE(c.core.wait_for_log_line("^ses değiştirici: yapay zekâ modeli hazır \\(" +
                                         std::regex_replace(file, std::regex("\\."), "\\.") +
                                         "\\)$"));
    EXPECT_EQ(model_requests(file), 1);
}

// Waits until the download is no longer running; the last catalogue.
Json wait_download_end(RpcClient& client) {
    Json cat;
    // Idle and error both end the wait, so it is only of use once a download has begun; before
    // that it returns at once. After 1000 rounds it returns a catalogue that still says
    // "downloading", so callers check what they get.
    for (int i = 0; i < 1000; ++i) {
        cat = call(client, "voice.ai_catalog")["result"];
        if (cat["download"]["state"] != "downloading") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cat;
}

TEST_F(ControllerAiModel, NewerPublishedModelReplacesTheInstalledOne) {
    ControllerCore c({});
    const std::string a = "tulmo-ses-a.safetensors", b = "tulmo-ses-b.safetensors";
    publish(a, make_model(c.core.root() / "a.safetensors"));
    // A published manifest is remembered for a second only.
    start_core(c, Json{{"manifest_cache_s", {{"found", 1}, {"none", 1}}}});
    RpcClient client = c.connect();
    EXPECT_EQ(call(client, "voice.ai_download")["result"], nullptr);
    ASSERT_EQ(wait_download_end(client)["present"], true);
    const fs::path models = c.core.root() / "tools" / "models";
    ASSERT_TRUE(fs::exists(models / a));

    // Another model under another name: the catalogue itself starts the
    // update once it sees the new manifest.
    std::string bytes_b = make_model(c.core.root() / "b.safetensors", 2);
    const std::string manifest_b = publish(b, bytes_b);
    // Keeps the update running long enough for the very next catalogue to show it.
    m_fake->scenario("/tools/" + b, {{"delay_ms", 300}});
    // Outlasts the one second for which the first manifest is remembered. Without the pause the
    // catalogue could still answer from the old one and start no update.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const Json first = call(client, "voice.ai_catalog")["result"];
    // There is no polling here: the same reply that notices the new manifest must already show the
    // download as running.
    EXPECT_EQ(first["download"]["state"], "downloading") << first.dump();
    const Json done = wait_download_end(client);
    EXPECT_EQ(done["download"]["state"], "idle") << done.dump();
    EXPECT_TRUE(platform::testing::read_whole(models / b) == bytes_b);
    EXPECT_EQ(platform::testing::read_whole(models / "tulmo-ses.json"), manifest_b);
    // The replaced model is removed, so the folder does not gather old ones.
    EXPECT_FALSE(fs::exists(models / a));
    EXPECT_EQ(model_requests(b), 1);
}

TEST_F(ControllerAiModel, NotFoundLeavesNothingAndSaysSo) {
    ControllerCore c({});
    const std::string file = "tulmo-ses-yok-burada.safetensors";
    publish(file, make_model(c.core.root() / "published.safetensors"));
    // Only the model is missing. Its manifest is still served, so the download does start and
    // fails on the file itself.
    m_fake->scenario("/tools/" + file, {{"status", 404}});
    start_core(c);
    RpcClient client = c.connect();
    EXPECT_EQ(call(client, "voice.ai_download")["result"], nullptr);
    Json cat;
    // Waits for the error itself, for at least 5 s if it does not come, and does not stop at an
    // idle state.
    for (int i = 0; i < 500; ++i) {
        cat = call(client, "voice.ai_catalog")["result"];
        if (cat["download"]["state"] == "error") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(cat["download"]["state"], "error") << cat.dump();
    EXPECT_EQ(cat["download"]["error"], "indirme başarısız (HTTP 404)") << cat.dump();
    EXPECT_TRUE(c.core.wait_for_log_line(
        R"(^ses değiştirici: yapay zekâ modeli inemedi: indirme başarısız \(HTTP 404\)$)"));
    const fs::path models = c.core.root() / "tools" / "models";
    EXPECT_FALSE(fs::exists(models / (file + ".part")));
    EXPECT_FALSE(fs::exists(models / file));
}

// A server that sends a byte a second never trips the idle limits: the
// stall window ends the download with its reason, and the next request
// downloads afresh.
TEST_F(ControllerAiModel, ATricklingServerEndsTheDownloadAndTheNextOneWorks) {
    ControllerCore c({});
    const std::string file = "tulmo-ses-slow.safetensors";
    const std::string bytes = make_model(c.core.root() / "slow.safetensors");
    publish(file, bytes);
    // A byte arrives every 1000 ms, inside the stall window of 1500 ms set below, so waiting for a
    // gap with no data at all would not end this download.
    m_fake->scenario("/tools/" + file, {{"trickle_ms", 1000}});
    start_core(c, Json{{"timeouts_ms", {{"stall", 1500}}}});
    RpcClient client = c.connect();
    EXPECT_EQ(call(client, "voice.ai_download")["result"], nullptr);
    Json cat = wait_download_end(client);
    EXPECT_EQ(cat["download"]["state"], "error") << cat.dump();
    // rfind with position 0 looks only at the start of the text, so this is a prefix check; what
    // follows the colon is left open.
    EXPECT_EQ(cat["download"]["error"].get<std::string>().rfind(
                  "bağlantı koptu: Operation too slow: ", 0),
              0u)
        << cat.dump();
    EXPECT_EQ(cat["present"], false);
    const fs::path models = c.core.root() / "tools" / "models";
    // The bytes that did arrive must not be left behind as a partial file.
    EXPECT_FALSE(fs::exists(models / (file + ".part")));

    // With the scenario gone the file is served normally. The same core is used on purpose: an
    // earlier error must not block a new request, and the file that arrives then must be complete.
    m_fake->clear_scenario("/tools/" + file);
    EXPECT_EQ(call(client, "voice.ai_download")["result"], nullptr);
    cat = wait_download_end(client);
    EXPECT_EQ(cat["present"], true) << cat.dump();
    EXPECT_TRUE(platform::testing::read_whole(models / file) == bytes);
}

}  // namespace
}  // namespace tulmo::e2e
