#pragma once

// Shared set-up of the Controller's end-to-end tests: a core on the virtual
// audio backend (speaker "spk", microphone "mic", the virtual microphone's
// sink "vmic"), its library seeded
// with sine sounds made by sox before the start, and small JSON-RPC helpers.

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/json.h"

#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {

// Runs a command line through the shell (sox, sqlite3); its output.
inline std::string run_command(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen((cmd + " 2>&1").c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A stereo sine of `seconds` at half scale, made by sox; the format follows
// the file name (48 kHz, or what the format allows).
inline std::filesystem::path make_tone(const std::filesystem::path& path, double seconds,
                                       int freq = 440) {
    EXPECT_EQ(run_command(fmt::format("sox -n -r 48000 -c 2 '{}' synth {} sine {} vol 0.5",
                                      path.string(), seconds, freq)),
              "");
    return path;
}

struct SeedSound {
    std::int64_t id;
    double seconds;
    std::string target = "";  // empty: NULL
};

// A core whose library holds the given sounds (stereo 48 kHz sines of
// 440 Hz at half scale, no measured loudness), running and ready.
class ControllerCore {
  public:
    // `setup` adjusts the core's environment before its first start.
    explicit ControllerCore(const std::vector<SeedSound>& sounds,
                            const std::function<void(CoreProcess&)>& setup = {}) {
        const auto config = core.root() / "audio.json";
        // The speaker, the microphone and the virtual microphone's sink, which
        // the microphone route renders into.
        std::ofstream(config)
            << R"({"devices": [)"
            << R"({"id": "spk", "flow": "render", "name": "Test Hoparlör", "default": true},)"
            << R"({"id": "mic", "flow": "capture", "name": "Test Mikrofon", "default": true},)"
            << R"({"id": "vmic", "flow": "render", "name": "Tulmo Mikrofon Girişi"}]})";
        core.set_env("TULMO_AUDIO_BACKEND", "virtual");
        core.set_env("TULMO_AUDIO_VIRTUAL_CONFIG", config.string());
        if (setup) setup(core);
        // The first start makes library.db; the sounds go in while it is stopped.
        start();
        stop();
        for (const auto& s : sounds) {
            const auto wav = core.root() / fmt::format("tone{}.wav", s.id);
            EXPECT_EQ(run_command(fmt::format("sox -n -r 48000 -c 2 -b 16 '{}' synth {} sine 440 "
                                              "vol 0.5",
                                              wav.string(), s.seconds)),
                      "");
            const std::string target = s.target.empty() ? "NULL" : "'" + s.target + "'";
            EXPECT_EQ(
                sql(fmt::format("INSERT INTO sounds (id, path, name, hash, file_size, "
                                "duration_ms, source_rate, source_channels, true_peak, "
                                "target, added_ms) VALUES ({}, '{}', 'ses {}', 'h{}', 1, "
                                "{}, 48000, 2, 0.5, {}, 1);",
                                s.id, wav.string(), s.id, s.id, int(s.seconds * 1000), target)),
                "");
        }
        start();
    }
    ~ControllerCore() {
        if (core.running()) stop();
    }

    // A tone file `name` in the test's own folder.
    std::filesystem::path make_tone(const std::string& name, double seconds, int freq = 440) const {
        return e2e::make_tone(core.root() / name, seconds, freq);
    }

    void start() {
        ASSERT_TRUE(core.start());
        ASSERT_TRUE(core.wait_for_log_line("^hazır$")) << "no \"hazır\"";
    }
    void stop() {
        ASSERT_TRUE(core.signal(SIGINT));
        ASSERT_EQ(core.wait_exit(), 0);
    }
    // Runs SQL through the sqlite3 shell (its text inside double quotes for
    // the shell, so those and the characters they keep special are escaped).
    std::string sql(const std::string& statements) {
        std::string quoted;
        for (char ch : statements) {
            if (ch == '"' || ch == '\\' || ch == '$' || ch == '`') quoted += '\\';
            quoted += ch;
        }
        return run_command(
            fmt::format("sqlite3 '{}' \"{}\"", (core.data_dir() / "library.db").string(), quoted));
    }
    RpcClient connect() {
        auto client = RpcClient::connect(core.pipe_path());
        if (!client) {
            ADD_FAILURE() << client.error().text();
            std::abort();
        }
        return std::move(*client);
    }
    // A connection subscribed to the events.
    RpcClient subscriber() {
        RpcClient c = connect();
        EXPECT_TRUE(c.send_line(R"({"jsonrpc":"2.0","id":0,"method":"events.subscribe"})"));
        auto reply = c.read_line();
        EXPECT_TRUE(reply);
        return c;
    }

    CoreProcess core;
};

// Gives the seeded rows of a stopped core their files' true content hashes
// (b3sum), which a backup's manifest must match.
inline void give_true_hashes(ControllerCore& core, const std::vector<std::int64_t>& ids) {
    for (std::int64_t id : ids) {
        const auto wav = core.core.root() / fmt::format("tone{}.wav", id);
        const std::string hash = run_command(fmt::format("b3sum --no-names '{}'", wav.string()));
        ASSERT_EQ(hash.size(), 64u) << hash;
        EXPECT_EQ(core.sql(fmt::format("UPDATE sounds SET hash = '{}' WHERE id = {};", hash, id)),
                  "");
    }
}

// The reply's "result" or "error", parsed.
inline base::Json call(RpcClient& c, std::string_view method, std::string_view params = "{}") {
    auto reply = c.call_json(method, params);
    EXPECT_TRUE(reply) << method << ": " << reply.error().text();
    return reply ? *reply : base::Json();
}

// The next event's params of a subscribed connection, or null on time-out.
// "status" events are skipped: the status thread sends one whenever the
// speaker thread's device changes, which happens at its own pace.
inline base::Json next_event(RpcClient& c, int timeout_ms = 3000) {
    for (;;) {
        auto line = c.read_json(timeout_ms);
        if (!line) return base::Json();
        if (line->value("method", "") != "event") continue;
        if ((*line)["params"].value("type", "") == "status") continue;
        return (*line)["params"];
    }
}

}  // namespace tulmo::e2e
