// Token kinds, the token record, the lexical error and the vocabulary tables.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/lexer_internal.hpp"

namespace korvane {
namespace {

TEST(TokenType, KindsAreNumberedOneTo243InOrder) {
  EXPECT_EQ(TOKEN_TYPE_COUNT, 243);
  // The probes include both ends of the numbering. A kind inserted before the last one moves
  // INVALID_TOKEN to 244 and so fails here.
  const std::pair<int, std::string_view> probes[] = {
      {1, "STRING_LITERAL"}, {5, "IDENTIFIER"},     {92, "DISPLAY"},  {170, "DISPLAY_STMT"},
      {216, "ASSIGN"},       {217, "PERIOD"},       {229, "NEWLINE"}, {230, "EOF"},
      {242, "LEVEL_NUMBER"}, {243, "INVALID_TOKEN"}};
  for (const auto& [value, name] : probes) {
    auto t = token_type_from_value(value);
    ASSERT_TRUE(t) << value;
    EXPECT_EQ(token_type_name(*t), name);
    EXPECT_EQ(token_type_from_name(name), t);
    EXPECT_EQ(token_type_value(*t), value);
  }
  // Numbering starts at 1, so 0 has no kind, and neither has the first number past the end. Both
  // give an empty result.
  EXPECT_FALSE(token_type_from_value(0));
  EXPECT_FALSE(token_type_from_value(244));
  // The enumerator ends in an underscore because EOF is a macro of <cstdio>; its name text is
  // plain "EOF", as the probe for 230 shows.
  EXPECT_EQ(token_type_value(TokenType::EOF_), 230);
  // The set drops duplicates, so a size of 243 shows that no two kinds share a name. Looking a
  // kind up by its name depends on that.
  std::set<std::string_view> names;
  for (int v = 1; v <= 243; ++v) names.insert(token_type_name(*token_type_from_value(v)));
  EXPECT_EQ(names.size(), 243u);
}

TEST(Token, TextFormsAndEquality) {
  Token t(TokenType::IDENTIFIER, "WS-A", SourceLocation(3, 8, 4));
  EXPECT_EQ(t.short_str(), "IDENTIFIER(WS-A)");
  EXPECT_EQ(t.long_str(), "Token(IDENTIFIER, 'WS-A', Line 3, Column 8 (length 4))");
  EXPECT_EQ(Token(TokenType::EOF_, "", SourceLocation(1, 1, 1)).short_str(), "EOF()");
  // Both text forms insert the value unescaped: the newline appears as itself here, and the
  // apostrophe in IT'S below stands between the enclosing ones. The strings are for reading, not
  // for parsing back.
  EXPECT_EQ(Token(TokenType::NEWLINE, "\n", SourceLocation(1, 1, 1)).short_str(), "NEWLINE(\n)");
  EXPECT_EQ(Token(TokenType::STRING_LITERAL, "IT'S", SourceLocation(2, 5)).long_str(),
            "Token(STRING_LITERAL, 'IT'S', Line 2, Column 5)");

  Token same(TokenType::IDENTIFIER, "WS-A", SourceLocation(3, 8, 4));
  EXPECT_EQ(t, same);
  EXPECT_NE(t, Token(TokenType::IDENTIFIER, "WS-A", SourceLocation(3, 9, 4)));
  // Equality covers the raw text too. Kind, value and location still match, but one token has a
  // raw value and the other has none.
  same.raw_value = "WS-A";
  EXPECT_NE(t, same);
}

TEST(Token, RawValueReadsLikeAnOptionalAndCopiesDeep) {
  Token t(TokenType::STRING_LITERAL, "1F", SourceLocation(1, 8), std::string("X'1F'"));
  ASSERT_TRUE(t.raw_value);
  EXPECT_EQ(*t.raw_value, "X'1F'");
  EXPECT_EQ(t.raw_value->size(), 5u);
  EXPECT_EQ(t.raw_value, "X'1F'");
  EXPECT_EQ(t.raw_value, std::optional<std::string>("X'1F'"));

  Token copy = t;  // a copy owns its text
  *copy.raw_value = "X'20'";
  EXPECT_EQ(*t.raw_value, "X'1F'");
  EXPECT_NE(copy, t);
  // Assignment must also replace a raw text the target already owns, here the changed X'20'.
  copy = t;
  EXPECT_EQ(copy, t);

  copy.raw_value = std::nullopt;
  EXPECT_FALSE(copy.raw_value.has_value());
  EXPECT_EQ(copy.raw_value, std::nullopt);
  EXPECT_NE(copy.raw_value, "");  // absent is not empty
  EXPECT_EQ(copy.raw_value.value_or("none"), "none");
  // Reading an absent raw value throws the same exception as std::optional, so callers can treat
  // the two alike.
  EXPECT_THROW((void)copy.raw_value.value(), std::bad_optional_access);
  copy.raw_value = "";
  EXPECT_EQ(copy.raw_value, "");
  // An empty raw text is present, not absent, and a move has to carry that difference along.
  Token moved = std::move(copy);
  EXPECT_EQ(moved.raw_value, "");
  // Leaving out the constructor's last argument means that there is no raw value.
  EXPECT_EQ(Token(TokenType::IDENTIFIER, "A", SourceLocation(1, 1)).raw_value, std::nullopt);
}

// A token's text keeps up to 15 bytes inline and a longer one in a block of
// its own: every operation must read the same on both sides of that line.
TEST(TokenText, ReadsAsItsTextOnBothSidesOfTheInlineLimit) {
  // The lengths 14, 15 and 16 of the three WS- names surround the inline limit. The text with a
  // NUL inside is given its length of 22, since building it from the literal alone would stop
  // after three characters.
  const std::string texts[] = {"",
                               "A",
                               "ABC",
                               "ABCD",
                               "ABCDEFG",
                               "ABCDEFGH",
                               "WS-CUSTOMER-ID",
                               "WS-CUSTOMER-IDS",
                               "WS-CUSTOMER-NAME",
                               std::string("NUL\0INSIDE-A-LONG-TEXT", 22),
                               std::string(300, 'X')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size());
    TokenText t(text);
    EXPECT_EQ(t.size(), text.size());
    EXPECT_EQ(t.empty(), text.empty());
    EXPECT_EQ(t.view(), text);
    EXPECT_EQ(std::string(t), text);
    // The terminator must follow the full length, also when the text itself contains a NUL.
    EXPECT_EQ(t.c_str()[text.size()], '\0');
    EXPECT_TRUE(t == text);
    EXPECT_TRUE(t == std::string_view(text));
    EXPECT_FALSE(t == text + "X");
    // The two comparisons with one character more and one less show that equality looks at length
    // and not just at the common part. An empty text has no shorter neighbour: its size minus one
    // would wrap, the piece would be empty again, and the two would compare equal.
    if (!text.empty()) {
      EXPECT_FALSE(t == std::string_view(text).substr(0, text.size() - 1));
    }
    EXPECT_EQ(t, TokenText(text.data(), text.size()));
    EXPECT_EQ(t.str() + "!", text + "!");

    // A copy owns its text: the source string and the original may go.
    auto source = std::make_unique<std::string>(text);
    // Both live on the heap so that they can be destroyed before the copy is read. A copy that
    // still pointed into either block would then read freed memory.
    auto original = std::make_unique<TokenText>(*source);
    TokenText copy = *original;
    source.reset();
    original.reset();
    EXPECT_EQ(copy, text);

    TokenText moved = std::move(copy);
    EXPECT_EQ(moved, text);
    // The target starts with 29 characters in a block of its own, so the assignment has to give
    // that block up, for short replacements as well as long ones.
    TokenText assigned("OTHER-TEXT-LONGER-THAN-INLINE");
    assigned = moved;
    EXPECT_EQ(assigned, text);
    assigned = std::move(moved);
    EXPECT_EQ(assigned, text);
    // Assigning a text to itself must leave it intact, so its block may not be released before the
    // content is secured.
    const TokenText& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned, text);
    // From a piece of itself: the old block goes only after the copy.
    assigned = assigned.view().substr(text.empty() ? 0 : 1);
    // Dropping the first character takes the 16-byte text down to 15, from a block of its own to
    // the inline form. The empty case is set apart because substr(1) on an empty string throws.
    EXPECT_EQ(assigned, text.empty() ? text : text.substr(1));

