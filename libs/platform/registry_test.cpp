/*
 * Checks the registry store against real files in a temporary folder that each test gets afresh.
 * The round trip writes through one Registry and reads through a second on the same root, so the
 * values must come from disk. The other tests cover refused key paths and an unreadable values
 * file. Results nest: the outer layer says whether the call worked, the inner one whether the
 * value exists, so `*` and `**` test different things.
 */
#include "platform/registry.h"

#include <random>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tulmo::platform {
namespace {

class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix keeps test processes that run at once out of each other's folders.
        std::random_device rd;
        m_root = std::filesystem::temp_directory_path() /
                 ("tulmo-registry-test-" + std::to_string(rd()));
    }
    // remove_all accepts a folder that was never made, so a test that wrote nothing still tears
    // down quietly.
    void TearDown() override { std::filesystem::remove_all(m_root); }
    std::filesystem::path m_root;
};

TEST_F(RegistryTest, ValuesRoundTripIgnoringCaseOfNames) {
    Registry reg(m_root);
    const auto hive = RegHive::LocalMachine;
    const std::string key = "SOFTWARE\\Classes\\CLSID\\{ABC}\\InprocServer32";
    // The single `*` needs a successful call: a value or key that isn't there is an empty answer,
    // not an error.
    EXPECT_FALSE(*reg.get(hive, key, ""));
    EXPECT_FALSE(*reg.key_exists(hive, key));
    ASSERT_TRUE(reg.set(hive, key, "", RegValue::sz("C:\\x.dll")));
    ASSERT_TRUE(reg.set(hive, key, "ThreadingModel", RegValue::sz("Both")));
    ASSERT_TRUE(reg.set(hive, key, "list", RegValue::multi_sz({"a", "ğ"})));
    // 4000000000 is above 2147483647, so a store that passed it through a signed 32-bit number
    // would show here.
    ASSERT_TRUE(reg.set(hive, key, "n", RegValue::from_dword(4000000000u)));
    ASSERT_TRUE(reg.set(hive, key, "THREADINGMODEL", RegValue::sz("Apartment")));  // same value

    Registry again(m_root);
    const std::string lower = "software\\classes\\clsid\\{abc}\\inprocserver32";
    EXPECT_EQ(**again.get(hive, lower, ""), RegValue::sz("C:\\x.dll"));
    EXPECT_EQ(**again.get(hive, lower, "threadingmodel"), RegValue::sz("Apartment"));
    EXPECT_EQ(**again.get(hive, key, "LIST"), RegValue::multi_sz({"a", "ğ"}));
    EXPECT_EQ((**again.get(hive, key, "n")).dword, 4000000000u);
    // Value names keep the spelling of their first set: the later "THREADINGMODEL" replaced the
    // data but neither the name nor the count.
    EXPECT_EQ(*again.value_names(hive, key),
              (std::vector<std::string>{"", "ThreadingModel", "list", "n"}));
    EXPECT_FALSE(*again.get(RegHive::CurrentUser, key, ""));  // hives are apart
    // Key names, unlike value names, come back in lower case: {ABC} was written, {abc} is listed.
    EXPECT_EQ(*again.subkeys(hive, "SOFTWARE\\Classes\\CLSID"),
              (std::vector<std::string>{"{abc}"}));

    ASSERT_TRUE(again.remove_value(hive, key, "list"));
    ASSERT_TRUE(again.remove_value(hive, key, "list"));  // already gone
    EXPECT_FALSE(*again.get(hive, key, "list"));
    // The key still holds values here, so removal has to take them along.
    ASSERT_TRUE(again.remove_key(hive, "SOFTWARE\\Classes\\CLSID\\{ABC}"));
    EXPECT_FALSE(*again.get(hive, key, ""));

    struct stat st {};
    ASSERT_EQ(::stat((m_root / "HKEY_LOCAL_MACHINE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, PathsThatWouldLeaveTheStoreAreRefused) {
    Registry reg(m_root);
    // Parent and dot components, a slash, an empty middle component and a byte that is not valid
    // UTF-8.
    for (const char* bad : {"..\\x", "a\\..\\b", "a\\.\\b", "a/b", "a\\\\b", "a\\\xff"})
        EXPECT_FALSE(reg.set(RegHive::LocalMachine, bad, "v", RegValue::sz("x"))) << bad;
    // An empty path would mean the hive itself, which can't be removed this way.
    EXPECT_FALSE(reg.remove_key(RegHive::LocalMachine, ""));
    // One backslash at either end is dropped, so this writes the same key that "a\b" reads.
    EXPECT_TRUE(reg.set(RegHive::LocalMachine, "\\a\\b\\", "v", RegValue::sz("x")));
    EXPECT_TRUE(**reg.get(RegHive::LocalMachine, "a\\b", "v") == RegValue::sz("x"));
}

TEST_F(RegistryTest, ValuesFileIsPrivateAndACorruptOneIsAnError) {
    Registry reg(m_root);
    ASSERT_TRUE(reg.set(RegHive::LocalMachine, "K", "v", RegValue::sz("x")));
    const auto file = m_root / "HKEY_LOCAL_MACHINE" / "k.k" / "values.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("{not json", f);
    std::fclose(f);
    // No `*` here: the call itself must fail, since an empty answer would pass corruption off as a
    // missing value.
    EXPECT_FALSE(reg.get(RegHive::LocalMachine, "K", "v"));
    EXPECT_FALSE(
        reg.set(RegHive::LocalMachine, "K", "w", RegValue::sz("y")));  // nothing lost silently
}

}  // namespace
}  // namespace tulmo::platform
