/*
 * Builds a synthetic voice model in memory and serialises it as safetensors. `model_tensors` fills
 * one ordered list, calling `add_block_stack` for the repeated stacks, then hands the list to
 * `apply_model_options`; `model_file_bytes` passes the result to the writer, while `to_weights`
 * skips the file and maps tensors by name. The direct helpers and the stacks draw from one shared
 * generator, so the order of calls decides the values: inserting or moving a random tensor changes
 * those drawn after it, even with the same seed.
 */
#include "vc/testing/model_gen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>

namespace tulmo::vc::testing {

void SafetensorsWriter::add(std::string name, std::vector<std::uint64_t> shape,
                            std::vector<float> data) {
    m_tensors.push_back({std::move(name), std::move(shape), std::move(data)});
}

// The entry lands in the header after the regular tensors and adds nothing to the data section, so
// any offsets in it are the caller's own.
void SafetensorsWriter::add_raw_entry(std::string name, std::string json_entry) {
    m_raw.emplace_back(std::move(name), std::move(json_entry));
}

void SafetensorsWriter::set_metadata_raw(std::string key, std::string raw_json) {
    m_metadata.emplace_back(std::move(key), std::move(raw_json));
}

// The value becomes a JSON string even when the text is itself JSON: `[{"name":…` is stored as
// `"[{\"name\":…`.
void SafetensorsWriter::set_metadata(std::string key, const std::string& text) {
    set_metadata_raw(std::move(key), json_quote(text));
}

std::string json_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Copies the bit pattern out with `memcpy`, which avoids an aliasing violation; 1.0f gives 0x3C00.
// Magnitudes too large for binary16 become infinity.
std::uint16_t to_f16(float f) {
    const _Float16 h = static_cast<_Float16>(f);
    std::uint16_t bits;
    std::memcpy(&bits, &h, 2);
    return bits;
}

// Header and data grow side by side and are joined at the end, because the header's length is only
// known once every offset has been printed.
std::string SafetensorsWriter::bytes(bool f16) const {
    std::string header = "{";
    std::string data;
    bool first = true;
    auto sep = [&] {
        if (!first) header += ",";
        first = false;
    };
    if (!m_metadata.empty()) {
        sep();
        header += "\"__metadata__\":{";
        for (std::size_t i = 0; i < m_metadata.size(); ++i) {
            if (i) header += ",";
            header += json_quote(m_metadata[i].first) + ":" + m_metadata[i].second;
        }
        header += "}";
    }
    for (const auto& t : m_tensors) {
        // Offsets count from the start of the data section, not of the file. Tensors of 3 and 2
        // values get [0,12] and [12,20] as F32, or [0,6] and [6,10] as F16.
        const std::size_t begin = data.size();
        for (float v : t.data) {
            if (f16) {
                const std::uint16_t h = to_f16(v);
                // Low byte first, as the format requires: 0x3C00 is stored as 00 3C.
                data.push_back(static_cast<char>(h & 0xFF));
                data.push_back(static_cast<char>(h >> 8));
            } else {
                char b[4];
                std::memcpy(b, &v, 4);
                data.append(b, 4);
            }
        }
        sep();
        header += fmt::format("{}:{{\"dtype\":\"{}\",\"shape\":[{}],\"data_offsets\":[{},{}]}}",
                              json_quote(t.name), f16 ? "F16" : "F32", fmt::join(t.shape, ","),
                              begin, data.size());
    }
    for (const auto& [name, entry] : m_raw) {
        sep();
        header += json_quote(name) + ":" + entry;
    }
    header += "}";
    // The file starts with the header length as eight little-endian bytes; a header of 300 bytes
    // (0x12C) gives 2C 01 and six zeros.
    std::string out(8, '\0');
    std::uint64_t n = header.size();
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + header + data;
}

// Each pair of uniform draws yields two normal values: the cosine one is returned and the sine one
// kept for the next call, which then leaves the generator untouched.
float WeightRng::normal() {
    if (m_spare) {
        const float v = *m_spare;
        m_spare.reset();
        return v;
    }
    // Starting at 0 forces at least one draw, and values near zero are drawn again because log(0)
    // would make `r` infinite.
    double u1 = 0.0;
    while (u1 <= 1e-300) u1 = std::generate_canonical<double, 53>(m_gen);
    const double u2 = std::generate_canonical<double, 53>(m_gen);
    const double r = std::sqrt(-2.0 * std::log(u1));
    m_spare = static_cast<float>(r * std::sin(2.0 * std::numbers::pi * u2));
    return static_cast<float>(r * std::cos(2.0 * std::numbers::pi * u2));
}

float WeightRng::uniform() {
    return static_cast<float>(std::generate_canonical<double, 53>(m_gen));
}

namespace {

using Shape = std::vector<std::uint64_t>;

// Holds references only, so it appends straight to the caller's list and advances the caller's
// generator; both must outlive it.
struct Gen {
    std::vector<TensorSpec>& out;
    WeightRng& rng;