    // Seven more bytes turn 8 into 15, still inline, and 14 into 21, past the limit. Erasing the
    // original part then brings every text back to the seven bytes of the suffix.
    TokenText grown(text);
    grown += "-SUFFIX";
    EXPECT_EQ(grown, text + "-SUFFIX");
    grown.erase(0, text.size());
    EXPECT_EQ(grown, "-SUFFIX");
  }
  // Ordering is by characters, with a prefix before the longer text. The second check compares an
  // inline text with one past the limit.
  EXPECT_LT(TokenText("ABC"), TokenText("ABD"));
  EXPECT_LT(TokenText("ABC"), std::string_view("ABCDEFGHIJKLMNOPQ"));
  EXPECT_EQ("X-" + TokenText("A") + '-' + TokenText("ABCDEFGHIJKLMNOPQ"), "X-A-ABCDEFGHIJKLMNOPQ");
  // Limits the memory taken by each token; a new member or a wider one in Token or its parts can
  // break this.
  EXPECT_LE(sizeof(Token), 40u);
}

// A location's length is absent, or any int, 0 and negative ones included.
TEST(SourceLocation, LengthReadsLikeAnOptional) {
  SourceLocation none(3, 8);
  EXPECT_FALSE(none.length.has_value());
  EXPECT_EQ(none.length, std::nullopt);
  EXPECT_EQ(none.length.value_or(-7), -7);
  EXPECT_THROW((void)none.length.value(), std::bad_optional_access);
  EXPECT_EQ(none.str(), "Line 3, Column 8");
  EXPECT_EQ(std::optional<int>(none.length), std::nullopt);
  // Zero and -1 are the usual marks for a missing number, so they are tried as real lengths: each
  // must be present, print as itself and differ from the location without one.
  for (const int length : {0, 1, -1, 80}) {
    SourceLocation with(3, 8, length);
    ASSERT_TRUE(with.length.has_value());
    EXPECT_EQ(*with.length, length);
    EXPECT_EQ(with.length, length);
    EXPECT_NE(with, none);
    EXPECT_EQ(support::dumps(with.to_dict()),
              R"({"line": 3, "column": 8, "length": )" + std::to_string(length) + "}");
    // Clearing the length must leave no trace of the old number, or the location would not equal
    // one that never had a length.
    with.length = std::nullopt;
    EXPECT_EQ(with, none);
  }
  // The constructor also takes an optional, and an empty one means the same as leaving the
  // argument out.
  EXPECT_EQ(SourceLocation(1, 1, std::optional<int>(5)).length, 5);
  EXPECT_EQ(SourceLocation(1, 1, std::optional<int>()).length, std::nullopt);
}

