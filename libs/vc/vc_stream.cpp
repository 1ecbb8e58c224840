/*
 * Joins the two resamplers and the model into one in-place block processor. Input collects in a
 * vector until a full model step is there; converted audio waits in a ring and is popped one
 * sample per input sample. The pre-fill in that ring covers the wait for a full step, and the
 * latency functions add it to the filter and model delays.
 */
#include "vc/vc_stream.h"

#include <algorithm>
#include <cmath>

namespace tulmo::vc {

void SampleFifo::reserve(std::size_t capacity) {
    if (capacity > m_buf.size()) grow(capacity);
}

void SampleFifo::grow(std::size_t need) {
    std::vector<float> next(std::max(need, 2 * m_buf.size()));
    // Copies in age order, so the data starts at index 0 and the head can be reset.
    for (std::size_t i = 0; i < m_size; ++i) next[i] = m_buf[(m_head + i) % m_buf.size()];
    m_buf = std::move(next);
    m_head = 0;
}

void SampleFifo::push(std::span<const float> v) {
    if (m_size + v.size() > m_buf.size()) grow(m_size + v.size());
    const std::size_t cap = m_buf.size();
    // Computed after growing, because growing moves the head.
    std::size_t tail = (m_head + m_size) % cap;
    for (float x : v) {
        m_buf[tail] = x;
        tail = tail + 1 == cap ? 0 : tail + 1;
    }
    m_size += v.size();
}

void SampleFifo::push_zeros(std::size_t n) {
    if (m_size + n > m_buf.size()) grow(m_size + n);
    const std::size_t cap = m_buf.size();
    for (std::size_t i = 0; i < n; ++i) m_buf[(m_head + m_size + i) % cap] = 0.0f;
    m_size += n;
}

// The ring must not be empty; process_vc_block checks the size first.
float SampleFifo::pop() {
    const float v = m_buf[m_head];
    m_head = m_head + 1 == m_buf.size() ? 0 : m_head + 1;
    --m_size;
    return v;
}

VcStream new_vc_stream(VcModel model, std::uint32_t engine_rate) {
    VcStream s;
    s.to_model = new_vc_resampler(engine_rate, 16000, 32);
    s.from_model = new_vc_resampler(24000, engine_rate, 32);
    const std::size_t per10ms = engine_rate / 100;
    // Sized for the chain's pieces of at most 1024 samples at 48000 Hz: 342
    // samples at 16 kHz per piece, 159 + 342 waiting, three steps of output.
    s.input_fifo.reserve(640);
    s.output_fifo.reserve(9 * per10ms + 8);
    s.to_model_scratch.reserve(704);
    s.from_model_scratch.reserve(4 * per10ms + 64);
    s.step_output.assign(kModelOutput, 0.0f);
    s.model = std::move(model);
    s.engine_rate = engine_rate;
    // At 48000 Hz this is 488 samples. Up to 159 samples at 16 kHz, or 477 here, can wait for a
    // step to fill, so the ring does not run dry.
    s.prefill = per10ms + 8;
    // Must follow the prefill assignment, since the reset pushes that many zeros.
    reset_vc_stream(s);
    return s;
}

void reset_vc_stream(VcStream& s) {
    reset_vc_model(s.model);
    reset_vc_resampler(s.to_model);
    reset_vc_resampler(s.from_model);
    s.input_fifo.clear();
    s.output_fifo.clear();
    s.output_fifo.push_zeros(s.prefill);
}

void process_vc_block(VcStream& s, std::span<float> samples) {
    if (samples.empty()) return;
    // vc_resample appends, so old samples would be converted again without this.
    s.to_model_scratch.clear();
    vc_resample(s.to_model, samples, s.to_model_scratch);
    s.input_fifo.insert(s.input_fifo.end(), s.to_model_scratch.begin(), s.to_model_scratch.end());
    std::size_t used = 0;
    float step[kStepSamples];
    while (s.input_fifo.size() - used >= kStepSamples) {
        std::copy_n(s.input_fifo.begin() + used, kStepSamples, step);
        used += kStepSamples;
        vc_infer_step(s.model, step, s.step_output);
        s.from_model_scratch.clear();
        vc_resample(s.from_model, s.step_output, s.from_model_scratch);
        s.output_fifo.push(s.from_model_scratch);
    }
    // Consumed steps are removed once after the loop, so the remainder of under 160 samples moves
    // only once.
    s.input_fifo.erase(s.input_fifo.begin(), s.input_fifo.begin() + used);
    // Overwrites the input, which was already read in full above.
    for (float& x : samples) x = s.output_fifo.size() ? s.output_fifo.pop() : 0.0f;
}

namespace {

// H_in counted in engine samples, H_out converted from 24 kHz samples, plus
// the pre-fill and a fixed 841 samples at 24 kHz for the model and vocoder.
std::uint64_t latency(double rate, double h_in, double h_out, double prefill) {
    // At 48000 Hz: 48 + 1682 + 488 + 16 × 2 = 2250. The first term reduces to h_in.
    const double v = h_in * (16000.0 / rate) / 16000.0 * rate + rate * 0.035041666666666665 +
                     prefill + h_out * (rate / 24000.0);
    return static_cast<std::uint64_t>(std::round(v));
}

}  // namespace

std::uint64_t vc_stream_latency(const VcStream& s) {
    return latency(s.engine_rate, static_cast<double>(s.to_model.half_length),
                   static_cast<double>(s.from_model.half_length), static_cast<double>(s.prefill));
}

// Builds both filter tables just to learn their lengths, so it allocates. The rates, the quality
// and the pre-fill must match those in new_vc_stream, or the two latencies differ.
std::uint64_t vc_latency_for_rate(std::uint32_t engine_rate) {
    const auto to_model = new_vc_resampler(engine_rate, 16000, 32);
    const auto from_model = new_vc_resampler(24000, engine_rate, 32);
    return latency(engine_rate, static_cast<double>(to_model.half_length),
                   static_cast<double>(from_model.half_length),
                   static_cast<double>(engine_rate / 100 + 8));
}

}  // namespace tulmo::vc
