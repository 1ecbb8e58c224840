#include <unistd.h>

#include "base/folders.h"
#include "base/log.h"

int main() {
    using namespace tulmo::base;
    auto data = resolve_data_dir();
    log_line("Tulmo çekirdeği 0.0.108 başlıyor — veri: " + data.string());
    ::_exit(0);
}
