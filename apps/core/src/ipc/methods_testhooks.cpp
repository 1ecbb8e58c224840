// Methods that end-to-end tests use to drive an event source, a long holder
// of the Controller lock and accept failures, to read what the virtual audio
// backend's devices played, and to move WAV files into and out of its
// devices. Built only with TULMO_TEST_HOOKS.

#ifdef TULMO_TEST_HOOKS

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/json_read.h"
#include "engine/decode.h"
#include "engine/wav.h"
#include "platform/audio/backend.h"
#include "platform/audio/virtual_backend.h"
#include "platform/clipboard/clipboard.h"

#include "cloud/auth.h"
#include "controller/busy.h"
#include "controller/controller.h"
#include "controller/edit.h"
#include "ipc/dispatch.h"
#include "ipc/pipe_server.h"
#include "protocol/events.h"

namespace tulmo::core {

namespace {

// A member of an object params value: a non-negative integer (0 when absent).
base::Result<std::uint64_t> count_member(const base::Json& params, const char* key,
                                         std::uint64_t max) {
    if (!params.is_object()) return base::fail(base::json_invalid_type(params, "struct P"));
    auto it = params.find(key);
    if (it == params.end()) return 0;
    return base::read_unsigned(*it, max, "u64");
}

MethodOutcome bad_params(const base::Error& e) {
    return std::unexpected(
        RpcError{kRpcInvalidParams, fmt::format("geçersiz parametre: {}", e.text()), {}});
}

// {"count": n, "pad": bytes}: publishes n "hotkey_info" events, "what" "test"
// and "detail" the event's index followed by a blank and `pad` "x"s (to fill
// a socket's buffer with few events).
MethodOutcome test_publish(const ControllerHandle& state, base::Json&& params) {
    auto count = count_member(params, "count", 1'000'000);
    if (!count) return bad_params(count.error());
    auto pad = count_member(params, "pad", 65'536);
    if (!pad) return bad_params(pad.error());
    const std::string padding(*pad, 'x');
    for (std::uint64_t i = 0; i < *count; ++i) {
        publish_event(state->event_sender(),
                      event::HotkeyInfo{"test", fmt::format("{} {}", i, padding)});
    }
    return base::Json{{"published", *count}};
}

// {"event": {...}}: publishes one notification whose params are the object
// as given, for pages that show events no test can provoke otherwise. The
// object needs a text "type".
MethodOutcome test_event(const ControllerHandle& state, base::Json&& params) {
    const base::Json* event = nullptr;
    if (params.is_object()) {
        if (auto it = params.find("event"); it != params.end() && it->is_object()) event = &*it;
    }
    if (!event || !event->contains("type") || !(*event)["type"].is_string()) {
        return std::unexpected(RpcError{
            kRpcInvalidParams, "geçersiz parametre: event ({\"type\": metin, ...}) gerekli", {}});
    }
    const base::Json note{{"jsonrpc", "2.0"}, {"method", "event"}, {"params", *event}};
    state->event_sender().send(note.dump());
    return base::Json(nullptr);
}

// {"ms": n}: holds the Controller lock that long, like a long restore.
MethodOutcome test_hold_lock(const ControllerHandle& state, base::Json&& params) {
    auto ms = count_member(params, "ms", 60'000);
    if (!ms) return bad_params(ms.error());
    ControllerGuard controller = lock_controller(state);
    std::this_thread::sleep_for(std::chrono::milliseconds(*ms));
    return base::Json(nullptr);
}

// {"fatal": bool}: the next accepted connection is taken for an accept
// failure.
MethodOutcome test_accept_error(const ControllerHandle&, base::Json&& params) {
    bool fatal = false;
    if (params.is_object()) {
        if (auto it = params.find("fatal"); it != params.end() && it->is_boolean()) {
            fatal = it->get<bool>();
        }
    }
    inject_accept_failure(fatal);
    return base::Json(nullptr);
}

// {"device": id}: what the virtual audio backend's device has rendered since
// the last call, summed up: {"frames", "peak", "loud_frames", "first_loud_frame",
// "crossings"} (loud: a magnitude of 0.01 or more on the first channel;
// crossings: sign changes of the first channel between loud frames, about
// twice a tone's frequency per second). Fails without the virtual backend.
MethodOutcome test_rendered(const ControllerHandle&, base::Json&& params) {
    std::string device;
    if (params.is_object()) {
        if (auto it = params.find("device"); it != params.end()) {
            auto d = base::read_string(std::move(*it));
            if (!d) return bad_params(d.error());
            device = std::move(*d);
        }
    }
    auto* virtual_audio = dynamic_cast<platform::audio::VirtualAudio*>(&platform::audio::backend());
    if (!virtual_audio) {
        return std::unexpected(RpcError{kRpcFailed, "sanal ses arka ucu yok", {}});
    }
    const std::vector<float> samples = virtual_audio->take_rendered(device);
    constexpr float kLoud = 0.01f;
    float peak = 0.0f;
    std::uint64_t loud = 0;
    std::uint64_t crossings = 0;
    std::optional<std::uint64_t> first_loud;
    float previous = 0.0f;
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        const float v = samples[i];
        peak = std::max({peak, std::fabs(v), std::fabs(samples[i + 1])});
        if (std::fabs(v) < kLoud) continue;
        if (!first_loud) first_loud = i / 2;
        if (loud > 0 && (v > 0) != (previous > 0)) ++crossings;
        previous = v;
        ++loud;
    }
    base::Json out{{"frames", samples.size() / 2},
                   {"peak", peak},
                   {"loud_frames", loud},
                   {"crossings", crossings},
                   {"first_loud_frame", nullptr}};
    if (first_loud) out["first_loud_frame"] = *first_loud;
    return out;
}

platform::audio::VirtualAudio* virtual_audio() {
    return dynamic_cast<platform::audio::VirtualAudio*>(&platform::audio::backend());
}

MethodOutcome no_virtual_audio() {
    return std::unexpected(RpcError{kRpcFailed, "sanal ses arka ucu yok", {}});
}

// {"device": id, "path": file} as the two strings; both must be present.
base::Result<std::pair<std::string, std::string>> device_and_path(base::Json& params) {
    if (!params.is_object()) return base::fail(base::json_invalid_type(params, "struct P"));
    std::pair<std::string, std::string> out;
    for (auto [key, into] : {std::pair{"device", &out.first}, std::pair{"path", &out.second}}) {
        auto it = params.find(key);
        if (it == params.end()) return base::fail(base::Error(fmt::format("{} gerekli", key)));
        auto v = base::read_string(std::move(*it));
        if (!v) return base::fail(v.error());
        *into = std::move(*v);
    }
    return out;
}

// {"device": id, "path": file}: queues the file's audio into the capture
// device, which then delivers it period by period. The file must be at the
// device's rate; a mono file goes to every channel, other channel counts are
// mixed down first. Answers {"frames"}.
MethodOutcome test_capture_wav(const ControllerHandle&, base::Json&& params) {
    auto args = device_and_path(params);
    if (!args) return bad_params(args.error());
    auto* audio = virtual_audio();
    if (!audio) return no_virtual_audio();
    const auto format = audio->device_format(args->first);
    if (!format) return std::unexpected(RpcError{kRpcFailed, "aygıt bulunamadı", {}});
    auto decoded = engine::decode_audio_file(args->second);
    if (!decoded) return std::unexpected(RpcError{kRpcFailed, decoded.error().text(), {}});
    if (decoded->sample_rate != format->sample_rate || decoded->channels == 0)
        return std::unexpected(RpcError{
            kRpcFailed,
            fmt::format("dosya {} Hz, aygıt {} Hz", decoded->sample_rate, format->sample_rate),
            {}});
    const std::size_t frames = decoded->frames();
    const std::uint16_t in_ch = decoded->channels, out_ch = format->channels;
    std::vector<float> samples;
    if (in_ch == out_ch) {
        samples = std::move(decoded->samples);
    } else {
        samples.resize(frames * out_ch);
        for (std::size_t f = 0; f < frames; ++f) {
            float sum = 0.0f;
            for (std::uint16_t c = 0; c < in_ch; ++c) sum += decoded->samples[f * in_ch + c];
            for (std::uint16_t c = 0; c < out_ch; ++c) samples[f * out_ch + c] = sum / in_ch;
        }
    }
    audio->push_capture(args->first, samples);
    return base::Json{{"frames", frames}};
}

// {"device": id, "path": file}: writes what the device rendered since the
// last read (of either method) into a 16-bit WAV file in the device's format.
// Answers {"frames"}.
MethodOutcome test_rendered_wav(const ControllerHandle&, base::Json&& params) {
    auto args = device_and_path(params);
    if (!args) return bad_params(args.error());
    auto* audio = virtual_audio();
    if (!audio) return no_virtual_audio();
    const auto format = audio->device_format(args->first);
    if (!format) return std::unexpected(RpcError{kRpcFailed, "aygıt bulunamadı", {}});
    engine::DecodedAudio out;
    out.samples = audio->take_rendered(args->first);
    out.sample_rate = format->sample_rate;
    out.channels = format->channels;
    if (auto written = engine::write_wav_file(out, args->second); !written)
        return std::unexpected(RpcError{kRpcFailed, written.error().text(), {}});
    return base::Json{{"frames", out.frames()}};
}

// {"text": t}: puts the text on the clipboard, as the translator's delivery
// will (for the hand-off at shutdown).
MethodOutcome test_clipboard_write(const ControllerHandle&, base::Json&& params) {
    if (!params.is_object() || !params.contains("text") || !params["text"].is_string()) {
        return std::unexpected(RpcError{kRpcInvalidParams, "geçersiz parametre: text", {}});
    }
    if (auto s = platform::clipboard_write_text(params["text"].get<std::string>()); !s) {
        return std::unexpected(failed_rpc_error(s.error()));
    }
    return base::Json(nullptr);
}

// {"value": text or null}: sets or clears the server-issued session value
// that signed-in requests carry. A text that could end a header line is
// refused and nothing changes.
MethodOutcome test_cloud_session(const ControllerHandle&, base::Json&& params) {
    if (!params.is_object()) {
        return bad_params(base::json_invalid_type(params, "struct P"));
    }
    std::optional<std::string> value;
    if (auto it = params.find("value"); it != params.end() && !it->is_null()) {
        auto text = base::read_string(std::move(*it));
        if (!text) return bad_params(text.error());
        value = std::move(*text);
    }
    if (!cloud::set_server_session(std::move(value))) {
        return std::unexpected(
            RpcError{kRpcInvalidParams, "oturum değeri tek satır olmalı", std::nullopt});
    }
    return nullptr;
}

// {"name": text}: starts a busy library operation of that display name and
// keeps it running until {"name": null}, so a page can meet the refusals a
// long backup merge causes without racing one. Answers as the start would.
MethodOutcome test_busy(const ControllerHandle& state, base::Json&& params) {
    static std::mutex held_lock;
    static std::optional<BusyGuard> held;
    static std::string held_name;
    if (!params.is_object() || !params.contains("name")) {
        return std::unexpected(
            RpcError{kRpcInvalidParams, "geçersiz parametre: name (metin ya da null) gerekli", {}});
    }
    base::Json name = params["name"];
    std::lock_guard lock(held_lock);
    if (name.is_null()) {
        held.reset();
        return base::Json(nullptr);
    }
    auto text = base::read_string(std::move(name));
    if (!text) return bad_params(text.error());
    if (held) return std::unexpected(RpcError{kRpcInvalidParams, "zaten tutuluyor", {}});
    // The marker keeps a view of the name: it must outlive the operation.
    held_name = std::move(*text);
    auto guard = begin_busy_operation(state, held_name);
    if (!guard) return std::unexpected(command_error_to_rpc(guard.error()));
    held.emplace(std::move(*guard));
    return base::Json(nullptr);
}

// {"id": n} starts an edit of the sound and keeps it open; {"id": n,
// "release": true} ends it. A page meets the refusals of a sound edited
// elsewhere (another window, the overlay) without racing a real edit.
MethodOutcome test_hold_edit(const ControllerHandle& state, base::Json&& params) {
    static std::mutex held_lock;
    static std::map<std::int64_t, EditGuard> held;
    if (!params.is_object() || !params.contains("id") || !params["id"].is_number_integer()) {
        return std::unexpected(
            RpcError{kRpcInvalidParams, "geçersiz parametre: id (tamsayı) gerekli", {}});
    }
    const auto id = params["id"].get<std::int64_t>();
    const auto it = params.find("release");
    const bool release = it != params.end() && it->is_boolean() && it->get<bool>();
    std::unique_lock lock(held_lock);
    if (release) {
        auto node = held.extract(id);
        lock.unlock();
        return base::Json(nullptr);  // the guard, if any, ends here
    }
    auto guard = begin_sound_edit(state, id);
    if (!guard) return std::unexpected(command_error_to_rpc(guard.error()));
    held.emplace(id, std::move(*guard));
    return base::Json(nullptr);
}

}  // namespace

std::span<const MethodRow> test_hook_methods() {
    static constexpr MethodRow rows[] = {
        {"test.publish", test_publish},
        {"test.event", test_event},
        {"test.hold_lock", test_hold_lock},
        {"test.accept_error", test_accept_error},
        {"test.rendered", test_rendered},
        {"test.capture_wav", test_capture_wav},
        {"test.rendered_wav", test_rendered_wav},
        {"test.clipboard_write", test_clipboard_write},
        {"test.cloud_session", test_cloud_session},
        {"test.busy", test_busy},
        {"test.hold_edit", test_hold_edit},
    };
    return rows;
}

}  // namespace tulmo::core

#endif  // TULMO_TEST_HOOKS
