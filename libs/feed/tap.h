#pragma once

// The core's side of the tap section: the raw microphone as mono samples,
// written by the component that owns the tap, read by the microphone route.
// Only the component creates the tap; the core only opens it.
//
// Threads: one thread (the microphone route) owns a `TapReader`. `read`
// allocates only when the caller's buffer must grow past its capacity.

#include <cstdint>
#include <vector>

#include "base/error.h"
#include "feed/layout.h"
#include "platform/shm.h"

namespace tulmo::feed {

struct TapReadResult {
    std::uint64_t count = 0;    // samples appended
    bool rate_changed = false;  // a new owner restarted the stream
};

// The tap as the microphone route sees it.
class TapSource {
  public:
    virtual ~TapSource() = default;
    // Appends at most min(max, 32768) of the newest unread samples to `out`
    // (which is not cleared first).
    virtual TapReadResult read(std::vector<float>& out, std::uint32_t max) = 0;
    // The owner's rate; 0 when the word is 0 or negative as a signed value.
    virtual std::uint32_t sample_rate() const = 0;
    // Forgets everything written so far.
    virtual void skip_to_latest() = 0;
};

class TapReader final : public TapSource {
  public:
    TapReader(TapReader&&) noexcept = default;
    TapReader& operator=(TapReader&&) noexcept = default;
    // Dropping it unmaps the view and closes the descriptor.
    ~TapReader() override = default;

    MicTapHeader* header() const { return m_header; }
    std::int64_t position() const { return m_pos; }

    TapReadResult read(std::vector<float>& out, std::uint32_t max) override;
    std::uint32_t sample_rate() const override;
    void skip_to_latest() override;

  private:
    friend base::Result<TapReader> tap_open();
    explicit TapReader(platform::SharedMemory memory);

    platform::SharedMemory m_memory;
    MicTapHeader* m_header = nullptr;
    const float* m_ring = nullptr;
    std::int64_t m_pos = 0;
    std::uint32_t m_rate = 0;
};

// Opens the tap (never creates it). The reader starts at the current write
// position, so older samples are never delivered.
base::Result<TapReader> tap_open();

// `TapReader::read`: resynchronises to the writer when its rate changed or
// it went backwards, and delivers only the newest samples when more are
// waiting than fit.
TapReadResult tap_read(TapReader& tap, std::vector<float>& out, std::uint32_t max);

}  // namespace tulmo::feed
