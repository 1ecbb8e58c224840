#pragma once

// The part of a shared-mode stream that both backends share: the endpoint
// buffer between the caller's thread and the device side, the state checks
// of each call, and the event.
//
// Render: the caller writes into a staging block (`get_buffer`) and
// `release_buffer` copies it into a single-producer single-consumer ring of
// `buffer_size` frames; the device side (`device_take`) drains the ring at
// its own pace and signals the event. The copy keeps the block handed to the
// caller contiguous whatever the ring's wrap position; it costs one memcpy
// per block. Capture: the device side (`device_put`) fills a ring; the caller
// reads it in packets of at most one period.
//
// Positions are frame counters that only grow (64 bits never wrap), so fill
// and free space are plain differences.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/backend.h"

namespace tulmo::platform::audio {

class StreamBase : public AudioClient, public RenderClient, public CaptureClient {
  public:
    StreamBase(Flow endpoint_flow, Clock& clock);
    ~StreamBase() override;

    // AudioClient
    Status initialize(std::uint32_t flags, std::int64_t buffer_hns,
                      const WaveFormat& format) override;
    Status set_event_handle(std::shared_ptr<StreamEvent> event) override;
    Result<std::uint32_t> buffer_size() override;
    Result<std::int64_t> stream_latency() override;
    Result<std::uint32_t> current_padding() override;
    std::uint64_t underrun_count() override { return m_underruns.load(std::memory_order_acquire); }
    Status start() override;
    Status stop() override;
    Status reset() override;
    Result<RenderClient*> render_client() override;
    Result<CaptureClient*> capture_client() override;

    // RenderClient
    Result<float*> get_buffer(std::uint32_t frames) override;
    Status release_buffer(std::uint32_t frames, std::uint32_t flags) override;

    // CaptureClient
    Result<std::uint32_t> next_packet_size() override;
    Result<CapturePacket> get_buffer() override;
    Status release_buffer(std::uint32_t frames) override;

    // ---- device side (the backend's engine thread) ----

    bool is_render() const { return m_render; }
    bool is_running() const { return m_running.load(std::memory_order_acquire); }
    bool is_initialized() const { return m_initialized; }
    const WaveFormat& format() const { return m_format; }
    std::uint32_t flags() const { return m_flags; }
    // Render: moves up to `frames` queued frames into `out` (format()
    // layout); returns how many. The backend signals the event.
    std::uint32_t device_take(float* out, std::uint32_t frames);
    // Render: whether at most half the ring is still queued, so that the
    // caller has at least half its buffer to fill.
    bool device_half_empty() const {
        const std::uint64_t queued =
            m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire);
        return queued * 2 <= m_buffer_frames;
    }
    // Capture: appends frames; what does not fit is dropped and the next
    // packet carries kBufferDataDiscontinuity. Signals the event.
    void device_put(const float* in, std::uint32_t frames);
    // Marks the stream unusable: every later call fails with
    // DeviceInvalidated (`cause` names why).
    void invalidate(std::string cause);
    bool is_invalid() const { return m_invalid.load(std::memory_order_acquire); }
    // Render: the caller's last release carried kBufferEndOfData, so running
    // dry now is no underrun.
    bool paused_by_caller() const { return m_paused_by_caller.load(std::memory_order_acquire); }
    void signal_event();
    // Device side, render: the stream ran dry while its caller owed data.
    void note_underrun() { m_underruns.fetch_add(1, std::memory_order_acq_rel); }

  protected:
    struct Setup {
        std::uint32_t buffer_frames = 0;
        std::int64_t latency_hns = 0;
    };
    // The backend checks the format against the endpoint and connects the
    // device side; it answers the buffer it granted and the latency.
    virtual Result<Setup> on_initialize(std::uint32_t flags, std::int64_t buffer_hns,
                                        const WaveFormat& format) = 0;
    virtual Status on_start() = 0;
    virtual Status on_stop() = 0;
    // Extra per-call check (fault injection); null means none.
    virtual Status check(std::string_view op) {
        (void)op;
        return {};
    }
    Status usable() const;
    // The caller's thread, after a render block went into the ring: lets a
    // backend whose device side waits for data wake it. Must not block.
    virtual void on_released() {}
    // Device side: the server granted a longer buffer after initialize.
    void set_stream_latency(std::int64_t hns) { m_latency_hns.store(hns); }
    // Device side, render: the frames the sound server held beyond the
    // endpoint buffer when it last asked for data (`asked` true: now), with
    // what was written since. The padding under kStreamServerPadding adds
    // them less what the server has played since it asked.
    void set_server_queued(std::uint32_t frames, bool asked);

    Clock& m_clock;

  private:
    Status check_initialized(std::string_view op);

    const bool m_render;
    bool m_initialized = false;
    std::uint32_t m_flags = 0;
    WaveFormat m_format{};
    std::uint32_t m_buffer_frames = 0;
    std::uint32_t m_packet_frames = 0;
    std::atomic<std::int64_t> m_latency_hns{0};
    std::atomic<std::uint32_t> m_server_queued{0};
    std::atomic<std::int64_t> m_server_asked_ns{0};
    std::shared_ptr<StreamEvent> m_event;

    std::vector<float> m_ring;     // m_buffer_frames × channels
    std::vector<float> m_staging;  // the caller's block (render) or a wrapped packet (capture)
    alignas(64) std::atomic<std::uint64_t> m_write{0};
    alignas(64) std::atomic<std::uint64_t> m_read{0};
    std::uint32_t m_pending = 0;  // frames handed out by get_buffer and not released
    bool m_pending_set = false;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_discontinuity{false};
    std::atomic<bool> m_paused_by_caller{false};
    std::atomic<std::uint64_t> m_underruns{0};
    std::atomic<bool> m_invalid{false};
    mutable std::mutex m_cause_mutex;  // taken only on the failure path
    std::string m_invalid_cause;
};

}  // namespace tulmo::platform::audio
