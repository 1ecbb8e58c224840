/*
 * Wraps an audio backend layer by layer, so that capture streams yield more frames than the device
 * delivered. The backend hands out wrapped enumerators, these wrap the endpoints they return, and
 * an endpoint wraps the client it activates if its flow is Capture; that client wraps its capture
 * interface, where the repeating happens. `every` is passed down unchanged through the layers and
 * must not be 0, since it is a divisor. Process loopback clients are handed out unwrapped.
 */
#pragma once

// A backend for tests whose microphones run fast: it wraps another backend
// (the virtual one) and hands every capture stream's `every`-th packet out
// twice, as a microphone whose clock runs 1/every faster than the output
// device's would. Every other call goes to the wrapped backend unchanged.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/backend.h"

namespace tulmo::core::testing {

namespace pa = platform::audio;

// Repeats a packet through a small state machine over the size, get, release cycle. The get that
// hits the `every`-th packet copies it and arms; the release of that packet turns this into
// `m_repeat`; the next cycle is then served from the copy without touching the inner client. With
// `every` at 3, packets 1 2 3 4 come out as 1 2 3 3 4.
class DriftingCapture final : public pa::CaptureClient {
  public:
    DriftingCapture(pa::CaptureClient* inner, std::uint32_t every)
        : m_inner(inner), m_every(every) {}
    pa::Result<std::uint32_t> next_packet_size() override {
        if (m_repeat) return m_copy_frames;
        return m_inner->next_packet_size();
    }
    pa::Result<pa::CapturePacket> get_buffer() override {
        if (m_repeat) {
            m_serving_copy = true;
            // Points into `m_copy`, which is not rewritten until a later packet comes from the
            // inner client, so the data holds until this copy is released.
            return pa::CapturePacket{m_copy.data(), m_copy_frames, 0};
        }
        auto p = m_inner->get_buffer();
        // Only successful gets count, and the count goes up before the test, so the first packet
        // repeated is number `every`. Copies are not counted.
        if (p && ++m_count % m_every == 0) {
            // Assumes two float samples per frame: 480 frames copy 960 floats. A packet without
            // data keeps the zeros, so its repeat is silence.
            m_copy.assign(std::size_t(p->frames) * 2, 0.0f);
            if (p->data) std::copy_n(p->data, m_copy.size(), m_copy.begin());
            m_copy_frames = p->frames;
            // Arms rather than repeating at once, because the caller still holds the original and
            // has to release it to the inner client first.
            m_arm = true;
        }
        return p;
    }
    pa::Status release_buffer(std::uint32_t frames) override {
        // The inner client did not hand out the copy, so its release must stop here and not be
        // passed on.
        if (m_serving_copy) {
            m_serving_copy = m_repeat = false;
            return {};
        }
        auto st = m_inner->release_buffer(frames);
        if (m_arm) {
            m_repeat = true;
            m_arm = false;
        }
        return st;
    }

  private:
    // Borrowed, not deleted here; DriftingClient owns the audio client it came from.
    pa::CaptureClient* m_inner;
    std::uint32_t m_every;
    std::uint64_t m_count = 0;
    std::vector<float> m_copy;
    std::uint32_t m_copy_frames = 0;
    bool m_arm = false, m_repeat = false, m_serving_copy = false;
};

class DriftingClient final : public pa::AudioClient {
  public:
    DriftingClient(std::unique_ptr<pa::AudioClient> inner, std::uint32_t every)
        : m_inner(std::move(inner)), m_every(every) {}
    pa::Result<pa::WaveFormat> mix_format() override { return m_inner->mix_format(); }
    pa::Status initialize(std::uint32_t flags, std::int64_t hns,
                          const pa::WaveFormat& format) override {
        return m_inner->initialize(flags, hns, format);
    }
    pa::Status set_event_handle(std::shared_ptr<pa::StreamEvent> event) override {
        return m_inner->set_event_handle(std::move(event));
    }
    pa::Result<std::uint32_t> buffer_size() override { return m_inner->buffer_size(); }
    pa::Result<std::int64_t> stream_latency() override { return m_inner->stream_latency(); }
    pa::Result<std::uint32_t> current_padding() override { return m_inner->current_padding(); }
    std::uint64_t underrun_count() override { return m_inner->underrun_count(); }
    pa::Status start() override { return m_inner->start(); }
    pa::Status stop() override { return m_inner->stop(); }
    pa::Status reset() override { return m_inner->reset(); }
    pa::Result<pa::RenderClient*> render_client() override { return m_inner->render_client(); }
    pa::Result<pa::CaptureClient*> capture_client() override {
        // Made once and kept, so later calls return the same object and the packet count and a
        // pending copy survive them. A failure is passed on without being kept, so the next call
        // asks the inner client again.
        if (!m_capture) {
            auto inner = m_inner->capture_client();
            if (!inner) return inner;
            m_capture = std::make_unique<DriftingCapture>(*inner, m_every);
        }
        return m_capture.get();
    }

