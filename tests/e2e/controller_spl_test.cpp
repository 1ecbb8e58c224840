// The Soundpad import from outside: a list with nested categories lands in
// the library two levels deep, a second import finds everything already
// there, relative paths inside the list count as missing, and a relative
// list path is refused before anything runs.

#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/controller_core.h"

namespace tulmo::e2e {
namespace {

namespace fs = std::filesystem;
using base::Json;

// The same list is imported twice, and both the replies and the database tables are compared. A
// Sound id inside a category is the zero-based position of an entry in the list: 0 is a.wav, 1 is
// b.wav and 2 is the relative sesler/c.wav.
TEST(ControllerSpl, NestedListImportsOnceAndAgainFindsEverything) {
    ControllerCore core({});
    RpcClient client = core.connect();
    const fs::path root = core.core.root();
    // Only the first element has to spell out std::pair; the second takes its type from it. The
    // two pitches make the files differ in content, so neither can pass for a copy of the other.
    for (auto [name, freq] : {std::pair{"a.wav", 440}, {"b.wav", 550}}) {
        ASSERT_EQ(
            run_command(fmt::format("sox -n -r 48000 -c 2 -b 16 '{}' synth 0.2 sine {} vol 0.5",
                                    (root / name).string(), freq)),
            "");
    }
    const fs::path list = root / "soundlist.spl";
    // The stream is a temporary that closes at the end of this statement, so the list is
    // completely on disk before the import reads it. The two placeholders take absolute paths,
    // while the third url stays relative on purpose.
    std::ofstream(list) << fmt::format(
        R"(<?xml version="1.0" encoding="UTF-8"?>
<Soundlist>
  <Sound url="{}" title="A"/>
  <Sound url="{}" title="B"/>
  <Sound url="sesler/c.wav" title="C"/>
  <Categories>
    <Category name="Oyun">
      <Sound id="0"/>
      <Category name="Komik"><Category name="Çok komik"><Sound id="1"/></Category></Category>
      <Category name="Boş"><Sound id="2"/></Category>
    </Category>
  </Categories>
</Soundlist>
)",
        (root / "a.wav").string(), (root / "b.wav").string());

    const Json params = Json{{"path", list.string()}};
    // The total of 3 is 2 added plus 1 missing. The 3 categories are Oyun, Komik and Çok komik:
    // Komik is made although it holds no sound directly, only a subcategory that does.
    EXPECT_EQ(call(client, "library.import_spl", params.dump())["result"], (Json{{"added", 2},
                                                                                 {"already", 0},
                                                                                 {"categories", 3},
                                                                                 {"failed", 0},
                                                                                 {"missing", 1},
                                                                                 {"total", 3}}));
    // Every category under its top-level ancestor; the one whose sound is
    // missing is not made.
    EXPECT_EQ(core.sql("SELECT c.name, IFNULL(p.name, '-') FROM categories c LEFT JOIN categories "
                       "p ON p.id = c.parent_id ORDER BY c.id; SELECT s.name, c.name FROM sounds s "
                       "JOIN categories c ON c.id = s.category_id ORDER BY s.id;"),
              "Oyun|-\nKomik|Oyun\nÇok komik|Oyun\na|Oyun\nb|Çok komik");
    // This count is the running core's own answer, next to the rows read with SQL above.
    EXPECT_EQ(call(client, "status")["result"]["sounds"], 2);

    // Now the total is 2 already there plus 1 missing. The missing entry was never stored, so it
    // counts as missing again.
    EXPECT_EQ(call(client, "library.import_spl", params.dump())["result"], (Json{{"added", 0},
                                                                                 {"already", 2},
                                                                                 {"categories", 0},
                                                                                 {"failed", 0},
                                                                                 {"missing", 1},
                                                                                 {"total", 3}}));
    // Counting the rows shows that the second run left no duplicates behind, whatever its reply
    // says. Each query prints one line.
    EXPECT_EQ(core.sql("SELECT COUNT(*) FROM categories; SELECT COUNT(*) FROM sounds;"), "3\n2");

    // The name is that of the list just imported, but without its folder. The refusal repeats the
    // path as it was given.
    EXPECT_EQ(call(client, "library.import_spl", R"({"path": "soundlist.spl"})")["error"],
              (Json{{"code", 3}, {"message", "tam yol gerekli: soundlist.spl"}}));
}

}  // namespace
}  // namespace tulmo::e2e
