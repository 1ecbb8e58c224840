/*
 * Exercises the two support methods through dispatch_method, so name lookup, parameter decoding
 * and error mapping are tested together with the handlers. Each test builds its own TestCore and
 * keeps its files under that core's data folder. The report test moves from refused parameters to
 * real writes and compares each file with the reply of the call that wrote it; the send test
 * covers the answer when no service is configured.
 */
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/whole_file.h"

#include "controller/testing/controller_testing.h"
#include "ipc/dispatch.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using base::Json;

// `params` must be valid JSON text, since Json::parse throws otherwise; paths known only at run
// time are built as Json and dispatched directly.
MethodOutcome call(const ControllerHandle& state, std::string_view method, const char* params) {
    return dispatch_method(state, method, Json::parse(params));
}

TEST(SupportMethods, ReportParamsPathsAndFiles) {
    testing::TestCore core;
    ASSERT_TRUE(core.state);
    // A null params value is malformed, whereas the empty object further down is accepted because
    // the path is optional.
    auto null_params = call(core.state, "support.report", "null");
    ASSERT_FALSE(null_params);
    EXPECT_EQ(null_params.error().code, -32602);

    // An empty path, a relative one and one starting with two slashes: each is refused by the path
    // check with code 3, distinct from the code 5 of a failed write.
    for (const char* path :
         {R"({"path":""})", R"({"path":"rel/x.txt"})", R"({"path":"//srv/x.txt"})"}) {
        auto refused = call(core.state, "support.report", path);
        ASSERT_FALSE(refused) << path;
        EXPECT_EQ(refused.error().code, 3) << path;
    }

    auto plain = call(core.state, "support.report", "{}");
    ASSERT_TRUE(plain);
    EXPECT_TRUE((*plain)["text"].get<std::string>().starts_with("Tulmo sorun raporu — "));

    const fs::path dir = core.dirs.data();
    const fs::path file = dir / "rapor.txt";
    Json params = {{"path", file.string()}};
    // Passes a copy because dispatch consumes its argument and the same params are needed again
    // for the overwrite below.
    auto written = dispatch_method(core.state, "support.report", Json(params));
    ASSERT_TRUE(written);
    EXPECT_EQ(*platform::read_file(file), (*written)["text"].get<std::string>());
    auto again = dispatch_method(core.state, "support.report", Json(params));
    ASSERT_TRUE(again);
    EXPECT_EQ(*platform::read_file(file), (*again)["text"].get<std::string>());

    std::ofstream(dir / "target.txt") << "hedef";
    fs::create_symlink(dir / "target.txt", dir / "link.txt");
    auto through_link =
        dispatch_method(core.state, "support.report", Json{{"path", (dir / "link.txt").string()}});
    ASSERT_TRUE(through_link);
    // Writing to a link replaces the link itself with a regular file; the file it pointed to must
    // keep its old content.
    EXPECT_FALSE(fs::is_symlink(dir / "link.txt"));
    EXPECT_EQ(*platform::read_file(dir / "link.txt"), (*through_link)["text"].get<std::string>());
    EXPECT_EQ(*platform::read_file(dir / "target.txt"), "hedef");

    auto no_folder = dispatch_method(core.state, "support.report",
                                     Json{{"path", (dir / "yok" / "r.txt").string()}});
    ASSERT_FALSE(no_folder);
    // A missing parent folder is not created; the write fails and is reported as an I/O error.
    EXPECT_EQ(no_folder.error().code, 5);
    EXPECT_TRUE(no_folder.error().message.starts_with("rapor yazılamadı: "));
}

TEST(SupportMethods, SendWithoutAServiceAnswersItsText) {
    testing::TestCore core;
    ASSERT_TRUE(core.state);
    testing::EnvGuard force("TULMO_DIAG_FORCE", "1");
    testing::EnvGuard server("TULMO_SERVER", nullptr);
    testing::EnvGuard overrides("TULMO_TEST_OVERRIDES", nullptr);
    auto sent = call(core.state, "support.send", R"({"note":"x"})");
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, 5);
    EXPECT_EQ(sent.error().message, "üreticinin web hizmeti bu derlemede yapılandırılmamış");
    // The failed send must also leave no outbox folder behind.
    EXPECT_FALSE(fs::exists(core.dirs.data() / "diag-outbox"));
}

}  // namespace
}  // namespace tulmo::core
