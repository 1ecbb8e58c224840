/*
 * Runs the category functions against an in-memory library, so the real SQL and table constraints
 * take part in the results. Expected errors are compared as full text in most places, which pins
 * both the wording and which check answers first. Steps within a test build on the rows left by
 * earlier ones, so their order matters.
 */
#include "store/categories.h"

#include <gtest/gtest.h>

#include "store/testing/library_testing.h"

namespace tulmo::core {
namespace {

TEST(Categories, CreateTrimsAndRefusesDuplicates) {
    auto lib = testing::memory_library();
    auto drums = create_category(lib, "  Drums\t", std::nullopt);
    ASSERT_TRUE(drums) << drums.error().text();
    EXPECT_EQ(drums->name, "Drums");
    EXPECT_FALSE(drums->color);
    EXPECT_FALSE(drums->parent_id);
    EXPECT_TRUE(create_category(lib, "drums", std::nullopt));  // case counts
    // The trailing space is trimmed before the insert, so this meets the first row's name.
    auto dup = create_category(lib, "Drums ", std::nullopt);
    ASSERT_FALSE(dup);
    // text() joins the added context and the database's own message with a colon.
    EXPECT_EQ(dup.error().text(),
              "\"Drums\" kategorisi oluşturulamadı (aynı adda var mı?): UNIQUE constraint failed: "
              "categories.name");
    EXPECT_EQ(create_category(lib, "   ", std::nullopt).error().text(), "kategori adı boş olamaz");
    // "Drums" and "drums" remain; the two refused calls added no row.
    EXPECT_EQ(list_categories(lib)->size(), 2u);
}

TEST(Categories, NestingIsTwoLevelsDeep) {
    auto lib = testing::memory_library();
    auto top = *create_category(lib, "Top", std::nullopt);
    auto sub = create_category(lib, "Sub", top.id);
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->parent_id, top.id);
    EXPECT_EQ(create_category(lib, "SubSub", sub->id).error().text(),
              "\"Sub\" zaten bir alt kategori; alt kategorinin altına kategori açılamaz");
    EXPECT_EQ(create_category(lib, "Orphan", 99).error().text(), "üst kategori bulunamadı: #99");

    auto other = *create_category(lib, "Other", std::nullopt);
    EXPECT_EQ(move_category(lib, top.id, top.id).error().text(), "kategori kendi altına taşınamaz");
    // Other is a valid parent, so the refusal comes from Top still having Sub below it.
    EXPECT_EQ(move_category(lib, top.id, other.id).error().text(),
              "alt kategorisi olan kategori başka bir kategorinin altına taşınamaz");
    // Other has no children, so here it is the parent check that refuses.
    EXPECT_EQ(move_category(lib, other.id, sub->id).error().text(),
              "\"Sub\" zaten bir alt kategori; alt kategorinin altına kategori açılamaz");
    auto moved = move_category(lib, sub->id, other.id);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->parent_id, other.id);
    // Top is at the top level already; the update still matches its row and therefore succeeds.
    EXPECT_FALSE(move_category(lib, top.id, std::nullopt)->parent_id);
    // With no parent given no check runs first, so the missing row shows up through the update's
    // count of 0.
    EXPECT_EQ(move_category(lib, 77, std::nullopt).error().text(), "kategori bulunamadı: #77");

    // Deleting a parent leaves its children at the top.
    ASSERT_TRUE(execute(lib.db(), "DELETE FROM categories WHERE id = ?1", {other.id}));
    EXPECT_FALSE(get_category(lib, sub->id)->parent_id);
    EXPECT_FALSE(get_category(lib, other.id));
}

