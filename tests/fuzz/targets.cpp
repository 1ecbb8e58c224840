#include "fuzz/targets.h"

#include <memory>
#include <string_view>

#include "base/json.h"

#include "controller/testing/controller_testing.h"
#include "ipc/rpc.h"
#include "settings/settings.h"
#include "store/backup_manifest.h"
#include "store/spl.h"

namespace tulmo::fuzz {
namespace {

std::string_view text_of(std::span<const std::uint8_t> in) {
    return {reinterpret_cast<const char*>(in.data()), in.size()};
}

// --- the JSON-RPC line handler, on a Controller over the virtual backend
// and an in-memory library (made once: a fuzzer runs millions of inputs) ---

core::testing::TestCore& rpc_core() {
    static auto* core = new core::testing::TestCore(core::testing::memory_library());
    return *core;
}

void run_rpc_line(std::span<const std::uint8_t> in) {
    std::string_view line = text_of(in);
    // One line in: the framer never hands over a newline.
    if (line.find('\n') != std::string_view::npos) return;
    // Methods that end the process, wait on purpose or write files where a
    // mutated path points are left out: a fuzzer must not scatter files.
    for (std::string_view skip : {"shutdown", "restart", "test.", "export", "backup", "restore",
                                  "merge", "record", "empty", "import", "relink", "save"}) {
        if (line.find(skip) != std::string_view::npos) return;
    }
    (void)core::handle_request_line(rpc_core().state, line);
}

std::vector<std::string> rpc_seeds() {
    return {
        R"({"jsonrpc":"2.0","id":1,"method":"ping"})",
        R"({"jsonrpc":"2.0","id":2,"method":"status","params":{}})",
        R"({"jsonrpc":"2.0","id":3,"method":"sounds.list"})",
        R"({"jsonrpc":"2.0","id":4,"method":"sounds.peaks","params":{"id":1,"buckets":5}})",
        R"({"jsonrpc":"2.0","id":5,"method":"sounds.update_many","params":{"ids":[1],"name":"x"}})",
        R"({"jsonrpc":"2.0","id":6,"method":"settings.get"})",
        R"({"jsonrpc":"2.0","id":7,"method":"categories.list"})",
        R"({"jsonrpc":"2.0","id":8,"method":"play","params":{"id":1,"target":"speaker"}})",
        R"({"jsonrpc":"2.0","id":[1,{"a":null}],"method":"ping","params":[1,2]})",
        R"({"jsonrpc":"2.0","method":"stop_all"})",
    };
}

// --- the sound-list parser ---

void run_spl(std::span<const std::uint8_t> in) { (void)core::parse_spl(text_of(in)); }

std::vector<std::string> spl_seeds() {
    return {
        R"(<?xml version="1.0" encoding="UTF-8"?><Soundlist><Sound url="/a.wav" title="a &amp; b"/>)"
        R"(<Categories><Category name="A"><Category name="B"><Sound id="0"/></Category></Category>)"
        R"(</Categories></Soundlist>)",
        R"(<Soundlist><Sound url="&#x2F;x&#47;y.mp3"/><Sound url='/z.ogg' title=""/></Soundlist>)",
        "<Soundlist><Categories><Category name=\"x\"><Sound id=\"99\"/></Category></Categories>",
    };
}

// --- the backup manifest reader ---

void run_manifest(std::span<const std::uint8_t> in) { (void)core::decode_manifest(text_of(in)); }

std::vector<std::string> manifest_seeds() {
    return {
        R"({"format":1,"app_version":"0.0.1","created_ms":1,"sounds":[{"id":1,"file":"sounds/1.wav","hash":"00","size":3}]})",
        R"({"format":1,"sounds":[]})",
        R"({"format":2,"sounds":[{"id":-1,"file":"../x","hash":"zz","size":1e99}]})",
    };
}

// --- the settings reader ---

void run_settings(std::span<const std::uint8_t> in) {
    auto v = base::parse_json(text_of(in));
    if (v) (void)core::settings_from_json(std::move(*v));
}

std::vector<std::string> settings_seeds() {
    return {
        R"({"mic_volume":0.5,"speaker_volume":1})",
        R"({"language":"tr","hotkeys_enabled":true,"mic_volume":"x"})",
        "{}",
    };
}

}  // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"rpc_line", run_rpc_line, rpc_seeds},
        {"sound_list", run_spl, spl_seeds},
        {"backup_manifest", run_manifest, manifest_seeds},
        {"settings", run_settings, settings_seeds},
    };
    static const std::vector<Target> with_files = [] {
        std::vector<Target> v = all;
        for (const auto& t : file_targets()) v.push_back(t);
        for (const auto& t : param_targets()) v.push_back(t);
        for (const auto& t : outside_targets()) v.push_back(t);
        return v;
    }();
    return with_files;
}

const Target* find_target(const std::string& name) {
    for (const auto& t : targets()) {
        if (name == t.name) return &t;
    }
    return nullptr;
}

}  // namespace tulmo::fuzz
