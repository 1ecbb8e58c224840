/*
 * Runs whole Soundpad imports against a library file on disk and checks the returned counts, the
 * category tree, the log line and the busy marker. Inputs go into the core's scratch folder:
 * tone() writes a sound file, spl() wraps the paths in XML and list() saves that text for the
 * import. tree() then reads the outcome back from the library. The import takes the Controller
 * lock itself, so a test lets its own guard go before calling it.
 */
#include "controller/spl_import.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log.h"

#include "controller/busy.h"
#include "controller/testing/busy_testing.h"
#include "store/categories.h"
#include "store/sounds.h"

namespace tulmo::core {
namespace {

namespace fs = std::filesystem;
using testing::FileCore;

std::string text_of(const CommandError& e) { return format_command_error(e); }

base::Json counts(const SplImportResult& r) { return spl_import_to_json(r); }

// A Soundpad list: the sounds' paths, then the category tree as given.
std::string spl(const std::vector<std::string>& urls, const std::string& categories) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Soundlist>\n";
    // Paths go in unescaped, so they must hold no XML special characters. A category names a sound
    // by its zero-based position here: id="1" is the second path.
    for (const auto& url : urls) out += fmt::format("  <Sound url=\"{}\" title=\"t\"/>\n", url);
    out += "  <Categories>" + categories + "</Categories>\n</Soundlist>\n";
    return out;
}

struct SplImport : ::testing::Test {
    // core is built before this body runs and outlives the destructor's body, so both resets
    // happen while it is alive.
    SplImport() { base::reset_log_handle(); }
    ~SplImport() override { base::reset_log_handle(); }
    FileCore core;

