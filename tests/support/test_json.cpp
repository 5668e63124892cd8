#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "korvane/support/error.hpp"
#include "korvane/support/json.hpp"

namespace korvane::support {
namespace {

Json sample() {
  Json v = Json::object();
  v["a"] = Json::array({1, 2.0, Json{{"b", nullptr}}});
  v["e"] = Json::object();
  v["l"] = Json::array();
  v["s"] = "caf\u00e9 \U0001F600 \"q\" \\ \n\t\x01\x7f";
  v["f"] = Json::array({1e-05, 1e16, 1e15, 0.1, -0.0, 123.456, 1.5e300, 5e-324, 2.5e-5});
  return v;
}

TEST(JsonDumps, OneLineMatchesPython) {
  EXPECT_EQ(
      dumps(sample()),
      R"({"a": [1, 2.0, {"b": null}], "e": {}, "l": [], "s": "caf\u00e9 \ud83d\ude00 \"q\" \\ \n\t\u0001\u007f", )"
      R"("f": [1e-05, 1e+16, 1000000000000000.0, 0.1, -0.0, 123.456, 1.5e+300, 5e-324, 2.5e-05]})");
}

TEST(JsonDumps, IndentTwoMatchesPython) {
  EXPECT_EQ(
      dumps(sample(), 2),
      "{\n  \"a\": [\n    1,\n    2.0,\n    {\n      \"b\": null\n    }\n  ],\n  \"e\": {},\n"
      "  \"l\": [],\n  \"s\": \"caf\\u00e9 \\ud83d\\ude00 \\\"q\\\" \\\\ \\n\\t\\u0001\\u007f\",\n"
      "  \"f\": [\n    1e-05,\n    1e+16,\n    1000000000000000.0,\n    0.1,\n    -0.0,\n"
      "    123.456,\n    1.5e+300,\n    5e-324,\n    2.5e-05\n  ]\n}");
}

TEST(JsonDumps, IndentZeroPutsItemsOnLinesWithoutIndent) {
  Json v = Json::object();
  v["a"] = Json::array({1, Json{{"b", nullptr}}});
  EXPECT_EQ(dumps(v, 0), "{\n\"a\": [\n1,\n{\n\"b\": null\n}\n]\n}");
}

TEST(JsonDumps, EnsureAsciiOffKeepsTextButEscapesControls) {
  DumpOptions o;
  o.ensure_ascii = false;
  EXPECT_EQ(dumps(Json("caf\u00e9 \U0001F600 \x01\x7f"), o),
            "\"caf\u00e9 \U0001F600 \\u0001\x7f\"");
}

TEST(JsonDumps, KeyOrderIsInsertionOrderAndReassignKeepsPlace) {
  Json v = Json::object();
  v["z"] = 1;
  v["a"] = 2;
  v["z"] = 3;
  EXPECT_EQ(dumps(v), R"({"z": 3, "a": 2})");
  DumpOptions o;
  o.sort_keys = true;
  EXPECT_EQ(dumps(v, o), R"({"a": 2, "z": 3})");
}

TEST(JsonDumps, NonFiniteFloatsAndLargeIntegers) {
  Json v = Json::array(
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
       -std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min(),
       std::numeric_limits<std::uint64_t>::max()});
  EXPECT_EQ(dumps(v), "[NaN, Infinity, -Infinity, -9223372036854775808, 18446744073709551615]");
}

TEST(JsonDumps, MalformedUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(dumps(Json(std::string("a\xff"
                                   "b"))),
            "\"a\\ufffdb\"");
}

TEST(FloatRepr, PythonReprCases) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {{2.0, "2.0"},     {0.1, "0.1"},
                        {1e-05, "1e-05"}, {0.0001, "0.0001"},
                        {1e16, "1e+16"},  {1.5e16, "1.5e+16"},
                        {123.0, "123.0"}, {-1.25, "-1.25"},
                        {1e22, "1e+22"},  {9999999999999998.0, "9999999999999998.0"},
                        {0.3, "0.3"},     {1.0 / 3, "0.3333333333333333"}};
  for (const auto& c : cases) EXPECT_EQ(float_repr(c.v), c.text) << c.text;
}

