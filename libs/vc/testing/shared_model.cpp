/*
 * Generates test models on first use and keeps them in function-local statics, which C++
 * initialises once even with concurrent callers; the assembled model and its weights come from the
 * same cached bytes.
 */
#include "vc/testing/shared_model.h"

#include <cstdlib>

namespace tulmo::vc::testing {

const std::string& shared_model_bytes() {
    static const std::string bytes = [] {
        ModelGenOptions o;
        o.speakers = 2;
        return model_file_bytes(o);
    }();
    return bytes;
}

VcModel shared_model() {
    static const VcModel model = [] {
        auto m = build_vc_model(shared_model_bytes());
        if (!m) std::abort();
        return std::move(*m);
    }();
    return copy_vc_model(model);
}

const ModelWeights& shared_weights() {
    static const ModelWeights w = [] {
        auto r = parse_model_header(shared_model_bytes());
        if (!r) std::abort();
        return std::move(*r);
    }();
    return w;
}

// Uses the default of one speaker, so per-speaker tables have one row here.
const ModelWeights& zero_heads_weights() {
    static const ModelWeights w = [] {
        ModelGenOptions o;
        o.zero_generator_heads = true;
        return to_weights(model_tensors(o));
    }();
    return w;
}

}  // namespace tulmo::vc::testing
