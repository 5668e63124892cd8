// Python str semantics of the text helpers. Expected values come from
// CPython 3.11.

#include "korvane/support/text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/support/error.hpp"

namespace korvane::support {
namespace {

using Strings = std::vector<std::string>;

// One table drives four helpers, so decoding, validation, counting and offsets must agree on where
// each sequence ends. A malformed byte costs one byte and yields one U+FFFD: E2 82 before 'x'
// gives two of them, then the 'x'.
TEST(TextUtf8, DecodesAndRejectsMalformedBytesOneAtATime) {
  struct Case {
    std::string bytes;
    std::u32string code_points;
    // Validity needs its own column because the decoded text can't show it: the bytes EF BF BD
    // decode to U+FFFD and are valid, while a lone C3 decodes to the same code point and is not.
    bool valid;
  };
  // Some literals are cut in two because a hex escape takes in as many hex digits as follow:
  // "\xff" directly before an 'a' in one literal would be read as a single, longer escape.
  const Case cases[] = {
      {"a\u00e9\u20ac\U0001f600", U"a\u00e9\u20ac\U0001f600", true},
      {"\xef\xbf\xbd", U"\ufffd", true},  // a real U+FFFD
      {"\xff"
       "a",
       U"\ufffd"
       "a",
       false},                     // invalid lead byte
      {"\xc3", U"\ufffd", false},  // truncated at the end
      {"\xe2\x82"
       "x",
       U"\ufffd\ufffd"
       "x",
       false},                                                   // truncated before ASCII
      {"\xc0\xaf", U"\ufffd\ufffd", false},                      // overlong '/'
      {"\xed\xa0\x80", U"\ufffd\ufffd\ufffd", false},            // UTF-16 surrogate
      {"\xf4\x90\x80\x80", U"\ufffd\ufffd\ufffd\ufffd", false},  // above U+10FFFF
      {"\x80"
       "b",
       U"\ufffd"
       "b",
       false},  // stray continuation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(to_u32(c.bytes), c.code_points);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(cp_length(c.bytes), c.code_points.size());
    // The offset of the code point just past the last one is the byte length. This holds for
    // malformed input too, since a replaced byte moves the offset by one, not by the three bytes
    // U+FFFD would take when encoded.
    EXPECT_EQ(cp_offset(c.bytes, c.code_points.size()), c.bytes.size());
  }
  // Encoding never produces an invalid sequence.
  EXPECT_EQ(from_u32(U"a\u00e9\U0001f600"), "a\u00e9\U0001f600");
  std::string out;
  // A surrogate and a value above U+10FFFF have no UTF-8 form, so U+FFFD is appended in their
  // place.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, "\ufffd\ufffd");
  // The position starts beyond the two bytes of the text. The decoder returns U+FFFD and pulls the
  // position back to the size, so a caller that loops until the end still stops.
  std::size_t pos = 5;
  EXPECT_EQ(decode_utf8("ab", pos), 0xFFFDu);
  EXPECT_EQ(pos, 2u);
  // Long ASCII runs are passed many bytes at a time: a malformed or a valid
  // sequence is found wherever it stands in them.
  for (std::size_t at = 0; at < 100; ++at) {
    SCOPED_TRACE(at);
    const std::string before(at, 'a'), after(100 - at, 'b');
    EXPECT_FALSE(is_valid_utf8(before + "\xff" + after));
    EXPECT_FALSE(is_valid_utf8(before + "\xc3"));
    EXPECT_TRUE(is_valid_utf8(before + "\u00e9" + after));
  }
}

TEST(TextUtf8, AsciiCheckAndCodePointSlices) {
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii("plain ASCII text, longer than one word"));
  EXPECT_FALSE(is_ascii("plain ASCII text, then \u00e9 late"));
  // Five code points in nine bytes (1+2+1+4+1), so an index and a byte offset differ from the
  // third code point on: code point 2, the 'b', starts at byte 1+2 = 3.
  const std::string s = "a\u00e9b\U0001f600c";
  EXPECT_EQ(cp_length(s), 5u);
  EXPECT_EQ(cp_offset(s, 2), 3u);
  EXPECT_EQ(cp_offset(s, 99), s.size());
  EXPECT_EQ(cp_slice(s, 1, 4), "\u00e9b\U0001f600");
  EXPECT_EQ(cp_slice(s, 3), "\U0001f600c");
  // An end before the start gives an empty slice, as does a start past the last code point;
  // neither throws.
  EXPECT_EQ(cp_slice(s, 4, 2), "");
  EXPECT_EQ(cp_slice(s, 9), "");
}

TEST(TextScan, SkipSpacesStopsAtTheFirstOtherByteWhereverItFalls) {
  // Every run length around the eight-byte steps, and every byte that is no
  // space but looks close (tab, NUL, '!' one above, the high-bit twin 0xA0).
  for (std::size_t indent = 0; indent < 26; ++indent) {
    for (char stop : {'\t', '\0', '!', 'X', static_cast<char>(0xA0)}) {
      // The spaces after the stop byte catch a scan that checks a block as a whole and runs on
      // past a single other byte inside it.
      const std::string text = std::string(indent, ' ') + stop + "   ";
      // The result is a position in the text, not a count of skipped spaces, so it stays the same
      // for each starting point within the run.
      for (std::size_t from = 0; from <= indent; ++from)
        EXPECT_EQ(skip_spaces(text, from), indent) << indent << " from " << from;
    }
    EXPECT_EQ(skip_spaces(std::string(indent, ' '), 0), indent);
  }
  EXPECT_EQ(skip_spaces("ab", 2), 2u);
}

TEST(TextClasses, MatchPythonCharacterPredicates) {
  struct Case {
    char32_t c;
    // The three number classes nest: U+0663 is decimal, digit and numeric, U+00B2 only digit and
    // numeric, U+00BD only numeric. A character is alnum when it is alpha or in one of these, and
    // U+4E00 is both alpha and numeric. Of the whitespace rows only U+0020 is printable.
    bool space, alpha, decimal, digit, numeric, alnum, printable;
  };
  const Case cases[] = {
      {0x0020, true, false, false, false, false, false, true},
      {0x001c, true, false, false, false, false, false, false},
      {0x001f, true, false, false, false, false, false, false},
      {0x0085, true, false, false, false, false, false, false},
      {0x00a0, true, false, false, false, false, false, false},
      {0x180e, false, false, false, false, false, false, false},
      {0x200b, false, false, false, false, false, false, false},
      {0x3000, true, false, false, false, false, false, false},
      {0x0061, false, true, false, false, false, true, true},
      {0x00e9, false, true, false, false, false, true, true},
      {0x01c5, false, true, false, false, false, true, true},
      {0x0035, false, false, true, true, true, true, true},
      {0x0663, false, false, true, true, true, true, true},
      {0x00b2, false, false, false, true, true, true, true},
      {0x00bd, false, false, false, false, true, true, true},
      {0x4e00, false, true, false, false, true, true, true},
      {0x216b, false, false, false, false, true, true, true},
      {0x005f, false, false, false, false, false, false, true},
      {0x007f, false, false, false, false, false, false, false},
      {0x2028, true, false, false, false, false, false, false},
      {0xe000, false, false, false, false, false, false, false},
      {0x1f600, false, false, false, false, false, false, true},
      {0x0345, false, false, false, false, false, false, true},
      {0x02b0, false, true, false, false, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(is_space(c.c), c.space);
    EXPECT_EQ(is_alpha(c.c), c.alpha);
    EXPECT_EQ(is_decimal(c.c), c.decimal);
    EXPECT_EQ(is_digit(c.c), c.digit);
    EXPECT_EQ(is_numeric(c.c), c.numeric);
    EXPECT_EQ(is_alnum(c.c), c.alnum);
    EXPECT_EQ(is_printable(c.c), c.printable);
    // The underscore is the one row where this differs from is_alnum. U+00BD is a word character
    // through its numeric class, while the combining mark U+0345 is not.
    EXPECT_EQ(is_word_char(c.c), c.alnum || c.c == U'_');
  }
}

TEST(TextClasses, WholeStringForms) {
  struct Case {
    std::string s;
    bool upper;
  };
  // At least one cased character is needed, and no lowercase or titlecase one may occur: "123"
  // fails for want of a cased character, U+01C5 because it is titlecase. The Roman numerals U+2160
  // and U+2161 pass as uppercase although they are not letters.
  const Case cases[] = {
      {"ABC1", true},    {"Abc", false},         {"123", false},
      {"\u01c5", false}, {"\u00df", false},      {"\u03a3\u0391", true},
      {"", false},       {"\u2160\u2161", true}, {"A\u00df", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isupper(c.s), c.upper) << c.s;
  // The empty string is never "all X".
  EXPECT_FALSE(isspace(""));
  EXPECT_FALSE(isdigit(""));
  EXPECT_FALSE(isalpha(""));
  EXPECT_TRUE(isdigit("12\u00b2"));
  EXPECT_FALSE(isdecimal("12\u00b2"));
  EXPECT_TRUE(isdecimal("1\u0663"));
  EXPECT_TRUE(isalnum("abc\u00bd9"));
  EXPECT_FALSE(isalnum("ab_c"));
  EXPECT_TRUE(isalpha("stra\u00dfe"));
  EXPECT_TRUE(isspace(" \x1c\u3000"));
  EXPECT_FALSE(isspace(" \u200b"));
}

TEST(TextCase, FullUnicodeUpperAndLower) {
  struct Case {
    // Both results are taken from the source string, not one from the other, because the mappings
    // don't reverse: U+00DF becomes "SS" in upper case, and lowering that would give "ss".
    std::string s, upper, lower;
  };
  // A mapping may lengthen the text: U+0390 turns into three code points. Lowering a capital sigma
  // depends on its neighbours: at the start of a word it becomes U+03C3, at the end of one U+03C2,
  // even with a full stop after it.
  const Case cases[] = {
      {"stra\u00dfe", "STRASSE", "stra\u00dfe"},
      {"\ufb01n", "FIN", "\ufb01n"},
      {"\u0149", "\u02bcN", "\u0149"},
      {"\u0130", "\u0130", "i\u0307"},
      {"\u0391\u03a3", "\u0391\u03a3", "\u03b1\u03c2"},
      {"\u03a3\u0391 \u0391\u03a3.", "\u03a3\u0391 \u0391\u03a3.", "\u03c3\u03b1 \u03b1\u03c2."},
      {"\u01c5", "\u01c4", "\u01c6"},
      {"Mixed Case 123", "MIXED CASE 123", "mixed case 123"},
      {"\u0390", "\u0399\u0308\u0301", "\u0390"},
      {"\u1e9e", "\u1e9e", "\u00df"},
      {"\u0345", "\u0399", "\u0345"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upper(c.s), c.upper) << c.s;
    EXPECT_EQ(lower(c.s), c.lower) << c.s;
  }
  // Malformed bytes come out as U+FFFD, never as an invalid sequence.
  EXPECT_EQ(upper("\xff\u00e9"), "\ufffd\u00c9");
  // The ASCII helpers change or fold a to z alone and leave other bytes as they are, so U+00DF
  // survives here and U+00E9 does not equal U+00C9 below.
  EXPECT_EQ(ascii_upper("stra\u00dfe"), "STRA\u00dfE");
  EXPECT_TRUE(iequals_ascii("Perform", "PERFORM"));
  EXPECT_FALSE(iequals_ascii("PERFORM", "PERFORMS"));
  EXPECT_FALSE(iequals_ascii("\u00e9", "\u00c9"));
  EXPECT_TRUE(starts_with_ci("exec sql", "EXEC"));
  EXPECT_FALSE(starts_with_ci("EX", "EXEC"));
}

TEST(TextStrip, UnicodeWhitespaceAndSplitWs) {
  struct Case {
    std::string s, strip, lstrip, rstrip;
    // A run of whitespace separates once and the ends add no empty words, so a blank string gives
    // an empty list, where split on a separator gives one empty part.
    Strings words;
  };
  const Case cases[] = {
      {"  a b  ", "a b", "a b  ", "  a b", {"a", "b"}},
      {"\x1c\x1dx\x1e\x1f", "x", "x\x1e\x1f", "\x1c\x1dx", {"x"}},
      {"\u3000\u2028 word\u00a0\u0085", "word", "word\u00a0\u0085", "\u3000\u2028 word", {"word"}},
      {"\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", "\u200bx\u200b", {"\u200bx\u200b"}},
      {"\u180ey", "\u180ey", "\u180ey", "\u180ey", {"\u180ey"}},
      {"", "", "", "", {}},
      {" \t\n", "", "", "", {}},
      {"caf\u00e9 \u2003", "caf\u00e9", "caf\u00e9 \u2003", "caf\u00e9", {"caf\u00e9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(strip(c.s), c.strip);
    EXPECT_EQ(lstrip(c.s), c.lstrip);
    EXPECT_EQ(rstrip(c.s), c.rstrip);
    EXPECT_EQ(split_ws(c.s), c.words);
  }
  // A malformed tail is not whitespace and is kept as is.
  EXPECT_EQ(rstrip(" a\xe2\x80 "), " a\xe2\x80");
  // A lone continuation byte is kept when it is all that is left once the space is gone.
  EXPECT_EQ(strip("\x80 "), "\x80");
}

TEST(TextStrip, ExplicitCharacterSets) {
  struct Case {
    // The characters form a set of code points; their order and repetition don't matter. U+00E8
    // and U+00E9 share the lead byte C3, so stripping by bytes could cut a character in half. An
    // empty set strips nothing and does not fall back to whitespace.
    std::string s, chars, strip, lstrip, rstrip;
  };
  const Case cases[] = {
      {"xxhixx", "x", "hi", "hixx", "xxhi"},
      {"\u00e9\u00e9a\u00e9", "\u00e9", "a", "a\u00e9", "\u00e9\u00e9a"},
      {"<<a>>", "<>", "a", "a>>", "<<a"},
      {"abc", "", "abc", "abc", "abc"},
      {"aaa", "a", "", "", ""},
      {"\u00e9a\u00e8", "\u00e8\u00e9", "a", "a\u00e8", "\u00e9a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s + " / " + c.chars);
    EXPECT_EQ(strip_chars(c.s, c.chars), c.strip);
    EXPECT_EQ(lstrip_chars(c.s, c.chars), c.lstrip);
    EXPECT_EQ(rstrip_chars(c.s, c.chars), c.rstrip);
  }
}

TEST(TextSplit, SeparatorAndMaxsplit) {
  struct Case {
    std::string s, sep;
    // This limits the cuts, not the parts: 1 gives two parts with the rest left whole as "b,,c", 0
    // gives the text uncut, and -1 sets no limit.
    int maxsplit;
    Strings parts;
  };
  const Case cases[] = {
      {"a,b,,c", ",", -1, {"a", "b", "", "c"}},
      {"a,b,,c", ",", 1, {"a", "b,,c"}},
      {"", ",", -1, {""}},
      {"abc", "abc", -1, {"", ""}},
      {"a::b::", "::", -1, {"a", "b", ""}},
      {"x\u00e9y\u00e9z", "\u00e9", 0, {"x\u00e9y\u00e9z"}},
      {"a,b,c", ",", 5, {"a", "b", "c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split(c.s, c.sep, c.maxsplit), c.parts) << c.s;
  // An empty separator is an error here, whereas replace_all accepts an empty pattern.
  EXPECT_THROW(split("abc", ""), Error);
  EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
  EXPECT_EQ(join({}, ","), "");
}

// Lines end where the compiler ends them: \n, \r\n and a lone \r. A form
// feed (a page eject), the other ASCII separators and the Unicode line
// separators stay text in their line.
TEST(TextSplit, SplitlinesEndsLinesWhereTheCompilerDoes) {
  struct Case {
    std::string s;
    // A break ends a line and does not open another, so "line\n" is one line and "\n\n" two empty
    // ones. Joining the with_ends form gives back the text exactly.
    Strings lines, with_ends;
  };
  // In "\r\n\r" the pair must be taken as one break before the lone \r is looked at; otherwise
  // three lines would come out instead of two.
  const Case cases[] = {
      {"a\nb\r\nc\rd", {"a", "b", "c", "d"}, {"a\n", "b\r\n", "c\r", "d"}},
      {"a\x0b"
       "b\x0c"
       "c\x1c"
       "d\x1d"
       "e\x1e"
       "f\x1fg\n\x0c\n",
       {"a\x0b"
        "b\x0c"
        "c\x1c"
        "d\x1d"
        "e\x1e"
        "f\x1fg",
        "\x0c"},
       {"a\x0b"
        "b\x0c"
        "c\x1c"
        "d\x1d"
        "e\x1e"
        "f\x1fg\n",
        "\x0c\n"}},
      {"x\u0085y\u2028z\u2029w", {"x\u0085y\u2028z\u2029w"}, {"x\u0085y\u2028z\u2029w"}},
      {"", {}, {}},
      {"\n", {""}, {"\n"}},
      {"\n\n", {"", ""}, {"\n", "\n"}},
      {"line\n", {"line"}, {"line\n"}},
      {"\r\n\r", {"", ""}, {"\r\n", "\r"}},
      {"no break", {"no break"}, {"no break"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(splitlines(c.s), c.lines);
    EXPECT_EQ(splitlines(c.s, true), c.with_ends);
  }
}

// The word-at-a-time and 16- and 32-byte scans must find a boundary, or a
// bad byte, at every offset within and across their blocks, and agree with
// the cut above.
TEST(TextSplit, WordScansFindBreaksAndBadBytesAtEveryOffset) {
  const std::string breaks[] = {"\n", "\r\n", "\r"};
  // Offsets 0 to 69 carry the break or bad byte across two whole 32-byte blocks and into a third.
  for (std::size_t offset = 0; offset < 70; ++offset) {
    EXPECT_TRUE(is_ascii(std::string(offset, 'a') + std::string(40, '~')));
    EXPECT_FALSE(is_ascii(std::string(offset, 'a') + "\xc3" + std::string(40, 'b')));
    for (std::size_t k = 0; k < std::size(breaks); ++k) {
      const std::string& br = breaks[k];
      // The second break moves at twice the pace of the first, which varies their alignment to
      // each other: for "\n" at offset 3 they stand at bytes 3 and 16.
      const std::string text = std::string(offset, 'a') + br + std::string(offset + 9, 'b') + br;
      SCOPED_TRACE(testing::Message() << "offset " << offset << ", break " << k);
      const Strings expect = {std::string(offset, 'a'), std::string(offset + 9, 'b')};
      EXPECT_EQ(splitlines(text), expect);
      std::vector<std::string_view> walked;
      // The cursor hands out one line for each call until next returns false. Collected, its lines
      // must equal the list splitlines_view builds, terminators included.
      LineCursor cursor(text, true);
      for (std::string_view line; cursor.next(line);) walked.push_back(line);
      EXPECT_EQ(walked, splitlines_view(text, true));
      EXPECT_TRUE(is_valid_utf8(text));
    }
    // Bytes that end no line (U+00E9, U+2030, a form feed, \v, \x1e, U+0085,
    // U+2028) are text.
    const std::string plain =
        std::string(offset, 'a') + "\u00e9\u2030\f\v\x1e\u0085\u2028" + std::string(9, 'b');
    EXPECT_EQ(splitlines(plain), Strings{plain});
    // A stray byte after a run of ASCII.
    EXPECT_FALSE(is_valid_utf8(std::string(offset, 'a') + "\x80" + std::string(9, 'b')));
    EXPECT_FALSE(is_valid_utf8(std::string(offset, 'a') + "\xc3"));
    // ASCII to the last byte of a buffer with nothing after it (a string's
    // terminator would hide a read past the end).
    const std::vector<char> exact(offset + 32, 'a');
    EXPECT_TRUE(is_valid_utf8(std::string_view(exact.data(), exact.size())));
  }
}

TEST(TextReplace, ReplaceAllIncludingEmptyPattern) {
  struct Case {
    // An empty pattern matches before each code point and once at the end, never between the bytes
    // of one character. Other matches run left to right without overlap, and inserted text is not
    // searched again: "aaaa" with "aa" to "a" stops at "aa".
    std::string s, from, to, result;
  };
  const Case cases[] = {
      {"aaa", "a", "bb", "bbbbbb"},
      {"ab", "", "-", "-a-b-"},
      {"\u00e9\u00e8", "", "|", "|\u00e9|\u00e8|"},
      {"", "", "x", "x"},
      {"hello", "ll", "", "heo"},
      {"aaaa", "aa", "a", "aa"},
  };
  for (const Case& c : cases) EXPECT_EQ(replace_all(c.s, c.from, c.to), c.result) << c.s;
}

TEST(TextExpandtabs, CountsCodePointColumnsAndResetsOnCrLf) {
  struct Case {
    std::string s;
    int tabsize;
    std::string result;
  };
  // A tab fills up to the next multiple of the tab size, so at column 8 it adds a full eight
  // spaces. Two U+00E9 are two columns, not four bytes, and leave two spaces at size 4. \n and \r
  // restart the column, but \x0b counts as one: "ab\x0bc" reaches column 4 and gets four spaces. A
  // size of zero or less drops the tabs.
  const Case cases[] = {
      {"a\tb", 8, "a       b"},
      {"abcdefgh\tx", 8, "abcdefgh        x"},
      {"\u00e9\u00e9\tx", 4, "\u00e9\u00e9  x"},
      {"ab\ncd\tx", 4, "ab\ncd  x"},
      {"ab\rc\tx", 4, "ab\rc   x"},
      {"ab\x0b"
       "c\tx",
       4,
       "ab\x0b"
       "c    x"},
      {"a\tb", 0, "ab"},
      {"a\tb", -1, "ab"},
      {"\t\t", 3, "      "},
      {"\U0001f600\tz", 2, "\U0001f600 z"},
  };
  for (const Case& c : cases) EXPECT_EQ(expandtabs(c.s, c.tabsize), c.result) << c.s;
}

}  // namespace
}  // namespace korvane::support
