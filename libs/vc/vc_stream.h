#pragma once

// Runs the conversion model on a mono stream at the engine's rate: resamples
// to 16 kHz, gathers 160-sample steps, runs the model step, resamples its
// 24 kHz output back and hands out one output sample per input sample behind
// a fixed pre-fill.
//
// Built on the AI voice thread (`new_vc_stream`); afterwards used by one
// thread, the microphone thread: `process_vc_block` and `reset_vc_stream`
// allocate nothing for blocks of up to 1024 samples at rates up to 48000 Hz.
// A stream must be freed off the audio thread.

#include <cstdint>
#include <span>
#include <vector>

#include "vc/vc_model.h"
#include "vc/vc_resampler.h"

namespace tulmo::vc {

// A first-in first-out ring of samples that grows (doubling) only when a
// push would exceed its capacity.
class SampleFifo {
  public:
    void reserve(std::size_t capacity);
    void clear() { m_head = m_size = 0; }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_buf.size(); }
    void push(std::span<const float> v);
    void push_zeros(std::size_t n);
    float pop();

  private:
    void grow(std::size_t need);
    std::vector<float> m_buf;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

struct VcStream {
    VcModel model;
    VcResampler to_model;
    VcResampler from_model;
    std::vector<float> input_fifo;
    SampleFifo output_fifo;
    std::vector<float> to_model_scratch;
    std::vector<float> from_model_scratch;
    std::vector<float> step_output;  // 240
    std::uint64_t prefill = 0;
    std::uint32_t engine_rate = 0;
};

VcStream new_vc_stream(VcModel model, std::uint32_t engine_rate);
void process_vc_block(VcStream& s, std::span<float> samples);
void reset_vc_stream(VcStream& s);
// Latency in engine samples.
std::uint64_t vc_stream_latency(const VcStream& s);
// The latency a stream at `engine_rate` would have.
std::uint64_t vc_latency_for_rate(std::uint32_t engine_rate);

}  // namespace tulmo::vc
