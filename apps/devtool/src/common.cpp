/*
 * Lets a command print its failure and choose its exit code in a single return statement.
 */
#include <cstdio>

#include "commands.h"

namespace tulmo::devtool {

int report(const base::Error& error) {
    std::fprintf(stderr, "Hata: %s\n", error.text().c_str());
    return 1;
}

int usage(std::string_view line) {
    // The precision bounds the print, as a string_view need not end in a null.
    std::fprintf(stderr, "kullanım: tulmo-devtool %.*s\n", int(line.size()), line.data());
    return 2;
}

}  // namespace tulmo::devtool
