#include "store/play_facts.h"

#include <gtest/gtest.h>

#include "store/hotkeys.h"
#include "store/sounds.h"
#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

using testing::add_sound_row;

// The facts are the row's, held until anything changes the library: through
// this connection at once, through another one at the next recheck. The play
// counts' own write keeps them.
TEST(PlayFacts, HeldUntilTheLibraryChanges) {
    testing::TempDir tmp;
    Library lib = *open_library(tmp / "library.db");
    const std::int64_t id = add_sound_row(lib, "/s/a.wav", "çan");
    ASSERT_TRUE(execute(lib.db(),
                        "UPDATE sounds SET volume = 0.5, target = 'mic', looped = 1, "
                        "lufs = -20, remote_id = 'r1' WHERE id = ?1",
                        {id}));
    EXPECT_EQ(held_play_facts(lib, id), nullptr);
    auto read = play_facts(lib, id);
    ASSERT_TRUE(read && *read);
    const SoundPlayFacts& f = **read;
    EXPECT_EQ(f.id, id);
    EXPECT_EQ(f.name, "çan");
    EXPECT_EQ(f.remote_id, "r1");
    EXPECT_EQ(f.target, PlayTarget::Mic);
    EXPECT_EQ(f.volume, 0.5);
    EXPECT_EQ(f.lufs, -20.0);
    EXPECT_EQ(f.true_peak, 0.5);
    EXPECT_TRUE(f.looped);
    ASSERT_NE(held_play_facts(lib, id), nullptr);
    EXPECT_EQ(held_play_facts(lib, id)->name, "çan");
    EXPECT_EQ(held_play_facts(lib, id + 1), nullptr);
    auto none = play_facts(lib, id + 1);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << "no such sound";

    ASSERT_TRUE(count_play(lib, id));
    EXPECT_NE(held_play_facts(lib, id), nullptr) << "the count's write keeps them";
    recheck_play_facts(lib);
    EXPECT_NE(held_play_facts(lib, id), nullptr) << "nobody else wrote";

    // Another connection's commit: seen at the recheck.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((tmp / "library.db").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "UPDATE sounds SET volume = 0.25", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(other);
    recheck_play_facts(lib);
    EXPECT_EQ(held_play_facts(lib, id), nullptr);
    read = play_facts(lib, id);
    ASSERT_TRUE(read && *read);
    EXPECT_EQ((*read)->volume, 0.25);
    EXPECT_EQ(held_play_facts_count(lib), 1u);

    // This connection's own change: at once.
    ASSERT_TRUE(set_sound_name(lib, id, "zil"));
    EXPECT_EQ(held_play_facts(lib, id), nullptr);
    EXPECT_EQ((*play_facts(lib, id))->name, "zil");
    EXPECT_NE(held_play_facts(lib, id), nullptr);
}

}  // namespace
}  // namespace tulmo::core
