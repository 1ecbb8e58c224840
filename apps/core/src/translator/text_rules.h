#pragma once

// The text rules of the translator and of dictation: sentences finished the
// way a person types them, Turkish question particles split off recognised
// speech, a fold that compares words regardless of case and Turkish letters,
// and the filter that keeps links, paths and code out of clipboard
// translation. All pure; an empty input gives an empty output.
//
// A character is a scalar value; white space is Unicode White_Space; letters,
// digits and case mappings are those of base/unicode.h (no locale).

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tulmo::core {

// The maximal runs of characters that are not white space, in order.
std::vector<std::string_view> split_white_space(std::string_view text);
// `text` without white space at either end.
std::string_view trim_text_white_space(std::string_view text);
// The scalar values of `text`, ill-formed bytes as U+FFFD.
std::u32string text_scalars(std::string_view text);

// Trimmed, first character in upper case, and an end mark by the language.
std::string finish_sentence(std::string_view text, std::string_view lang);

// Whether the last word of a Turkish or Azerbaijani sentence is a question
// particle ("mı", "misiniz", "muydun", ...).
bool is_turkish_question(std::string_view text);

// Recognised speech cleaned up: in "tr" and "az" a particle written together
// with its verb is split off ("geliyormusun" -> "geliyor musun"); in every
// language white space becomes single blanks and no blank stands before
// , . ? ! ; :
std::string fix_turkish_dictation(std::string_view text, std::string_view lang);

// The characters of a text lower-cased, the Turkish letters folded to ASCII
// (ç ö ü ğ ı ş -> c o u g i s) and all but letters and digits dropped, one at a
// time. The range refers to the text, which must outlive it.
class TurkishAsciiFold {
  public:
    class iterator {
      public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char32_t;
        using difference_type = std::ptrdiff_t;

        iterator() = default;
        char32_t operator*() const { return m_pending[m_index]; }
        iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t) const { return m_done; }

      private:
        friend class TurkishAsciiFold;
        explicit iterator(std::string_view text) : m_rest(text), m_done(false) { advance(); }
        // Fills `m_pending` with the next kept characters, or ends.
        void advance();

        std::string_view m_rest;
        std::u32string m_pending;
        std::size_t m_index = 0;
        bool m_done = true;
    };

    explicit TurkishAsciiFold(std::string_view text) : m_text(text) {}
    iterator begin() const { return iterator(m_text); }
    std::default_sentinel_t end() const { return {}; }

  private:
    std::string_view m_text;
};

inline TurkishAsciiFold fold_turkish_ascii(std::string_view text) { return TurkishAsciiFold(text); }

// The next word of `rest` (white-space separated, as written) that does not
// look like a link, an e-mail address, a file path or a domain; `rest` is
// advanced past it. None at the end.
std::optional<std::string_view> next_translatable_word(std::string_view& rest);

// The Discord invite domain whose links are never translated.
inline constexpr std::string_view kDiscordInviteDomain = "discord.gg";

// The clipboard text's translatable words joined by single blanks, or none
// when what is left is not prose (no word of two letters, too few letters,
// too many code symbols).
std::optional<std::string> clipboard_translatable_text(std::string_view text);

}  // namespace tulmo::core
