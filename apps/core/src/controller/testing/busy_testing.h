#pragma once

// Test support of the busy operations and recordings (header-only): a real
// Controller over a library file in the test's data folder, and sounds
// imported from sine tones, so that their rows carry true content hashes.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "controller/testing/controller_testing.h"
#include "store/analyze.h"

namespace tulmo::core::testing {

// A TestCore whose library is <data>/library.db with its sound store.
class FileCore : public TestCore {
  public:
    FileCore() {
        if (!state) return;
        auto lib = open_library(library_path());
        if (!lib) {
            ADD_FAILURE() << lib.error().text();
            return;
        }
        lock_controller(state)->library = std::move(*lib);
    }
    std::filesystem::path library_path() const { return dirs.data() / "library.db"; }
    std::filesystem::path scratch(const std::string& name) const { return dirs.xdg() / name; }

    // A 0.3 s sine of `freq` Hz written to <xdg>/<file> and imported.
    std::int64_t add_tone(const std::string& file, double freq) {
        const auto path = scratch(file);
        write_sine_wav(path, 0.3, freq);
        auto c = lock_controller(state);
        auto imported = import_file_into_library(c->library, path);
        if (!imported) {
            ADD_FAILURE() << imported.error().text();
            return 0;
        }
        return imported->first.id;
    }
};

}  // namespace tulmo::core::testing
