// Regex follows Python's re module. Expected values come from CPython 3.11.

#include "korvane/support/regex.hpp"

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "korvane/support/error.hpp"

namespace korvane::support {
namespace {

using Strings = std::vector<std::string>;
using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

enum class Op { SEARCH, MATCH, FULLMATCH };

// One call and its expected outcome. When found is false, text and start are not checked.
struct FindCase {
  const char* what;
  std::string pattern;
  unsigned flags;
  Op op;
  std::string subject;
  // Byte offset where the attempt begins. It is not passed to fullmatch, and those cases leave it
  // at 0.
  std::size_t pos;
  bool found;
  std::string text;   // group 0
  std::size_t start;  // byte offset
};

TEST(Regex, SearchMatchAndFullmatchFollowPython) {
  const FindCase cases[] = {
      {"lookbehind", R"((?<=\$)\d+)", RE_NONE, Op::SEARCH, "cost $42, tax 7", 0, true, "42", 6},
      {"negative lookbehind", R"((?<![-\d])\d+)", RE_NONE, Op::SEARCH, "-5 and 12", 0, true, "12",
       7},
      {"lookbehind sees text before pos", "(?<=a)b", RE_NONE, Op::SEARCH, "ab", 1, true, "b", 1},
      {"^ is not pos", "^b", RE_NONE, Op::SEARCH, "ab", 1, false, "", 0},
      {"match anchors at pos", "b", RE_NONE, Op::MATCH, "ab", 1, true, "b", 1},
      {"match does not search", "b", RE_NONE, Op::MATCH, "ab", 0, false, "", 0},
      {"ignorecase sharp s", "stra\u00dfe", RE_IGNORECASE, Op::FULLMATCH, "STRA\u1e9eE", 0, true,
       "STRA\u1e9eE", 0},
      {"ignorecase accent", "\u00c9t\u00c9", RE_IGNORECASE, Op::FULLMATCH, "\u00e9T\u00e9", 0, true,
       "\u00e9T\u00e9", 0},
      {"ignorecase long s", "s", RE_IGNORECASE, Op::FULLMATCH, "\u017f", 0, true, "\u017f", 0},
      {"ignorecase kelvin", "[a-z]", RE_IGNORECASE, Op::FULLMATCH, "\u212a", 0, true, "\u212a", 0},
      {"ignorecase dotless i", "i", RE_IGNORECASE, Op::FULLMATCH, "\u0131", 0, true, "\u0131", 0},
      {"inline flags", "(?i)abc", RE_NONE, Op::SEARCH, "xABC", 0, true, "ABC", 1},
      {"dot stops at newline", "a.b", RE_NONE, Op::SEARCH, "a\nb", 0, false, "", 0},
      {"dotall", "a.b", RE_DOTALL, Op::SEARCH, "a\nb", 0, true, "a\nb", 0},
      {"\\Z is the very end", R"(a\Z)", RE_NONE, Op::SEARCH, "a\n", 0, false, "", 0},
      {"$ before final newline", "a$", RE_NONE, Op::SEARCH, "a\n", 0, true, "a", 0},
      {"fullmatch backtracks", "a|ab", RE_NONE, Op::FULLMATCH, "ab", 0, true, "ab", 0},
      {"unicode \\w and \\d", R"(\w+)", RE_NONE, Op::SEARCH, "\u00e9\u0663_x", 0, true,
       "\u00e9\u0663_x", 0},
      {"ascii \\w", R"(\w+)", RE_ASCII, Op::SEARCH, "\u00e9a1", 0, true, "a1", 2},
      {"\\s is str.isspace", R"(\s)", RE_NONE, Op::SEARCH,
       "a\x1c"
       "b",
       0, true, "\x1c", 1},
      {"\\s skips U+180E", R"(\s)", RE_NONE, Op::SEARCH,
       "a\u180e"
       "b",
       0, false, "", 0},
      {"\\S inside a class", R"([^\S\n]+)", RE_NONE, Op::SEARCH, "a\x1c \nb", 0, true, "\x1c ", 1},
      {"\\u escape", R"(\u00e9+)", RE_NONE, Op::SEARCH, "x\u00e9\u00e9", 0, true, "\u00e9\u00e9",
       1},
      {"{,n} quantifier", "a{,2}", RE_NONE, Op::MATCH, "aaa", 0, true, "aa", 0},
      {"verbose", "(?x) \\d+   # digits\n  [#] \\w+ ", RE_NONE, Op::SEARCH, "id 12#ab", 0, true,
       "12#ab", 3},
      {"verbose flag", "\\d+ # [unbalanced", RE_VERBOSE, Op::SEARCH, "x 7", 0, true, "7", 2},
      {"bracket in class", "[[:]+", RE_NONE, Op::SEARCH, "a[:]", 0, true, "[:", 1},
  };
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Regex re(c.pattern, c.flags);
    std::optional<Match> m;
    switch (c.op) {
      case Op::SEARCH:
        m = re.search(c.subject, c.pos);
        break;
      case Op::MATCH:
        m = re.match(c.subject, c.pos);
        break;
      case Op::FULLMATCH:
        m = re.fullmatch(c.subject);
        break;
    }
    // A wrong outcome ends the whole test here, which also protects the dereferences below.
    ASSERT_EQ(m.has_value(), c.found);
    if (!m) continue;
    EXPECT_EQ(m->str(), c.text);
    EXPECT_EQ(m->start(), c.start);
    EXPECT_EQ(m->end(), c.start + c.text.size());
  }
}

TEST(Regex, MultilineAnchors) {
  EXPECT_EQ(Regex(R"(^\w+$)", RE_MULTILINE).findall("one\ntwo\n"), (Strings{"one", "two"}));
  // Without the flag "^" fits only offset 0, and "$" does not accept the newline after "one"
  // because more text follows it.
  EXPECT_EQ(Regex(R"(^\w+$)").findall("one\ntwo\n"), Strings{});
  // Python's ^ also matches after a final newline.
  EXPECT_EQ(Regex("^", RE_MULTILINE).finditer("a\n").size(), 2u);
}

TEST(Regex, FinditerAdvancesPastEmptyMatchesByOneCodePoint) {
  struct Case {
    std::string pattern, subject;
    Spans spans;
  };
  const Case cases[] = {
      {"x*", "abxd", {{0, 0}, {1, 1}, {2, 3}, {3, 3}, {4, 4}}},
      {"", "\u00e9\u20ac", {{0, 0}, {2, 2}, {5, 5}}},
      {R"(\b)", "ab cd", {{0, 0}, {2, 2}, {3, 3}, {5, 5}}},
      {"a", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " on " + c.subject);
    Spans got;
    for (const Match& m : Regex(c.pattern).finditer(c.subject))
      got.emplace_back(m.start(), m.end());
    EXPECT_EQ(got, c.spans);
    Spans visited;
    // The visitor must see the same spans as finditer; returning true asks for the next match.
    Regex(c.pattern).for_each_match(c.subject, [&](const Match& m) {
      visited.emplace_back(m.start(), m.end());
      return true;
    });
    EXPECT_EQ(visited, c.spans);
  }
  // The visitor can stop the walk.
  std::string first_two;
  // After "ab" the size is 2 and the walk goes on; after "cd" it is 4, so the visitor returns
  // false. The returned count of 2 includes the match that stopped it, and "ef" is not visited.
  const auto visit = [&](const Match& m) {
    first_two += m.str();
    return first_two.size() < 4;
  };
  EXPECT_EQ(Regex(R"(\w+)").for_each_match("ab cd ef", visit), 2u);
  EXPECT_EQ(first_two, "abcd");
}

TEST(Regex, GroupsByNumberAndName) {
  // The value group is optional, so "b=" matches with group 2 unset. findall and str turn that
  // into "", while group gives an empty optional and start gives npos, which is how a caller tells
  // unset from empty.
  const Regex re(R"((?P<key>\w)=(?P<val>\d)?)");
  const std::string subject = "a=1 b= c=3";
  EXPECT_EQ(re.findall(subject, 1), (Strings{"a", "b", "c"}));
  EXPECT_EQ(re.findall(subject, 2), (Strings{"1", "", "3"}));
  const auto ms = re.finditer(subject);
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[1].group_count(), 2u);
  EXPECT_EQ(ms[1].group("key"), std::optional<std::string_view>("b"));
  EXPECT_FALSE(ms[1].group("val").has_value());  // did not take part
  EXPECT_EQ(ms[1].start(2), std::string::npos);
  EXPECT_EQ(ms[1].str(2), "");
  EXPECT_EQ(ms[2].group(2), std::optional<std::string_view>("3"));
  EXPECT_THROW(ms[0].group("nope"), Error);
  EXPECT_THROW(ms[0].group(3), Error);
  EXPECT_THROW(re.findall(subject, 3), Error);
}

