/*
 * Loads ONNX models and runs them through the function table of a runtime library opened by path.
 * `load` opens the runtime if none is open yet, creates the session, checks the model's input,
 * then stores the names and shape that `run` uses later. `run` lays a tensor over the caller's
 * floats, runs the session and copies the first output into vectors. The helpers reach the runtime
 * through the global table, so `open_runtime` must have succeeded before anything calls `api()`.
 */
#include "engine/onnx_model.h"

#include <mutex>
#include <numeric>

#include <fmt/format.h>
#include <onnxruntime_c_api.h>

#include "platform/shared_library.h"

namespace tulmo::engine {

namespace fs = std::filesystem;
using base::Error;
using base::fail;
using base::Result;
using base::Status;

namespace {

// `api` doubles as the mark that the runtime is open. Both fields are set together, once the
// environment exists, so a non-null `api` means that `env` is usable too.
struct Runtime {
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
};

// The process's runtime: opened once, never closed (sessions of any thread
// may use it until the process ends).
std::mutex g_runtime_lock;
Runtime g_runtime;

Result<const Runtime*> open_runtime(const fs::path& library) {
    std::lock_guard lock(g_runtime_lock);
    // Later loads end here without looking at `library`: the first runtime that opened serves
    // every model, even when another path is given.
    if (g_runtime.api) return &g_runtime;
    auto lib = platform::SharedLibrary::open(library);
    if (!lib) return fail(std::move(lib).error().context("ONNX çalışma ortamı açılamadı"));
    auto sym = lib->symbol("OrtGetApiBase");
    if (!sym) return fail(std::move(sym).error().context("ONNX çalışma ortamı açılamadı"));
    using GetApiBase = const OrtApiBase* (*)();
    const OrtApiBase* base = reinterpret_cast<GetApiBase>(*sym)();
    // The runtime answers null when it does not support the API version of the headers compiled in
    // here.
    const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!api) {
        const char* version = base && base->GetVersionString ? base->GetVersionString() : "?";
        return fail("ONNX çalışma ortamı uygun değil ({})", version);
    }
    OrtEnv* env = nullptr;
    // `check` cannot be used yet: it reads the message through `g_runtime.api`, which is still
    // null. The local table reads and releases the status instead.
    if (OrtStatus* st = api->CreateEnv(ORT_LOGGING_LEVEL_FATAL, "tulmo", &env)) {
        Error e(api->GetErrorMessage(st));
        api->ReleaseStatus(st);
        return fail(std::move(e));
    }
    // The function table lies inside the library, which must therefore stay loaded after `lib`
    // goes out of scope. The failure returns above come before this step and leave `g_runtime`
    // empty, so the next load starts over.
    lib->leak();
    g_runtime.api = api;
    g_runtime.env = env;
    return &g_runtime;
}

// Reads the table without the lock and without a null test. It is written once, before
// `open_runtime` first succeeds, and a model is created only after that.
const OrtApi& api() { return *g_runtime.api; }

// A status turned into an error (the runtime's message alone); a null status
// is success.
Status check(OrtStatus* st) {
    if (!st) return {};
    // The message belongs to the status, so it has to be read before the status is released.
    Error e(api().GetErrorMessage(st));
    api().ReleaseStatus(st);
    return fail(std::move(e));
}

#define ORT_CHECK(call) TULMO_CHECK(check(call))

// Owners of the runtime's objects, released on every path.
template <class T, void (*OrtApi::*Release)(T*)>
struct Owned {
    // Filled by the API through `&x.p`. Fill it once per object: a second fill would lose the
    // first pointer unreleased.
    T* p = nullptr;
    Owned() = default;
    // A copy would release the same object twice.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        // `p` is still null when the call that should fill it failed or was not reached.
        if (p) (api().*Release)(p);
    }
};
using OwnedOptions = Owned<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using OwnedTypeInfo = Owned<OrtTypeInfo, &OrtApi::ReleaseTypeInfo>;
using OwnedValue = Owned<OrtValue, &OrtApi::ReleaseValue>;
using OwnedMemoryInfo = Owned<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using OwnedShapeInfo = Owned<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