TEST(JsonLoads, RoundTripsAndReportsErrors) {
  const Json v = loads(R"({"b": [1, 2.5, "x"], "a": null})");
  EXPECT_EQ(dumps(v), R"({"b": [1, 2.5, "x"], "a": null})");
  EXPECT_THROW(loads("{bad"), korvane::Error);
}

// The tree builder and the text stream take the same calls: the builder
// gives the value they describe, the stream that value's dumps() bytes.
TEST(JsonTreeBuilder, BuildsWhatTheStreamWrites) {
  auto write = [](JsonSink& sink) {
    sink.begin_object();
    sink.member("a", 1);
    sink.member("list", std::vector<std::string>{"x", "y"});
    sink.member("none", std::optional<std::string>());
    sink.member("flag", true);
    sink.member("real", 2.5);
    sink.member("big", std::uint64_t{18446744073709551615u});
    sink.key("nested");
    sink.begin_array();
    sink.begin_object();
    sink.end_object();
    sink.tree(Json::array({1, "two"}));
    sink.end_array();
    sink.end_object();
  };
  const Json built = build_json(write);
  const Json expected =
      loads(R"({"a": 1, "list": ["x", "y"], "none": null, "flag": true, "real": 2.5,)"
            R"( "big": 18446744073709551615, "nested": [{}, [1, "two"]]})");
  EXPECT_EQ(dumps(built), dumps(expected));
  for (int indent : {-1, 0, 2}) {
    std::string text;
    JsonStream stream(text, indent);
    write(stream);
    EXPECT_EQ(text, dumps(expected, indent)) << "indent " << indent;
  }
  EXPECT_TRUE(build_json([](JsonSink&) {}).is_null());
  // A key written again keeps its first place, as assignment into a tree does.
  const Json again = build_json([](JsonSink& sink) {
    sink.begin_object();
    sink.member("a", 1);
    sink.member("b", 2);
    sink.member("a", "again");
    sink.end_object();
  });
  EXPECT_EQ(dumps(again), R"({"a": "again", "b": 2})");
}

// A stream walk of the same data gives dumps()'s bytes at every indent,
// empty containers, embedded subtrees and escaped text included.
TEST(JsonStream, WritesTheBytesOfDumps) {
  Json tree = Json::object();
  tree["name"] = "A\"B\u00e9\n";
  tree["rows"] = Json::array({Json{{"n", 1}, {"m", -7}}, Json::array(), Json::object()});
  tree["empty"] = Json::array();
  tree["sub"] = sample();
  for (int indent : {-1, 0, 2}) {
    std::string text;
    JsonStream json(text, indent);
    json.begin_object();
    json.key("name");
    json.value("A\"B\u00e9\n");
    json.key("rows");
    json.begin_array();
    json.begin_object();
    json.key("n");
    json.value(1);
    json.key("m");
    json.value(std::int64_t{-7});
    json.end_object();
    json.begin_array();
    json.end_array();
    json.begin_object();
    json.end_object();
    json.end_array();
    json.key("empty");
    json.begin_array();
    json.end_array();
    json.key("sub");
    json.tree(sample());
    json.end_object();
    EXPECT_EQ(text, dumps(tree, indent)) << "indent " << indent;
  }
}

// Keys and texts that need escapes, and nesting deeper than any line break
// written before it, take the same bytes as dumps().
TEST(JsonStream, EscapedKeysAndDeepNestingMatchDumps) {
  constexpr int kDepth = 40;
  Json tree = "leaf";
  for (int level = kDepth; level > 0; --level) {
    Json outer = Json::object();
    outer["k\u00e9\"" + std::to_string(level)] = Json::array({level, std::move(tree)});
    outer["plain"] = "a\tb";
    tree = std::move(outer);
  }
  for (int indent : {-1, 0, 2, 7}) {
    std::string text;
    JsonStream json(text, indent);
    std::function<void(const Json&)> write = [&](const Json& value) {
      if (!value.is_object()) {
        json.value(value.get<std::string>());
        return;
      }
      json.begin_object();
      for (const auto& [key, item] : value.items()) {
        json.key(key);
        if (item.is_array()) {
          json.begin_array();
          json.value(item[0].get<int>());
          write(item[1]);
          json.end_array();
        } else {
          json.value(item.get<std::string>());
        }
      }
      json.end_object();
    };
    write(tree);
    EXPECT_EQ(text, dumps(tree, indent)) << "indent " << indent;
  }
}