    fs::path list(const std::string& text) {
        // One fixed name for every list, so a test has to import one list before it writes the
        // next.
        const auto path = core.scratch("soundlist.spl");
        testing::write_file(path, text);
        return path;
    }
    fs::path tone(const std::string& name, double freq) {
        const auto path = core.scratch(name);
        // The frequency sets the content and with it the hash: two pitches count as two sounds, a
        // copied file as one.
        testing::write_sine_wav(path, 0.2, freq);
        return path;
    }
    // Category name → (parent's name, names of its sounds).
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> tree() {
        auto c = lock_controller(core.state);
        auto cats = list_categories(c->library);
        auto sounds = list_sounds(c->library);
        std::map<std::int64_t, std::string> names;
        // Names get a pass of their own, so that a child finds its parent even when the parent
        // comes later in the list.
        for (const auto& cat : *cats) names[cat.id] = cat.name;
        std::map<std::string, std::pair<std::string, std::vector<std::string>>> out;
        for (const auto& cat : *cats)
            out[cat.name].first = cat.parent_id ? names[*cat.parent_id] : "";
        for (const auto& s : *sounds) {
            if (s.category_id) out[names[*s.category_id]].second.push_back(s.name);
        }
        return out;
    }
};

TEST_F(SplImport, NestedCategoriesLandTwoLevelsDeepAndASecondRunFindsEverything) {
    const auto a = tone("a.wav", 440);
    const auto b = tone("b.wav", 550);
    // Same bytes under a second path: "a" is in the hash map by the time this entry is reached, so
    // its slot gets the id of "a".
    fs::copy_file(a, core.scratch("a-copy.wav"));
    const auto path = list(
        spl({a.string(), b.string(), core.scratch("a-copy.wav").string(), "relative/c.wav",
             "//server/share/d.wav", "   ", core.scratch("gone.wav").string(),
             core.scratch("").string()},
            // A ⊃ B ⊃ C with a sound only in C; D holds only missing files; E
            // differs from the live "e" only in case.
            R"(<Category name="A"><Category name="B"><Category name="C"><Sound id="1"/></Category>)"
            R"(</Category></Category><Category name="D"><Sound id="3"/><Sound id="6"/></Category>)"
            R"(<Category name="E"><Sound id="0"/><Sound id="2"/></Category>)"));
    {
        // Has to exist before the import, which looks names up in a map filled from the live
        // categories when the category stage starts.
        auto c = lock_controller(core.state);
        ASSERT_TRUE(create_category(c->library, "e", std::nullopt));
    }
    auto first = import_soundpad_list(core.state, path);
    ASSERT_TRUE(first) << text_of(first.error());
    // The 8 entries: a and b are added, the copy of a is there already, and the relative path, the
    // share, the blank, the absent file and the folder are missing. A, B, C and E make 4
    // categories; B holds no sound but is an ancestor of C.
    EXPECT_EQ(counts(*first), (base::Json{{"added", 2},
                                          {"already", 1},
                                          {"categories", 4},
                                          {"failed", 0},
                                          {"missing", 5},
                                          {"total", 8}}));
    using Tree = std::map<std::string, std::pair<std::string, std::vector<std::string>>>;
    // C hangs under A, its top-most ancestor, and not under B. Positions 0 and 2 both stand for
    // "a", which still shows up once in E.
    const Tree want = {{"A", {"", {}}},
                       {"B", {"A", {}}},
                       {"C", {"A", {"b"}}},
                       {"E", {"", {"a"}}},
                       {"e", {"", {}}}};
    EXPECT_EQ(tree(), want);
    EXPECT_FALSE(lock_controller(core.state)->busy.busy_operation);
    EXPECT_NE(testing::read_file(core.dirs.data() / "core.log")
                  .find("soundpad içe aktarma: 8 ses — 2 eklendi, 1 zaten vardı, 5 dosya yok, 0 "
                        "açılamadı, 4 kategori"),
              std::string::npos);

    // The user moves "a" elsewhere; a second run adds nothing, creates no
    // category and leaves that choice alone.
    {
        auto c = lock_controller(core.state);
        auto own = create_category(c->library, "Benim", std::nullopt);
        auto sounds = list_sounds(c->library);
        for (const auto& s : *sounds) {
            if (s.name == "a") {
                // The second run pairs "a" with E again; the assignment skips it because it has a
                // category by then.
                ASSERT_TRUE(set_sound_category(c->library, s.id, own->id));
            }
        }
    }
    auto again = import_soundpad_list(core.state, path);
    ASSERT_TRUE(again) << text_of(again.error());
    EXPECT_EQ(counts(*again), (base::Json{{"added", 0},
                                          {"already", 3},
                                          {"categories", 0},
                                          {"failed", 0},
                                          {"missing", 5},
                                          {"total", 8}}));
    Tree moved = want;
    moved["E"].second.clear();
    moved["Benim"] = {"", {"a"}};
    EXPECT_EQ(tree(), moved);
}

// A hundred thousand nested categories: the category stage lets others take
// the Controller lock between short holds, and the tree lands two levels deep.
TEST_F(SplImport, DeepNestingNeverHoldsTheLockLong) {
    // At 200 categories a hold at most, this takes 500 holds or more with a 1 ms pause between
    // them, which gives the polling thread plenty of chances to get in.
    constexpr int kDepth = 100'000;
    const auto a = tone("a.wav", 440);
    std::string cats;
    // The longest pair of tags, for k99999, takes 24 + 11 = 35 bytes, so the string need not grow
    // in the loops.
    cats.reserve(kDepth * 40);
    for (int i = 0; i < kDepth; ++i) cats += fmt::format("<Category name=\"k{}\">", i);
    cats += R"(<Sound id="0"/>)";
    for (int i = 0; i < kDepth; ++i) cats += "</Category>";
    const auto path = list(spl({a.string()}, cats));

    std::atomic<bool> done{false};
    std::vector<std::chrono::steady_clock::duration> waits;
    // Only this thread touches `waits` until the join; the test reads it afterwards without a
    // lock.
    std::thread status([&] {
        while (!done.load()) {
            const auto start = std::chrono::steady_clock::now();
            { auto c = lock_controller(core.state); }
            waits.push_back(std::chrono::steady_clock::now() - start);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    auto r = import_soundpad_list(core.state, path);
    // Stop and join come before the first ASSERT: a fatal one returns from the test, and
    // destroying a thread that is still joinable ends the process.
    done = true;
    status.join();
    ASSERT_TRUE(r) << text_of(r.error());
    EXPECT_EQ(counts(*r)["categories"], kDepth);
    // Holding the lock for the whole stage kept "status" waiting for seconds,
    // so that it got in only a few times, each after a long wait. A bound on
    // nearly every wait (not the very worst) leaves room for a loaded
    // machine and the sanitizers.
    ASSERT_GT(waits.size(), 20u);
    std::sort(waits.begin(), waits.end());
    // With 21 waits, the fewest let through above, the index is 19, so just the longest wait is
    // ignored.
    EXPECT_LT(waits[waits.size() * 95 / 100], std::chrono::milliseconds(100));
    auto c = lock_controller(core.state);
    auto all = list_categories(c->library);
    ASSERT_EQ(all->size(), static_cast<std::size_t>(kDepth));
    std::int64_t top = 0;
    for (const auto& cat : *all) {
        if (cat.name == "k0") top = cat.id;
    }
    for (const auto& cat : *all) {
        if (cat.name != "k0") {
            // An empty parent_id compares unequal to an id, so a category left at the top level
            // fails here too.
            EXPECT_EQ(cat.parent_id, top) << cat.name;
        }
    }
}

TEST_F(SplImport, RefusalsLeaveTheLibraryAlone) {
    EXPECT_EQ(text_of(import_soundpad_list(core.state, core.scratch("yok.spl")).error()),
              "liste okunamadı: " + base::errno_text(ENOENT));
    // Text without any sound entry gets past the reading step and is refused once the parsed list
    // turns out empty.
    const auto not_a_list = list("just some text");
    EXPECT_EQ(text_of(import_soundpad_list(core.state, not_a_list).error()),
              "bu dosyada Soundpad ses listesi yok");
    // A list that would import one sound, so the empty library checked at the end shows that the
    // busy refusal came before any insert.
    const auto path = list(spl({tone("a.wav", 440).string()}, ""));
    {
        auto busy = begin_busy_operation(core.state, kBusyMerge);
        ASSERT_TRUE(busy);
        EXPECT_EQ(text_of(import_soundpad_list(core.state, path).error()),
                  "yedekten ekleme sürüyor — bitince yeniden dene");
    }
    auto c = lock_controller(core.state);
    EXPECT_TRUE(list_sounds(c->library)->empty());
    EXPECT_TRUE(list_categories(c->library)->empty());
}

}  // namespace
}  // namespace tulmo::core
