/*
 * Checks the exact JSON text of the device lists and the diagnosis, then the choice of the status
 * microphone. The list and status cases build endpoints with one helper. The status case passes
 * the same CoreStatus through three scans, so its steps depend on their order.
 */
#include "protocol/results_devices.h"

#include <gtest/gtest.h>

#include "base/json_write.h"

namespace tulmo::core {
namespace {

using base::json_to_text;

// Leaves is_default, bluetooth and apps at their defaults, which the expected text shows as false,
// false and an empty array.
DeviceInfo device(const char* id, bool apo, bool comms, std::optional<float> level) {
    DeviceInfo d;
    d.id = id;
    d.name = std::string("Mikrofon ") + id;
    d.apo = apo;
    d.is_default_communications = comms;
    d.level = level;
    return d;
}

TEST(DeviceResults, ListsWriteEveryMember) {
    auto d = device("{a}", true, false, 0.1f);
    d.apps = {"discord"};
    d.is_default = true;
    // 0.1f has no exact binary form, so widening it to 64 bits exposes the digits
    // 0.10000000149011612.
    EXPECT_EQ(json_to_text(devices_to_json({d, device("{b}", false, true, std::nullopt)})),
              R"([{"apo":true,"apps":["discord"],"bluetooth":false,"id":"{a}",)"
              R"("is_default":true,"is_default_communications":false,)"
              R"("level":0.10000000149011612,"name":"Mikrofon {a}"},)"
              R"({"apo":false,"apps":[],"bluetooth":false,"id":"{b}","is_default":false,)"
              R"("is_default_communications":true,"level":null,"name":"Mikrofon {b}"}])");
    EXPECT_EQ(json_to_text(devices_to_json({})), "[]");
    EXPECT_EQ(json_to_text(render_devices_to_json({{"{o}", "Hoparlör", true}})),
              R"([{"id":"{o}","is_default":true,"name":"Hoparlör"}])");
}

TEST(DeviceResults, DiagnosisCarriesVerdictStateModeAndDevices) {
    MicDiagnosis d{MicRouteNotInstalled{}, MicRouteState::NoCable, MicRoute::Cable, {}};
    EXPECT_EQ(json_to_text(mic_state_to_json(d)),
              R"({"devices":[],"mic_state":"no_cable","mode":"cable",)"
              R"("verdict":{"kind":"not_installed","suggest":null}})");
}

TEST(DeviceResults, StatusTakesTheComponentEndpointBeforeTheCommunicationsOne) {
    CoreStatus s;
    // The communications endpoint comes first in the list, so choosing {b} proves that apo wins
    // over position.
    fill_status_microphone(s,
                           {device("{a}", false, true, 0.5f), device("{b}", true, false, 0.25f)});
    EXPECT_EQ(s.mic_device, "{b}");
    EXPECT_EQ(s.mic_level, 0.25f);
    // {a} has neither flag and is passed over. {c} has no level, which must replace the 0.25 of
    // the previous scan.
    fill_status_microphone(s, {device("{a}", false, false, 0.5f), device("{c}", false, true, {})});
    EXPECT_EQ(s.mic_device, "{c}");
    EXPECT_EQ(s.mic_level, std::nullopt);
    fill_status_microphone(s, {});
    EXPECT_EQ(s.mic_device, std::nullopt);
    auto v = core_status_to_json(s);
    EXPECT_TRUE(v["mic_device"].is_null());
    EXPECT_TRUE(v["mic_level"].is_null());
}

}  // namespace
}  // namespace tulmo::core
