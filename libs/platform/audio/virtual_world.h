#pragma once

// Internal state of the virtual backend, shared by its objects (endpoints,
// streams, sessions) and its device engine. Everything here is guarded by
// `mutex` except the streams' own lock-free buffers and `fault_count`.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/thread.h"
#include "platform/audio/stream_base.h"
#include "platform/audio/virtual_backend.h"

namespace tulmo::platform::audio {

class VirtualStream;

struct VirtualDeviceRec {
    VirtualDevice d;
    bool removed = false;
    std::vector<float> rendered;
    std::uint64_t rendered_frames = 0;
    std::uint64_t underrun_frames = 0;
    std::deque<float> capture_queue;
};

struct VirtualSessionRec {
    int key = 0;
    VirtualSession s;
    bool own = false;  // this process's streams on the device
    int own_running = 0;
    double phase = 0.0;
    bool removed = false;
};

struct VirtualFault {
    std::string op;
    std::optional<std::string> device;
    int count = -1;
    std::optional<std::string> text;
};

class VirtualWorld {
  public:
    explicit VirtualWorld(VirtualAudio::Mode mode);
    ~VirtualWorld();

    // The injected fault for `op` on `device` (consumed when counted), or
    // success. Lock-free when no fault is armed. Must not be called with
    // `mutex` held.
    Status fault(std::string_view op, std::string_view device = {});

    // Under `mutex`:
    VirtualDeviceRec* find(std::string_view id);
    VirtualSessionRec* find_session(int key);
    VirtualSessionRec& own_session_for(const std::string& device_id);
    void invalidate_streams(const std::string& device_id, const std::string& cause);
    std::string default_id(Flow flow, Role role) const;  // empty when none
    void register_stream(VirtualStream* s);
    void unregister_stream(VirtualStream* s);

    // One 10 ms period of every device (takes `mutex`).
    void tick();

    void start_engine_thread();
    void stop_engine_thread();

    // Device-change listeners (their own lock; called without `mutex`).
    std::uint64_t add_listener(std::function<void()> fn);
    void remove_listener(std::uint64_t key);
    void notify_devices();

    mutable std::mutex mutex;
    VirtualAudio::Mode mode;
    Clock* clock = nullptr;
    std::unique_ptr<VirtualClock> vclock;
    std::vector<std::unique_ptr<VirtualDeviceRec>> devices;  // creation order
    std::map<std::pair<Flow, Role>, std::string> defaults;
    std::vector<VirtualSessionRec> sessions;  // creation order
    int next_session_key = 1;
    std::vector<ProcessEntry> processes;
    std::vector<VirtualFault> faults;
    std::atomic<int> fault_count{0};
    std::vector<VirtualStream*> streams;  // every live stream object
    bool server_up = true;

  private:
    std::mutex m_listeners_lock;
    std::map<std::uint64_t, std::function<void()>> m_listeners;
    std::uint64_t m_next_listener = 1;
    std::atomic<bool> m_engine_stop{false};
    base::Thread m_engine;
};

// A stream of the virtual backend: an endpoint stream, or a process loopback
// capture (`loopback_pid` set).
class VirtualStream final : public StreamBase {
  public:
    VirtualStream(std::shared_ptr<VirtualWorld> world, std::string device_id, Flow flow);
    VirtualStream(std::shared_ptr<VirtualWorld> world, std::uint32_t pid, bool include_tree);
    ~VirtualStream() override;

    Result<WaveFormat> mix_format() override;

    const std::string& device_id() const { return m_device_id; }
    bool is_process_loopback() const { return m_loopback_pid.has_value(); }
    std::uint32_t loopback_pid() const { return m_loopback_pid.value_or(0); }
    bool include_tree() const { return m_include_tree; }
    bool renders() const { return is_render() && !(flags() & kStreamLoopback); }

  protected:
    Result<Setup> on_initialize(std::uint32_t flags, std::int64_t buffer_hns,
                                const WaveFormat& format) override;
    Status on_start() override;
    Status on_stop() override;
    Status check(std::string_view op) override;

  private:
    std::shared_ptr<VirtualWorld> m_world;
    std::string m_device_id;
    std::optional<std::uint32_t> m_loopback_pid;
    bool m_include_tree = true;
    bool m_counted = false;  // counted as running in the own session
};

// Converts one block between formats: channels by copy, duplication or
// averaging; rate by linear interpolation over the block.
void convert_block(const float* in, const WaveFormat& fin, std::uint32_t nin, float* out,
                   const WaveFormat& fout, std::uint32_t nout);

}  // namespace tulmo::platform::audio
