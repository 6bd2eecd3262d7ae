// The I-Regexp engine on its own: which patterns it accepts (the RFC 9485
// grammar, checked strictly), what they match as a whole and as a
// substring, classes and categories over code points, range quantifiers and
// their size bound, and patterns that would take exponential time with
// backtracking.
#include <gtest/gtest.h>

#include <string>

#include "query_support.h"
#include "test_alloc.h"

namespace {

using jnode_detail::regex;
using jnode_detail::regex_status;

// A compiled pattern released with the object.
class Pattern {
 public:
  // Members are initialised in the order they are declared, so compiled_ is already null when
  // regex_compile writes to it through its address. With status_ declared first, the null
  // initialiser would run afterwards and wipe out the compiled pattern.
  explicit Pattern(const std::string& text)
      : status_(jnode_detail::regex_compile(text.data(), text.size(), &compiled_)) {}
  // Runs after a refused compile too, so the syntax tests need no special path for patterns that
  // never compiled.
  ~Pattern() { jnode_detail::regex_release(compiled_); }
  // A copy would hold the same pointer and release it a second time.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  regex_status status() const { return status_; }
  // The last argument picks the mode: true asks for the entire text, false in finds() for any part
  // of it. The length is passed along, so a NUL does not end the text.
  bool matches(const std::string& text) const {
    return jnode_detail::regex_match(compiled_, text.data(), text.size(), true);
  }
  bool finds(const std::string& text) const {
    return jnode_detail::regex_match(compiled_, text.data(), text.size(), false);
  }

