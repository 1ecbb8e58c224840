// The cloud session and cache at start-up, seen from outside: a 70 MiB
// cache pruned to 64 MiB, a plain sign-in file loaded, requests carried to
// the fake maker service, and the sign-out on a 401.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/testing/fake_maker.h"

#include "support/core_process.h"
#include "support/rpc_client.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using platform::testing::FakeMaker;

constexpr std::uint64_t kMiB = 1'048'576;

// Grows the file by setting its length, so no content has to be written for it; the added bytes
// read as zero. A failed ASSERT in here marks the test as failed but returns only from this
// helper, not from the calling test.
void sized_file(const fs::path& p, std::uint64_t size, std::int64_t mtime) {
    { std::ofstream(p, std::ios::binary); }
    // Has to come before the time is set, because changing the length moves the modification time
    // to now.
    fs::resize_file(p, size);
    struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(CloudStartup, PrunesTheCacheLoadsAPlainSignInAndSignsOutOnA401) {
    std::string why;
    auto fake = FakeMaker::start(&why);
    ASSERT_TRUE(fake) << why;
    fake->add_user("tok", {{"id", "u1"}, {"name", "Ada"}, {"username", "ada"}});

    CoreProcess core;
    const fs::path cache = core.data_dir() / "cloud-cache";
    fs::create_directories(cache / "sub");
    // 35 files of 2 MiB make the 70 MiB, each one second newer than the one before, with s100 the
    // oldest. 64 MiB has room for 32 of them, so s100, s101 and s102 have to go.
    for (int i = 0; i < 35; ++i) {
        sized_file(cache / ("s" + std::to_string(100 + i) + ".ogg"), 2 * kMiB, 1'000'000 + i);
    }
    // Older than every cache file and large: a pruning that followed the link would count 110 MiB
    // and take this one for the oldest entry.
    sized_file(core.root() / "outside.bin", 40 * kMiB, 1);
    fs::create_symlink(core.root() / "outside.bin", cache / "link.ogg");
    std::ofstream(core.data_dir() / "cloud.json")
        << R"({"token":"tok","expires_at":4000000000,"user":{"id":"u1","name":"Ada","username":"ada"}})";
    core.set_env("TULMO_SERVER", fake->base() + "///");
    core.unset_env("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(core.start());
    // The checks below look at the folder once, without polling, so the pruning has to be over
    // when this line is logged.
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));

    // The three oldest went: 64 MiB remain; the link and the folder stay.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(fs::exists(cache / ("s" + std::to_string(100 + i) + ".ogg")));
    }
    EXPECT_TRUE(fs::exists(cache / "s103.ogg"));
    EXPECT_TRUE(fs::is_symlink(cache / "link.ogg"));
    EXPECT_TRUE(fs::exists(cache / "sub"));
    EXPECT_TRUE(fs::exists(core.root() / "outside.bin"));

    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client) << client.error().text();
    auto status = client->call_json("cloud.status");
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["result"]["user"]["username"], "ada");

    auto echo = client->call_json("cloud.call", R"({"method":"GET","path":"/v1/cloud/x?q=1"})");
    ASSERT_TRUE(echo);
    // The echoed target shows that the three slashes at the end of the address were not carried
    // into the path, and that the query arrived whole.
    EXPECT_EQ((*echo)["result"]["target"], "/v1/cloud/x?q=1") << echo->dump();

    fake->scenario("/v1/cloud/r", {{"status", 401}});
    auto refused = client->call_json("cloud.call", R"({"method":"GET","path":"/v1/cloud/r"})");
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"]["code"], 7);
    EXPECT_EQ((*refused)["error"]["data"]["status"], 401);
    // Waiting for the line first gives the sign-out time to finish before the file is looked for.
    EXPECT_TRUE(core.wait_for_log_line("^bulut: oturum geçersiz, çıkış yapıldı$"));
    EXPECT_FALSE(fs::exists(core.data_dir() / "cloud.json"));
    status = client->call_json("cloud.status");
    ASSERT_TRUE(status);
    // The whole object is compared, so a user or an error left behind would fail as well.
    EXPECT_EQ((*status)["result"],
              *base::parse_json(R"({"login_error":null,"login_pending":false,"user":null})"));
    auto signed_out = client->call_json("cloud.add", R"({"remote_id":"abcdefghijkl"})");
    ASSERT_TRUE(signed_out);
    EXPECT_EQ((*signed_out)["error"]["data"],
              *base::parse_json(R"({"code":"signed_out","status":401})"));

    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

TEST(CloudStartup, WithoutAServiceAddressNothingIsSent) {
    CoreProcess core;
    core.unset_env("TULMO_SERVER");
    core.unset_env("DBUS_SESSION_BUS_ADDRESS");
    // A usable sign-in is in place, so the refusal below can only come from the unset address, not
    // from a missing user.
    std::ofstream(core.data_dir() / "cloud.json")
        << R"({"token":"tok","expires_at":4000000000,"user":{"id":"u1","name":"Ada","username":"ada"}})";
    ASSERT_TRUE(core.start());
    ASSERT_TRUE(core.wait_for_log_line("^hazır$"));
    auto client = RpcClient::connect(core.pipe_path());
    ASSERT_TRUE(client) << client.error().text();
    auto out = client->call_json("cloud.call", R"({"method":"GET","path":"/v1/cloud/x"})");
    ASSERT_TRUE(out);
    EXPECT_EQ((*out)["error"]["code"], 7);
    EXPECT_EQ((*out)["error"]["message"], "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    // Status 0 stands for no HTTP answer at all, unlike the 401 of the other test.
    EXPECT_EQ((*out)["error"]["data"],
              *base::parse_json(R"({"code":"not_configured","status":0})"));
    ASSERT_TRUE(core.signal(SIGINT));
    EXPECT_EQ(core.wait_exit(), 0);
}

}  // namespace
}  // namespace tulmo::e2e
