#pragma once

// Generated model files shared by the tests of one executable: each is made
// once, on first use.

#include <string>

#include "vc/testing/model_gen.h"
#include "vc/vc_model.h"

namespace tulmo::vc::testing {

// The default full model (2 speakers, F32), as file bytes.
const std::string& shared_model_bytes();
// An assembled copy of it.
VcModel shared_model();
// Its tensors, for building single parts.
const ModelWeights& shared_weights();
// The same model with the vocoder's generator heads at zero.
const ModelWeights& zero_heads_weights();

}  // namespace tulmo::vc::testing