 private:
  regex* compiled_ = nullptr;
  regex_status status_;
};

TEST(IRegexpSyntax, AcceptsTheGrammar) {
  // Several entries sit on the edge of the grammar. A branch may be empty, so "|" is two empty
  // ones. A hyphen stands for itself as the first or last character of a class, which makes "[--]"
  // valid. A count of zero is allowed, and ^ and $ need no escape outside a class.
  const char* const valid[] = {
      "", "a", "abc", "a|b", "a|", "|", "()", "(a)(b)", "a*", "a+", "a?", "a{2}", "a{2,}",
      "a{2,5}", "a{0}", "a{0,0}", ".", "[a]", "[^a]", "[a-z]", "[-a]", "[a-]", "[-]", "[^-]",
      "[--]", "[a-z-]", "[\\-]", "[\\]]", "[\\[]", "[\\\\]", "[\\^]", "[^^]", "[.]", "[*+?{}()|]",
      "\\p{L}", "\\p{Lu}", "\\P{Nd}", "[\\p{L}\\p{Nd}_]", "[^\\P{L}]", "\\n\\r\\t", "\\.\\*\\+\\?",
      "\\(\\)\\[\\]\\{\\}\\|\\\\\\^\\-", "^abc$", "$", "^", "a,b", "-", "\xC3\xA9",
      "[\xC3\xA9-\xC3\xBF]",
      "\\p{C}", "\\p{Cc}", "\\p{Cf}", "\\p{Cn}", "\\p{Co}", "\\p{M}", "\\p{Mn}", "\\p{Mc}",
      "\\p{Me}", "\\p{N}", "\\p{Nl}", "\\p{No}", "\\p{P}", "\\p{Pc}", "\\p{Pd}", "\\p{Ps}",
      "\\p{Pe}", "\\p{Pi}", "\\p{Pf}", "\\p{Po}", "\\p{Z}", "\\p{Zs}", "\\p{Zl}", "\\p{Zp}",
      "\\p{S}", "\\p{Sm}", "\\p{Sc}", "\\p{Sk}", "\\p{So}", "\\p{Ll}", "\\p{Lt}", "\\p{Lm}",
      "\\p{Lo}", "[0-9]{1,3}(\\.[0-9]{1,3}){3}", "[a-zA-Z][a-zA-Z0-9+\\-.]*",
      "(([01]?[0-9])|(2[0-3])):[0-5][0-9]", "[^\\t\\n\\r]*", "((a|b)*c)+",
  };
  for (const char* text : valid) {
    Pattern p(text);
    EXPECT_EQ(p.status(), regex_status::ok) << text;
  }
}

TEST(IRegexpSyntax, RefusesWhatItLeavesOut) {
  // Near misses of the valid list. A quantifier needs something before it and cannot follow
  // another. A hyphen cannot be the end of a range unescaped, as in "[a--]", and a category cannot
  // be an end at all. Shorthands such as \d are no part of the grammar. The pattern must also be
  // well-formed UTF-8: \xED\xA0\x80 would decode to the surrogate U+D800, and a lone \xC3 lacks
  // its second byte.
  const char* const invalid[] = {
      "(", ")", "a)", "(a", "[", "]", "[]", "[^]", "[a", "{", "}", "a{", "a{1", "a{,2}",
      "a{2,1}", "a{1,2", "a{x}", "**", "a**", "a*+", "a{2}{3}", "+a", "?", "*", "\\", "\\d",
      "\\s", "\\w", "\\S", "\\u0041", "\\x41", "\\a", "\\b", "\\0", "\\p", "\\p{", "\\p{L",
      "\\p{}", "\\p{Cs}", "\\p{Lx}", "\\p{IsBasicLatin}", "\\p{L&}", "\\P{l}", "\\p{LU}",
      "[a-\\p{L}]", "[\\p{L}-a]", "[z-a]", "[a--]", "[+--]", "[a-b-c]", "[[]", "[a]]",
      "[\\d]", "(?:a)", "(?=a)", "a|*", "\xC3", "\xFF", "\xED\xA0\x80", "[\xC3]",
  };
  for (const char* text : invalid) {
    Pattern p(text);
    // The status must be invalid and not just different from ok, because a pattern that is valid
    // but too big is reported as too_large.
    EXPECT_EQ(p.status(), regex_status::invalid) << text;
  }
}

// A whole match is also a substring match, so a row with whole true and substring false would
// contradict itself.
struct MatchCase {
  const char* pattern;
  const char* text;
  bool whole;      // match(): the entire text
  bool substring;  // search(): some part of it
};

TEST(IRegexpMatch, WholeTextAndSubstring) {
  // Where the two answers differ, a shorter part matches. "24:00" fails as a whole because 2[0-3]
  // does not take the 4, yet "4:00" inside it fits the one-digit hour. "1http" fails on its first
  // character, but "http" matches. One literal in the category rows is split before its "e", since
  // a hex escape would otherwise take that letter as another digit.
  const MatchCase cases[] = {
      {"", "", true, true},
      {"", "a", false, true},
      {"a", "a", true, true},
      {"a", "ba", false, true},
      {"a", "", false, false},
      {"abc", "abc", true, true},
      {"abc", "xabcx", false, true},
      {"abc", "ab", false, false},
      {"a|b", "b", true, true},
      {"a|", "", true, true},
      {"ab|cd", "cd", true, true},
      {"ab|cd", "ad", false, false},
      {"(ab)*", "ababab", true, true},
      {"(ab)*", "ababa", false, true},
      {"a+", "", false, false},
      {"a+", "aaa", true, true},
      {"a?b", "b", true, true},
      {"a?b", "aab", false, true},
      {"a{3}", "aaa", true, true},
      {"a{3}", "aa", false, false},
      {"a{3}", "aaaa", false, true},
      {"a{2,}", "aaaaaaa", true, true},
      {"a{2,}", "a", false, false},
      {"a{2,3}", "aaaa", false, true},
      {"a{0}b", "b", true, true},
      {"x{0,2}y", "xxy", true, true},
      {"x{0,2}y", "xxxy", false, true},
      // ^ and $ are ordinary characters
      {"^a$", "^a$", true, true},
      {"^a$", "a", false, false},
      // the dot: any character but line feed and carriage return
      {".", "\xE2\x82\xAC", true, true},
      {".", "\n", false, false},
      {".", "\r", false, false},
      {"a.c", "a\tc", true, true},
      {"...", "\xF0\x9F\xA4\x94\xC3\xA9z", true, true},
      {"..", "\xF0\x9F\xA4\x94", false, false},  // one code point, four bytes
      {".", "\xF0\x9F\xA4\x94", true, true},
      // classes over code points
      {"[a-c]+", "abcabc", true, true},
      {"[^a-c]", "d", true, true},
      {"[^a-c]", "\xC3\xA9", true, true},
      {"[^a-c]", "b", false, false},
      {"[\xC3\xA0-\xC3\xBF]", "\xC3\xA9", true, true},
      {"[\xC3\xA0-\xC3\xBF]", "e", false, false},
      {"[-a]", "-", true, true},
      {"[a-]", "-", true, true},
      {"[\\]]", "]", true, true},
      {"[.]", "x", false, false},
      {"[^\\n]", "\n", false, false},
      {"\\n", "\n", true, true},
      {"\\t", "\t", true, true},
      {"\\.", ".", true, true},
      {"\\.", "x", false, false},
      // categories
      {"\\p{L}+", "Gr\xC3\xBC\xC3\x9F" "e\xCE\xB1", true, true},
      {"\\p{Lu}", "A", true, true},
      {"\\p{Lu}", "a", false, false},
      {"\\p{Ll}", "\xC3\x9F", true, true},
      {"\\P{Lu}", "a", true, true},
      {"\\P{Lu}", "A", false, false},
      {"\\p{Nd}+", "0123\xD9\xA3", true, true},
      {"\\p{N}", "\xE2\x85\xA0", true, true},  // ROMAN NUMERAL ONE (Nl)
      {"\\p{Nd}", "\xE2\x85\xA0", false, false},
      {"\\p{Zs}", " ", true, true},
      {"\\p{Zs}", "\xC2\xA0", true, true},
      {"\\p{Sc}", "\xE2\x82\xAC", true, true},
      {"\\p{Cc}", "\t", true, true},
      {"\\p{Cn}", "\xF4\x8F\xBF\xBF", true, true},  // U+10FFFF is unassigned
      {"\\p{Co}", "\xEE\x80\x80", true, true},      // U+E000 is private use
      {"\\p{P}", "!", true, true},
      {"\\p{Pd}", "-", true, true},
      {"\\p{So}", "\xF0\x9F\xA4\x94", true, true},
      {"\\p{Mn}", "\xCC\x81", true, true},
      {"[\\p{Lu}\\p{Nd}]+", "A1B2", true, true},
      {"[^\\p{L}]", "1", true, true},
      {"[^\\p{L}]", "x", false, false},
      {"[\\P{L}]", "x", false, false},
      {"[^\\P{L}]", "x", true, true},
      // patterns of the kind real schemas use: addresses, schemes, times
      {"[0-9]{1,3}(\\.[0-9]{1,3}){3}", "192.168.0.1", true, true},
      {"[0-9]{1,3}(\\.[0-9]{1,3}){3}", "192.168.0", false, false},
      {"[a-zA-Z][a-zA-Z0-9+\\-.]*", "svn+ssh", true, true},
      {"[a-zA-Z][a-zA-Z0-9+\\-.]*", "1http", false, true},
      {"(([01]?[0-9])|(2[0-3])):[0-5][0-9]", "23:59", true, true},
      {"(([01]?[0-9])|(2[0-3])):[0-5][0-9]", "24:00", false, true},
      {"1974-05-..", "1974-05-12", true, true},
      {"[BR]ob", "Bobby", false, true},
      {"Europe/.*", "Europe/Berlin", true, true},
  };
  for (const MatchCase& c : cases) {
    Pattern p(c.pattern);
    // Stops the test here, as the two checks below need a compiled pattern.
    ASSERT_EQ(p.status(), regex_status::ok) << c.pattern;
    EXPECT_EQ(p.matches(c.text), c.whole) << c.pattern << " on " << c.text;
    EXPECT_EQ(p.finds(c.text), c.substring) << c.pattern << " in " << c.text;
  }
}

// Text is treated more leniently than patterns: the bytes that make a pattern invalid are read
// here as U+FFFD. \xE2\x82 is the start of a three-byte sequence and counts as two characters, so
// positions advance one byte at a time through bad input.
TEST(IRegexpMatch, MalformedTextReadsAsReplacementCharacter) {
  Pattern dot(".");
  EXPECT_TRUE(dot.matches("\xFF"));
  EXPECT_TRUE(dot.matches("\xC3"));  // a truncated sequence is one character
  Pattern two("..");
  EXPECT_TRUE(two.matches("\xE2\x82"));  // each malformed byte stands alone
  Pattern replacement("\xEF\xBF\xBD");
  EXPECT_TRUE(replacement.matches("\x80"));
}

TEST(IRegexpMatch, TextMayHoldNul) {
  Pattern p("a.b");
  // The explicit length keeps the NUL and what follows it; built from the literal alone, the
  // string would end after "a".
  EXPECT_TRUE(p.matches(std::string("a\0b", 3)));
  Pattern nul(std::string("a\0", 2));
  EXPECT_EQ(nul.status(), regex_status::ok);
  EXPECT_TRUE(nul.matches(std::string("a\0", 2)));
  // If the pattern were cut at its NUL it would be just "a" and would match here.
  EXPECT_FALSE(nul.matches("a"));
}

TEST(IRegexpLimits, PathologicalPatternsRunInLinearTime) {
  // No time is measured: an engine that tries the alternatives one after another would simply not
  // finish. Each "a" can go through either branch of (a|a), so without a final "b" there are 2 to
  // the power of 100000 ways to fail.
  const std::string text(100000, 'a');
  Pattern alternation("(a|a)*b");
  ASSERT_EQ(alternation.status(), regex_status::ok);
  EXPECT_FALSE(alternation.matches(text));
  EXPECT_FALSE(alternation.finds(text));
  EXPECT_TRUE(alternation.matches(text + "b"));
  // The inner star can match nothing, so the outer one could repeat for ever without advancing.
  // The empty group in the next pattern sets the same trap.
  Pattern nested("(a*)*b");
  EXPECT_FALSE(nested.matches(text));
  EXPECT_TRUE(nested.finds(text + "b"));
  Pattern empty_loop("(a|())*");
  EXPECT_TRUE(empty_loop.matches(text));
  // With 30 characters the mandatory a{30} needs them all, so each of the 30 optional ones must
  // match nothing; with 29 no split works.
  Pattern counted("(a?){30}a{30}");
  EXPECT_TRUE(counted.matches(std::string(30, 'a')));
  EXPECT_FALSE(counted.matches(std::string(29, 'a')));
}

// The bound is on the expanded size, so nested counts multiply: (a{1,100}){1,100} stands for up to
// 10000 copies although each count is small. For a range the upper count decides, as in
// {20,200000}.
TEST(IRegexpLimits, LargeExpansionsAreRefused) {
  EXPECT_EQ(Pattern("a{9999}").status(), regex_status::ok);
  EXPECT_EQ(Pattern("a{10000}").status(), regex_status::too_large);
  EXPECT_EQ(Pattern("a{20,200000}").status(), regex_status::too_large);
  EXPECT_EQ(Pattern("(a{1,100}){1,100}").status(), regex_status::too_large);
  // The count does not fit in 64 bits, so it must be refused and not wrap round to a small number
  // that would pass.
  EXPECT_EQ(Pattern("a{99999999999999999999}").status(), regex_status::too_large);
  EXPECT_EQ(Pattern("(){1000000}").status(), regex_status::ok);  // nothing to repeat
  // Nesting has a limit of its own: 32 open groups are accepted and 33 refused, although empty
  // groups add nothing to repeat.
  EXPECT_EQ(Pattern(std::string(32, '(') + std::string(32, ')')).status(), regex_status::ok);
  EXPECT_EQ(Pattern(std::string(33, '(') + std::string(33, ')')).status(),
            regex_status::too_large);
}

TEST(IRegexpLimits, AllocationFailuresLeakNothing) {
  test_alloc::Scope scope;
  // Mixes categories, a group, a negated class and a counted range, so that failures can strike in
  // different stages of compiling.
  const std::string pattern = "[\\p{L}\\p{Nd}]+(-|_)[^\\P{Lu}x-z]{2,4}";
  test_alloc::sweep(
      [&] {
        // Starts as null in every run, so the check after a failure shows that no half-built
        // pattern was handed out.
        regex* compiled = nullptr;
        const regex_status status =
            jnode_detail::regex_compile(pattern.data(), pattern.size(), &compiled);
        if (status == regex_status::ok) {
          // "ab1" is taken by the first class, "-" by the group and "XY" by the last class, which
          // leaves only uppercase letters: everything outside Lu is excluded, and x to z with it.
          EXPECT_TRUE(jnode_detail::regex_match(compiled, "ab1-XY", 6, true));
        } else {
          // Running out of memory must not be reported as a fault in the pattern.
          EXPECT_EQ(status, regex_status::no_memory);
          EXPECT_EQ(compiled, nullptr);
        }
        // Called on both paths, with null after a failure, so that the count of live blocks below
        // must come out at zero either way.
        jnode_detail::regex_release(compiled);
      },
      [](size_t k, bool) {
        EXPECT_EQ(test_alloc::live_blocks(), 0u) << "failing allocation " << k;
      },
      false);
}

}  // namespace