TEST(LexerError, CarriesLocationAndOffendingText) {
  // The offending text may be left out and is then empty. Line and column can be read from the
  // error directly as well as through its location.
  LexerError e("Invalid character: ?", SourceLocation(4, 12, 1));
  EXPECT_EQ(e.token_value, "");
  EXPECT_EQ(e.location, SourceLocation(4, 12, 1));
  EXPECT_EQ(e.line_number, 4);
  EXPECT_EQ(e.column, 12);
  EXPECT_STREQ(e.what(), "Invalid character: ?");
  // The message must also be readable through the base class, for handlers that catch ParseError.
  const ParseError& base = e;
  EXPECT_EQ(base.message(), "Invalid character: ?");
}

TEST(Vocabulary, KeywordTableHas186KeysInBuildOrder) {
  const VocabMap& kw = CobolLexerPure::KEYWORDS;
  ASSERT_EQ(kw.size(), 186u);
  // The first and last entries show that entries() keeps the order of building and does not sort
  // the keys.
  EXPECT_EQ(kw.entries().front().first, "PROGRAM-ID");
  EXPECT_EQ(kw.entries().back().first, "REPLACING");
  std::set<TokenType> kinds;
  std::size_t hyphenated = 0, longest = 0;
  for (const auto& [key, kind] : kw) {
    kinds.insert(kind);
    // Each listed key must lead back to its own kind, so a key entered twice with different kinds
    // would fail here.
    EXPECT_EQ(kw.find(key), kind) << key;
    if (key.find('-') != std::string_view::npos) ++hyphenated;
    longest = std::max(longest, key.size());
  }
  EXPECT_EQ(kinds.size(), 185u);  // END-OF-PAGE and EOP share a kind
  EXPECT_EQ(hyphenated, 19u);
  // A word of 16 or more characters cannot be a keyword. WORKING-STORAGE has exactly 15.
  EXPECT_EQ(longest, 15u);
  // 58 kinds have no key: 15 character kinds, 13 scanner kinds, 30 never made.
  EXPECT_EQ(243 - kinds.size(), 58u);
}

