#include "persist.h"

#include <fmt/format.h>

#include "base/folders.h"
#include "platform/blake3.h"
#include "platform/virtual_mic.h"
#include "platform/whole_file.h"

namespace tulmo::helper {

namespace fs = std::filesystem;

namespace {

// A path that would end a line would let it add lines of its own.
base::Status check_line_safe(const fs::path& p) {
    if (p.string().find_first_of("\n\r") != std::string::npos)
        return base::fail(fmt::format("yol satır sonu içeriyor: {}", p.string()));
    return {};
}

std::size_t find_line(std::string_view text, std::string_view line, std::size_t from = 0) {
    for (std::size_t pos = from; pos <= text.size();) {
        const std::size_t hit = text.find(line, pos);
        if (hit == std::string_view::npos) return hit;
        const bool starts = hit == 0 || text[hit - 1] == '\n';
        const std::size_t after = hit + line.size();
        const bool ends =
            after == text.size() || text[after] == '\n' ||
            (text[after] == '\r' && after + 1 < text.size() && text[after + 1] == '\n');
        if (starts && ends) return hit;
        pos = hit + 1;
    }
    return std::string_view::npos;
}

struct BlockSpan {
    std::size_t begin = 0, end = 0;  // end: past the end marker's line feed
};

base::Result<std::optional<BlockSpan>> find_block(std::string_view text) {
    const std::size_t b = find_line(text, kBlockBegin);
    if (b == std::string_view::npos) {
        if (find_line(text, kBlockEnd) != std::string_view::npos)
            return base::fail("default.pa içindeki Tulmo bölümünün başı yok");
        return std::optional<BlockSpan>();
    }
    const std::size_t e = find_line(text, kBlockEnd, b);
    if (e == std::string_view::npos)
        return base::fail("default.pa içindeki Tulmo bölümünün sonu yok");
    std::size_t end = text.find('\n', e);
    end = end == std::string_view::npos ? text.size() : end + 1;
    return std::optional<BlockSpan>(BlockSpan{b, end});
}

base::Status write_text(const fs::path& path, std::string_view bytes) {
    return platform::replace_file(path, bytes);
}

base::Status remove_file(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec)
        return base::fail(base::Error(fmt::format("silinemedi: {}", path.string()), ec.message()));
    return {};
}

// Writes default.pa with our block, keeping the mode of an existing file.
base::Status add_include(HelperState& s, const fs::path& component, const fs::path& data_dir) {
    // A repair keeps to the file the install chose.
    const fs::path pa = s.default_pa ? fs::path(*s.default_pa) : TULMO_TRY(default_pa_path());
    base::create_dirs_0700(pa.parent_path());
    std::error_code ec;
    const auto st = fs::symlink_status(pa, ec);
    const bool exists = !ec && fs::exists(st);
    std::string text;
    std::optional<fs::perms> mode;
    if (exists) {
        text = TULMO_TRY(platform::read_file(pa));
        mode = fs::status(pa, ec).permissions();
        if (!s.default_pa_backup && !s.default_pa_created) {
            const fs::path backup = data_dir / "default.pa.backup";
            auto w = write_text(backup, text);
            if (!w) return base::fail(w.error().context("default.pa.backuplenemedi"));
            s.default_pa_backup = backup.string();
        }
    } else {
        text = std::string(kSystemInclude);
        s.default_pa_created = true;
        s.default_pa_newline_added = false;
    }
    bool added = false;
    const bool had_block = TULMO_TRY(find_block(text)).has_value();
    std::string next = TULMO_TRY(with_block(text, component, &added));
    if (!had_block) s.default_pa_newline_added = added;
    s.default_pa = pa.string();
    if (next != text || !exists) TULMO_CHECK(write_text(pa, next));
    if (mode) fs::permissions(pa, *mode, fs::perm_options::replace, ec);
    return {};
}

base::Status remove_include(HelperState& s) {
    if (!s.default_pa) return {};
    const fs::path pa = *s.default_pa;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(pa, ec))) {
        s.default_pa.reset();
        return {};
    }
    const std::string text = TULMO_TRY(platform::read_file(pa));
    const auto rest = TULMO_TRY(without_block(text, s.default_pa_newline_added));
    if (rest) {
        if (s.default_pa_created && *rest == kSystemInclude) {
            TULMO_CHECK(remove_file(pa));
        } else {
            const auto mode = fs::status(pa, ec).permissions();
            TULMO_CHECK(write_text(pa, *rest));
            fs::permissions(pa, mode, fs::perm_options::replace, ec);
        }
    }
    s.default_pa.reset();
    s.default_pa_created = false;
    s.default_pa_newline_added = false;
    // The copy stays on disk; the next install takes a fresh one.
    s.default_pa_backup.reset();
    return {};
}

}  // namespace

base::Result<fs::path> config_home() {
    if (auto c = base::env_var("XDG_CONFIG_HOME"); c && !c->empty() && fs::path(*c).is_absolute())
        return fs::path(*c);
    auto home = base::env_var("HOME");
    if (!home || home->empty()) return base::fail("ayar klasörü bulunamadı: HOME tanımlı değil");
    return fs::path(*home) / ".config";
}

