/*
 * Runs parse_spl, decode_spl_entities and the location helpers on literal input and compares whole
 * results through the types' defaulted equality. Rules with many variants sit in tables of input
 * and expected output, and each row streams its input so that a failure names it. One test feeds
 * large hostile-shaped input under a time limit to hold the parser to linear time. The location
 * test overrides environment variables in inner scopes, so each block starts from the surrounding
 * values.
 */
#include "store/spl.h"

#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "store/spl_location.h"
#include "store/testing/library_testing.h"

namespace tulmo::core {

// GoogleTest finds PrintTo by argument-dependent lookup, so both overloads must stand in the
// namespace of the types; inside the unnamed namespace below they would not be found, and failures
// would print less readable values.
void PrintTo(const SplSound& s, std::ostream* os) { *os << "{" << s.url << ", " << s.title << "}"; }
void PrintTo(const SplCategory& c, std::ostream* os) {
    *os << "{" << c.name << ", " << (c.parent ? std::to_string(*c.parent) : "-") << ", [";
    for (auto i : c.sounds) *os << i << " ";
    *os << "]}";
}

namespace {

// Leaving out the last argument stands for a category without usable sounds, which keeps the
// expected lists short.
SplCategory cat(std::string name, std::optional<std::size_t> parent,
                std::vector<std::uint64_t> sounds = {}) {
    return SplCategory{std::move(name), parent, std::move(sounds)};
}

TEST(Spl, ListOfSoundsAndNestedCategories) {
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- exported list -->
<Soundlist>
  <Sound url="C:\a&gt;b.mp3" title="First &amp; best"/>
  <Sound url='C:\b.wav' title='Second' />
  <Sound></Sound>
  <Wrapper><Sound url="nested.mp3"/></Wrapper>
  <sound url="lower.mp3"/>
  <!-- <Sound url='y'/> -->
  <Categories>
    <Category name="  Memes ">
      <Sound id=" 1 "/>
      <Sound id="+0"/>
      <Sound id="1"/>
      <Sound id="3"/>
      <Sound id="-1"/>
      <Sound id="0x1"/>
      <Category name="Inner"><Sound id="2"/></Category>
      <Category type="hotbar"><Sound id="0"/><Category name="InTyped"/></Category>
    </Category>
    <Category name="   "/>
    <Category/>
  </Categories>
</Soundlist>)";
    SplList got = parse_spl(text);
    // Three sounds count: the two with attributes and the empty element, which still takes
    // position 2. The wrapped one, the lower-case one and the one in a comment take no position,
    // and the category ids below rely on that numbering.
    std::vector<SplSound> sounds = {
        {"C:\\a>b.mp3", "First & best"}, {"C:\\b.wav", "Second"}, {"", ""}};
    EXPECT_EQ(got.sounds, sounds);
    // The ids " 1 ", "+0" and "1" become 1, 0, 1, in order and with the repeat kept; "-1" and
    // "0x1" are no indexes and vanish. The typed category loses its own sound 0, yet its child
    // survives and hangs on Memes, index 0. Both the blank and the absent name fall back to
    // "Soundpad".
    std::vector<SplCategory> cats = {
        cat("Memes", std::nullopt, {1, 0, 1}),  // 3 dropped: only three sounds
        cat("Inner", 0, {2}),
        cat("InTyped", 0),  // the typed category is passed over
        cat("Soundpad", std::nullopt),
        cat("Soundpad", std::nullopt),
    };
    EXPECT_EQ(got.categories, cats);
}

TEST(Spl, TagAndAttributeRules) {
    struct Case {
        const char* text;
        std::vector<SplSound> sounds;
    };
    // Each text opens just the elements it needs and most leave them open, so the rows also show
    // that sounds read before the text runs out are kept.
    const std::vector<Case> cases = {
        // An unquoted value ends attribute reading: title before it counts.
        {"<Soundlist><Sound title='t' url=C:\\a.mp3 title2='x'/>", {{"", "t"}}},
        {"<Soundlist><Sound url=C:\\a.mp3 title='t'/>", {{"", ""}}},
        // Stray words before a name; spaces around '='; later duplicates win.
        {"<Soundlist><Sound junk url = \"u\" url='v' title=\"a'b\"/>", {{"v", "a'b"}}},
        // A '>' inside quotes does not end the tag.
        {"<Soundlist><Sound url=\"x>y\" title='>'></Sound>", {{"x>y", ">"}}},
        // Closing tags: a stray one changes nothing; one deeper closes all above.
        {"<Soundlist></Nope><A><B></Soundlist><Sound url='out'/>", {}},
        {"<Soundlist><A><B></A><Sound url='in'/>", {{"in", ""}}},
        // Declarations and CDATA end at their first '>'.
        {"<Soundlist><![CDATA[ x ]]><Sound url='c'/>", {{"c", ""}}},
        {"<!DOCTYPE x><Soundlist><Sound url='d'/>", {{"d", ""}}},
        // Unterminated comment, processing instruction and tag end the scan.
        {"<Soundlist><Sound url='a'/><!-- <Sound url='b'/>", {{"a", ""}}},
        {"<Soundlist><Sound url='a'/><? <Sound url='b'/>", {{"a", ""}}},
        {"<Soundlist><Sound url='a'/><Sound url='b", {{"a", ""}}},
        // Any Unicode white space separates the name (U+3000 here).
        {"<Soundlist><Sound\u3000url='w'/>", {{"w", ""}}},
        {"<Soundlist ><Sound\turl='t'/></Soundlist >", {{"t", ""}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_spl(c.text).sounds, c.sounds) << c.text;
}

TEST(Spl, EntityReferences) {
    // 65 and hexadecimal 42 are the code points of A and B. An unknown name, a surrogate such as
    // D800 and a reference without ';' stay in the output as written.
    EXPECT_EQ(decode_spl_entities("a &amp; b &lt;c&gt; &#65;&#x42; &nbsp; &#xD800; &x"),
              "a & b <c> AB &nbsp; &#xD800; &x");
    struct Case {
        const char* in;
        std::string out;
    };
    // The rows pin the edges: a '+' before the digits is accepted but '-' is not, names are
    // case-sensitive while 'x' may be upper case, 10FFFF is the last code point decoded, and DFFF
    // stays text where E000, just past the surrogates, is decoded. The zero reference needs the
    // count constructor, because a plain "\0" literal would make an empty string.
    const std::vector<Case> cases = {
        {"&quot;&apos;", "\"'"},
        {"&#+65;&#X+4a;&#x10FFFF;", "AJ\U0010FFFF"},
        {"&#x110000;&#-1;&#;&#x;&#12a;", "&#x110000;&#-1;&#;&#x;&#12a;"},
        {"&AMP;&&amp;", "&AMP;&&"},
        {"&#0;", std::string(1, '\0')},
        {"&#000000065;", "&#000000065;"},  // ';' 11 bytes after '&'
        {"&#00000065;", "A"},              // exactly 10
        {"&amp", "&amp"},
        {"&#xdfff;&#xe000;", "&#xdfff;\ue000"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_spl_entities(c.in), c.out) << c.in;
    // Goes through the whole parser to show that attribute values are decoded after the quotes are
    // matched: the decoded apostrophe doesn't end the title.
    EXPECT_EQ(parse_spl("<Soundlist><Sound url='&lt;&#x1F600;' title=\"&apos;\"/>").sounds,
              (std::vector<SplSound>{{"<\U0001F600", "'"}}));
}

TEST(Spl, GarbageReturnsQuickly) {
    using clock = std::chrono::steady_clock;
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    std::string noise(500'000, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    std::string deep;
    // Nests 200,000 elements, then closes 100,000 names that were never opened. Searching the
    // whole stack for each stray tag would cost about 20 billion comparisons.
    for (int i = 0; i < 100'000; ++i) deep += "<a><Category name='x'>";
    for (int i = 0; i < 100'000; ++i) deep += "</b>";
    deep += "</a>";
    // A million '&' without a ';' must come back unchanged; looking for the ';' through the rest
    // of the value from each '&' would be quadratic.
    std::string huge = "<Soundlist><Sound url='" + std::string(1'000'000, '&') + "' title='" +
                       std::string(1'000'000, 'x') + "'/>";
    std::string attrs = "<Soundlist><Sound ";
    // Repeats one attribute 50,000 times in a single tag, which must still give one sound.
    for (int i = 0; i < 50'000; ++i) attrs += "url='x' ";
    attrs += "/>";
    // A long run of spaces before a name without '=' catches a reader that rescans the gap from
    // each space.
    std::string no_eq = "<x " + std::string(1'000'000, ' ') + "y>";
    // The clock starts once the inputs are built, so the limit covers parsing and the checks
    // between.
    auto start = clock::now();
    parse_spl(noise);
    auto deep_list = parse_spl(deep);
    EXPECT_EQ(deep_list.categories.size(), 100'000u);
    // Each category lies inside the one before it, so the last, index 99,999, has parent 99,998.
    EXPECT_EQ(deep_list.categories.back().parent, 99'998u);
    auto h = parse_spl(huge);
    ASSERT_EQ(h.sounds.size(), 1u);
    EXPECT_EQ(h.sounds[0].url.size(), 1'000'000u);
    EXPECT_EQ(parse_spl(attrs).sounds.size(), 1u);
    parse_spl(no_eq);
    // Quadratic behaviour on any of these would take minutes even here.
    EXPECT_LT(clock::now() - start, std::chrono::seconds(10));
}

TEST(SplLocation, PathsAndIndexes) {
    EXPECT_EQ(soundpad_list_path("/home/a/.local/share"),
              "/home/a/.local/share/Leppsoft/soundlist.spl");
    {
        testing::EnvGuard xdg("XDG_DATA_HOME", "/x/data");
        EXPECT_EQ(soundpad_default_list_path(),
                  std::filesystem::path("/x/data/Leppsoft/soundlist.spl"));
    }
    {
        // A relative value must be passed over in favour of HOME, not joined to the working
        // folder.
        testing::EnvGuard xdg("XDG_DATA_HOME", "relative");
        testing::EnvGuard home("HOME", "/home/u");
        EXPECT_EQ(soundpad_default_list_path(),
                  std::filesystem::path("/home/u/.local/share/Leppsoft/soundlist.spl"));
    }
    {
        // With both variables unset there is no folder to build on, hence nullopt.
        testing::EnvGuard xdg("XDG_DATA_HOME", nullptr);
        testing::EnvGuard home("HOME", nullptr);
        EXPECT_EQ(soundpad_default_list_path(), std::nullopt);
    }
    EXPECT_EQ(parse_spl_index(" 12 "), 12u);
    EXPECT_EQ(parse_spl_index("+7"), 7u);
    // The no-break space and the em space are trimmed as Unicode white space, and the number is
    // the largest that fits 64 bits.
    EXPECT_EQ(parse_spl_index("\u00a018446744073709551615\u2003"), 18446744073709551615u);
    // The last entry is a digit outside ASCII; its UTF-8 bytes lie outside '0' to '9', so it is
    // refused like a letter.
    for (const char* bad : {"", "+", "-", "-1", "1 2", "0x10", "18446744073709551616", "++1", "١"})
        EXPECT_EQ(parse_spl_index(bad), std::nullopt) << bad;
    EXPECT_EQ(default_spl_category(), "Soundpad");
}

}  // namespace
}  // namespace tulmo::core