    void random(const std::string& name, Shape shape, std::uint64_t fan_in) {
        std::uint64_t n = 1;
        for (auto d : shape) n *= d;
        std::vector<float> v(n);
        // A fan-in of 256 gives a deviation of 1/16 = 0.0625. The lower bound of 1 avoids a
        // division by zero.
        const float sd = 1.0f / std::sqrt(static_cast<float>(std::max<std::uint64_t>(fan_in, 1)));
        for (auto& x : v) x = rng.normal() * sd;
        out.push_back({name, std::move(shape), std::move(v)});
    }
    void bias(const std::string& name, std::uint64_t n) {
        std::vector<float> v(n);
        for (auto& x : v) x = 0.02f * rng.normal();
        out.push_back({name, {n}, std::move(v)});
    }
    // Draws nothing from the generator, so switching the unit scales on or off leaves the random
    // weights unchanged.
    void filled(const std::string& name, Shape shape, float value) {
        std::uint64_t n = 1;
        for (auto d : shape) n *= d;
        out.push_back({name, std::move(shape), std::vector<float>(n, value)});
    }
    // Weights are stored output-first, [out, in], and the fan-in is the input width.
    void linear(const std::string& p, std::uint64_t in, std::uint64_t out_n, bool with_bias) {
        random(p + ".weight", {out_n, in}, in);
        if (with_bias) bias(p + ".bias", out_n);
    }
    void norm(const std::string& p, std::uint64_t dim) {
        filled(p + ".weight", {dim}, 1.0f);
        filled(p + ".bias", {dim}, 0.0f);
    }
    // Each output value sums over `in * k` weights, so that product is the fan-in: 16 channels
    // with kernel 3 give 48.
    void conv(const std::string& p, std::uint64_t in, std::uint64_t out_n, std::uint64_t k,
              bool with_bias) {
        random(p + ".weight", {out_n, in, k}, in * k);
        if (with_bias) bias(p + ".bias", out_n);
    }
};

}  // namespace

// Writes the tensors of each block and then those of the stack itself. `width` matters only for
// speaker attention; other stacks ignore it.
void add_block_stack(std::vector<TensorSpec>& out, WeightRng& rng, const std::string& p,
                     const BlockStackConfig& c, std::uint64_t width, bool unit_scales) {
    Gen g{out, rng};
    for (std::uint64_t i = 0; i < c.blocks; ++i) {
        const std::string b = fmt::format("{}.convnext.{}", p, i);
        if (unit_scales) {
            g.filled(b + ".gamma", {c.dim}, 1.0f);
            // `gamma` was just written with one value per channel, so it is skipped here; the
            // other scales hold a single value each.
            for (auto name : kBlockUnitScales)
                if (name != "gamma") g.filled(b + "." + std::string(name), {1}, 1.0f);
        }
        if (c.attention == Attention::self_attention) {
            g.norm(b + ".attn_norm", c.dim);
            // One matrix of 3 × dim rows, the packed layout PyTorch uses for query, key and value.
            // The fan-in stays at dim because each row still reads dim inputs.
            g.random(b + ".mha.in_proj_weight", {3 * c.dim, c.dim}, c.dim);
            g.bias(b + ".mha.in_proj_bias", 3 * c.dim);
            g.linear(b + ".mha.out_proj", c.dim, c.dim, true);
        } else if (c.attention == Attention::speaker_attention) {
            g.norm(b + ".attn_norm", c.dim);
            // The query maps from the stack's width, while `kv_projection` reads the speaker
            // context and has twice as many rows: with a width of 128, 128 and 256.
            g.linear(b + ".mha.q_projection", c.dim, width, true);
            g.linear(b + ".mha.kv_projection", kSpeakerContextWidth, 2 * width, true);
            g.linear(b + ".mha.out_projection", width, c.dim, true);
        }
        // The middle dimension of 1 makes this a depthwise convolution: each channel sees only its
        // own input, so the fan-in is the kernel length alone.
        g.random(b + ".dwconv.weight", {c.dim, 1, c.dw_kernel}, c.dw_kernel);
        g.bias(b + ".dwconv.bias", c.dim);
        if (c.norms) g.norm(b + ".norm", c.dim);
        g.linear(b + ".pwconv1", c.dim, c.hidden, true);
        g.linear(b + ".pwconv2", c.hidden, c.dim, true);
    }
    if (unit_scales) g.filled(p + ".embed.gain", {1}, 1.0f);
    g.conv(p + ".embed", c.in_channels, c.dim, c.embed_kernel, true);
    if (c.norms) {
        g.norm(p + ".norm", c.dim);
        g.norm(p + ".final_layer_norm", c.dim);
    }
}

// Copies the data, so the list stays usable. If a name occurs twice, the later tensor wins;
// metadata is not filled in.
ModelWeights to_weights(const std::vector<TensorSpec>& tensors) {
    ModelWeights w;
    for (const auto& t : tensors) w.tensors[t.name] = Tensor{t.shape, t.data};
    return w;
}

// Leaves `unit_scales` at its default, so the unit-scale tensors are included.
ModelWeights block_stack_weights(const std::string& prefix, const BlockStackConfig& config,
                                 std::uint64_t seed, std::uint64_t width) {
    std::vector<TensorSpec> t;
    WeightRng rng(seed);
    add_block_stack(t, rng, prefix, config, width);
    return to_weights(t);
}

std::vector<TensorSpec> model_tensors(const ModelGenOptions& o) {
    std::vector<TensorSpec> out;
    WeightRng rng(o.seed);
    Gen g{out, rng};
    const std::uint64_t S = o.speakers;

    // Phone encoder.
    const std::uint64_t fx[6][4] = {{1, 16, 10, 5},  {16, 32, 3, 2},   {32, 64, 3, 2},
                                    {64, 128, 3, 2}, {128, 128, 3, 2}, {128, 128, 2, 2}};
    // The table's first three columns are input channels, output channels and kernel length; the
    // fourth does not affect the weights and is not read here.
    for (int i = 0; i < 6; ++i)
        g.conv(fmt::format("pe.feature_extractor.conv{}", i), fx[i][0], fx[i][1], fx[i][2], false);
    g.norm("pe.feature_projection.norm", 128);
    add_block_stack(out, rng, "pe.backbone", kPhoneBackbone, 128, o.unit_scales);
    g.linear("pe.head", 128, 128, true);

    // Pitch estimator.
    g.linear("pi.instfreq_embed_0", 192, 192, true);
    g.linear("pi.instfreq_embed_1", 192, 192, true);
    g.linear("pi.corr_embed_0", 256, 192, true);
    g.linear("pi.corr_embed_1", 192, 192, true);
    add_block_stack(out, rng, "pi.backbone", kPitchBackbone, 128, o.unit_scales);
    g.linear("pi.head", 192, 448, true);

    // Vocoder.
    if (o.unit_scales)
        for (auto name :
             {"g.vocoder.ir_scale", "g.vocoder.aperiodicity_scale", "g.vocoder.post_filter_scale",
              "g.vocoder.ir_generator_post.gain", "g.vocoder.aperiodicity_generator_post.gain",
              "g.vocoder.post_filter_generator_post.gain"})
            g.filled(name, {1}, 1.0f);
    add_block_stack(out, rng, "g.vocoder.prenet", kVocoderPrenet, o.attention_width, o.unit_scales);
    add_block_stack(out, rng, "g.vocoder.ir_generator", kIrGenerator, 128, o.unit_scales);
    add_block_stack(out, rng, "g.vocoder.aperiodicity_generator", kAperiodicityGenerator, 128,
                    o.unit_scales);
    add_block_stack(out, rng, "g.vocoder.post_filter_generator", kPostFilterGenerator, 128,
                    o.unit_scales);
    g.linear("g.vocoder.ir_generator_post", 256, 512, true);
    g.linear("g.vocoder.aperiodicity_generator_post", 256, 240, false);
    g.linear("g.vocoder.post_filter_generator_post", 256, 512, false);
    {
        // Periodic window: dividing by 512 rather than 511 puts 0 at index 0 and exactly 1 at
        // index 256, and leaves the last value slightly above 0.
        std::vector<float> hann(512);
        for (int n = 0; n < 512; ++n)
            hann[n] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * n / 512.0));
        out.push_back({"g.vocoder.ir_window", {512}, std::move(hann)});
    }

    // Conditioning tables and per-speaker data.
    g.linear("g.embed_phone", 128, 256, true);
    g.random("g.embed_quantized_pitch.weight", {448, 256}, 256);
    g.linear("g.embed_pitch_features", 4, 256, true);
    g.random("g.embed_speaker.weight", {S, 256}, 256);
    g.random("g.embed_formant_shift.weight", {9, 256}, 256);
    // Each speaker's row is 384 positions of 128 values laid end to end, 49152 in all, but the
    // fan-in is that of a single position.
    g.random("g.key_value_speaker_embedding.weight", {S, 384 * 128}, 128);
    g.random("g.vq.codebooks", {S, 512, 128}, 128);

    // Options come last, so omitting or reshaping one tensor does not shift the random values of
    // the others.
    apply_model_options(out, o);
    return out;
}

