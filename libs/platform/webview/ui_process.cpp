/*
 * Changes variables in this process's own environment; setting one overwrites any value already
 * there.
 */
#include "platform/webview/ui_process.h"

#include <stdlib.h>

namespace tulmo::platform {

void set_env_var(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_env_var(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace tulmo::platform