// Levels past kMaxIndentLevels are indented as that level, in the stream
// and in dumps alike: a document thousands of levels deep (a condition of
// as many terms) grows with its depth, not with the square of it.
// A document as deep as a condition of many thousand terms: the tree
// builder grows each object by moving its members (growing its storage
// would copy each with its subtree, recursively), and the stream writes the
// tree without recursion, both as a walk would write it.
TEST(JsonTreeBuilder, TreesOfAHundredThousandLevelsAreBuiltAndWritten) {
  constexpr int kDepth = 100000;
  auto write = [](JsonSink& sink) {
    for (int level = 0; level < kDepth; ++level) {
      sink.begin_object();
      sink.member("level", level);
      sink.key("inner");
    }
    sink.begin_array();
    sink.end_array();
    for (int level = 0; level < kDepth; ++level) {
      // Members after a deep one make the object grow.
      sink.member("after", "x");
      sink.member("metadata", Json::object());
      sink.end_object();
    }
  };
  std::string streamed;
  {
    JsonStream json(streamed);
    write(json);
  }
  const Json tree = build_json(write);
  EXPECT_EQ(dumps(tree), streamed);
  std::string indented;
  {
    JsonStream json(indented, 2);
    write(json);
  }
  EXPECT_EQ(dumps(tree, 2), indented);
}

TEST(JsonStream, IndentationStopsGrowingAtTheDeepestIndentedLevel) {
  for (const std::size_t depth : {kMaxIndentLevels - 1, kMaxIndentLevels + 1, std::size_t{3000}}) {
    SCOPED_TRACE(depth);
    std::string text;
    JsonStream json(text, 2);
    for (std::size_t i = 0; i < depth; ++i) {
      json.begin_array();
      json.value(std::int64_t{1});
    }
    for (std::size_t i = 0; i < depth; ++i) json.end_array();
    std::size_t widest = 0, lines = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string_view line(text.data() + start, end - start);
      widest = std::max(widest, line.find_first_not_of(' '));
      ++lines;
      start = end + 1;
    }
    // Each level opens a line and holds one; the deepest holds the last 1.
    EXPECT_EQ(lines, 3 * depth);
    EXPECT_EQ(widest, 2 * std::min(depth, kMaxIndentLevels));
    // The same nesting as a tree: dumps writes the same bytes.
    Json tree = Json::array({1});
    for (std::size_t i = 1; i < depth; ++i) {
      Json outer = Json::array();
      outer.push_back(1);
      outer.push_back(std::move(tree));
      tree = std::move(outer);
    }
    EXPECT_EQ(dumps(tree, 2), text);
  }
}