TEST(Vocabulary, KeywordsThatBreakTheNamingRule) {
  // The kind cannot be derived from the word by rule. ASSIGN gives ASSIGN_TO because the kind
  // ASSIGN belongs to the equals sign, FILE gives FILE_SECTION without any SECTION after it, and
  // REWIND gives NO_REWIND. Code that looks for such a word has to test for the kind listed here.
  const std::pair<std::string_view, TokenType> cases[] = {
      {"CONFIGURATION", TokenType::CONFIGURATION_SECTION},
      {"INPUT-OUTPUT", TokenType::INPUT_OUTPUT_SECTION},
      {"FILE", TokenType::FILE_SECTION},
      {"WORKING-STORAGE", TokenType::WORKING_STORAGE_SECTION},
      {"LOCAL-STORAGE", TokenType::LOCAL_STORAGE_SECTION},
      {"LINKAGE", TokenType::LINKAGE_SECTION},
      {"ASSIGN", TokenType::ASSIGN_TO},
      {"EOP", TokenType::END_OF_PAGE},
      {"END-OF-PAGE", TokenType::END_OF_PAGE},
      {"REWIND", TokenType::NO_REWIND},
      {"NO", TokenType::NO},
      {"EQUAL", TokenType::EQUAL},
      {"PIC", TokenType::PIC},
      {"PICTURE", TokenType::PICTURE},
      {"COMP", TokenType::COMP},
      {"COMPUTATIONAL", TokenType::COMPUTATIONAL},
      {"COMP-3", TokenType::COMP_3},
      {"DISPLAY", TokenType::DISPLAY},
      {"DISPLAY-1", TokenType::DISPLAY_1},
      {"END-EXEC", TokenType::END_EXEC},
  };
  for (const auto& [key, kind] : cases) EXPECT_EQ(CobolLexerPure::KEYWORDS.find(key), kind) << key;
  // Keys are in upper case, so "move" is not found until the caller has folded it. PROCEDURE and
  // ID get a kind of their own only when DIVISION follows, and ALL is in the table of figurative
  // constants.
  for (std::string_view missing : {"SECTION", "DIVISION", "FUNCTION", "ALL", "FILE-CONTROL",
                                   "COMPUTATIONAL-3", "PROCEDURE", "ID", "move"})
    EXPECT_FALSE(CobolLexerPure::KEYWORDS.contains(missing)) << missing;
}

