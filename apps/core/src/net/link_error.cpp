/*
 * Stores the code as the error's word and the sentence as its message, so
 * link_error_of(link_error(e)) gives back an equal LinkError.
 */
#include "net/link_error.h"

namespace tulmo::core {

base::Error link_error(LinkError e) {
    return std::move(base::Error(std::move(e.message))).set_word(std::move(e.code));
}

std::optional<LinkError> link_error_of(const base::Error& error) {
    if (!error.word() || !error.causes().empty()) return std::nullopt;
    return LinkError{*error.word(), error.message()};
}

}  // namespace tulmo::core
