#include "controller/controller_slot.h"

namespace tulmo::core {

SetOnce<ControllerHandle>& controller_slot() {
    // Never destroyed: detached threads still read it while the process ends.
    static auto* slot = new SetOnce<ControllerHandle>;
    return *slot;
}

}  // namespace tulmo::core