TEST(Vocabulary, CharacterFigurativeAndPrefixTables) {
  const VocabMap& chars = CobolLexerPure::SINGLE_CHAR_TOKENS;
  EXPECT_EQ(chars.size(), 17u);
  EXPECT_EQ(chars.find("="), TokenType::ASSIGN);
  EXPECT_EQ(chars.find(">"), TokenType::GREATER);
  EXPECT_EQ(chars.find("*"), TokenType::MULTIPLY_OP);
  EXPECT_EQ(chars.find("\u00AC"), TokenType::NOT_SIGN);
  EXPECT_FALSE(chars.contains("&"));

  const VocabMap& fig = CobolLexerPure::FIGURATIVE_CONSTANTS;
  EXPECT_EQ(fig.size(), 14u);
  for (std::string_view w :
       {"ZERO", "ZEROES", "HIGH-VALUES", "LOW-VALUE", "QUOTES", "ALL", "NULL", "NULLS"})
    EXPECT_TRUE(fig.contains(w)) << w;
  // No word is in both tables, so the order in which they are searched cannot change the result.
  for (const auto& [w, kind] : fig) EXPECT_FALSE(CobolLexerPure::KEYWORDS.contains(w)) << w;

  const VocabMap& prefixes = CobolLexerPure::LITERAL_PREFIXES;
  EXPECT_EQ(prefixes.size(), 6u);
  for (std::string_view p : {"X", "N", "G", "Z", "U", "B"}) EXPECT_TRUE(prefixes.contains(p));
  // NX is absent although NX literals are read, and prefixes are stored in upper case although a
  // lower-case x is accepted. The literal reader deals with both, so a lookup in this table alone
  // is not enough.
  EXPECT_FALSE(prefixes.contains("NX"));
  EXPECT_FALSE(prefixes.contains("x"));
}

