/*
 * Replaces private parts of a text with placeholders through a chain of passes, each taking a text
 * and returning a new one. The passes for secrets, paths and sound names share one scheme: an
 * index walks the bytes, copies what does not match, and on a match appends the placeholder and
 * jumps past the replaced part. The name pass searches the text for each given name instead. No
 * state is kept between calls, but the order of the passes matters, because a placeholder's angle
 * brackets stop the path search.
 */
#include "doctor/redact.h"

#include <array>
#include <cstddef>
#include <optional>

#include "base/unicode.h"

namespace tulmo::core {

namespace {

// "<" and ">" are not token characters, and a slash right after either does not start a POSIX
// path, so the bearer and path passes leave this placeholder whole.
constexpr std::string_view kSecret = "<gizli>";

// These tests ignore the locale. A byte of a non-ASCII UTF-8 character counts as neither letter
// nor digit, which matters wherever the byte before a match is checked.
bool ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool ascii_alnum(char c) { return ascii_alpha(c) || ascii_digit(c); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool blank(char c) { return c == ' ' || c == '\t'; }

// Whether `text` holds `word` at `at`, ignoring ASCII letter case.
bool ascii_iequal_at(std::string_view text, std::size_t at, std::string_view word) {
    // The first test has to come first: with `at` past the end the unsigned subtraction would wrap
    // to a huge number and let the loop read outside the text.
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (ascii_lower(text[at + i]) != ascii_lower(word[i])) return false;
    }
    return true;
}

// ---- secrets --------------------------------------------------------------

constexpr std::array<std::string_view, 4> kSecretHeaders{
    "Authorization:", "Cookie:", "Set-Cookie:", "X-Tulmo-Session:"};
constexpr std::array<std::string_view, 10> kSecretNames{
    "token",  "access_token", "refresh_token", "id_token", "api_key",
    "apikey", "poll_secret",  "secret",        "password", "signature"};

std::string redact_headers(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        // A header name counts at the start of the text or a line, or after a blank, so one in the
        // middle of a log line is found too.
        const bool start = i == 0 || t[i - 1] == '\n' || blank(t[i - 1]);
        std::size_t name_len = 0;
        if (start) {
            for (std::string_view h : kSecretHeaders) {
                if (ascii_iequal_at(t, i, h)) {
                    name_len = h.size();
                    break;
                }
            }
        }
        if (name_len == 0) {
            out += t[i++];
            continue;
        }
        // The name keeps its spelling, and whatever spacing followed the colon becomes one space.
        // The value runs to the line end or a quote, with its blanks and semicolons: "Cookie: a=b;
        // c=d" becomes "Cookie: <gizli>".
        out.append(t.substr(i, name_len));
        std::size_t end = i + name_len;
        while (end < t.size() && t[end] != '\n' && t[end] != '"' && t[end] != '\r') ++end;
        out += ' ';
        out += kSecret;
        // The character that ended the value is not consumed. The next round copies it, so line
        // ends survive and a header on the following line is still recognised.
        i = end;
    }
    return out;
}

bool token_char(char c) {
    return ascii_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/' ||
           c == '=';
}

std::string redact_bearer(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    constexpr std::string_view kBearer = "bearer ";
    while (i < t.size()) {
        // Needs one token character after the space, so the word "bearer" before a quote or at the
        // end of the text stays as it is.
        if (ascii_iequal_at(t, i, kBearer) && i + kBearer.size() < t.size() &&
            token_char(t[i + kBearer.size()])) {
            out.append(t.substr(i, kBearer.size()));
            std::size_t end = i + kBearer.size();
            while (end < t.size() && token_char(t[end])) ++end;
            out += kSecret;
            i = end;
            continue;
        }
        out += t[i++];
    }
    return out;
}

// The length of the credential name at `at`, or 0.
std::size_t secret_name_at(std::string_view t, std::size_t at) {
    std::size_t best = 0;
    for (std::string_view n : kSecretNames) {
        // Keeps the longest match, so the order of kSecretNames would not matter even if one name
        // began with another.
        if (n.size() > best && ascii_iequal_at(t, at, n)) best = n.size();
    }
    return best;
}

// Keeps a credential name from matching inside a longer word: in "mytoken=x" the byte before
// "token" is "y", so the text stays.
bool pair_start(std::string_view t, std::size_t at) {
    if (at == 0) return true;
    const char c = t[at - 1];
    return c == '?' || c == '&' || c == ';' || c == ',' || blank(c) || c == '"' || c == '\n';
}

// Ends an unquoted value, so in "?token=x&y=1" just the x is replaced and the other parameter
// stays readable.
bool pair_value_end(char c) {
    return c == '&' || c == ';' || c == ',' || blank(c) || c == '"' || c == '\n' || c == '\r';
}

std::string redact_pairs(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        // name=value
        if (pair_start(t, i)) {
            const std::size_t n = secret_name_at(t, i);
            // The "=" has to follow the name directly; "tokens=x" matches "token" but then meets
            // "s" and is copied unchanged.
            if (n > 0 && i + n < t.size() && t[i + n] == '=') {
                out.append(t.substr(i, n + 1));
                std::size_t end = i + n + 1;
                while (end < t.size() && !pair_value_end(t[end])) ++end;
                out += kSecret;
                i = end;
                continue;
            }
        }
        // "name": "value"
        if (t[i] == '"') {
            // With the quote as the last byte, i + 1 equals the size; ascii_iequal_at then finds
            // nothing and n is 0, which the next test rejects.
            const std::size_t n = secret_name_at(t, i + 1);
            std::size_t j = i + 1 + n;
            if (n > 0 && j < t.size() && t[j] == '"') {
                ++j;
                while (j < t.size() && blank(t[j])) ++j;
                if (j < t.size() && t[j] == ':') {
                    ++j;
                    while (j < t.size() && blank(t[j])) ++j;
                    if (j < t.size() && t[j] == '"') {
                        std::size_t end = j + 1;
                        while (end < t.size() && t[end] != '"' && t[end] != '\n') {
                            // A backslash takes the following character with it, so the value a\"b
                            // does not end at its escaped quote. The check on end + 1 keeps the
                            // jump from passing the end of the text.
                            end += (t[end] == '\\' && end + 1 < t.size()) ? 2 : 1;
                        }
                        if (end < t.size() && t[end] == '"') {
                            // Copies from the name's opening quote through the value's opening
                            // quote, so the member keeps its spacing and the result its JSON form.
                            out.append(t.substr(i, j + 1 - i));
                            out += kSecret;
                            out += '"';
                            i = end + 1;
                            continue;
                        }
                    }
                }
            }
        }
        out += t[i++];
    }
    return out;
}

