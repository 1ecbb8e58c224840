/*
 * Takes from a proofreading answer only what spells the recognised words differently. Words are
 * compared through their folded keys, while the result is built from the words as written. The
 * merge walks both word lists side by side, choosing for each raw word the answer's word, two
 * answer words or the raw word itself, and gives up when the lists do not end together. The
 * closeness check then judges the merged text as a whole.
 */
#include "translator/proofread_checks.h"

#include <algorithm>
#include <vector>

#include "base/unicode.h"

#include "translator/text_rules.h"

namespace tulmo::core {

namespace {

bool letter_or_digit(char32_t c) { return base::is_unicode_letter(c) || base::is_unicode_digit(c); }

// The edits allowed for a word: 2 below six characters, from there half the length rounded down,
// so 6 allows 3 and 9 allows 4.
std::size_t threshold(const std::u32string& key) { return key.size() < 6 ? 2 : key.size() / 2; }

// Not symmetric: `a` is the raw key, and an answer word shorter than it does not pass. An empty
// `a` is excluded, as it would be within two edits of any short word.
bool similar(const std::u32string& a, const std::u32string& b) {
    return !a.empty() && a.size() <= b.size() && edit_distance(a, b) <= threshold(a);
}

std::string utf8_of(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) base::append_utf8(out, c);
    return out;
}

// The raw word without its trailing punctuation, with the answer's trailing
// punctuation, and capitalised where the answer's word is.
std::string keep_raw_word(std::string_view raw_word, std::string_view answer_word) {
    // Works on scalars, so that a letter of several bytes is not cut apart.
    std::u32string core = text_scalars(raw_word);
    while (!core.empty() && !letter_or_digit(core.back())) core.pop_back();
    const std::u32string answer = text_scalars(answer_word);
    std::size_t tail_start = answer.size();
    while (tail_start > 0 && !letter_or_digit(answer[tail_start - 1])) --tail_start;
    if (!answer.empty() && base::is_unicode_upper(answer.front()) && !core.empty() &&
        !base::is_unicode_upper(core.front())) {
        // "i" becomes the dotted "İ" here, in any language.
        core.replace(
            0, 1,
            core.front() == U'i' ? std::u32string(1, U'\u0130') : base::upper_scalar(core.front()));
    }
    // Raw "geldi," with the answer "Gitti." gives "Geldi.".
    return utf8_of(core) + utf8_of(std::u32string_view(answer).substr(tail_start));
}

}  // namespace

std::u32string fold_key(std::string_view text) {
    std::u32string key;
    for (char32_t c : fold_turkish_ascii(text)) key.push_back(c);
    return key;
}

std::size_t edit_distance(std::u32string_view a, std::u32string_view b) {
    // One row is enough: row[k] is the distance from the part of `a` read so far to the first k
    // characters of `b`. For "bi" and "bir" it goes from 0 1 2 3 over 1 0 1 2 to 2 1 0 1, so the
    // result is 1.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t k = 0; k < row.size(); ++k) row[k] = k;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Keeps the previous row's value to the left, which the loop is about to overwrite.
        std::size_t diagonal = row[0];
        row[0] = i + 1;
        for (std::size_t k = 0; k < b.size(); ++k) {
            const std::size_t up = row[k + 1];
            row[k + 1] = std::min({up + 1, row[k] + 1, diagonal + (a[i] == b[k] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::optional<std::string> merge_proofread_words(std::string_view raw, std::string_view answer) {
    const std::vector<std::string_view> o = split_white_space(raw);
    const std::vector<std::string_view> c = split_white_space(answer);
    std::vector<std::u32string> ok, ck;
    for (auto w : o) ok.push_back(fold_key(w));
    for (auto w : c) ck.push_back(fold_key(w));
    std::vector<std::string> out;
    std::size_t i = 0, j = 0;
    while (i < o.size() && j < c.size()) {
        const std::u32string& a = ok[i];
        const std::u32string& b = ck[j];
        bool try_split = true;
        if (a == b) {
            try_split = false;
        } else if (similar(a, b)) {
            // The next answer word is exactly this raw word, so the current one was put in by the
            // model. For raw "gel bak" and the answer "gelin gel bak", taking "gelin" would
            // replace "gel"; the raw word is kept instead, and the word left over at the end
            // rejects the answer.
            const bool inserted_before =
                j + 1 < c.size() && !ck[j + 1].empty() && i + 1 < o.size() && ck[j + 1] == a;
            const std::u32string next_raw = i + 1 < o.size() ? ok[i + 1] : std::u32string{};
            // The answer is already at the next raw word, so the model left this one out.
            const bool dropped = next_raw == b;
            try_split = inserted_before || dropped;
        }
        if (!try_split) {
            out.emplace_back(c[j]);
            ++i, ++j;
            continue;
        }
        if (j + 1 < c.size()) {
            // Tests whether two answer words are one raw word split: "gidecek" and "misin" join to
            // "gidecekmisin", one edit from "gidicekmisin".
            const std::u32string x = b + ck[j + 1];
            if (x == a || (x.size() >= a.size() && edit_distance(a, x) <= threshold(a))) {
                out.emplace_back(c[j]);
                out.emplace_back(c[j + 1]);
                ++i, j += 2;
                continue;
            }
        }
        if (b.empty()) return std::nullopt;
        // A different word: the raw one stays, and both lists move on by one to remain in step.
        out.push_back(keep_raw_word(o[i], c[j]));
        ++i, ++j;
    }
    if (i != o.size() || j != c.size()) return std::nullopt;
    std::string merged;
    for (const std::string& w : out) {
        if (!merged.empty()) merged += ' ';
        merged += w;
    }
    return merged;
}

bool proofread_close_enough(std::string_view raw, std::string_view merged) {
    const std::u32string a = fold_key(raw);
    const std::u32string b = fold_key(merged);
    // Without this, two empty keys would have distance 0 and pass.
    if (a.empty() || b.empty()) return false;
    const float longer = static_cast<float>(std::max(a.size(), b.size()));
    // With a longer key of 20 characters, 5 edits pass and 6 do not.
    return longer * 0.25f >= static_cast<float>(edit_distance(a, b));
}

}  // namespace tulmo::core