// The escapes and number forms the stream writes, one case per row; the
// expected texts are Python's json.dumps output. Long texts take a second
// path in the stream, so each text is also checked repeated past it.
TEST(JsonStream, EscapesAndNumbersAsPythonWritesThem) {
  struct Case {
    std::string text;
    const char* literal;
  };
  const Case cases[] = {
      {"plain text", R"("plain text")"},
      {"", R"("")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", R"("\u007f")"},
      {"caf\u00e9 \u20ac", R"("caf\u00e9 \u20ac")"},
      {"\U0001F600", R"("\ud83d\ude00")"},
      {"a\xff"
       "b",
       R"("a\ufffdb")"},
      {"'single' /slash/", R"("'single' /slash/")"},
  };
  for (const Case& c : cases) {
    std::string text;
    JsonStream json(text);
    json.value(c.text);
    EXPECT_EQ(text, c.literal) << c.literal;
    // The same text as a key.
    text.clear();
    json.begin_object();
    json.key(c.text);
    json.value(1);
    json.end_object();
    EXPECT_EQ(text, "{" + std::string(c.literal) + ": 1}") << c.literal;
    // Past the stream's short-text limit.
    std::string long_text;
    std::string long_literal = "\"";
    const std::string_view inner(c.literal + 1, std::strlen(c.literal) - 2);
    for (int i = 0; i < 700; ++i) {
      long_text += c.text;
      long_literal += inner;
    }
    long_literal += '"';
    text.clear();
    json.value(long_text);
    EXPECT_EQ(text, long_literal) << c.literal;
  }

  struct Number {
    std::function<void(JsonSink&)> write;
    const char* literal;
  };
  const Number numbers[] = {
      {[](JsonSink& s) { s.value(0); }, "0"},
      {[](JsonSink& s) { s.value(-7); }, "-7"},
      {[](JsonSink& s) { s.value(std::numeric_limits<std::int64_t>::min()); },
       "-9223372036854775808"},
      {[](JsonSink& s) { s.value(std::numeric_limits<std::int64_t>::max()); },
       "9223372036854775807"},
      {[](JsonSink& s) { s.value(std::numeric_limits<std::uint64_t>::max()); },
       "18446744073709551615"},
      {[](JsonSink& s) { s.value(2.0); }, "2.0"},
      {[](JsonSink& s) { s.value(1e-05); }, "1e-05"},
      {[](JsonSink& s) { s.value(true); }, "true"},
      {[](JsonSink& s) { s.value(false); }, "false"},
      {[](JsonSink& s) { s.value(nullptr); }, "null"},
  };
  for (const Number& n : numbers) {
    std::string text;
    JsonStream json(text, 2);
    json.begin_array();
    n.write(json);
    n.write(json);
    json.end_array();
    EXPECT_EQ(text, "[\n  " + std::string(n.literal) + ",\n  " + n.literal + "\n]");
  }
}

// Plain text is copied in runs found eight bytes at a time: a byte that
// needs an escape ends the run wherever it stands in its word, in a value
// and in a key, short or long.
TEST(JsonStream, EscapesAByteWhereverItStands) {
  struct Special {
    std::string text;
    const char* escaped;
  };
  const Special specials[] = {{"\"", "\\\""},        {"\\", "\\\\"},
                              {"\n", "\\n"},         {std::string(1, '\0'), "\\u0000"},
                              {"\x1f", "\\u001f"},   {"\x7f", "\\u007f"},
                              {"\u00e9", "\\u00e9"}, {"\xff", "\\ufffd"}};
  for (const Special& sp : specials) {
    for (std::size_t at = 0; at <= 80; ++at) {
      SCOPED_TRACE(testing::Message() << sp.escaped << " at " << at);
      const std::string before(at, 'a'), after(at % 11, 'z');
      const std::string text = before + sp.text + after;
      const std::string literal = "\"" + before + sp.escaped + after + "\"";
      std::string out;
      JsonStream json(out);
      json.value(text);
      EXPECT_EQ(out, literal);
      out.clear();
      json.begin_object();
      json.key(text);
      json.value(1);
      json.end_object();
      EXPECT_EQ(out, "{" + literal + ": 1}");
    }
  }
}

// The stream writes into spare room past its text: the text is exact after
// each top-level value, the caller may edit the string between values,
// flushed pieces are exact, and an unfinished document keeps only its text.
TEST(JsonStream, TextIsExactBetweenValuesAndAcrossFlushes) {
  std::string text = "head ";
  {
    JsonStream json(text);
    json.begin_object();
    json.member("a", 1);
    json.end_object();
    EXPECT_EQ(text, "head {\"a\": 1}");
    text += '\n';
    json.value("next");
    EXPECT_EQ(text, "head {\"a\": 1}\n\"next\"");
    text.clear();
    json.begin_array();
    json.value(1);
  }
  EXPECT_EQ(text, "[1");

  Json big = Json::array();
  for (int i = 0; i < 3000; ++i)
    big.push_back(Json{{"row", i}, {"name", "N\u00e9" + std::to_string(i)}});
  for (int indent : {-1, 2}) {
    std::string joined;
    std::string out;
    JsonStream json(out, indent);
    json.flush_every(1000, [&](std::string_view piece) { joined += piece; });
    json.tree(big);
    joined += out;
    // Separators given explicitly take the tree writer, not the stream.
    DumpOptions options;
    options.indent = indent;
    options.item_separator = indent < 0 ? ", " : ",";
    options.key_separator = ": ";
    EXPECT_EQ(joined, dumps(big, options)) << indent;
  }
}

}  // namespace
}  // namespace korvane::support
