#pragma once

// The stand-ins of the two sound-kind models for tests (header-only, shared
// by the unit and end-to-end tests and the benchmark): written by
// tests/tools/make-classifier-models into "classifier-stand-ins" of the build
// folder, once for every process of the run. A process that finds the folder
// made for the generator as it is now uses it; otherwise it generates into a
// folder of its own and renames that into place (the first rename wins).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace tulmo::testing {

#ifndef TULMO_CLASSIFIER_GENERATOR
#define TULMO_CLASSIFIER_GENERATOR TULMO_SOURCE_DIR "/tests/tools/make-classifier-models"
#endif
#ifndef TULMO_BUILD_DIR
#define TULMO_BUILD_DIR "/tmp"
#endif

// The folder with efficientat-mn10-as-v2.onnx, yamnet-{speech,music,silence}.onnx,
// efficientat-broken.onnx, yamnet-broken.onnx and int-input.onnx; empty when
// the generator failed.
inline const std::filesystem::path& classifier_stand_ins() {
    namespace fs = std::filesystem;
    static const fs::path dir = [] {
        std::error_code ec;
        const fs::path generator = TULMO_CLASSIFIER_GENERATOR;
        // Which generator made the folder: its size and modification time.
        const std::string stamp =
            std::to_string(fs::file_size(generator, ec)) + " " +
            std::to_string(fs::last_write_time(generator, ec).time_since_epoch().count());
        const fs::path final_dir = fs::path(TULMO_BUILD_DIR) / "classifier-stand-ins";
        auto current = [&] {
            std::ifstream in(final_dir / "stamp");
            std::string got;
            std::getline(in, got);
            return got == stamp;
        };
        if (current()) return final_dir;
        const fs::path mine =
            fs::path(TULMO_BUILD_DIR) / ("classifier-stand-ins." + std::to_string(::getpid()));
        fs::remove_all(mine, ec);
        fs::create_directories(mine, ec);
        std::string cmd =
            std::string("/usr/bin/python3 '") + generator.string() + "' '" + mine.string() + "'";
        if (std::system(cmd.c_str()) != 0) return fs::path();
        std::ofstream(mine / "stamp") << stamp << "\n";
        if (!current()) fs::remove_all(final_dir, ec);
        fs::rename(mine, final_dir, ec);
        fs::remove_all(mine, ec);
        return current() ? final_dir : fs::path();
    }();
    return dir;
}

}  // namespace tulmo::testing
