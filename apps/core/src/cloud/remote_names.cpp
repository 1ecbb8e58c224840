/*
 * Folds sound names to a common form and uses it to match requests and to drop duplicates from the
 * upload list. Both uses go through scalars_of and fold_scalars, so they agree on which names are
 * the same. The sounds returned are pointers into the caller's vector and stay valid only while it
 * is unchanged.
 */
#include "cloud/remote_names.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "base/unicode.h"

namespace tulmo::core::cloud {
namespace {

// Texts here are valid UTF-8 (names and requests are sanitized on the way
// in); anything else is folded after its repair.
std::u32string scalars_of(std::string_view text) {
    if (auto d = base::decode_utf8(text)) return std::move(*d);
    return base::decode_utf8(base::sanitize_utf8(text)).value_or(std::u32string());
}

std::u32string trim(std::u32string s) {
    std::size_t b = 0, e = s.size();
    while (b < e && base::is_unicode_white_space(s[b])) ++b;
    while (e > b && base::is_unicode_white_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The two Turkish letters must come before the general branches: the A-Z range would turn 'I' into
// 'i', and the full mapping of U+0130 would add a combining dot after the 'i'.
std::string fold_scalars(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) {
        if (c == U'\u0130') {
            out += 'i';
        } else if (c == U'I') {
            base::append_utf8(out, U'\u0131');
        } else if (c >= U'A' && c <= U'Z') {
            out += static_cast<char>(c - U'A' + U'a');
        } else if (c < 0xC0) {
            base::append_utf8(out, c);
        } else {
            for (char32_t l : base::lower_scalar(c)) base::append_utf8(out, l);
        }
    }
    return out;
}

}  // namespace

std::string fold_for_match(std::string_view text) { return fold_scalars(scalars_of(text)); }

const Sound* best_name_match(const std::vector<Sound>& sounds, std::string_view request) {
    const std::string folded = fold_scalars(trim(scalars_of(request)));
    // Every name begins with the empty string, so a blank request would otherwise match the whole
    // library.
    if (folded.empty()) return nullptr;
    const Sound* best = nullptr;
    std::tuple<int, bool, std::size_t> best_key{};
    for (const Sound& s : sounds) {
        const std::string name = fold_for_match(s.name);
        int cls;
        if (name == folded)
            cls = 0;
        else if (name.starts_with(folded))
            cls = 1;
        else if (name.find(folded) != std::string::npos)
            cls = 2;
        else
            continue;
        // Smaller is better, and false sorts before true, hence the negated flag: "bum" as a
        // favourite gives {0, false, 3} and beats {0, true, 3}.
        const std::tuple<int, bool, std::size_t> key{cls, !s.favorite,
                                                     base::utf8_scalar_count(s.name)};
        if (!best || key < best_key) {
            best = &s;
            best_key = key;
        }
    }
    return best;
}

const Sound* playable_sound(const std::vector<Sound>& sounds, std::uint64_t random) {
    std::vector<const Sound*> present;
    bool any_favourite = false;
    for (const Sound& s : sounds) {
        if (s.missing) continue;
        present.push_back(&s);
        any_favourite = any_favourite || s.favorite;
    }
    if (any_favourite) std::erase_if(present, [](const Sound* s) { return !s->favorite; });
    // Must come before the modulo, which would divide by zero on an empty list.
    if (present.empty()) return nullptr;
    return present[random % present.size()];
}

std::vector<std::string> remote_name_items(const std::vector<Sound>& sounds) {
    std::vector<const Sound*> order;
    order.reserve(sounds.size());
    for (const Sound& s : sounds) order.push_back(&s);
    // Stable, so sounds with equal keys keep the library's order. A favourite without a hotkey
    // still precedes a non-favourite with one.
    std::stable_sort(order.begin(), order.end(), [](const Sound* a, const Sound* b) {
        return std::make_tuple(!a->favorite, !a->hotkey.has_value()) <
               std::make_tuple(!b->favorite, !b->hotkey.has_value());
    });
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::size_t total = 0;
    for (const Sound* s : order) {
        std::u32string chars = scalars_of(s->name);
        if (chars.size() > kRemoteNameChars) chars.resize(kRemoteNameChars);
        std::string cut;
        for (char32_t c : chars) base::append_utf8(cut, c);
        // Compared after the cut, so names that differ only past character 80 count as one.
        // Skipped names use up no bytes.
        if (!seen.insert(fold_scalars(chars)).second) continue;
        total += cut.size() + 4;
        // The first name over the limit ends the list, even if a shorter one further on would fit.
        if (total > kRemoteNameBytes) break;
        out.push_back(std::move(cut));
        if (out.size() == kRemoteNameCount) break;
    }
    return out;
}

}  // namespace tulmo::core::cloud
