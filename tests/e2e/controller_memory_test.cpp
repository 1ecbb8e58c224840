// Decoded audio stays bounded however often sounds and files are played. The
// core runs under an address-space limit, so a path that holds more than it
// should fails its plays here instead of taking the machine's memory; the
// assertions are on the core's resident memory.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using base::Json;

constexpr std::uint64_t kMiB = 1048576;
// A 5-minute 48 kHz stereo clip: 115.2 MB of floats.
constexpr std::uint64_t kClipBytes = 300ull * 48000 * 2 * 4;

// A field of /proc/<pid>/status, in bytes ("VmRSS", "VmHWM", "VmSize").
std::uint64_t proc_status_bytes(std::int32_t pid, const std::string& field) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    ADD_FAILURE() << "no " << field << " for " << pid;
    return 0;
}

// Lets the running core map at most `extra` bytes beyond what it maps now.
void limit_address_space(CoreProcess& core, std::uint64_t extra) {
    const std::uint64_t limit = proc_status_bytes(core.pid(), "VmSize") + extra;
    ASSERT_EQ(run_command(fmt::format("prlimit --pid {} --as={}", core.pid(), limit)), "");
}

// A FLAC made by ffmpeg from a lavfi source.
std::filesystem::path make_flac(const std::filesystem::path& path, const std::string& source) {
    EXPECT_EQ(run_command(fmt::format("ffmpeg -nostdin -v error -y -f lavfi -i '{}' '{}'", source,
                                      path.string())),
              "");
    return path;
}

// The replies to one request sent at once on each connection, in order.
std::vector<Json> call_at_once(std::vector<RpcClient>& clients, const std::string& method,
                               const std::vector<Json>& params) {
    for (std::size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(clients[i].send_line(
            Json{{"jsonrpc", "2.0"}, {"id", i + 1}, {"method", method}, {"params", params[i]}}
                .dump()));
    }
    std::vector<Json> replies;
    for (auto& c : clients) {
        auto reply = c.read_json(120'000);
        EXPECT_TRUE(reply) << reply.error().text();
        replies.push_back(reply ? *reply : Json());
    }
    return replies;
}

// Three 5-minute sounds, together over the cache's 256 MiB: played in turns,
// each play misses the cache. A sound that is already playing is shared,
// and eight plays at once of an uncached sound decode it once.
TEST(ControllerMemory, PlaysOfAPlayingSoundShareOneClip) {
    ControllerCore core({});
    // In after the start's preload: no clip of them is cached yet.
    for (int id = 1; id <= 3; ++id) {
        const auto flac = make_flac(core.core.root() / fmt::format("long{}.flac", id),
                                    fmt::format("sine=f={}:d=300:r=48000,aformat=channel_layouts="
                                                "stereo",
                                                200 + 100 * id));
        ASSERT_EQ(core.sql(fmt::format("INSERT INTO sounds (id, path, name, hash, file_size, "
                                       "duration_ms, source_rate, source_channels, true_peak, "
                                       "added_ms) VALUES ({}, '{}', 'uzun {}', 'h{}', 1, 300000, "
                                       "48000, 2, 0.5, 1);",
                                       id, flac.string(), id, id)),
                  "");
    }
    RpcClient client = core.connect();
    ASSERT_TRUE(call(client, "status").contains("result"));
    const std::int32_t pid = core.core.pid();
    // Room for the three clips and their decodes; not for a clip per play.
    limit_address_space(core.core, 1280 * kMiB);
    const std::uint64_t base = proc_status_bytes(pid, "VmRSS");

    std::vector<RpcClient> clients;
    for (int i = 0; i < 8; ++i) clients.push_back(core.connect());
    const auto burst =
        call_at_once(clients, "play", std::vector<Json>(8, Json{{"id", 1}, {"target", "speaker"}}));
    for (const Json& r : burst) EXPECT_TRUE(r.contains("result")) << r.dump();
    EXPECT_LT(proc_status_bytes(pid, "VmRSS"), base + 2 * kClipBytes);

    for (int round = 0; round < 10; ++round) {
        for (int id = 1; id <= 3; ++id) {
            const Json r = call(client, "play", Json{{"id", id}, {"target", "speaker"}}.dump());
            ASSERT_TRUE(r.contains("result"))
                << "round " << round << ", sound " << id << ": " << r.dump();
        }
    }
    EXPECT_LT(proc_status_bytes(pid, "VmRSS"), base + 4 * kClipBytes);
    const Json status = call(client, "status")["result"];
    EXPECT_LE(status["cached_mb"].get<double>(), 256.0) << status.dump();
    call(client, "stop_all");
}

// "play_file" keeps to the import's byte cap and stops a decode at what a
// clip may hold; at most two such decodes run at once.
TEST(ControllerMemory, PlayFileIsCappedLikeAnImportAndBoundedWhileItDecodes) {
    ControllerCore core({});
    // 11 minutes at 96 kHz stereo: 126.7 million samples, past the
    // 115.2 million of a 20-minute clip, though its clip would be shorter.
    const auto wide = make_flac(core.core.root() / "wide.flac", "anullsrc=r=96000:cl=stereo:d=660");
    const auto huge = core.core.root() / "huge.mp3";
    ASSERT_EQ(run_command(fmt::format("truncate -s 1025M '{}'", huge.string())), "");
    RpcClient client = core.connect();
    const std::int32_t pid = core.core.pid();
    limit_address_space(core.core, 1536 * kMiB);
    const std::uint64_t base = proc_status_bytes(pid, "VmRSS");

    const Json imported = call(client, "sounds.import", Json{{"paths", {huge.string()}}}.dump());
    ASSERT_EQ(imported["result"]["errors"].size(), 1u) << imported.dump();
    const std::string import_text = imported["result"]["errors"][0]["error"];
    EXPECT_NE(import_text.find("dosya çok büyük (en çok 1024 MiB okunur)"), std::string::npos);
    const Json big = call(client, "play_file", Json{{"path", huge.string()}}.dump());
    ASSERT_TRUE(big.contains("error")) << big.dump();
    EXPECT_EQ(big["error"]["message"], import_text);

    // Four at once: each stops at its bound, and no more than two decode
    // together (one of 126.7 million samples held whole is 507 MB).
    std::vector<RpcClient> clients;
    for (int i = 0; i < 4; ++i) clients.push_back(core.connect());
    const auto replies =
        call_at_once(clients, "play_file",
                     std::vector<Json>(4, Json{{"path", wide.string()}, {"target", "speaker"}}));
    for (const Json& r : replies) {
        ASSERT_TRUE(r.contains("error")) << r.dump();
        EXPECT_NE(r["error"]["message"].get<std::string>().find(
                      "ses için bellek ayrılamadı (dosya çok büyük ya da bellek yetersiz)"),
                  std::string::npos)
            << r.dump();
    }
    EXPECT_LT(proc_status_bytes(pid, "VmHWM"), base + 2 * 480 * kMiB);
    EXPECT_TRUE(call(client, "ping").contains("result"));
}

}  // namespace
}  // namespace tulmo::e2e