// The line scanner classifies words through its own table: every keyword and
// figurative constant in three spellings, near misses, and the words that
// take the Unicode path, checked against the vocabulary tables.
TEST(Vocabulary, ScannerWordsTakeTheTablesKindInAnyCase) {
  CobolLexer lx("");
  // If the scanner returns nothing, an EOF_ token stands in, so the case fails on its kind and
  // front() is not called on an empty vector.
  auto first = [&](const std::string& text) {
    std::vector<Token> tokens = lx.tokenize_program_text(text, 0, 1);
    return tokens.empty() ? Token(TokenType::EOF_, "", SourceLocation(1, 1, 1)) : tokens.front();
  };
  // Works out the kind from the tables alone, independent of the scanner: fold ASCII letters to
  // upper case, try keywords, then figurative constants, and otherwise call it an identifier.
  auto expected = [](const std::string& word) {
    std::string up = word;
    for (char& c : up)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (auto t = CobolLexerPure::KEYWORDS.find(up)) return *t;
    if (CobolLexerPure::FIGURATIVE_CONSTANTS.contains(up)) return TokenType::FIGURATIVE_CONSTANT;
    return TokenType::IDENTIFIER;
  };
  std::vector<std::string> words;
  for (const VocabMap* table : {&CobolLexerPure::KEYWORDS, &CobolLexerPure::FIGURATIVE_CONSTANTS})
    for (const auto& [key, kind] : *table) {
      std::string lower(key), mixed(key);
      for (std::size_t i = 0; i < key.size(); ++i) {
        if (key[i] >= 'A' && key[i] <= 'Z') {
          lower[i] = static_cast<char>(key[i] + 32);
          // Lowers the letters at odd positions, so MOVE becomes MoVe.
          if (i % 2 == 1) mixed[i] = lower[i];
        }
      }
      std::string shorter(key.substr(0, key.size() - 1));
      // Some near misses are words in their own right, as ZERO with an S added. They need no
      // exception because the expected kind is looked up for each word.
      for (std::string w : {std::string(key), lower, mixed, std::string(key) + "S",
                            std::string(key) + "-", shorter, "Q" + std::string(key)})
        if (!w.empty()) words.push_back(w);
    }
  for (const std::string& w : words) {
    // The X after the word keeps DIVISION from following, so DATA is tested as a plain keyword and
    // not as the start of a header.
    const Token t = first(w + " X");
    EXPECT_EQ(t.type, expected(w)) << w;
    EXPECT_EQ(t.value, w) << w;
  }

  // These rows depend on more than the table: on the word that follows, or on case folding outside
  // ASCII. The first word must match in full, so "DATAS DIVISION" is an identifier, while the
  // second may run on, so "DIVISIONS" still makes a header.
  const std::pair<std::string, TokenType> cases[] = {
      {"WORKING-STORAGEX", TokenType::IDENTIFIER},  // 16 characters, past every key
      {"WORKING-STORAGE", TokenType::WORKING_STORAGE_SECTION},
      {"working_storage", TokenType::IDENTIFIER},
      {"01", TokenType::LEVEL_NUMBER},
      {"1ST-REC", TokenType::IDENTIFIER},
      {"Data Division.", TokenType::DATA_DIVISION},
      {"id division", TokenType::IDENTIFICATION_DIVISION},
      {"PROCEDURE DIVISION", TokenType::PROCEDURE_DIVISION},
      {"ENVIRONMENT DIVISIONS", TokenType::ENVIRONMENT_DIVISION},
      {"DATA  DIVISION", TokenType::DATA_DIVISION},  // blanks and tabs between the words
      {"DATA\tDIVISION", TokenType::DATA_DIVISION},
      {"DATA DIVISIO", TokenType::DATA},
      {"DATAS DIVISION", TokenType::IDENTIFIER},
      {"IDENTIFICATIONS DIVISION", TokenType::IDENTIFIER},
      {"\u017Fet", TokenType::SET},  // long s upper-cases to S: the Unicode path
      {"f\u0131le", TokenType::FILE_SECTION},
      {"MOV\u00C9", TokenType::IDENTIFIER},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(first(text).type, kind) << text;
  // The look-ahead to the second word decides the kind, but DIVISION does not become part of the
  // token.
  EXPECT_EQ(first("Data Division.").value, "Data");
  EXPECT_EQ(first("Data Division.").location, SourceLocation(1, 1, 1));
}

TEST(Vocabulary, ColumnConstantsAndPatterns) {
  // These are offsets from 0 into a fixed-format line, and the two ends are exclusive. Offsets 0
  // to 5 are the sequence area, which is why its end equals the indicator's offset 6, known as
  // column 7. The text runs from offset 7 up to but not including 72.
  EXPECT_EQ(FF_SEQ_END, 6);
  EXPECT_EQ(FF_INDICATOR, 6);
  EXPECT_EQ(FF_AREA_A, 7);
  EXPECT_EQ(FF_LINE_END, 72);
  // The set lists letters in both cases, so a first character can be tested without folding it.
  EXPECT_NE(DIVISION_FIRST.find('i'), std::string_view::npos);
  EXPECT_NE(DIVISION_FIRST.find('I'), std::string_view::npos);
  EXPECT_EQ(DIVISION_FIRST.find('x'), std::string_view::npos);

  // One or two decimal digits of any script match. The Arabic-Indic pair takes four bytes in
  // UTF-8, so the length must be counted in characters.
  for (std::string_view w : {"1", "01", "99", "\u0661\u0662"})  // Arabic-Indic 12
    EXPECT_TRUE(_level_number_1_2digit_match(w)) << w;
  for (std::string_view w : {"", "001", "1A", "\u00B2"})  // superscript two is not Nd
    EXPECT_FALSE(_level_number_1_2digit_match(w)) << w;
  // This stricter test wants exactly two digits: "1" fails here although it passes the test above.
  EXPECT_TRUE(_level_num_match("01"));
  EXPECT_TRUE(_level_num_match("77"));
  EXPECT_FALSE(_level_num_match("1"));
  EXPECT_FALSE(_level_num_match("100"));
}

}  // namespace
}  // namespace korvane
