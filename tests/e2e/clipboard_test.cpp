// The clipboard outlives the core through a clipboard manager: a text the core
// put on the clipboard is handed over at "core.shutdown", so xclip still
// reads it after the core has exited.

#ifdef TULMO_CLIPBOARD_PEER

#include <gtest/gtest.h>

#include "platform/input/testing/desktop_session.h"

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

using base::Json;
using platform::testing::DesktopSession;
using platform::testing::LineChild;

TEST(CoreClipboard, ACopiedTextIsHandedToTheManagerAtShutdown) {
    std::string why;
    auto desktop = DesktopSession::start({false, false}, why);
    if (!desktop) GTEST_SKIP() << why;
    auto manager = LineChild::start({TULMO_CLIPBOARD_PEER, "manager"});
    ASSERT_TRUE(manager);
    ASSERT_EQ(manager->next_line(5000), "ready");
    ControllerCore core({}, [&](CoreProcess& p) { p.set_env("DISPLAY", desktop->display()); });
    {
        RpcClient client = core.connect();
        EXPECT_EQ(call(client, "test.clipboard_write", R"({"text":"çeviri kalsın"})")["result"],
                  Json(nullptr));
        EXPECT_EQ(desktop->run({"xclip", "-o", "-selection", "clipboard"}).output, "çeviri kalsın");
        (void)call(client, "core.shutdown");
    }
    ASSERT_EQ(core.core.wait_exit(), 0);
    EXPECT_EQ(manager->next_line(2000), "saved");
    const auto after = desktop->run({"xclip", "-o", "-selection", "clipboard"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.output, "çeviri kalsın");
}

}  // namespace
}  // namespace tulmo::e2e

#endif