  private:
    std::unique_ptr<pa::AudioClient> m_inner;
    std::uint32_t m_every;
    std::unique_ptr<DriftingCapture> m_capture;
};

class DriftingEndpoint final : public pa::Endpoint {
  public:
    DriftingEndpoint(pa::EndpointPtr inner, std::uint32_t every)
        : m_inner(std::move(inner)), m_every(every) {}
    pa::Flow flow() const override { return m_inner->flow(); }
    pa::Result<std::string> id() override { return m_inner->id(); }
    pa::Result<std::uint32_t> state() override { return m_inner->state(); }
    pa::Result<std::string> friendly_name() override { return m_inner->friendly_name(); }
    pa::Result<std::string> enumerator_name() override { return m_inner->enumerator_name(); }
    pa::Result<std::string> container_id() override { return m_inner->container_id(); }
    pa::Result<std::unique_ptr<pa::AudioClient>> activate_audio_client() override {
        auto client = m_inner->activate_audio_client();
        // Errors and the clients of render endpoints pass through as they are.
        if (!client || m_inner->flow() != pa::Flow::Capture) return client;
        return std::unique_ptr<pa::AudioClient>(
            std::make_unique<DriftingClient>(std::move(*client), m_every));
    }
    pa::Result<std::unique_ptr<pa::EndpointVolume>> activate_endpoint_volume() override {
        return m_inner->activate_endpoint_volume();
    }
    pa::Result<std::unique_ptr<pa::SessionManager>> activate_session_manager() override {
        return m_inner->activate_session_manager();
    }

  private:
    pa::EndpointPtr m_inner;
    std::uint32_t m_every;
};

class DriftingEnumerator final : public pa::DeviceEnumerator {
  public:
    DriftingEnumerator(std::unique_ptr<pa::DeviceEnumerator> inner, std::uint32_t every)
        : m_inner(std::move(inner)), m_every(every) {}
    pa::Result<std::vector<pa::EndpointPtr>> enum_endpoints(pa::Flow flow,
                                                            std::uint32_t mask) override {
        auto list = m_inner->enum_endpoints(flow, mask);
        if (list)
            for (auto& e : *list) e = wrap(e);
        return list;
    }
    pa::Result<pa::EndpointPtr> default_endpoint(pa::Flow flow, pa::Role role) override {
        auto e = m_inner->default_endpoint(flow, role);
        if (e) *e = wrap(*e);
        return e;
    }
    pa::Result<pa::EndpointPtr> get_device(std::string_view id) override {
        auto e = m_inner->get_device(id);
        if (e) *e = wrap(*e);
        return e;
    }

  private:
    // Makes a new wrapper on each call, so one device looked up twice gives two objects; id()
    // still agrees, as it comes from the inner endpoint.
    pa::EndpointPtr wrap(pa::EndpointPtr e) {
        return std::make_shared<DriftingEndpoint>(std::move(e), m_every);
    }
    std::unique_ptr<pa::DeviceEnumerator> m_inner;
    std::uint32_t m_every;
};

class DriftingBackend final : public pa::Backend {
  public:
    DriftingBackend(std::shared_ptr<pa::Backend> inner, std::uint32_t every)
        : m_inner(std::move(inner)), m_every(every) {}
    std::string_view name() const override { return m_inner->name(); }
    // The inner backend's own clock, so a test that moves that clock also moves threads waiting
    // through this wrapper.
    pa::Clock& clock() override { return m_inner->clock(); }
    pa::Result<std::unique_ptr<pa::DeviceEnumerator>> create_enumerator() override {
        auto e = m_inner->create_enumerator();
        if (!e) return e;
        return std::unique_ptr<pa::DeviceEnumerator>(
            std::make_unique<DriftingEnumerator>(std::move(*e), m_every));
    }
    pa::Result<std::unique_ptr<pa::AudioClient>> activate_process_loopback(
        std::uint32_t pid, bool include_tree) override {
        return m_inner->activate_process_loopback(pid, include_tree);
    }
    pa::Result<std::vector<pa::ProcessEntry>> snapshot_processes() override {
        return m_inner->snapshot_processes();
    }

  private:
    std::shared_ptr<pa::Backend> m_inner;
    std::uint32_t m_every;
};

}  // namespace tulmo::core::testing
