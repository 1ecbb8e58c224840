#include "vc/vc_model.h"

namespace tulmo::vc::testing {

// Weights, stack states and generator state copied; FFT plans shared.
VcModel copy_vc_model(const VcModel& m) { return VcModel(m); }

}  // namespace tulmo::vc::testing
