#include "fuzz/targets.h"

#include <memory>
#include <string_view>

#include "base/json.h"

#include "controller/testing/controller_testing.h"
#include "ipc/rpc.h"
#include "net/tool_lines.h"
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

// --- a tool's output lines: fed in pieces, each line held to the limit ---

// The line as the splitter must give it, from the whole line (without "\n").
core::ToolLine expected_line(std::string_view whole, std::size_t max_line, bool ended) {
    core::ToolLine l;
    if (ended && whole.ends_with('\r') && whole.size() <= max_line + 1) whole.remove_suffix(1);
    if (whole.size() <= max_line) {
        l.text = std::string(whole);
        return l;
    }
    l.cut = true;
    l.text = std::string(whole.substr(0, max_line));
    // No half UTF-8 sequence at the cut: drop a lead byte and what follows
    // it when the sequence it starts is not complete.
    for (std::size_t back = 1; back <= 3 && back <= l.text.size(); ++back) {
        auto c = static_cast<unsigned char>(l.text[l.text.size() - back]);
        if ((c & 0xC0) == 0x80) continue;
        std::size_t need = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (need > back) l.text.resize(l.text.size() - back);
        break;
    }
    return l;
}

void run_tool_lines(std::span<const std::uint8_t> in) {
    if (in.size() < 2) return;
    const std::size_t max_line = 1 + in[0] % 48;
    const std::size_t piece = 1 + in[1] % 19;
    std::string_view data = text_of(in.subspan(2));
    core::ToolLineSplitter splitter(max_line);
    std::vector<core::ToolLine> got;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        splitter.feed(data.substr(at, piece), got);
        // What is held between pieces never grows past the limit.
        if (splitter.pending_bytes() > max_line + 1) std::abort();
    }
    core::ToolLine last;
    bool has_last = splitter.finish(last);
    // The oracle: the whole input split at once.
    std::vector<core::ToolLine> want;
    std::string_view rest = data;
    for (auto nl = rest.find('\n'); nl != std::string_view::npos; nl = rest.find('\n')) {
        want.push_back(expected_line(rest.substr(0, nl), max_line, true));
        rest.remove_prefix(nl + 1);
    }
    if (got.size() != want.size() || has_last != !rest.empty()) std::abort();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i].text != want[i].text || got[i].cut != want[i].cut) std::abort();
    if (has_last) {
        auto w = expected_line(rest, max_line, false);
        if (last.text != w.text || last.cut != w.cut) std::abort();
    }
}

std::vector<std::string> tool_lines_seeds() {
    return {
        std::string("\x08\x03") + "TULMO 100 200 300\n[download] 5%\r\nERROR: x\n",
        std::string("\x04\x01") + "abcdefgh\r\nabcd\r\nabc\r\n\xc3\xa7\xc3\xa7\xc3\xa7\n",
        std::string("\x05\x07") + "\xe2\x82\xac\xe2\x82\xac no end",
        std::string("\x02\x02") + std::string(100, 'x') + "\n\n\r\n",
    };
}

}  // namespace

const std::vector<Target>& targets() {
    static const std::vector<Target> all = {
        {"rpc_line", run_rpc_line, rpc_seeds},
        {"sound_list", run_spl, spl_seeds},
        {"backup_manifest", run_manifest, manifest_seeds},
        {"settings", run_settings, settings_seeds},
        {"tool_output_lines", run_tool_lines, tool_lines_seeds},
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