fs::path component_file_path(ServerKind kind, const fs::path& config) {
    if (kind == ServerKind::PipeWire)
        return config / "pipewire" / "pipewire-pulse.conf.d" / "tulmo-mic.conf";
    return config / "pulse" / "tulmo-mic.pa";
}

base::Result<fs::path> default_pa_path() {
    auto home = base::env_var("HOME");
    if (!home || home->empty()) return base::fail("ayar klasörü bulunamadı: HOME tanımlı değil");
    const fs::path old_place = fs::path(*home) / ".pulse" / "default.pa";
    std::error_code ec;
    if (fs::exists(fs::symlink_status(old_place, ec))) return old_place;
    return fs::path(*home) / ".config" / "pulse" / "default.pa";
}

std::string null_sink_arguments() {
    return fmt::format("sink_name={} sink_properties='device.description=\"{}\"'",
                       platform::kVirtualMicSinkName, platform::kVirtualMicSinkDescription);
}

std::string remap_source_arguments() {
    return fmt::format(
        "source_name={} master={}.monitor source_properties='device.description=\"{}\"'",
        platform::kVirtualMicSourceName, platform::kVirtualMicSinkName,
        platform::kVirtualMicSourceDescription);
}

std::string component_file_text(ServerKind kind) {
    if (kind == ServerKind::PipeWire) {
        // SPA JSON strings: the arguments' double quotes escaped.
        auto quoted = [](std::string s) {
            std::string out;
            for (char c : s) {
                if (c == '"' || c == '\\') out.push_back('\\');
                out.push_back(c);
            }
            return out;
        };
        return fmt::format(
            "# Tulmo'nun sanal mikrofonu (tulmo-helper yazdı; \"tulmo-helper uninstall\" "
            "kaldırır).\n"
            "pulse.cmd = [\n"
            "    {{ cmd = \"load-module\" args = \"module-null-sink {}\" flags = [ \"nofail\" ] "
            "}}\n"
            "    {{ cmd = \"load-module\" args = \"module-remap-source {}\" flags = [ \"nofail\" ] "
            "}}\n"
            "]\n",
            quoted(null_sink_arguments()), quoted(remap_source_arguments()));
    }
    return fmt::format(
        ".nofail\nload-module module-null-sink {}\nload-module module-remap-source {}\n",
        null_sink_arguments(), remap_source_arguments());
}

std::string include_block(const fs::path& component) {
    return fmt::format("{}\n.nofail\n.include {}\n{}\n", kBlockBegin, component.string(),
                       kBlockEnd);
}

base::Result<std::string> with_block(std::string_view text, const fs::path& component,
                                     bool* newline_added) {
    TULMO_CHECK(check_line_safe(component));
    const std::string block = include_block(component);
    *newline_added = false;
    if (auto span = TULMO_TRY(find_block(text))) {
        std::string out(text.substr(0, span->begin));
        out += block;
        out += text.substr(span->end);
        return out;
    }
    std::string out(text);
    if (!out.empty() && out.back() != '\n') {
        out.push_back('\n');
        *newline_added = true;
    }
    return out + block;
}

base::Result<std::optional<std::string>> without_block(std::string_view text, bool newline_added) {
    auto span = TULMO_TRY(find_block(text));
    if (!span) return std::optional<std::string>();
    std::string out(text.substr(0, span->begin));
    const bool at_end = span->end == text.size();
    out += text.substr(span->end);
    if (newline_added && at_end && !out.empty() && out.back() == '\n') out.pop_back();
    return std::optional<std::string>(std::move(out));
}

base::Status write_persistence(HelperState& s, ServerKind kind, const fs::path& config,
                               const fs::path& data_dir) {
    const fs::path file = component_file_path(kind, config);
    TULMO_CHECK(check_line_safe(file));
    base::create_dirs_0700(file.parent_path());
    const std::string text = component_file_text(kind);
    TULMO_CHECK(write_text(file, text));
    s.component_file = file.string();
    const fs::path sidecar = file.string() + ".blake3";
    const std::string digest = platform::blake3_hex(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    TULMO_CHECK(write_text(sidecar, digest));
    s.sidecar_file = sidecar.string();
    if (kind == ServerKind::PulseAudio) TULMO_CHECK(add_include(s, file, data_dir));
    return {};
}

base::Status remove_persistence(HelperState& s) {
    base::Status first;
    auto keep = [&](base::Status st) {
        if (!st && first) first = std::move(st);
    };
    keep(remove_include(s));
    if (s.component_file) {
        auto st = remove_file(*s.component_file);
        if (st) s.component_file.reset();
        keep(std::move(st));
    }
    if (s.sidecar_file) {
        auto st = remove_file(*s.sidecar_file);
        if (st) s.sidecar_file.reset();
        keep(std::move(st));
    }
    return first;
}

}  // namespace tulmo::helper
