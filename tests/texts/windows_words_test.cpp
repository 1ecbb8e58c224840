// The programs' texts name what this system uses: no string literal of
// apps/ or libs/ (tests and test support aside) carries a Windows error code,
// a .exe or .ps1 name, DLL or COM, MapViewOfFile, the administrator prompt or
// Windows itself, unless the allow-list below holds it as a word of a wire
// format or stored file, or as a text of a Windows-only path that Linux never
// takes.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Literal {
    std::string file;  // relative to the source tree
    int line = 0;
    std::string text;  // as written, escapes untouched
};

bool word_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether a raw string literal begins at `i` (R", or u8R", uR", UR", LR").
bool raw_string_at(const std::string& src, std::size_t i) {
    if (src.compare(i, 2, "R\"") != 0) return false;
    std::size_t start = i;
    if (start >= 2 && src.compare(start - 2, 2, "u8") == 0)
        start -= 2;
    else if (start >= 1 &&
             (src[start - 1] == 'u' || src[start - 1] == 'U' || src[start - 1] == 'L'))
        start -= 1;
    return start == 0 || !word_char(src[start - 1]);
}

// The string literals of one C++ source: comments, character literals and
// digit separators skipped; raw strings whole.
std::vector<Literal> string_literals(const std::string& file, const std::string& src) {
    std::vector<Literal> out;
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = src.size();
    auto count_lines = [&](std::size_t from, std::size_t to) {
        line +=
            int(std::count(src.begin() + long(from), src.begin() + long(std::min(to, n)), '\n'));
    };
    while (i < n) {
        const char c = src[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (src.compare(i, 2, "//") == 0) {
            i = std::min(src.find('\n', i), n);
        } else if (src.compare(i, 2, "/*") == 0) {
            const std::size_t end = std::min(src.find("*/", i + 2), n);
            count_lines(i, end);
            i = std::min(end + 2, n);
        } else if (raw_string_at(src, i)) {
            const std::size_t open = src.find('(', i + 2);
            const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = std::min(src.find(close, open), n);
            out.push_back({file, line, src.substr(open + 1, end - open - 1)});
            count_lines(i, end);
            i = std::min(end + close.size(), n);
        } else if (c == '"') {
            std::size_t j = i + 1;
            while (j < n && src[j] != '"' && src[j] != '\n') j += src[j] == '\\' ? 2 : 1;
            out.push_back({file, line, src.substr(i + 1, j - i - 1)});
            i = j + 1;
        } else if (c == '\'') {
            // 1'000'000 and 0x8000'0000: a separator, not a character.
            if (i > 0 && word_char(src[i - 1])) {
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            while (j < n && src[j] != '\'' && src[j] != '\n') j += src[j] == '\\' ? 2 : 1;
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

// Each entry: a file and a part of a literal in it that may stay, and why.
struct Allowed {
    std::string_view file;
    std::string_view part;
    std::string_view why;
};
constexpr Allowed kAllowed[] = {
    {"apps/core/src/audio/app_capture.cpp", ".exe",
     "program names from the UI and the settings carry it; it is stripped for display"},
    {"apps/core/src/doctor/health_checks.cpp", ".exe",
     "program names of voice-chat sessions, stripped before they are shown"},
    {"apps/core/src/controller/record_ops.cpp", "Discord.exe",
     "the stored default of the settings' record_exclude, a wire value"},
    {"apps/core/src/audio/devices.cpp", "SOFTWARE\\\\Microsoft\\\\Windows\\\\",
     "a key name of the file-backed key store, a stored name"},
    {"apps/helper/src/reg.cpp", "SOFTWARE\\\\Microsoft\\\\Windows\\\\",
     "a key name of the file-backed key store, a stored name"},
    {"apps/core/src/doctor/problem_report.cpp", "DLL {} · COM {}",
     "the problem report's labels of the helper status members dll_installed and "
     "clsid_registered, read by the maker's support"},
    {"apps/ui/src/commands.cpp", "Windows ayar sayfaları bu sistemde yok",
     "the refusal of an ms-settings: address: it says what this system lacks"},
};

const std::regex& deny_list() {
    static const std::regex re(
        R"(0x8|\.exe\b|\.ps1\b|\bDLL\b|\bCOM\b|MapViewOfFile|[Yy]önetici|Windows)");
    return re;
}

bool scanned(const fs::path& rel) {
    const std::string name = rel.filename().string();
    if (name.ends_with("_test.cpp")) return false;
    if (!(name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".c"))) return false;
    for (const auto& part : rel) {
        // Test support, and the front end (its Linux texts live in its own
        // override tables).
        if (part == "testing" || part == "node_modules" || part == "frontend") return false;
    }
    return true;
}

std::vector<Literal> all_literals() {
    const fs::path root = TULMO_SOURCE_DIR;
    std::vector<Literal> out;
    for (const char* top : {"apps", "libs"}) {
        for (const auto& e : fs::recursive_directory_iterator(root / top)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), root);
            if (!scanned(rel)) continue;
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            auto found = string_literals(rel.string(), text.str());
            out.insert(out.end(), found.begin(), found.end());
        }
    }
    return out;
}

TEST(WindowsWords, TheReaderFindsLiteralsAndSkipsTheRest) {
    const std::string src =
        "// \"Windows\" in a comment\n"
        "/* \"0x80070490\" */ int n = 1'000'000; char q = '\"';\n"
        "auto a = \"öğe bulunamadı\"; auto b = R\"x(raw \"quoted\" )x\";\n"
        "auto c = u8\"u8 text\"; auto d = \"with \\\" escape\";\n";
    std::vector<std::string> texts;
    for (const auto& l : string_literals("x.cpp", src)) texts.push_back(l.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"öğe bulunamadı", "raw \"quoted\" ", "u8 text",
                                               "with \\\" escape"}));
    EXPECT_EQ(string_literals("x.cpp", src)[1].line, 3);
}

TEST(WindowsWords, NoProgramTextNamesWhatLinuxDoesNotUse) {
    const auto literals = all_literals();
    ASSERT_GT(literals.size(), 1000u) << "the source tree was not found";
    std::vector<bool> used(std::size(kAllowed), false);
    std::string offending;
    for (const Literal& l : literals) {
        if (!std::regex_search(l.text, deny_list())) continue;
        bool allowed = false;
        for (std::size_t k = 0; k < std::size(kAllowed); ++k) {
            if (l.file == kAllowed[k].file && l.text.find(kAllowed[k].part) != std::string::npos) {
                allowed = used[k] = true;
            }
        }
        if (!allowed) offending += l.file + ":" + std::to_string(l.line) + ": \"" + l.text + "\"\n";
    }
    EXPECT_EQ(offending, "");
    // An entry that no longer matches would let a new text through later.
    for (std::size_t k = 0; k < std::size(kAllowed); ++k) {
        EXPECT_TRUE(used[k]) << "unused allow-list entry: " << kAllowed[k].file << " "
                             << kAllowed[k].part;
    }
}

}  // namespace