// The steps run in a fixed order: an omitted tensor is removed even if an earlier option added or
// reshaped it, and binary16 rounding comes last so that it also covers values set here.
void apply_model_options(std::vector<TensorSpec>& out, const ModelGenOptions& o) {
    // A separate generator keeps the values for `misshape` independent of how many draws the
    // tensors took.
    WeightRng rng(o.seed + 1);
    // Searches afresh on each call, since adding or erasing a tensor invalidates earlier
    // iterators.
    auto find = [&](const std::string& name) {
        return std::find_if(out.begin(), out.end(), [&](auto& t) { return t.name == name; });
    };
    // The trailing dot in `_post.` limits this to the final layers, leaving the generator stacks
    // alone; their gains keep their value.
    if (o.zero_generator_heads)
        for (auto& t : out)
            if (t.name.starts_with("g.vocoder.") && t.name.find("_post.") != std::string::npos &&
                !t.name.ends_with(".gain"))
                std::fill(t.data.begin(), t.data.end(), 0.0f);
    if (o.unit_name) {
        auto it = find(*o.unit_name);
        if (it == out.end()) {
            out.push_back({*o.unit_name, {1}, {o.unit_value}});
        } else {
            // Only the first value changes, so in a `gamma` with one value per channel the rest
            // stay as they were.
            it->data[0] = o.unit_value;
        }
    }
    if (o.misshape) {
        auto it = find(*o.misshape);
        if (it != out.end()) {
            // Data is resized along with the shape, so the file itself stays consistent and only
            // the expected shape is violated.
            std::uint64_t n = 1;
            for (auto d : o.misshape_to) n *= d;
            it->shape = o.misshape_to;
            it->data.resize(n);
            for (auto& x : it->data) x = 0.1f * rng.normal();
        }
    }
    if (o.omit) {
        auto it = find(*o.omit);
        if (it != out.end()) out.erase(it);
    }
    // For example, 0.1f becomes about 0.099976, which then reads the same from either file type.
    if (o.f16_representable)
        for (auto& t : out)
            for (auto& x : t.data) x = static_cast<float>(static_cast<_Float16>(x));
}

std::string model_file_bytes(const ModelGenOptions& o) {
    return model_file_bytes(model_tensors(o), o);
}

// Takes the tensors as they are: of the options, only the speaker count, `voices_json` and `f16`
// are used, so tensor changes must be applied beforehand.
std::string model_file_bytes(std::vector<TensorSpec> tensors, const ModelGenOptions& o) {
    SafetensorsWriter w;
    w.set_metadata("speakers", std::to_string(o.speakers));
    w.set_metadata("voices", o.voices_json);
    for (auto& t : tensors) w.add(std::move(t.name), std::move(t.shape), std::move(t.data));
    return w.bytes(o.f16);
}

}  // namespace tulmo::vc::testing