// ---- paths ----------------------------------------------------------------

bool path_stop(char c) {
    // Apart from the line end, these are characters Windows forbids in file names. A space is not
    // among them, since "ses 1.mp3" has to count as one name.
    return c == '<' || c == '|' || c == '\n' || c == '"' || c == '*' || c == '>' || c == '?';
}

// Whether the character at `at` (or the end) lets an extension end there.
bool extension_may_end(std::string_view t, std::size_t at, std::size_t end) {
    if (at >= end) return true;
    const char c = t[at];
    // After one of these the name goes on, so what looked like an extension is part of a folder or
    // a longer name: in "b.tar-x.ogg" the search passes ".tar" and accepts ".ogg".
    if (c == '-' || c == '/' || c == '\\' || c == '_') return false;
    if (static_cast<unsigned char>(c) < 0x80) return !ascii_alnum(c);
    // A non-ASCII character has to be decoded whole to tell a letter from a sign. If it cannot be
    // decoded the extension may end there, and the path is still replaced.
    const std::size_t len = base::utf8_sequence_length(t, at);
    auto decoded = base::decode_utf8(t.substr(at, len));
    if (!decoded || decoded->empty()) return true;
    return !base::is_unicode_alnum((*decoded)[0]);
}

// One path from `start` (its first character) up to `end`: the position of
// the accepted "." searched from `from`, with the extension's end; nothing
// without one.
struct Extension {
    // The extension without its dot is the text from dot + 1 up to, not including, `end`.
    std::size_t dot = 0;
    std::size_t end = 0;
};
std::optional<Extension> find_extension(std::string_view t, std::size_t from, std::size_t end) {
    for (std::size_t j = from; j < end; ++j) {
        if (t[j] != '.') continue;
        std::size_t k = j + 1;
        while (k < end && ascii_alnum(t[k])) ++k;
        const std::size_t len = k - j - 1;
        // The first dot that passes wins. In "/x/a.tar.gz" that is ".tar", and the scan then
        // copies ".gz" after it, giving "<dosya>.tar.gz".
        if (len >= 2 && len <= 5 && extension_may_end(t, k, end)) return Extension{j, k};
    }
    return std::nullopt;
}

// Gives the furthest point a path could reach, not its real end: since blanks do not stop it, it
// may run on through the rest of the line. find_extension then decides where the path ends.
std::size_t path_end(std::string_view t, std::size_t start) {
    std::size_t end = start;
    while (end < t.size() && !path_stop(t[end])) ++end;
    return end;
}

