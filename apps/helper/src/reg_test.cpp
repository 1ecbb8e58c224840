#include "reg.h"

#include <gtest/gtest.h>

#include "platform/audio/ids.h"
#include "platform/virtual_mic.h"

#include "testing/helper_testing.h"

namespace tulmo::helper {
namespace {

using platform::RegHive;
using platform::Registry;
using platform::RegValue;

TEST(Keys, UndoPutsBackEarlierValuesAndRemovesOnlyWhatInstallCreated) {
    testing::TempDir dir;
    Registry reg(dir.path());
    constexpr auto kHive = RegHive::LocalMachine;
    // Something of someone else's already sits in the slot, and a sibling
    // value under the registration's parent key.
    const RegValue earlier = RegValue::multi_sz({"{00000000-1111-2222-3333-444444444444}"});
    ASSERT_TRUE(reg.set(kHive, slot_key(), slot_value_name(), earlier));
    ASSERT_TRUE(reg.set(kHive, "SOFTWARE\\Classes\\CLSID", "other", RegValue::from_dword(5)));

    std::vector<KeyRecord> records;
    ASSERT_TRUE(write_keys(reg, "/c/pulse/tulmo-mic.pa", records));
    // A repair records nothing new: the first earlier values stay.
    ASSERT_TRUE(write_keys(reg, "/c/pulse/tulmo-mic.pa", records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(registered_path(reg), "/c/pulse/tulmo-mic.pa");
    EXPECT_TRUE(slot_registered(reg));
    EXPECT_EQ(slot_key(),
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Capture\\" +
                  platform::audio::endpoint_key_part(platform::virtual_mic_source_id()) +
                  "\\FxProperties");

    ASSERT_TRUE(restore_keys(reg, records));
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(*reg.get(kHive, slot_key(), slot_value_name()), earlier);
    EXPECT_FALSE(*reg.key_exists(kHive, registration_key()));
    EXPECT_FALSE(*reg.key_exists(kHive, "SOFTWARE\\Classes\\CLSID\\" + std::string(kFeedClsid)));
    EXPECT_EQ(*reg.get(kHive, "SOFTWARE\\Classes\\CLSID", "other"), RegValue::from_dword(5));
    EXPECT_FALSE(slot_registered(reg));
    EXPECT_FALSE(registered_path(reg));
}

TEST(Keys, EndpointKeyPartIsTheTextAfterTheLastDot) {
    EXPECT_EQ(platform::audio::endpoint_key_part("{0.0.1.00000000}.{abc}"), "{abc}");
    EXPECT_EQ(platform::audio::endpoint_key_part("nodot"), "nodot");
    EXPECT_EQ(platform::audio::endpoint_key_part("a."), "");
}

}  // namespace
}  // namespace tulmo::helper
