/*
 * Puts the invalid-parameter prefix before a decoding error's text and sets its code.
 */
#include "protocol/params.h"

#include <fmt/format.h>

namespace tulmo::core {

base::Error invalid_params(const base::Error& decoding) {
    return base::Error(fmt::format("geçersiz parametre: {}", decoding.text()))
        .set_code(kInvalidParamsCode);
}

}  // namespace tulmo::core
