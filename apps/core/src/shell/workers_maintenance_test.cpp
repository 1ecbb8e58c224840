#include <gtest/gtest.h>
#include <sqlite3.h>

#include "controller/controller.h"
#include "controller/play.h"
#include "controller/testing/controller_testing.h"
#include "shell/workers.h"
#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

// What plays hold of a sound's record goes at the next tick once another
// connection changed the library file, so the next play reads the row again.
TEST(MaintenanceTick, AnotherConnectionsChangeReachesTheNextPlay) {
    testing::TempDir tmp;
    testing::TestCore core(*open_library(tmp / "library.db"));
    testing::add_sine_sound(lock_controller(core.state)->library, core.dirs.data(), 1, 0.2);
    auto from_memory = [&] {
        ControllerGuard c = lock_controller(core.state);
        auto played = play_sound_from_memory(c, 1, PlayTarget::Speaker, 0);
        return played && *played;
    };
    {
        ControllerGuard c = lock_controller(core.state);
        ASSERT_TRUE(play_sound(c, 1, PlayTarget::Speaker, 0));
    }
    maintenance_cycle(core.state, 1);
    EXPECT_TRUE(from_memory()) << "nothing else changed";

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / "library.db").c_str(), &other), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(other, "UPDATE sounds SET volume = 0.5", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    maintenance_cycle(core.state, 1);
    EXPECT_FALSE(from_memory());
}

}  // namespace
}  // namespace tulmo::core
