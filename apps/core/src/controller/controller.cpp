#include "controller/controller.h"

#include <utility>

namespace tulmo::core {

Controller controller_new() {
    Controller out;
    out.events = EventSender::create_bus(kEventBusCapacity);
    return out;
}

SharedController::SharedController(Controller controller)
    : m_controller(std::move(controller)), m_events(m_controller.events) {}

ControllerGuard SharedController::lock() {
    return ControllerGuard(std::unique_lock(m_mutex), m_controller);
}

ControllerHandle share_controller(Controller controller) {
    return std::make_shared<SharedController>(std::move(controller));
}

ControllerGuard lock_controller(const ControllerHandle& state) { return state->lock(); }

}  // namespace tulmo::core
