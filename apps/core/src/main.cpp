#include <unistd.h>

#include "base/folders.h"
#include "base/log.h"
#include "engine/mf_child.h"

int main(int argc, char** argv) {
    using namespace tulmo::base;
    // The sandboxed decoder child: before anything of start-up (no log, no
    // data folder, no pipe).
    if (auto code = tulmo::engine::run_mf_decoder_child(argc, argv)) ::_exit(*code);
    auto data = resolve_data_dir();
    log_line("Tulmo çekirdeği 0.0.108 başlıyor — veri: " + data.string());
    ::_exit(0);
}