std::string redact_drive_paths(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        const bool start = ascii_alpha(t[i]) && i + 2 < t.size() && t[i + 1] == ':' &&
                           t[i + 2] == '\\' && (i == 0 || !ascii_alnum(t[i - 1]));
        if (!start) {
            out += t[i++];
            continue;
        }
        const std::size_t end = path_end(t, i);
        // The search starts behind "C:\", three bytes in.
        if (auto ext = find_extension(t, i + 3, end)) {
            out += "<dosya>.";
            out.append(t.substr(ext->dot + 1, ext->end - ext->dot - 1));
            i = ext->end;
        } else {
            // Without an extension this is a folder and stays readable. Just the drive prefix is
            // copied here; the main loop copies the rest, and a user name in it is left to the
            // name pass.
            out.append(t.substr(i, 3));
            i += 3;
        }
    }
    return out;
}

bool posix_start(std::string_view t, std::size_t i) {
    if (t[i] != '/') return false;
    if (i + 1 < t.size() && t[i + 1] == '/') return false;
    if (i == 0) return true;
    const char c = t[i - 1];
    if (ascii_alnum(c)) return false;
    switch (c) {
        case '/':
        case '.':
        case ':':
        case '<':
        case '>':
        case '-':
        case '_':
        case '\\':
            return false;
        default:
            return true;
    }
}

std::string redact_posix_paths(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        if (!posix_start(t, i)) {
            out += t[i++];
            continue;
        }
        const std::size_t end = path_end(t, i);
        if (auto ext = find_extension(t, i + 1, end)) {
            out += "<dosya>.";
            out.append(t.substr(ext->dot + 1, ext->end - ext->dot - 1));
            i = ext->end;
        } else {
            // Copies the slash alone. Later slashes before the same stop character find no
            // extension either, so the folder path comes out unchanged.
            out += '/';
            i += 1;
        }
    }
    return out;
}

// ---- sound names and names -----------------------------------------------

std::string redact_sound_names(std::string_view t) {
    std::string out;
    out.reserve(t.size());
    std::size_t i = 0;
    while (i < t.size()) {
        if (t[i] != '#') {
            out += t[i++];
            continue;
        }
        std::size_t j = i + 1;
        while (j < t.size() && ascii_digit(t[j])) ++j;
        // Asks for at least one digit, then one space and a quote; `#x "a"` fails at the digits.
        // The name must also close on the same line, so `#12 "b` stays.
        if (j > i + 1 && j + 1 < t.size() && t[j] == ' ' && t[j + 1] == '"') {
            std::size_t close = j + 2;
            while (close < t.size() && t[close] != '"' && t[close] != '\n') ++close;
            if (close < t.size() && t[close] == '"') {
                out.append(t.substr(i, j + 2 - i));
                out += "<ses>";
                out += '"';
                i = close + 1;
                continue;
            }
        }
        out += t[i++];
    }
    return out;
}

// Returns a view into the caller's string, which has to outlive it.
std::string_view trim(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string replace_name(const std::string& text, std::string_view name) {
    constexpr std::string_view kUser = "<kullanıcı>";
    const std::string lower_text = base::to_lower(text);
    // Hits are found in the lower-cased copy but cut out of the original, so both need the same
    // byte length. Lower-casing can change it, as Unicode's mapping does for "İ"; the search then
    // falls back to the exact spelling.
    const bool folded = lower_text.size() == text.size();
    const std::string needle = folded ? base::to_lower(name) : std::string(name);
    const std::string& haystack = folded ? lower_text : text;
    // An empty needle is found at every position without moving `at` on, so the loop below would
    // never end.
    if (needle.empty()) return text;
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t hit = haystack.find(needle, at);
        if (hit == std::string::npos) break;
        // Copies from the original and not from the haystack, so the text around a name keeps its
        // capitals.
        out.append(text, at, hit - at);
        out += kUser;
        at = hit + needle.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace

std::string redact_private_text(std::string_view text, const std::vector<std::string>& names) {
    std::string t = redact_pairs(redact_bearer(redact_headers(text)));
    t = redact_drive_paths(t);
    t = redact_posix_paths(t);
    t = redact_sound_names(t);
    // Names come last because of the "<" in their placeholder. Replaced earlier,
    // "C:\Users\Ayşe\ses 1.mp3" would hold a path stop after "Users\", no extension would be found
    // before it, and the file name would remain.
    for (const std::string& raw : names) {
        const std::string_view name = trim(raw);
        // Counts characters, not bytes, after trimming, so " Al " is skipped. replace_name has no
        // word boundaries, and so short a name would also hit inside ordinary words.
        if (base::utf8_scalar_count(name) < 3) continue;
        t = replace_name(t, name);
    }
    return t;
}

}  // namespace tulmo::core
