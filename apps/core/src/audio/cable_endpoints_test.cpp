/*
 * Runs the endpoint searches and the stream opening against a virtual audio backend, so no sound
 * server or hardware is involved. Each test registers its devices first and compares the ids it
 * got back with the id that was found.
 */
#include "audio/cable_endpoints.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/audio/virtual_backend.h"
#include "platform/virtual_mic.h"

namespace tulmo::core {
namespace {

namespace pa = platform::audio;

// One simulated audio system per test, with helpers that add a device and return its id, make an
// enumerator, and turn a search result into a comparable string.
struct Devices {
    std::shared_ptr<pa::VirtualAudio> audio =
        pa::VirtualAudio::create(pa::VirtualAudio::Mode::VirtualClock);
    std::string add(pa::Flow flow, std::string name, std::uint32_t state = pa::kStateActive) {
        pa::VirtualDevice d;
        d.flow = flow;
        d.name = std::move(name);
        d.state = state;
        return audio->add_device(d);
    }
    std::unique_ptr<pa::DeviceEnumerator> e() { return std::move(*audio->create_enumerator()); }
    std::string found_id(const std::optional<pa::EndpointPtr>& ep) {
        // "(none)" keeps an empty result distinct from a found endpoint whose id cannot be read,
        // which gives "?".
        return ep ? (*ep)->id().value_or("?") : "(none)";
    }
};

TEST(CableEndpoints, CableIsFoundByPartOfItsNameInAnyCase) {
    Devices d;
    const std::string speakers = d.add(pa::Flow::Render, "Hoparlör");
    const std::string cable = d.add(pa::Flow::Render, "cable input (VB-Audio Virtual Cable)");
    d.add(pa::Flow::Render, "CABLE Input kapalı", pa::kStateUnplugged);

    ::unsetenv("TULMO_CABLE_RENDER");
    // The variable is unset, so the default name applies and matches despite the different letter
    // case.
    EXPECT_EQ(d.found_id(find_cable_render_endpoint(*d.e())), cable);
    ::setenv("TULMO_CABLE_RENDER", "HOPAR", 1);
    // "HOPAR" is lowered to "hopar", which is part of "hoparlör", so the variable replaces the
    // cable's name entirely.
    EXPECT_EQ(d.found_id(find_cable_render_endpoint(*d.e())), speakers);
    ::setenv("TULMO_CABLE_RENDER", "", 1);
    EXPECT_EQ(d.found_id(find_cable_render_endpoint(*d.e())), speakers);
    ::setenv("TULMO_CABLE_RENDER", "yok böyle", 1);
    EXPECT_FALSE(find_cable_render_endpoint(*d.e()));
    ::setenv("TULMO_CABLE_RENDER", "\xff\xfe", 1);  // not UTF-8: the default name
    EXPECT_EQ(cable_render_name(), "CABLE Input");
    ::unsetenv("TULMO_CABLE_RENDER");
}

// Goes through the three steps of the choice: the given id, the default endpoint, then the first
// usable one in the list.
TEST(CableEndpoints, MicrophoneChoiceSkipsCablesAndTheVirtualMicrophone) {
    Devices d;
    const std::string cable_out = d.add(pa::Flow::Capture, "CABLE Output (VB-Audio Virtual Cable)");
    const std::string usb = d.add(pa::Flow::Capture, "USB Mikrofon");
    const std::string headset = d.add(pa::Flow::Capture, "Kulaklık Mikrofonu");
    const std::string off = d.add(pa::Flow::Capture, "Eski Mikrofon", pa::kStateUnplugged);
    d.audio->set_default(pa::Flow::Capture, cable_out);
    // No id is given and the default is a cable, so the list decides: the cable is skipped and the
    // USB microphone is next.
    EXPECT_EQ(d.found_id(pick_mic_device(*d.e(), std::nullopt)), usb);
    EXPECT_EQ(d.found_id(pick_mic_device(*d.e(), headset)), headset);
    // A chosen microphone that is not active, a cable, or unknown: the default.
    d.audio->set_default(pa::Flow::Capture, headset);
    EXPECT_EQ(d.found_id(pick_mic_device(*d.e(), off)), headset);
    EXPECT_EQ(d.found_id(pick_mic_device(*d.e(), cable_out)), headset);
    // An id that no device has makes the lookup fail, which leads to the default like the two
    // cases before it.
    EXPECT_EQ(d.found_id(pick_mic_device(*d.e(), std::string("{0.0.1.00000000}.{x}"))), headset);

    // The virtual microphone is never recorded from, not even as the default.
    const std::string own =
        d.add(pa::Flow::Capture, std::string(platform::kVirtualMicSourceDescription));
    d.audio->set_default(pa::Flow::Capture, own);
    // The virtual microphone is refused both as the chosen id and as the default, so the search
    // reaches the list and ends at the USB microphone.
    EXPECT_EQ(d.found_id(pick_mic_device(*d.e(), own)), usb);
    d.audio->set_state(usb, pa::kStateUnplugged);
    d.audio->set_state(headset, pa::kStateUnplugged);
    // What is still active now is a cable and the virtual microphone's source, so there is nothing
    // to record from.
    EXPECT_FALSE(pick_mic_device(*d.e(), std::nullopt));
}

// Either the id or the description is enough, and the sink and the source are not mistaken for
// each other.
TEST(CableEndpoints, VirtualMicrophoneIsKnownByIdOrDescription) {
    EXPECT_TRUE(platform::is_virtual_mic_sink(platform::virtual_mic_sink_id(), "whatever"));
    EXPECT_TRUE(platform::is_virtual_mic_sink("x", "Tulmo Mikrofon Girişi"));
    EXPECT_FALSE(platform::is_virtual_mic_sink(platform::virtual_mic_source_id(), "Hoparlör"));
    EXPECT_TRUE(platform::is_virtual_mic_source(platform::virtual_mic_source_id(), ""));
    EXPECT_FALSE(platform::is_virtual_mic_source("y", "Tulmo Mikrofon Girişi"));

    Devices d;
    d.add(pa::Flow::Render, "Hoparlör");
    const std::string sink = d.add(pa::Flow::Render, "Tulmo Mikrofon Girişi");
    EXPECT_EQ(d.found_id(find_virtual_mic_sink(*d.e())), sink);
}

TEST(CableEndpoints, CaptureOpensInTheRouteFormat) {
    Devices d;
    const std::string mic = d.add(pa::Flow::Capture, "USB Mikrofon");
    auto ep = *d.e()->get_device(mic);
    auto opened = open_mic_capture(ep);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->name, "USB Mikrofon");
    // A running stream shows that opening also started the capture.
    EXPECT_EQ(d.audio->running_streams(mic), 1);

    // The injected failure hits `initialize`, the step whose error is given a context; the context
    // then reads as the error's message.
    d.audio->inject_fault("initialize", mic, 1);
    auto failed = init_mic_client(**d.e()->get_device(mic));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "mikrofon IAudioClient::Initialize");
}

}  // namespace
}  // namespace tulmo::core