// Writes a shape for error messages, with a free (negative) dimension as "?": {-1, 513, 1000}
// gives "[?, 513, 1000]", and no dimensions give "[]".
std::string shape_text(std::span<const std::int64_t> dims) {
    std::string s = "[";
    for (std::size_t i = 0; i < dims.size(); ++i) {
        if (i) s += ", ";
        s += dims[i] < 0 ? std::string("?") : std::to_string(dims[i]);
    }
    return s + "]";
}

Result<std::string> name_of(OrtSession* session, std::size_t index, bool input) {
    OrtAllocator* alloc = nullptr;
    ORT_CHECK(api().GetAllocatorWithDefaultOptions(&alloc));
    char* name = nullptr;
    ORT_CHECK(input ? api().SessionGetInputName(session, index, alloc, &name)
                    : api().SessionGetOutputName(session, index, alloc, &name));
    // The runtime allocated the name with `alloc`, so it is copied here and then given back to
    // that same allocator.
    std::string out = name ? name : "";
    if (name) (void)check(api().AllocatorFree(alloc, name));
    return out;
}

// Exactly one input, a float tensor of the expected rank whose fixed
// dimensions match.
Status check_input(OrtSession* session, std::span<const std::int64_t> want) {
    std::size_t inputs = 0, outputs = 0;
    ORT_CHECK(api().SessionGetInputCount(session, &inputs));
    ORT_CHECK(api().SessionGetOutputCount(session, &outputs));
    if (inputs != 1) return fail("modelin girişi beklenen biçimde değil ({} giriş)", inputs);
    // `load` asks for the name of output 0, so there must be one. Further outputs are accepted and
    // ignored.
    if (outputs < 1) return fail("modelin çıkışı yok");
    OwnedTypeInfo info;
    ORT_CHECK(api().SessionGetInputTypeInfo(session, 0, &info.p));
    ONNXType kind = ONNX_TYPE_UNKNOWN;
    ORT_CHECK(api().GetOnnxTypeFromTypeInfo(info.p, &kind));
    // Points into `info` and is not released on its own. It stays null for an input that is not a
    // tensor, because the cast is then skipped.
    const OrtTensorTypeAndShapeInfo* tensor = nullptr;
    if (kind == ONNX_TYPE_TENSOR) ORT_CHECK(api().CastTypeInfoToTensorInfo(info.p, &tensor));
    if (!tensor) return fail("modelin girişi beklenen biçimde değil (tensör değil)");
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    ORT_CHECK(api().GetTensorElementType(tensor, &element));
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return fail("modelin girişi beklenen biçimde değil (öğe türü {})", int(element));
    std::size_t rank = 0;
    ORT_CHECK(api().GetDimensionsCount(tensor, &rank));
    std::vector<std::int64_t> dims(rank);
    ORT_CHECK(api().GetDimensions(tensor, dims.data(), rank));
    // Ranks are compared first, so the loop cannot read past the end of `want`. For a wanted {1,
    // 513, 1000}, a model with {-1, 513, 1000} passes and one with {1, 513, 999} fails at the last
    // dimension.
    bool same = rank == want.size();
    for (std::size_t i = 0; same && i < rank; ++i) same = dims[i] < 0 || dims[i] == want[i];
    if (!same)
        return fail("modelin girişi beklenen biçimde değil ({}, beklenen {})", shape_text(dims),
                    shape_text(want));
    return {};
}

}  // namespace

