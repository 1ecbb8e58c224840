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

}  // namespace tulmo::vc::testing
