#pragma once

// The extent of one statement. A parser opens a scope on its verb and asks
// it where the statement stops instead of testing tokens by hand: the
// period, its own END- terminator, the next statement's verb, the words
// with which an enclosing construct goes on (ELSE, WHEN, END-IF, ...), and
// a paragraph header that a missing period would let the statement
// swallow. The scope also passes over layout (line ends, blanks, comments),
// so the parser only ever sees meaningful tokens.
//
// A scope holds a reference to the stream and two token pointers; it copies
// no tokens, so wide statements stay linear.

#include <memory>
#include <string_view>

#include "korvane/parsers/statements/_utils.hpp"

namespace korvane::parsers::statements {

class StatementScope {
 public:
  // Consumes the verb at the cursor and the layout after it.
  explicit StatementScope(ITokenStream& lexeme_feed);
  // For a verb the caller has consumed already (null when unknown: the
  // paragraph-header guard then never fires); the layout after it goes.
  StatementScope(ITokenStream& lexeme_feed, const Token* verb);
  StatementScope(const StatementScope&) = delete;
  StatementScope& operator=(const StatementScope&) = delete;

  ITokenStream& feed() const { return feed_; }
  const Token* verb() const { return verb_; }
  SourceLocation location() const { return token_location(verb_); }
  // A T at the verb's location, through the default node factory.
  template <class T>
  std::shared_ptr<T> create() const {
    return core::create_node<T>(location());
  }

  // --- layout -------------------------------------------------------------------

  // Consumes the layout at the cursor.
  void skip_layout();
  // The next meaningful token, the layout before it consumed; null when the
  // tokens end.
  const Token* next();
  // The meaningful token after next() (a phrase's second word); takes
  // nothing, null when the tokens end first.
  const Token* after_next();
  // Consumes the meaningful token at the cursor and the layout after it.
  const Token& take();
  // The word `text` (any kind but a literal, any case) is next; takes
  // nothing.
  bool at_word(std::string_view text);
  // The word `text` at the cursor, as at_word: takes it and answers true.
  bool take_word(std::string_view text);
  // A name (an identifier) at the cursor that does not end the statement:
  // takes it and answers it; null, taking nothing, otherwise.
  const Token* take_name();

  // --- where the statement ends ---------------------------------------------------

  // The next token is a period (or the tokens end).
  bool at_period();
  // The operands end at the next token: the tokens end, a period, a verb, a
  // scope terminator or a word of an enclosing construct. A literal never
  // ends them, whatever it reads ('MOVE' is an operand).
  bool at_boundary();
  // A paragraph or section header at the cursor, left of the verb: the
  // statement lost its period and must stop here. The first time a header
  // is found it is reported once through the parse context, however many
  // nested statements reach it.
  bool at_paragraph_header();
  // at_boundary() or at_paragraph_header().
  bool at_end();
  // The last meaningful token consumed was a period: a statement nested in a
  // phrase body took the sentence's period, which ends this statement too.
  bool sentence_closed() const;

  // --- statements inside this one ----------------------------------------------------

  // The statement at the cursor, parsed as part of this one's body (a
  // branch, a WHEN, an inline loop, a phrase); null, taking nothing, when no
  // parser claims it. sentence_closed() then tells whether it took the
  // sentence's period.
  NodePtr parse_nested();

  // Consumes the next token when it is `end_word` (upper-case, "END-ADD");
  // answers whether it did.
  bool consume_end(std::string_view end_word);
  // Consumes the period when it is next; answers whether it did.
  bool consume_period();
  // The optional `end_word`, then the optional period; answers whether the
  // end word was there.
  bool close(std::string_view end_word);
  // close(), and when no period follows, the check for a paragraph header
  // at the cursor (reported as at_paragraph_header does). An empty
  // `end_word` reads no end word.
  bool finish(std::string_view end_word);

 private:
  ITokenStream& feed_;
  const Token* verb_;
};

}  // namespace korvane::parsers::statements
