/*
 * Hands one text from setter to taker on the same thread; taking empties the slot, so no text is
 * taken twice.
 */
#include "ipc/raw_result.h"

#include <utility>

namespace tulmo::core {

namespace {
thread_local std::optional<std::string> t_raw;
}  // namespace

void set_raw_result(std::string json_text) { t_raw = std::move(json_text); }

std::optional<std::string> take_raw_result() { return std::exchange(t_raw, std::nullopt); }

}  // namespace tulmo::core
