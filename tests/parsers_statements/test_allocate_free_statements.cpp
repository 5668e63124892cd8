// ALLOCATE and FREE: claiming the bare verbs, the operand phrases, the two
// error messages and the stream left behind.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/core/token_stream.hpp"
#include "korvane/models/statements/heap_nodes.hpp"
#include "korvane/parsers/statements/allocate_free_statements.hpp"
#include "korvane/support/json.hpp"
#include "parsers_statements/data_statement_fixture.hpp"

namespace korvane::testing {
namespace {

using models::statements::AllocateStatement;
using models::statements::FreeStatement;
using parsers::statements::AllocateStatementParser;
using parsers::statements::FreeStatementParser;

// Gives the tables below a typed empty optional, so a row can tell a phrase that was not recorded
// from one recorded with empty text.
const std::optional<std::string> none;
// Looked for inside the recorded text with find, not compared whole: the host keeps what() of an
// error built with a line number, and these tests leave open what surrounds the message.
constexpr const char* kFreeMessage = "FREE statement requires at least one pointer identifier";
constexpr const char* kAllocateMessage =
    "ALLOCATE statement requires a size expression or a BASED data item";

// Pairs a type with any text at a fixed position, without lexing. That allows rows such as a MOVE
// token whose text is FREE, which show that the token type counts as well as the word.
Token token_of(TokenType type, std::string value) {
  return Token(type, std::move(value), SourceLocation(1, 1));
}

// Both parsers look at the same one-token stream, so a row that one of them claims also checks
// that the other declines it. Letter case is ignored, but the whole word must match: FREED is not
// FREE.
TEST(HeapVerbs, ClaimOnlyTheBareVerbAsAnIdentifier) {
  struct Case {
    Token token;
    bool allocate;
    bool free;
  } cases[] = {
      {token_of(TokenType::IDENTIFIER, "ALLOCATE"), true, false},
      {token_of(TokenType::IDENTIFIER, "allocate"), true, false},
      {token_of(TokenType::IDENTIFIER, "FREE"), false, true},
      {token_of(TokenType::IDENTIFIER, "Free"), false, true},
      {token_of(TokenType::IDENTIFIER, "FREED"), false, false},
      {token_of(TokenType::IDENTIFIER, ""), false, false},
      {token_of(TokenType::STRING_LITERAL, "FREE"), false, false},
      {token_of(TokenType::STRING_LITERAL, "ALLOCATE"), false, false},
      {token_of(TokenType::MOVE, "FREE"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(token_type_name(c.token.type)) + " " + c.token.value);
    core::TokenStream stream(std::vector<Token>{c.token});
    EXPECT_EQ(AllocateStatementParser().matches(stream), c.allocate);
    EXPECT_EQ(FreeStatementParser().matches(stream), c.free);
    // Compares addresses, not values: after both calls peek must still return the first stored
    // token, so matches may look ahead but must not consume.
    EXPECT_EQ(stream.peek(0), &stream.tokens()[0]);
  }
  // With no token at all, matches must answer false instead of reading one.
  core::TokenStream empty(std::vector<Token>{});
  EXPECT_FALSE(FreeStatementParser().matches(empty));
}

// In "FREE P1, P2 P3. X" the comma is skipped, the period ends the list and is consumed, and X is
// left. A verb, END-IF or a literal ends the list too but stays in the stream. Without a pointer
// the error is reported: "FREE. X" still consumes its period, while "FREE 10 P1." stops at the 10.
TEST(FreeParser, Forms) {
  struct Case {
    const char* source;
    std::vector<std::string> pointers;
    bool reported;
    const char* left;
  } cases[] = {
      {"FREE P1, P2 P3. X", {"P1", "P2", "P3"}, false, "X"},
      {"free p1", {"p1"}, false, ""},
      {"FREE , , P1. X", {"P1"}, false, "X"},
      {"FREE P1 END-IF", {"P1"}, false, "END-IF"},
      {"FREE P1 'LIT'", {"P1"}, false, "LIT"},
      {"FREE P1 DISPLAY X", {"P1"}, false, "DISPLAY"},
      {"FREE P1\n  P2\n MOVE", {"P1", "P2"}, false, "MOVE"},
      {"FREE. X", {}, true, "X"},
      {"FREE", {}, true, ""},
      {"FREE 10 P1.", {}, true, "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    // The error rows expect a node as well, with an empty pointer list, so a report must not cost
    // the caller the statement.
    auto node = std::dynamic_pointer_cast<FreeStatement>(FreeStatementParser().parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->pointer_names, c.pointers);
    // Holds because no row here names a pointer twice; operands drops repeats, as the serialised
    // FREE below shows.
    EXPECT_EQ(node->operands, c.pointers);
    EXPECT_EQ(node->location->line, 1);
    ASSERT_EQ(s.host.errors.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_NE(s.host.errors[0].find(kFreeMessage), std::string::npos);
    }
    EXPECT_EQ(s.next_value(), c.left);
  }
}

// CHARACTERS decides the field: "100 CHARACTERS" fills size_expr, while "100 INITIALIZED" puts 100
// in data_item. RETURNING without a usable pointer leaves the target unset and reports nothing.
// INITIALIZED is read before RETURNING, so after "RETURNING P" it stays in the stream. When
// neither size nor item is found, the cursor stays on the token that stopped it: "ALLOCATE. X"
// leaves the period, unlike "FREE. X".
TEST(AllocateParser, Forms) {
  struct Case {
    const char* source;
    std::optional<std::string> size;
    std::optional<std::string> item;
    bool initialized;
    std::optional<std::string> returning;
    bool reported;
    const char* left;
  } cases[] = {
      {"ALLOCATE 100 CHARACTERS RETURNING PTR. X", "100", none, false, "PTR", false, "X"},
      {"ALLOCATE 10 CHARACTERS. X", "10", none, false, none, false, "X"},
      {"ALLOCATE WS-LEN CHARACTERS INITIALIZED RETURNING PTR.", "WS-LEN", none, true, "PTR", false,
       ""},
      {"allocate ws-len characters initialized returning ptr.", "ws-len", none, true, "ptr", false,
       ""},
      {"ALLOCATE BASED-REC. X", none, "BASED-REC", false, none, false, "X"},
      {"ALLOCATE 100 INITIALIZED.", none, "100", true, none, false, ""},
      {"ALLOCATE REC RETURNING. X", none, "REC", false, none, false, "X"},
      {"ALLOCATE REC RETURNING 'P'. X", none, "REC", false, none, false, "P"},
      {"ALLOCATE REC RETURNING P INITIALIZED.", none, "REC", false, "P", false, "INITIALIZED"},
      {"ALLOCATE 8 CHARACTERS MOVE A TO B", "8", none, false, none, false, "MOVE"},
      // The size is an arithmetic expression; the item and the pointer may
      // be qualified; LOC names the addressing mode.
      {"ALLOCATE N * 2 + LENGTH OF R CHARACTERS INITIALIZED RETURNING P OF G. X",
       "N * 2 + LENGTH OF R", none, true, "P OF G", false, "X"},
      {"ALLOCATE FUNCTION MAX (N 20) CHARACTERS LOC 31 RETURNING P. X", "FUNCTION MAX ( N 20 )",
       none, false, "P", false, "X"},
      {"ALLOCATE (N + 1) ** 2 CHARACTERS. X", "( N + 1 ) ** 2", none, false, none, false, "X"},
      {"ALLOCATE REC OF G INITIALIZED LOC 24. X", none, "REC OF G", true, none, false, "X"},
      {"ALLOCATE. X", none, none, false, none, true, "."},
      {"ALLOCATE 'TEXT' CHARACTERS.", none, none, false, none, true, "TEXT"},
      {"ALLOCATE", none, none, false, none, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ShiftStream s(c.source);
    auto node =
        std::dynamic_pointer_cast<AllocateStatement>(AllocateStatementParser().parse(s.stream));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->size_expr, c.size);
    EXPECT_EQ(node->data_item, c.item);
    EXPECT_EQ(node->initialized, c.initialized);
    EXPECT_EQ(node->returning_target, c.returning);
    // An ASSERT, so that a missing error ends the test before errors[0] is read.
    ASSERT_EQ(s.host.errors.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_NE(s.host.errors[0].find(kAllocateMessage), std::string::npos);
    }
    EXPECT_EQ(s.next_value(), c.left);
  }
}

TEST(HeapNodes, SerialisedForms) {
  // One stream holds both statements, so ALLOCATE has to consume its period for the second parser
  // to start at FREE.
  ShiftStream s("ALLOCATE 64 CHARACTERS INITIALIZED RETURNING PTR. FREE PTR, PTR.");
  auto allocate = AllocateStatementParser().parse(s.stream);
  // Called for its effect: it moves over any line ends up to the next token, and the returned text
  // is not needed.
  s.next_value();
  auto free = FreeStatementParser().parse(s.stream);
  Json allocate_form = allocate->to_dict();
  allocate_form.erase("location");
  // Compares text, so the order of the keys counts as well as their values. The absent data_item
  // is written as null instead of being left out, and operands gathers the size and the pointer.
  EXPECT_EQ(support::dumps(allocate_form),
            R"({"node_type": "Statement", "statement_type": "ALLOCATE", )"
            R"("operands": ["64", "PTR"], "metadata": {}, "size_expr": "64", )"
            R"("data_item": null, "initialized": true, "returning_target": "PTR"})");
  Json free_form = free->to_dict();
  free_form.erase("location");
  // Each name written is one release; the operand list holds it once.
  EXPECT_EQ(support::dumps(free_form),
            R"({"node_type": "Statement", "statement_type": "FREE", "operands": ["PTR"], )"
            R"("metadata": {}, "pointer_names": ["PTR", "PTR"]})");
}

}  // namespace
}  // namespace korvane::testing
