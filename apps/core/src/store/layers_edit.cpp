// The edits of a sound's layers: effects into one or every layer (mixed only,
// or written back), and trims of every layer.

#include <algorithm>

#include "store/layers.h"

namespace tulmo::core {

using base::Result;
using base::Status;
using engine::DecodedAudio;

namespace {

// Compares the stored idx, not the position in the list; without a value each layer is chosen.
bool chosen(const Layer& l, std::optional<std::int64_t> layer) { return !layer || *layer == l.idx; }

// The effects may change a buffer's length; the mix wants equal lengths.
void pad_to_longest(std::vector<DecodedAudio>& buffers) {
    std::size_t longest = 0;
    for (const auto& b : buffers) longest = std::max(longest, b.samples.size());
    for (auto& b : buffers) b.samples.resize(longest, 0.0f);
}

}  // namespace

Result<DecodedAudio> mix_layers_with_effects(const std::vector<Layer>& layers,
                                             std::optional<std::int64_t> layer,
                                             std::optional<engine::TimeRange> range,
                                             const engine::Effects& effects) {
    // Buffer i belongs to layer i from here on, which both the loop and sum_layers depend on.
    auto buffers = TULMO_TRY(load_layers(layers));
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!chosen(layers[i], layer)) continue;
        // The effects are rendered before the layer's gain and the limiter, so the limiter sees
        // the changed signal.
        buffers[i] = TULMO_TRY(engine::apply_effects_to_selection(buffers[i], range, effects));
    }
    pad_to_longest(buffers);
    return sum_layers(layers, buffers);
}

Status trim_layers(const std::vector<Layer>& layers, const std::vector<engine::TimeRange>& keep) {
    // Loading converts, so the files written below take the first layer's rate, in stereo: a 44.1
    // kHz mono mic beside a 48 kHz output comes back as 48 kHz stereo.
    auto buffers = TULMO_TRY(load_layers(layers));
    std::vector<DecodedAudio> trimmed;
    trimmed.reserve(buffers.size());
    for (const auto& b : buffers)
        trimmed.push_back(TULMO_TRY(engine::trim_keep_ranges(b, keep, engine::kTrimFadeMs)));
    // A separate pass over all paths: checking inside the write loop would let the first file
    // change before a bad second path is found.
    for (const Layer& l : layers) TULMO_CHECK(check_layer_file(l.path));
    for (std::size_t i = 0; i < layers.size(); ++i)
        TULMO_CHECK(replace_layer_file(trimmed[i], layers[i].path));
    return {};
}

Status apply_effects_to_layers(const std::vector<Layer>& layers, std::optional<std::int64_t> layer,
                               std::optional<engine::TimeRange> range,
                               const engine::Effects& effects) {
    // All layers are loaded even if one is chosen, since the common rate and length depend on the
    // whole list.
    auto buffers = TULMO_TRY(load_layers(layers));
    for (const Layer& l : layers)
        if (chosen(l, layer)) TULMO_CHECK(check_layer_file(l.path));
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (!chosen(layers[i], layer)) continue;
        // Rendering and writing alternate here, so an error at a later layer leaves the earlier
        // files already changed.
        auto rendered = TULMO_TRY(engine::apply_effects_to_selection(buffers[i], range, effects));
        TULMO_CHECK(replace_layer_file(rendered, layers[i].path));
    }
    return {};
}

}  // namespace tulmo::core
