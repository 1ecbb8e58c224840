#pragma once

// Test support: writes voice model files of the exact architecture with
// seeded random weights (normal, variance 1/fan_in; small biases; norms 1/0;
// unit-scale tensors at exactly 1; a Hann pulse window), and the small
// safetensors writer behind it. What it writes goes to temporary folders and
// is never kept.

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vc/block_stack.h"
#include "vc/model_file.h"

namespace tulmo::vc::testing {

// Tensors in the order they are written; values as f32.
struct TensorSpec {
    std::string name;
    std::vector<std::uint64_t> shape;
    std::vector<float> data;
};

class SafetensorsWriter {
  public:
    void add(std::string name, std::vector<std::uint64_t> shape, std::vector<float> data);
    // A header entry written exactly as given (for malformed files).
    void add_raw_entry(std::string name, std::string json_entry);
    // A metadata member; `raw_json` is written as is (quote strings yourself).
    void set_metadata_raw(std::string key, std::string raw_json);
    void set_metadata(std::string key, const std::string& text);
    // The whole file; tensors in F16 when `f16`.
    std::string bytes(bool f16) const;

  private:
    std::vector<TensorSpec> m_tensors;
    std::vector<std::pair<std::string, std::string>> m_raw;
    std::vector<std::pair<std::string, std::string>> m_metadata;
};

// JSON string literal of `text` (quotes, backslashes and controls escaped).
std::string json_quote(const std::string& text);
// Nearest binary16 of a float, as bits, and back.
std::uint16_t to_f16(float f);

// Seeded normal values (Box–Muller on a 64-bit Mersenne twister).
class WeightRng {
  public:
    explicit WeightRng(std::uint64_t seed) : m_gen(seed) {}
    float normal();
    float uniform();  // [0, 1)

  private:
    std::mt19937_64 m_gen;
    std::optional<float> m_spare;
};

struct ModelGenOptions {
    std::uint64_t speakers = 1;
    std::uint64_t attention_width = 128;  // A of the prenet's speaker attention
    std::uint64_t seed = 1;
    bool f16 = false;
    // Round every weight to the nearest binary16, so that F16 and F32 files
    // hold the same values.
    bool f16_representable = false;
    bool zero_generator_heads = false;    // the vocoder's three post layers and biases at 0
    bool unit_scales = true;              // write the optional unit-scale tensors (all 1)
    std::optional<std::string> omit;      // leave out this tensor
    std::optional<std::string> misshape;  // give this tensor `misshape_to` (random values)
    std::vector<std::uint64_t> misshape_to;
    std::optional<std::string> unit_name;  // set (or add) this unit-scale tensor…
    float unit_value = 1.0f;               // …with its first value at this
    std::string voices_json = R"([{"name":"Ses A","f0":120},{"name":"Ses B","f0":220}])";
};

// Every tensor of a model, options applied, in a fixed order.
std::vector<TensorSpec> model_tensors(const ModelGenOptions& o);
// Applies the options that change tensors (omit, misshape, unit value, zero
// heads, binary16 rounding) to tensors made with the same speakers and width.
void apply_model_options(std::vector<TensorSpec>& tensors, const ModelGenOptions& o);
// The same tensors as a model file (with metadata "speakers" and "voices").
std::string model_file_bytes(const ModelGenOptions& o);
std::string model_file_bytes(std::vector<TensorSpec> tensors, const ModelGenOptions& o);

// The tensors of one block stack under `prefix`; `width` is the speaker
// attention's A (its context width is 128).
void add_block_stack(std::vector<TensorSpec>& out, WeightRng& rng, const std::string& prefix,
                     const BlockStackConfig& config, std::uint64_t width = 128,
                     bool unit_scales = true);
// Weights of one stack alone, as ModelWeights (for unit tests of small stacks).
ModelWeights block_stack_weights(const std::string& prefix, const BlockStackConfig& config,
                                 std::uint64_t seed, std::uint64_t width = 128);
ModelWeights to_weights(const std::vector<TensorSpec>& tensors);

}  // namespace tulmo::vc::testing
