#pragma once

// The stand-ins of the two sound-kind models for tests (header-only, shared
// by the unit and end-to-end tests): written once per process by
// tests/tools/make-classifier-models into a temporary folder that is removed
// at exit.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tulmo::testing {

#ifndef TULMO_CLASSIFIER_GENERATOR
#define TULMO_CLASSIFIER_GENERATOR TULMO_SOURCE_DIR "/tests/tools/make-classifier-models"
#endif

// The folder with efficientat-mn10-as-v2.onnx, yamnet-{speech,music,silence}.onnx,
// efficientat-broken.onnx, yamnet-broken.onnx and int-input.onnx; empty when
// the generator failed.
inline const std::filesystem::path& classifier_stand_ins() {
    static const std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/tulmo-classifier-models-XXXXXX";
        if (!::mkdtemp(tmpl)) return std::filesystem::path();
        std::filesystem::path d = tmpl;
        std::string cmd = std::string("/usr/bin/python3 '") + TULMO_CLASSIFIER_GENERATOR + "' '" +
                          d.string() + "'";
        if (std::system(cmd.c_str()) != 0) return std::filesystem::path();
        static const std::filesystem::path cleanup = d;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(cleanup, ec);
        });
        return d;
    }();
    return dir;
}

}  // namespace tulmo::testing
