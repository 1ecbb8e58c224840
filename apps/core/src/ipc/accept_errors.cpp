#include "ipc/accept_errors.h"

#include <asio/error.hpp>

namespace tulmo::core {

bool accept_error_is_retryable(const std::error_code& ec) {
    return !(ec == asio::error::bad_descriptor || ec == asio::error::not_socket ||
             ec == asio::error::invalid_argument || ec == asio::error::operation_not_supported ||
             ec == asio::error::fault || ec == asio::error::operation_aborted);
}

std::string accept_error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace tulmo::core
