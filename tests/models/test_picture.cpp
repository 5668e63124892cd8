// PICTURE analysis, symbol expansion, the edited-picture test and the
// validation messages.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "korvane/models/field_model.hpp"

namespace korvane::models {
namespace {

// Marks a digit count that does not apply, which differs from 0: "X" has no decimal digits to
// count, while "9" has zero of them.
constexpr std::nullopt_t NA = std::nullopt;
using OptInt = std::optional<std::int64_t>;

// One expected analysis per picture. The size is in character positions and can exceed
// total_digits, because insertion characters and signs take room without being digits.
struct PicCase {
  const char* pattern;
  OptInt size;
  OptInt integer_digits;
  OptInt decimal_digits;
  OptInt total_digits;
  bool is_signed;
  bool numeric_edited;
  bool alpha_edited;
};

// S, V and P take no position, so S9(3)V99 has size 5 and P(3)999 has size 3. B, 0, commas and
// slashes take a position but are no digits: 0009 has size 4 and one digit. CR adds two positions.
// Each $ counts as a digit, so $$$,$$9.99 has 5 + 1 integer digits, while the minus in -ZZ9 does
// not. A count after S stands for digits, as in S(5). An empty picture still has size 1.
const PicCase kPicCases[] = {
    // pattern        size  int   dec   total  sign   n-ed   a-ed
    {"X", 1, NA, NA, NA, false, false, false},
    {"X(10)", 10, NA, NA, NA, false, false, false},
    {"A(5)", 5, NA, NA, NA, false, false, false},
    {"XXX", 3, NA, NA, NA, false, false, false},
    {"AAA", 3, NA, NA, NA, false, false, false},
    {"X(3)X(2)", 5, NA, NA, NA, false, false, false},
    {"N(4)", 4, NA, NA, NA, false, false, false},
    {"NN", 2, NA, NA, NA, false, false, false},
    {"X9X", 3, NA, NA, NA, false, false, false},
    {"9", 1, 1, 0, 1, false, false, false},
    {"9(5)", 5, 5, 0, 5, false, false, false},
    {"S9(7)", 7, 7, 0, 7, true, false, false},
    {"99", 2, 2, 0, 2, false, false, false},
    {"S99", 2, 2, 0, 2, true, false, false},
    {"S(5)", 5, 5, 0, 5, true, false, false},
    {"S9(3)99", 5, 5, 0, 5, true, false, false},
    {"S9(3)V99", 5, 3, 2, 5, true, false, false},
    {"9(3)V9(2)", 5, 3, 2, 5, false, false, false},
    {"V99", 2, 0, 2, 2, false, false, false},
    {"99V", 2, 2, 0, 2, false, false, false},
    {"9V9V9", 3, 1, 2, 3, false, false, false},
    {"P(3)999", 3, 3, 0, 3, false, false, false},
    {"999P(2)", 3, 3, 0, 3, false, false, false},
    {"PPP999", 3, 3, 0, 3, false, false, false},
    {"P(9)99", 2, 2, 0, 2, false, false, false},
    {"9(3)B9(2)", 6, 5, 0, 5, false, false, false},
    {"0009", 4, 1, 0, 1, false, false, false},
    {"XBX", 3, NA, NA, NA, false, false, false},
    {"ZZZ9V99", 6, 4, 2, 6, false, true, false},
    {"ZZ9.99", 6, 3, 2, 5, false, true, false},
    {"zz9.99", 6, 3, 2, 5, false, true, false},
    {"$$$,$$9.99", 10, 6, 2, 8, false, true, false},
    {"-ZZ9", 4, 3, 0, 3, false, true, false},
    {"9(5)CR", 7, 5, 0, 5, false, true, false},
    {"S9(5)CR", 7, 5, 0, 5, true, true, false},
    {"99/99/99", 8, 6, 0, 6, false, true, false},
    {"9(5)E+99", 9, 7, 0, 7, false, true, false},
    {"XX/XX", 5, NA, NA, NA, false, false, true},
    {"X9/X9", 5, NA, NA, NA, false, false, true},
    // Lower case means what upper case means.
    {"x(5)", 5, NA, NA, NA, false, false, false},
    {"s9(3)v99", 5, 3, 2, 5, true, false, false},
    {"", 1, NA, NA, NA, false, false, false},
};

TEST(PictureAnalysis, SizesDigitsSignAndCategory) {
  for (const auto& c : kPicCases) {
    SCOPED_TRACE(c.pattern);
    PictureClause pic(c.pattern, SourceLocation(1, 1));
    EXPECT_EQ(pic.size, c.size);
    EXPECT_EQ(pic.integer_digits, c.integer_digits);
    EXPECT_EQ(pic.decimal_digits, c.decimal_digits);
    EXPECT_EQ(pic.total_digits, c.total_digits);
    EXPECT_EQ(pic.is_signed, c.is_signed);
    EXPECT_EQ(pic.is_numeric_edited, c.numeric_edited);
    EXPECT_EQ(pic.is_alphanumeric_edited, c.alpha_edited);
    // The general flag has no column of its own because it must equal the two specific ones
    // combined.
    EXPECT_EQ(pic.is_edited, c.numeric_edited || c.alpha_edited);
  }
}

// Under DECIMAL-POINT IS COMMA the comma is the decimal point and the
// period an insertion character; the counts below are what GnuCOBOL shows
// when 1234,5 is moved into each item. The pattern is kept as written.
TEST(PictureAnalysis, DecimalPointIsCommaSwapsPeriodAndComma) {
  // Most patterns with a period or comma appear under both settings to show the digits moving.
  // ZZ.ZZ9,99 has 5 integer and 2 decimal digits when the comma is the point, but 2 and 5 when the
  // period is; its size is 9 either way.
  struct {
    const char* pattern;
    bool comma;
    OptInt size;
    OptInt integer_digits;
    OptInt decimal_digits;
    bool numeric_edited;
  } cases[] = {
      // pattern        comma  size int dec  n-ed
      {"ZZ.ZZ9,99", true, 9, 5, 2, true},
      {"ZZ.ZZ9,99", false, 9, 2, 5, true},
      {"9(3),99", true, 6, 3, 2, true},
      {"9(3),99", false, 6, 5, 0, true},
      {"$$$.$$9,99-", true, 11, 6, 2, true},
      {"ZZ9.999", true, 7, 6, 0, true},
      {"ZZ9.999", false, 7, 3, 3, true},
      {"-9(3).9(2),9", true, 9, 5, 1, true},
      {",99", true, 3, 0, 2, true},
      // No period or comma: nothing changes.
      {"S9(5)V99", true, 7, 5, 2, false},
      {"ZZZ9V99", true, 6, 4, 2, true},
      {"X(4)", true, 4, NA, NA, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + (c.comma ? " comma" : " period"));
    // The currency symbol comes before the comma flag in the argument list, so it has to be
    // spelled out here even though it is the usual one.
    PictureClause pic(c.pattern, SourceLocation(1, 1), U'$', c.comma);
    EXPECT_EQ(pic.pattern, c.pattern);
    EXPECT_EQ(pic.size, c.size);
    EXPECT_EQ(pic.integer_digits, c.integer_digits);
    EXPECT_EQ(pic.decimal_digits, c.decimal_digits);
    EXPECT_EQ(pic.is_numeric_edited, c.numeric_edited);
    // The message reads the first error only if there is one, since indexing an empty list would
    // be undefined.
    EXPECT_TRUE(pic.is_valid) << (pic.validation_errors.empty() ? "" : pic.validation_errors[0]);
  }
  // With a declared currency symbol too.
  PictureClause euro("###.##9,99", SourceLocation(1, 1), U'#', true);
  // The declared symbol counts as a digit position just as $ does: five # and one 9 make 6.
  EXPECT_EQ(euro.integer_digits, 6);
  EXPECT_EQ(euro.decimal_digits, 2);
  // The rules count commas as decimal points, and the messages quote the
  // string as written.
  PictureClause two("9,9,9", SourceLocation(1, 1), U'$', true);
  EXPECT_FALSE(two.is_valid);
  EXPECT_EQ(two.validation_errors,
            std::vector<std::string>{"PICTURE '9,9,9' has more than one decimal point"});
  PictureClause both("9V9,9", SourceLocation(1, 1), U'$', true);
  EXPECT_EQ(
      both.validation_errors,
      std::vector<std::string>{"PICTURE '9V9,9' cannot contain both 'V' and a decimal point"});
  // Periods are mere insertion characters here and may repeat, although the same string is
  // rejected when the period is the decimal point.
  EXPECT_TRUE(PictureClause("9.9.9", SourceLocation(1, 1), U'$', true).is_valid);
}

// The factor is the repeat count of the first P alone, so PPP999 gives 1 and P(3)999 gives 3,
// although both stand for three scaling positions. P(0)99 has a factor of 0 with the flag set, so
// callers must test has_scaling_factor and not compare the factor with 0.
TEST(PictureAnalysis, ScalingFactorLooksAtTheFirstP) {
  struct {
    const char* pattern;
    bool has;
    std::int64_t factor;
  } cases[] = {{"PPP999", true, 1}, {"P(3)999", true, 3}, {"999P(2)", true, 2},
               {"P(0)99", true, 0}, {"ppp99", true, 1},   {"9(5)", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    PictureClause pic(c.pattern, SourceLocation(1, 1));
    EXPECT_EQ(pic.has_scaling_factor, c.has);
    EXPECT_EQ(pic.scaling_factor, c.factor);
  }
}

TEST(PictureAnalysis, HugeRepeatCountsSaturateWithoutMaterialising) {
  // The size has to come from the repeat count itself; expanding this picture would need two
  // billion symbols.
  PictureClause z("Z(2000000000)", SourceLocation(1, 1));
  EXPECT_EQ(z.size, 2000000000);
  EXPECT_TRUE(z.is_numeric_edited);

  // The count has more digits than a 64-bit integer can hold, so reading it must clamp as well,
  // not just the later sums.
  PictureClause x("X(99999999999999999999999)", SourceLocation(1, 1));
  EXPECT_EQ(x.size, INT64_MAX);

  // Each count fits by itself and only their sum overflows, which tests the addition apart from
  // the parsing.
  PictureClause sum("X(9223372036854775807)X(9223372036854775807)", SourceLocation(1, 1));
  EXPECT_EQ(sum.size, INT64_MAX);

  // Runs store a symbol with its count, so a huge repeat costs one entry.
  const auto runs = expand_picture_runs("Z(2000000000)9");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0], (PictureSymbolRun{"Z", 2000000000}));
  // The expanded list is cut at a fixed limit, so its length must not be taken as the picture's
  // size.
  EXPECT_EQ(PictureClause::_expand_symbols("Z(2000000000)").size(),
            PictureClause::kMaxExpandedSymbols);
}

TEST(PictureAnalysis, CutPicturesStayAnalysable) {
  // The list mixes legal pictures with stray parentheses, an oversized count, a negative one and a
  // non-ASCII character. The last literal is split in two because a hex escape would otherwise
  // swallow the 9 that follows it.
  for (std::string p : {"S9(3)V9(2)CR", "$$,$$9.99DB", "X(5)/X(3)", "9(((", ")(9",
                        "P(99999999999999999999)9", "9(-5)V9( 2 )",
                        "\xC3\x9F"
                        "9(3)"}) {
    // The upper bound is included so that the whole string and the empty one are both tried. A cut
    // can also fall between the two bytes of the non-ASCII character.
    for (std::size_t cut = 0; cut <= p.size(); ++cut) {
      for (const std::string& part : {p.substr(0, cut), p.substr(cut)}) {
        SCOPED_TRACE(part);
        PictureClause pic(part, SourceLocation(1, 1));
        // The size must be present even for a broken picture, and the next line reads it, so a
        // missing one ends the test here.
        ASSERT_TRUE(pic.size.has_value());
        EXPECT_GE(*pic.size, 0);
        EXPECT_EQ(pic.is_valid, pic.validation_errors.empty());
      }
    }
  }
}

TEST(PictureExpansion, RepeatFactorsCreditDebitAndCase) {
  using V = std::vector<std::string>;
  // A count that is no whole number, as in X() or X(3.0), repeats the symbol once, while zero or a
  // negative count drops it. An unclosed parenthesis is kept as plain symbols. CR and DB become
  // one upper-case symbol in whatever case they were written, other letters keep their case, and a
  // count after DB is not applied but split into characters.
  struct {
    const char* pattern;
    V expected;
  } cases[] = {
      {"9(3)", {"9", "9", "9"}},
      {"$(4)", {"$", "$", "$", "$"}},
      {"X(5)V9", {"X", "X", "X", "X", "X", "V", "9"}},
      {"99CR", {"9", "9", "CR"}},
      {"99cr", {"9", "9", "CR"}},
      {"99Cr", {"9", "9", "CR"}},
      {"9DB", {"9", "DB"}},
      {"z(3)9", {"z", "z", "z", "9"}},
      {"X()", {"X"}},
      {"X(A)", {"X"}},
      {"X(3.0)", {"X"}},
      {"X(0)", {}},
      {"X(-2)", {}},
      {"X( 3 )", {"X", "X", "X"}},
      {"9(3", {"9", "(", "3"}},
      {"C(2)R", {"C", "C", "R"}},
      {"DB(2)", {"DB", "(", "2", ")"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(PictureClause::_expand_symbols(c.pattern), c.expected);
  }
}

TEST(PictureExpansion, EditedPatternTest) {
  // B and 0 do not make a picture edited for this function, so 9B9, 909 and XBX are in this list,
  // although picture_category puts such pictures in its edited categories. A lone C or R does not
  // count either.
  for (const char* p : {"9(10)", "9(5)", "S9(7)V99", "X(10)", "N(4)", "PPP999", "9B9", "909", "XBX",
                        "", "9C", "9R"}) {
    EXPECT_FALSE(PictureClause::_is_edited_pattern(p)) << p;
  }
  // C(2)R counts as edited although its expansion holds C and R as separate symbols.
  for (const char* p : {"ZZ9", "zz9", "9.99", "9,999", "+9", "-9", "**9", "$9", "99/99/99", "X/X",
                        "99CR", "99cr", "9(5)DB", "C(2)R"}) {
    EXPECT_TRUE(PictureClause::_is_edited_pattern(p)) << p;
  }
}

// Legal here means that no rule of the validation objects. Where CR stands is not among those
// rules, so 9CR9 passes.
TEST(PictureValidation, LegalPicturesProduceNoMessage) {
  for (const char* p :
       {"9(5)", "X(10)", "S9(7)V99", "ZZ,ZZ9.99", "$$$9.99", "9(5)CR", "99DB", "PPP999", "N(4)",
        "AXB", "99/99/99", "0009", "+9(3)", "9(5)E+99", "x(5)", "s9(3)", "9CR9", "DCRB"}) {
    PictureClause pic(p, SourceLocation(1, 1));
    EXPECT_TRUE(pic.is_valid) << p;
    EXPECT_TRUE(pic.validation_errors.empty()) << p;
  }
}

TEST(PictureValidation, MessagesInRuleOrder) {
  using V = std::vector<std::string>;
  // Messages follow the order of the rules, not the place of the mistake: bad counts, misplaced
  // counts, parentheses, characters, then V, decimal point and S. A bad character is reported once
  // however often it occurs, and '(' is listed before ')' even for 9)(. That picture gets no
  // message about balance, since it has one of each. A count is quoted in upper case but the
  // picture as written, hence '(A)' beside '9(a)'.
  struct {
    // Optional so that a missing picture can be tested; it gets the same message as an empty or
    // blank one.
    std::optional<std::string> pattern;
    V messages;
  } cases[] = {
      {"", {"PICTURE clause is empty"}},
      {"   ", {"PICTURE clause is empty"}},
      {std::nullopt, {"PICTURE clause is empty"}},
      {"9(0)", {"invalid repeat count '(0)' in PICTURE '9(0)'"}},
      {"9()", {"invalid repeat count '()' in PICTURE '9()'"}},
      {"9(a)", {"invalid repeat count '(A)' in PICTURE '9(a)'"}},
      {"(5)9", {"repeat count '(5)' must follow a picture symbol in PICTURE '(5)9'"}},
      {"(0)9",
       {"invalid repeat count '(0)' in PICTURE '(0)9'",
        "repeat count '(0)' must follow a picture symbol in PICTURE '(0)9'"}},
      {"9.(3)", {"repeat count '(3)' must follow a picture symbol in PICTURE '9.(3)'"}},
      {"9,(3)", {"repeat count '(3)' must follow a picture symbol in PICTURE '9,(3)'"}},
      {"9(3",
       {"unbalanced parentheses in PICTURE '9(3'", "invalid character '(' in PICTURE '9(3'",
        "invalid character '3' in PICTURE '9(3'"}},
      {"9((3))",
       {"repeat count '(3)' must follow a picture symbol in PICTURE '9((3))'",
        "invalid character '(' in PICTURE '9((3))'", "invalid character ')' in PICTURE '9((3))'"}},
      {"9)(", {"invalid character '(' in PICTURE '9)('", "invalid character ')' in PICTURE '9)('"}},
      {"9(3)12",
       {"invalid character '1' in PICTURE '9(3)12'", "invalid character '2' in PICTURE '9(3)12'"}},
      {"9 9", {"invalid character ' ' in PICTURE '9 9'"}},
      {"9QQ", {"invalid character 'Q' in PICTURE '9QQ'"}},
      {"9C", {"invalid character 'C' in PICTURE '9C'"}},
      {"9V9V9", {"PICTURE '9V9V9' has more than one 'V'"}},
      {"9V9.9", {"PICTURE '9V9.9' cannot contain both 'V' and a decimal point"}},
      {"9.9.9", {"PICTURE '9.9.9' has more than one decimal point"}},
      {"9V9.9.9",
       {"PICTURE '9V9.9.9' cannot contain both 'V' and a decimal point",
        "PICTURE '9V9.9.9' has more than one decimal point"}},
      {"SS9", {"PICTURE 'SS9' has more than one 'S'"}},
      {"9S9", {"'S' must be the leftmost symbol in PICTURE '9S9'"}},
      {"CRS9", {"'S' must be the leftmost symbol in PICTURE 'CRS9'"}},
      {"9(0)Q9V9V",
       {"invalid repeat count '(0)' in PICTURE '9(0)Q9V9V'",
        "invalid character 'Q' in PICTURE '9(0)Q9V9V'",
        "PICTURE '9(0)Q9V9V' has more than one 'V'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern.value_or("<none>"));
    EXPECT_EQ(validate_picture(c.pattern), c.messages);
    // The clause is built from an actual string, so a missing picture is checked through
    // validate_picture alone.
    if (c.pattern) {
      PictureClause pic(*c.pattern, SourceLocation(1, 1));
      EXPECT_FALSE(pic.is_valid);
      EXPECT_EQ(pic.validation_errors, c.messages);
    }
  }
}

// The one-pass analysis must answer exactly as the general functions do,
// for every picture it takes on.
void expect_same_as_general(const std::string& pattern, const PictureAnalysis& fast) {
  SCOPED_TRACE(pattern);
  // Compares the whole analysis at once, so a field the tables have no column for is covered by
  // the equality too.
  EXPECT_EQ(fast, analyse_picture(pattern));
  // The one-pass analysis may accept only pictures the rules find no fault with, because a caller
  // that gets true has no messages to look at.
  EXPECT_EQ(validate_picture(pattern), std::vector<std::string>{});
  // The clause is checked as well, so that its stored fields cannot drift from the analysis they
  // should match.
  PictureClause clause(pattern, SourceLocation(1, 1));
  EXPECT_TRUE(clause.is_valid);
  EXPECT_EQ(clause.size, fast.size);
  EXPECT_EQ(clause.total_digits, fast.total_digits);
  EXPECT_EQ(clause.scaling_factor, fast.scaling_factor);
}

TEST(LegalPictureAnalysis, TakesTheCommonPictures) {
  struct Case {
    const char* pattern;
    OptInt size;
    OptInt integer_digits;
    OptInt decimal_digits;
    bool is_signed;
    std::int64_t scaling;  // -1: no P
    bool numeric_edited;
    bool alpha_edited;
  };
  // S(0012) shows that leading zeros in a count are accepted. In 9CR(2) the count is not applied
  // to CR: its three characters take positions of their own, giving 1 + 2 + 3 = 6. For
  // $$$,$$9.99DB the ten positions of the number and two for DB make 12. The last row must
  // saturate where the two counts are added.
  const Case cases[] = {
      // pattern             size  int  dec  sign   P   n-ed   a-ed
      {"X(5)9(3)V99", 10, NA, NA, false, -1, false, false},
      {"9(3)V99", 5, 3, 2, false, -1, false, false},
      {"S9(7)V99", 9, 7, 2, true, -1, false, false},
      {"S9(4)", 4, 4, 0, true, -1, false, false},
      {"S(5)", 5, 5, 0, true, -1, false, false},
      {"S(0012)", 12, 12, 0, true, -1, false, false},
      {"9(0010)", 10, 10, 0, false, -1, false, false},
      {"P(3)999", 3, 3, 0, false, 3, false, false},
      {"PPP99", 2, 2, 0, false, 1, false, false},
      {"SVPP99", 2, 0, 2, true, 1, false, false},
      {"X(10)", 10, NA, NA, false, -1, false, false},
      {"N(4)G(2)", 6, NA, NA, false, -1, false, false},
      {"9B9(2)0", 5, 3, 0, false, -1, false, false},
      {"ZZ,ZZ9.99CR", 11, 5, 2, false, -1, true, false},
      {"-Z(4)9.9(2)", 9, 5, 2, false, -1, true, false},
      {"$$$,$$9.99DB", 12, 6, 2, false, -1, true, false},
      {"+9(3)", 4, 3, 0, false, -1, true, false},
      {"**,**9", 6, 5, 0, false, -1, true, false},
      {"S9(5)CR", 7, 5, 0, true, -1, true, false},
      {"9CR(2)", 6, 1, 0, false, -1, true, false},
      {"99/99/9999", 10, 8, 0, false, -1, true, false},
      {"9(5)E+99", 9, 7, 0, false, -1, true, false},
      {"X(3)/X(2)", 6, NA, NA, false, -1, false, true},
      {"A(2)BX.", 5, NA, NA, false, -1, false, true},
      {"X(9223372036854775807)X(9)", INT64_MAX, NA, NA, false, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    PictureAnalysis a;
    // If the picture were declined, the analysis would hold nothing worth comparing, so the row
    // stops the test here.
    ASSERT_TRUE(analyse_legal_picture(c.pattern, a));
    EXPECT_EQ(a.size, c.size);
    EXPECT_EQ(a.integer_digits, c.integer_digits);
    EXPECT_EQ(a.decimal_digits, c.decimal_digits);
    EXPECT_EQ(a.is_signed, c.is_signed);
    // A scaling of -1 means no P, which keeps it apart from a P with a count of 0.
    EXPECT_EQ(a.has_scaling_factor, c.scaling >= 0);
    EXPECT_EQ(a.scaling_factor, c.scaling >= 0 ? c.scaling : 0);
    EXPECT_EQ(a.is_numeric_edited, c.numeric_edited);
    EXPECT_EQ(a.is_alphanumeric_edited, c.alpha_edited);
    expect_same_as_general(c.pattern, a);
  }
}

TEST(LegalPictureAnalysis, LeavesEveryOtherPictureToTheGeneralFunctions) {
  // Illegal ones (their messages come from validate_picture), lower case,
  // blanks, counts that are no plain digit string, and C, D or R apart from
  // CR and DB.
  for (const char* p : {"",
                        " ",
                        "x(5)",
                        "s9(3)",
                        "9(0)",
                        "9(00)",
                        "9()",
                        "9(A)",
                        "9( 3 )",
                        "9(-2)",
                        "9(3",
                        "9(3))",
                        "9((3))",
                        "(5)9",
                        "9.(3)",
                        "9,(3)",
                        "X(2)(3)",
                        "9 9",
                        "9QQ",
                        "9C",
                        "9R",
                        "C9",
                        "CRR",
                        "C(2)R",
                        "DCRB",
                        "9V9V9",
                        "9V9.9",
                        "9.9.9",
                        "SS9",
                        "9S9",
                        "CRS9",
                        "9(3)12",
                        "\xC3\x9F"
                        "9(3)"}) {
    SCOPED_TRACE(p);
    PictureAnalysis a;
    // An arbitrary mark that a declined call must leave alone. Callers can then pass the same
    // object on to the general path without clearing it.
    a.scaling_factor = 42;
    EXPECT_FALSE(analyse_legal_picture(p, a));
    EXPECT_EQ(a.scaling_factor, 42);
  }
}

TEST(LegalPictureAnalysis, AgreesWithTheGeneralFunctionsOnGeneratedPictures) {
  // Pieces that make legal, illegal and odd pictures when strung together.
  const char* const pieces[] = {
      "9", "9", "X", "A",   "S",   "V", "P", "Z",   "B",    "0",     "N",
      "G", "E", ".", ",",   "/",   "+", "-", "*",   "$",    "CR",    "DB",
      "C", "R", "D", "(3)", "(1)", "(", ")", "(0)", "(12)", "(007)", "(9223372036854775808)",
      "1", "(2"};
  // The fixed seed makes the engine produce the same numbers on each run, so a failing picture can
  // be reproduced.
  std::mt19937_64 rng(20240611);
  int taken = 0;
  for (int n = 0; n < 20000; ++n) {
    std::string pattern;
    // Between one and six pieces are joined. The 9 is listed twice among them, which makes it
    // twice as likely as any other piece.
    const int length = 1 + static_cast<int>(rng() % 6);
    for (int k = 0; k < length; ++k) pattern += pieces[rng() % std::size(pieces)];
    PictureAnalysis a;
    // Declined pictures are skipped without a check, so this loop would not notice a legal picture
    // being turned away; the table of common pictures guards that side.
    if (!analyse_legal_picture(pattern, a)) continue;
    ++taken;
    expect_same_as_general(pattern, a);
    // The helper's checks are not fatal, so the loop has to stop itself; otherwise one mistake
    // could flood the output with thousands of reports.
    if (::testing::Test::HasFailure()) break;
  }
  // Without this floor the test would pass without checking a thing if the function declined
  // whatever it was given.
  EXPECT_GT(taken, 2000);
}

// The order of the keys is part of the form. Absent digit counts are written as null instead of
// being dropped, so a reader finds the same keys for text and numeric pictures.
TEST(PictureClauseForm, KeysInOrderAndNullsForAbsentDigits) {
  PictureClause pic("X(4)", SourceLocation(3, 12, 4));
  pic.set_metadata("source", "copybook");
  const Json form = pic.to_dict();
  std::vector<std::string> keys;
  for (const auto& [k, v] : form.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "node_type", "pattern", "size", "integer_digits", "decimal_digits",
                      "total_digits", "is_signed", "has_scaling_factor", "scaling_factor",
                      "is_edited", "is_numeric_edited", "is_alphanumeric_edited", "is_valid",
                      "validation_errors", "location", "metadata"}));
  EXPECT_EQ(form["node_type"], "PictureClause");
  EXPECT_TRUE(form["integer_digits"].is_null());
  EXPECT_EQ(form["size"], 4);
  EXPECT_EQ(form["location"], (Json{{"line", 3}, {"column", 12}, {"length", 4}}));
  EXPECT_EQ(form["metadata"], (Json{{"source", "copybook"}}));

  PictureClause bare("9", SourceLocation(1, 1));
  // A location without a length leaves the key out, unlike the digit counts, and empty metadata is
  // still written as an object.
  EXPECT_FALSE(bare.to_dict()["location"].contains("length"));
  EXPECT_EQ(bare.to_dict()["metadata"], Json::object());
}

// This classification is stricter than the analysis flags and differs from them in places. 0009 is
// numeric edited here but has both edited flags off in the analysis table, and X(5)V9 has no
// category although the one-pass analysis takes X(5)9(3)V99. A picture needs more than scaling or
// insertion symbols, so PPP and BBB are Unknown. B turns N pictures into an edited category but
// leaves G pictures as Dbcs.
TEST(PictureCategoryOf, EachCategoryFromItsPictureString) {
  using C = PictureCategory;
  const std::pair<const char*, C> cases[] = {
      {"A(5)", C::Alphabetic},
      {"aaa", C::Alphabetic},
      {"X(10)", C::Alphanumeric},
      {"x", C::Alphanumeric},
      {"A9X", C::Alphanumeric},
      {"A(2)9", C::Alphanumeric},
      // B, 0 and / are insertion characters: they edit text as well as numbers.
      {"XXBXX", C::AlphanumericEdited},
      {"X(3)/X(2)", C::AlphanumericEdited},
      {"A(2)BA", C::AlphanumericEdited},
      {"x0x", C::AlphanumericEdited},
      {"9(5)", C::Numeric},
      {"S9(7)V99", C::Numeric},
      {"s9(3)v9(2)", C::Numeric},
      {"PPP999", C::Numeric},
      {"9(3)P(2)", C::Numeric},
      {"SVPP99", C::Numeric},
      // A count cut off by the end of the line (column 72) still counts.
      {"9(0", C::Numeric},
      {"ZZ,ZZ9.99", C::NumericEdited},
      {"$$$,$$9.99CR", C::NumericEdited},
      {"zz9.99db", C::NumericEdited},
      {"-Z(4)9.9(2)", C::NumericEdited},
      {"**,**9", C::NumericEdited},
      {"+++9", C::NumericEdited},
      {"99/99/99", C::NumericEdited},
      {"9(3)B9(2)", C::NumericEdited},
      {"0009", C::NumericEdited},
      {"N(10)", C::National},
      {"nn", C::National},
      {"N(3)BN(2)", C::NationalEdited},
      {"N/N0N", C::NationalEdited},
      {"G(5)", C::Dbcs},
      {"GGBGG", C::Dbcs},
      {"+9.9(5)E+99", C::FloatingPoint},
      {"-V9(8)e-99", C::FloatingPoint},
      // No legal picture of any category.
      {"", C::Unknown},
      {"PPP", C::Unknown},
      {"S", C::Unknown},
      {"(3)9", C::Unknown},
      {"X(5)V9", C::Unknown},
      {"XZ9", C::Unknown},
      {"A.X", C::Unknown},
      {"N(3)X", C::Unknown},
      {"N9", C::Unknown},
      {"G0G", C::Unknown},
      {"BBB", C::Unknown},
      {"Q9", C::Unknown},
      {"9CX", C::Unknown},
      {"E99", C::Unknown},
      {"9(3)E", C::Unknown},
  };
  // The pattern is streamed into the failure message and so identifies the row without a scoped
  // trace.
  for (const auto& [pattern, category] : cases)
    EXPECT_EQ(picture_category(pattern), category) << pattern;
}

}  // namespace
}  // namespace korvane::models
