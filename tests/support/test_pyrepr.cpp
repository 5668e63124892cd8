// py_repr gives what Python's repr() prints for a str (CPython 3.11).

#include "korvane/support/pyrepr.hpp"

#include <string>

#include <gtest/gtest.h>

namespace korvane::support {
namespace {

using namespace std::string_literals;

TEST(PyRepr, QuotesAndEscapesLikePython) {
  struct Case {
    std::string text, repr;
  };
  const Case cases[] = {
      {"plain"s, "'plain'"s},
      {"it's"s, "\"it's\""s},
      {"say \"hi\""s, "'say \"hi\"'"s},
      {"both ' and \""s, "'both \\' and \"'"s},
      {"'"s, "\"'\""s},
      {"\""s, "'\"'"s},
      {""s, "''"s},
      {"back\\slash"s, "'back\\\\slash'"s},
      {"tab\tnl\nret\r"s, "'tab\\tnl\\nret\\r'"s},
      {"\x00\x1b\x7f"s, "'\\x00\\x1b\\x7f'"s},
      {"caf\u00e9"s, "'caf\u00e9'"s},
      {"\u0085\u00a0\u00ad"s, "'\\x85\\xa0\\xad'"s},
      {"\u200b\u2028\u3000"s, "'\\u200b\\u2028\\u3000'"s},
      {"\ue000\U000e0001"s, "'\\ue000\\U000e0001'"s},
      {"\U0010ffff"s, "'\\U0010ffff'"s},
      {"\U0001f600\u0345"s, "'\U0001f600\u0345'"s},  // printable outside ASCII stays
  };
  for (const Case& c : cases) EXPECT_EQ(py_repr(c.text), c.repr) << c.repr;
}

TEST(PyRepr, MalformedBytesBecomeReplacementCharacters) {
  // The literal is split because "\xffb" would read b as another hex digit.
  EXPECT_EQ(py_repr("a\xff"
                    "b"),
            "'a\ufffd"
            "b'");
  // These are the first two bytes of a three-byte sequence; each gives its own replacement
  // character.
  EXPECT_EQ(py_repr("\xe2\x82"), "'\ufffd\ufffd'");
}

}  // namespace
}  // namespace korvane::support
