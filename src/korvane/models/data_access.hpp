#pragma once

// Which data names a statement reads and which it writes: the one answer
// every analysis asks instead of walking operand texts of its own.
//
// The answer comes from the typed fields of the statement node (sources,
// targets, conditions, expressions, USING parameters with their passing
// mode ...), never from the serialised `operands`. A reference is kept as
// written: its name, its OF/IN qualifiers, its subscripts and its reference
// modification apart. Literals, figurative constants, procedure names,
// file names, mnemonic names and translator functions (DFHRESP, DFHVALUE)
// are not data names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/syntax/ast_node.hpp"

namespace korvane::models {

// One data reference as written.
struct DataRef {
  // The data name, upper case, without qualifiers or subscripts.
  std::string name;
  // OF/IN names in source order, upper case.
  std::vector<std::string> qualifiers;
  // One text per subscript, its words joined by single blanks ("1",
  // "WS-I + 1"), upper case outside literals.
  std::vector<std::string> subscripts;
  // The reference modification, "( 1 : 3 )" with single blanks, if any.
  std::optional<std::string> refmod;

  // The canonical text: NAME [OF Q]... [( S1 , S2 )] [( R : L )], words
  // separated by single blanks. "WS-T(1)", "ws-t ( 1 )" and "WS-T (1)" give
  // the same text, and it is the spacing the statement fields use.
  std::string text() const;

  bool operator==(const DataRef&) const = default;
};

// One intrinsic function call as written.
struct FunctionUse {
  // The function name, upper case.
  std::string name;
  // The text of the statement field that holds the call, as the field
  // holds it ("FUNCTION MAX ( N , 4 ) + 1"); "FUNCTION NAME" for a call
  // the statement keeps only as an expression node.
  std::string context;
  // Where the phrase holding the call stands when the statement keeps that
  // phrase apart with its own place (an EVALUATE's WHEN phrase); none where
  // the call stands in the statement's own text.
  std::optional<SourceLocation> location;

  bool operator==(const FunctionUse&) const = default;
};

struct DataAccess {
  // In source order, each canonical text once.
  std::vector<DataRef> reads;
  // A name both read and written (ADD 1 TO X) stands in both lists.
  std::vector<DataRef> writes;
  // Intrinsic function names the statement calls, upper case, each once.
  std::vector<std::string> functions;
  // Every call of an intrinsic function, in the order the fields are read:
  // a name called twice counts twice. Where several fields repeat one text
  // (an operand and the condition built from it) the calls count once: a
  // name stands here as often as the text naming it most often does, with
  // the first such text as its context.
  std::vector<FunctionUse> function_uses;
};

// What `statement` reads and writes in its own phrases. Statements nested
// in its clauses (IF/ELSE arms, WHEN arms, AT END, INVALID KEY, inline
// PERFORM bodies ...) are statements of their own with their own answer;
// the conditions of IF, EVALUATE/WHEN, PERFORM UNTIL/VARYING and SEARCH WHEN
// belong to the statement that holds them. Names used as subscripts or in a
// reference modification are reads. A node that is no statement, or a verb
// that touches no data (GO TO, EXIT, OPEN ...), answers empty lists; never
// throws.
//
// Directions: a receiving item is written, and also read where the verb
// uses its old value (ADD/SUBTRACT/MULTIPLY/DIVIDE without GIVING, SET UP
// BY, STRING/UNSTRING POINTER, INSPECT counters and REPLACING targets, the
// SEARCH VARYING item); a CALL or INVOKE argument BY REFERENCE is read and
// written, BY CONTENT or BY VALUE read; READ/RETURN INTO and ACCEPT
// targets are written; WRITE/REWRITE/RELEASE records and their FROM items
// are read; SORT and MERGE keys are read (a SORT of a table also writes
// it); ENTRY USING declares parameters and touches none.
//
// Embedded blocks answer too. EXEC SQL: host variables of an INTO list and
// the targets of SET or GET DIAGNOSTICS assignments are written, with their
// indicator variables, a CALL argument is read and written, any other host
// variable is read; ":REC.FIELD" is FIELD OF REC. EXEC CICS: INTO, SET,
// RESP, RESP2 and what ASSIGN, ADDRESS, ASKTIME, FORMATTIME and GET COUNTER
// return are written, LENGTH of a receiving command or a LOAD, RIDFLD of a
// browse step, a LINK COMMAREA, the FIELD of BIF DEEDIT and ITEM are read
// and written, other option values read; HANDLE and
// IGNORE touch none. EXEC DLI: INTO and KEYFEEDBACK are written, the values
// a WHERE compares and the other arguments read; a SEGMENT or PSB name is
// data only in a second pair of parentheses.
DataAccess data_access(const ASTNode& statement);

// The data references in a text the statement fields hold (an operand, a
// condition, an expression), in order, with the intrinsic functions it
// names added to `functions` when given. Literals and reserved words are
// skipped.
std::vector<DataRef> data_refs_in_text(std::string_view text,
                                       std::vector<std::string>* functions = nullptr);

// The text when it is exactly one data reference; nullopt otherwise (a
// literal, an expression, a function call, a reserved word).
std::optional<DataRef> parse_data_ref(std::string_view text);

// The spacing every statement field uses for an operand text: its words
// and literals joined by single blanks, parentheses, commas and colons
// standing apart ("WS-T(1)" and "WS-T ( 1 )" both give "WS-T ( 1 )").
// Case and literals are kept as written; a text with an open literal comes
// back trimmed but otherwise unchanged.
std::string normalize_operand_text(std::string_view text);

}  // namespace korvane::models