Result<std::unique_ptr<OnnxModel>> OnnxModel::load(const fs::path& library, const fs::path& model,
                                                   std::span<const std::int64_t> input_shape,
                                                   OnnxOptimisation optimisation) {
    const Runtime* rt = TULMO_TRY(open_runtime(library));
    OwnedOptions options;
    ORT_CHECK(api().CreateSessionOptions(&options.p));
    ORT_CHECK(api().SetSessionGraphOptimizationLevel(
        options.p, optimisation == OnnxOptimisation::All ? ORT_ENABLE_ALL : ORT_DISABLE_ALL));
    ORT_CHECK(api().SetIntraOpNumThreads(options.p, 1));
    ORT_CHECK(api().SetInterOpNumThreads(options.p, 1));
    ORT_CHECK(api().DisableCpuMemArena(options.p));

    std::unique_ptr<OnnxModel> m(new OnnxModel());
    OrtSession* session = nullptr;
    ORT_CHECK(api().CreateSession(rt->env, model.c_str(), options.p, &session));
    // Handed to `m` before the checks, so that an early return below releases the session through
    // the destructor.
    m->m_session = session;
    TULMO_CHECK(check_input(session, input_shape));
    m->m_input_name = TULMO_TRY(name_of(session, 0, true));
    m->m_output_name = TULMO_TRY(name_of(session, 0, false));
    // Keeps the caller's shape, not the model's: a free dimension has no size of its own, and
    // `run` needs real numbers to shape its tensor.
    m->m_shape.assign(input_shape.begin(), input_shape.end());
    return m;
}

OnnxModel::~OnnxModel() {
    // The session is null when `CreateSession` failed. The environment is left alone, since other
    // sessions share it.
    if (m_session) api().ReleaseSession(static_cast<OrtSession*>(m_session));
}

Result<OnnxOutput> OnnxModel::run(std::span<const float> input) {
    // The 64-bit start value keeps the product in 64 bits: {1, 513, 1000} gives 513000. An empty
    // shape gives 1, the element count of a scalar.
    const auto want =
        std::accumulate(m_shape.begin(), m_shape.end(), std::int64_t{1}, std::multiplies<>());
    if (std::int64_t(input.size()) != want)
        return fail("model girişi {} değer olmalı, {} verildi", want, input.size());
    OwnedMemoryInfo memory;
    ORT_CHECK(api().CreateCpuMemoryInfo(OrtDeviceAllocator, OrtMemTypeDefault, &memory.p));
    OwnedValue in;
    // The runtime only reads an input tensor: the caller's floats are used in
    // place.
    ORT_CHECK(api().CreateTensorWithDataAsOrtValue(
        memory.p, const_cast<float*>(input.data()), input.size() * sizeof(float), m_shape.data(),
        m_shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in.p));
    const char* in_name = m_input_name.c_str();
    const char* out_name = m_output_name.c_str();
    // Passed to `Run` as null, which makes the runtime allocate the output. `out` then owns it.
    OwnedValue out;
    const OrtValue* inputs[] = {in.p};
    ORT_CHECK(api().Run(static_cast<OrtSession*>(m_session), nullptr, &in_name, inputs, 1,
                        &out_name, 1, &out.p));
    int is_tensor = 0;
    ORT_CHECK(api().IsTensor(out.p, &is_tensor));
    if (!is_tensor) return fail("model çıkışı bir tensör değil");
    OwnedShapeInfo info;
    ORT_CHECK(api().GetTensorTypeAndShape(out.p, &info.p));
    ONNXTensorElementDataType element = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
    ORT_CHECK(api().GetTensorElementType(info.p, &element));
    // Tested before the data is read, because the copy below treats the buffer as floats.
    if (element != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return fail("model çıkışı 32 bitlik kayan noktalı değil (öğe türü {})", int(element));
    std::size_t rank = 0, count = 0;
    ORT_CHECK(api().GetDimensionsCount(info.p, &rank));
    OnnxOutput result;
    result.dims.resize(rank);
    ORT_CHECK(api().GetDimensions(info.p, result.dims.data(), rank));
    ORT_CHECK(api().GetTensorShapeElementCount(info.p, &count));
    void* data = nullptr;
    ORT_CHECK(api().GetTensorMutableData(out.p, &data));
    const auto* f = static_cast<const float*>(data);
    // The data belongs to `out` and goes away with it on return, hence the copy. With no elements
    // `values` stays empty, while `dims` still tells the shape.
    if (count > 0 && f) result.values.assign(f, f + count);
    return result;
}

}  // namespace tulmo::engine