TEST(Categories, RenameColourAndListingOrder) {
    auto lib = testing::memory_library();
    auto b = *create_category(lib, "b", std::nullopt);
    auto a = *create_category(lib, "a", std::nullopt);
    // By name alone "a" would come first; the higher sort value has to push it behind "b".
    ASSERT_TRUE(execute(lib.db(), "UPDATE categories SET sort = 1 WHERE id = ?1", {a.id}));
    auto list = *list_categories(lib);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, b.id);

    EXPECT_EQ(rename_category_row(lib, b.id, " c ")->name, "c");
    // message() gives the added context without the database's cause, unlike text().
    EXPECT_EQ(rename_category_row(lib, b.id, "a").error().message(),
              "\"a\" adı kullanılamadı (aynı adda kategori var mı?)");
    EXPECT_EQ(rename_category_row(lib, 99, "z").error().text(), "kategori bulunamadı: #99");
    EXPECT_EQ(rename_category_row(lib, b.id, "").error().text(), "kategori adı boş olamaz");

    // The accepted words include both length limits, 2 and 16 letters.
    for (const char* ok : {"red", "turquoise", "ab", "abcdefghijklmnop"}) {
        EXPECT_EQ(set_category_color(lib, a.id, ok)->color, ok);
    }
    // One letter and 17 letters fall just outside the limits; the others hold a capital, a hyphen
    // or non-ASCII letters.
    for (const char* bad : {"Red", "r", "abcdefghijklmnopq", "dark-blue", "kırmızı"}) {
        EXPECT_EQ(set_category_color(lib, a.id, bad).error().text(),
                  std::string("geçersiz renk: ") + bad);
    }
    // An absent colour skips validation and clears the stored one.
    EXPECT_FALSE(set_category_color(lib, a.id, std::nullopt)->color);
    EXPECT_EQ(set_category_color(lib, 99, "red").error().text(), "kategori bulunamadı: #99");

    // Unset fields must appear as null rather than be left out, and the keys come in alphabetical
    // order.
    Json j = category_to_json(*get_category(lib, a.id));
    EXPECT_EQ(compact_json_text(j), "{\"color\":null,\"id\":" + std::to_string(a.id) +
                                        ",\"name\":\"a\",\"parent_id\":null}");

    // A row that cannot be read fails the listing.
    ASSERT_TRUE(execute(lib.db(), "UPDATE categories SET name = x'00' WHERE id = ?1", {a.id}));
    EXPECT_FALSE(list_categories(lib));
}

TEST(Categories, AssignIfUnsetKeepsExistingCategories) {
    auto lib = testing::memory_library();
    auto c1 = *create_category(lib, "one", std::nullopt);
    auto c2 = *create_category(lib, "two", std::nullopt);
    auto s1 = testing::add_sound_row(lib, "/1");
    auto s2 = testing::add_sound_row(lib, "/2");
    auto s3 = testing::add_sound_row(lib, "/3");
    ASSERT_TRUE(execute(lib.db(), "UPDATE sounds SET category_id = ?1 WHERE id = ?2", {c2.id, s2}));
    // s1 and s3 are filed, s2 keeps its category and sound 99 does not exist: 1 + 0 + 1 + 0 = 2.
    auto n = assign_category_if_unset(lib, {{s1, c1.id}, {s2, c1.id}, {s3, c1.id}, {99, c1.id}});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 2);
    EXPECT_EQ(
        testing::query_int(lib, "SELECT category_id FROM sounds WHERE id = " + std::to_string(s2)),
        c2.id);
    // A failing pair rolls every pair back.
    auto s4 = testing::add_sound_row(lib, "/4");
    auto s5 = testing::add_sound_row(lib, "/5");
    // s4's update succeeds before category 4242 breaks the foreign key on s5, so there is a
    // finished change to undo.
    auto violation = assign_category_if_unset(lib, {{s4, c1.id}, {s5, 4242}});
    ASSERT_FALSE(violation);
    EXPECT_EQ(violation.error().text(), "FOREIGN KEY constraint failed");
    // NULL here shows that s4's update did not outlive the failed call.
    EXPECT_EQ(
        testing::query_text(lib, "SELECT category_id FROM sounds WHERE id = " + std::to_string(s4)),
        "NULL");
}

}  // namespace
}  // namespace tulmo::core