TEST(Regex, SubExpandsPythonTemplates) {
  struct Case {
    std::string pattern, repl, subject;
    std::size_t count;
    bool expand;
    std::string result;
  };
  // A count of 0 means no limit, and expand set to false inserts the template as it stands.
  // "\g<1>0" is group 1 followed by a literal 0, which "\10" could not express. Three octal digits
  // make a character: \101 is 65, "A". After a leading \0 at most two more digits are taken, so
  // \0101 is character 8 followed by "1". An unknown escape of a non-letter, such as \-, keeps its
  // backslash.
  const Case cases[] = {
      {R"((\w+)@(\w+))", R"(\2 at \1)", "joe@host, ann@site", 0, true, "host at joe, site at ann"},
      {R"((?P<key>\w+)=(?P<val>\w*))", R"(\g<val>:\g<key>\g<0>)", "a=1 b=", 0, true, "1:aa=1 :bb="},
      {"(a)|b", R"([\1])", "ab", 0, true, "[a][]"},  // unset group gives ""
      {"x*", "-", "abxd", 0, true, "-a-b--d-"},
      {"a", "b", "aaaa", 2, true, "bbaa"},
      {R"(\d)", R"(\n\t\\\-)", "a1", 0, true, "a\n\t\\\\-"},
      {R"((\d))", R"(\g<1>0)", "a1", 0, true, "a10"},
      {R"((\d))", R"(\101)", "a1", 0, true, "aA"},  // three octal digits
      {R"(\d)", R"(\0101)", "a1", 0, true, "a\b1"},
      {R"((\d))", R"(\1\2)", "a1", 0, false, R"(a\1\2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " -> " + c.repl);
    EXPECT_EQ(Regex(c.pattern).sub(c.repl, c.subject, c.count, c.expand), c.result);
  }
}

TEST(Regex, SubRejectsBadTemplates) {
  const Regex re("(a)(b)");
  // In order: a group beyond the two that exist, an unknown letter escape, an unknown name, a lone
  // trailing backslash, an unclosed reference, an empty name, and octal 400, which is 256 and
  // above the limit of 255.
  for (const char* bad : {R"(\3)", R"(\q)", R"(\g<nope>)", "\\", R"(\g<1)", R"(\g<>)", R"(\400)"}) {
    EXPECT_THROW(re.sub(bad, "ab"), Error) << bad;
    EXPECT_THROW(re.sub(bad, "no match here"), Error) << bad;  // checked up front, as Python does
  }
}

TEST(Regex, SplitKeepsGroupsAndEmptyMatches) {
  struct Case {
    std::string pattern, subject;
    Strings parts;
  };
  // Captured groups go between the parts, with "" for an unset one: splitting at ";" leaves group
  // 1 unset. Empty matches split as well, so "x*" on "axbc" cuts at 0, 1 to 2, 2, 3 and 4, giving
  // six parts. An empty subject yields one empty part, not an empty list.
  const Case cases[] = {
      {",", "a,b,,c", {"a", "b", "", "c"}},
      {"(,)|;", "a,b;c", {"a", ",", "b", "", "c"}},
      {"x*", "axbc", {"", "a", "", "b", "c", ""}},
      {R"(\b)", "a b", {"", "a", " ", "b", ""}},
      {",", "", {""}},
  };
  for (const Case& c : cases) EXPECT_EQ(Regex(c.pattern).split(c.subject), c.parts) << c.pattern;
}

TEST(Regex, BadPatternsThrow) {
  for (const char* bad :
       {"(abc", "[a-", "*a", R"((?<=a+)b)", R"(\u12)", "a{2,1}", "(?P<n>a)(?P<n>b)"}) {
    EXPECT_THROW(Regex{bad}, Error) << bad;
  }
  try {
    Regex bad("(abc");
    FAIL();
  } catch (const Error& e) {
    // The message must quote the pattern, so a failure can be traced to its expression.
    EXPECT_NE(std::string(e.what()).find("(abc"), std::string::npos) << e.what();
  }
}

TEST(Regex, MegabyteSubjectsNeedNoDeepStack) {
  std::string ab;
  for (int i = 0; i < 500000; ++i) ab += "ab";
  // 1,000,001 bytes. A matcher that recursed once per repetition would need hundreds of thousands
  // of frames here.
  const std::string subject = ab + "c";
  EXPECT_TRUE(Regex("(?:ab)*c").fullmatch(subject));
  EXPECT_TRUE(Regex("(a|b)*c").fullmatch(subject));
  const auto m = Regex("(a|b)*c").match(subject);
  ASSERT_TRUE(m);
  // A repeated group keeps its last repetition, the b just before the c.
  EXPECT_EQ(m->str(1), "b");
  EXPECT_TRUE(Regex("(?:a|b)*?c").search(subject));
  EXPECT_EQ(Regex("b").sub("", subject), std::string(500000, 'a') + "c");
  EXPECT_EQ(Regex("a").finditer(subject).size(), 500000u);
  EXPECT_EQ(Regex(R"(\w+)").findall(subject).size(), 1u);
}

TEST(Regex, MalformedSubjectBytesNeverMatchButDoNotThrow) {
  // \xff is not part of a valid code point, so it splits the run into two words. The literal is
  // broken up because c and d would otherwise extend the hex escape.
  EXPECT_EQ(Regex(R"(\w+)").findall("ab\xff"
                                    "cd"),
            (Strings{"ab", "cd"}));
  EXPECT_EQ(Regex(".").findall("\xc3"), Strings{});
}

TEST(Regex, CopiesShareCompiledCodeAcrossThreads) {
  const Regex original(R"((?P<word>[a-z]+)(\d+))");
  Regex copy = original;
  // Overwrites a copy and then assigns the original back, so assignment must replace live compiled
  // code without harming the source.
  copy = Regex("unused");
  copy = original;
  EXPECT_EQ(copy.pattern(), original.pattern());
  std::vector<std::thread> threads;
  // Each thread writes its own int, so the counters need no lock.
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Even threads use the original and odd ones the copy, so both objects are matched from two
      // threads at the same time.
      const Regex& re = (t % 2 == 0) ? original : copy;
      for (int i = 0; i < 200; ++i) {
        const std::string s = "item" + std::to_string(i);
        const auto m = re.fullmatch(s);
        if (m && m->group("word") == std::optional<std::string_view>("item")) ++ok[t];
      }
    });
  }
  // The threads hold references to locals, so they must finish before ok is read and the function
  // returns.
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok, std::vector<int>(4, 200));
}

}  // namespace
}  // namespace korvane::support
