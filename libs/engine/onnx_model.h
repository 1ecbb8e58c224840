#pragma once

// ONNX models on ONNX Runtime's C API, on the CPU, on the calling thread.
//
// The runtime is a shared library opened at run time by absolute path (the
// core opens the copy beside itself): at the first load, on the calling
// thread, and kept for the rest of the process; an open that failed is tried
// again at the next load. One runtime environment serves the process; it logs
// nothing but fatal messages, since every failure also comes back as a status
// whose message becomes the error's cause.
//
// A session runs with one intra-op and one inter-op thread, so that all work
// runs on the calling thread at its priority (the default pool starts a thread
// per core), and without the CPU memory arena, so that a long-running process
// gives back the memory of each run.
//
// A model is used by one thread at a time: the caller holds its own lock
// around `run`.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tulmo::engine {

enum class OnnxOptimisation { All, None };

// The model's first output, as the runtime gives it.
struct OnnxOutput {
    std::vector<std::int64_t> dims;
    std::vector<float> values;
};

class OnnxModel {
  public:
    // Loads `model` on the runtime in `library` (an absolute path; used only
    // while no runtime is open). The model must have exactly one input, a
    // float tensor whose rank equals `input_shape`'s and whose fixed
    // dimensions equal it (a free dimension is accepted). Errors: "ONNX
    // çalışma ortamı açılamadı" (the loader's text as cause), "ONNX çalışma
    // ortamı uygun değil ({version})", the runtime's own message, or "modelin
    // girişi beklenen biçimde değil ({})".
    static base::Result<std::unique_ptr<OnnxModel>> load(const std::filesystem::path& library,
                                                         const std::filesystem::path& model,
                                                         std::span<const std::int64_t> input_shape,
                                                         OnnxOptimisation optimisation);

    OnnxModel(const OnnxModel&) = delete;
    OnnxModel& operator=(const OnnxModel&) = delete;
    ~OnnxModel();

    // Runs on `input` (as many floats as the declared shape holds, read in
    // place without a copy) and returns the first output, which must be a
    // float tensor.
    base::Result<OnnxOutput> run(std::span<const float> input);

    const std::vector<std::int64_t>& input_shape() const { return m_shape; }

  private:
    OnnxModel() = default;

    void* m_session = nullptr;  // OrtSession
    std::string m_input_name;
    std::string m_output_name;
    std::vector<std::int64_t> m_shape;
};

}  // namespace tulmo::engine
