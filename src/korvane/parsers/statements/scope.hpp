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

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/core/token_stream.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

// The phrases with which a statement goes on after a statement nested in
// its body; its END- word and the period close it in any phase.
enum class Continuation : std::uint8_t {
  kElse,           // IF, in its THEN branch
  kWhen,           // EVALUATE, SEARCH
  kNotAtEnd,       // NOT [AT] END: READ, RETURN
  kNotInvalidKey,  // NOT INVALID [KEY]
  kInvalidKey,     // INVALID [KEY] after a READ's NOT AT END
  kNotSizeError,   // NOT [ON] SIZE ERROR
  kNotOverflow,    // NOT [ON] OVERFLOW
  kNotException,   // NOT [ON] EXCEPTION
  kNotEndOfPage,   // NOT [AT] END-OF-PAGE / EOP
  kOnException,    // [ON] EXCEPTION / [ON] OVERFLOW: a CALL's after NOT ON EXCEPTION
};

// A set of Continuation values.
class Continuations {
 public:
  constexpr Continuations() = default;
  constexpr Continuations(std::initializer_list<Continuation> phrases) {
    for (Continuation phrase : phrases) bits_ |= bit(phrase);
  }
  constexpr bool contains(Continuation phrase) const { return (bits_ & bit(phrase)) != 0; }
  constexpr bool empty() const { return bits_ == 0; }

 private:
  static constexpr std::uint16_t bit(Continuation phrase) {
    return static_cast<std::uint16_t>(1U << static_cast<unsigned>(phrase));
  }
  std::uint16_t bits_ = 0;
};

// What opens the negated or conditional phrase at `offset` of the feed
// (past layout): the Continuation it continues a statement with, if any.
std::optional<Continuation> continuation_at(const ITokenStream& lexeme_feed,
                                            std::ptrdiff_t offset = 0);

class StatementScope {
 public:
  // Consumes the verb at the cursor and the layout after it.
  explicit StatementScope(ITokenStream& lexeme_feed);
  // For a verb the caller has consumed already (null when unknown: the
  // paragraph-header guard then never fires); the layout after it goes.
  StatementScope(ITokenStream& lexeme_feed, const Token* verb);
  ~StatementScope();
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
  // In line for the token sequence: parsers ask at nearly every token.
  const Token* next() {
    if (stream_ == nullptr) return next_in_feed();
    stream_->skip_layout();
    return stream_->peek(0);
  }
  // The meaningful token after next() (a phrase's second word); takes
  // nothing, null when the tokens end first.
  const Token* after_next();
  // Consumes the meaningful token at the cursor and the layout after it.
  const Token& take() {
    if (stream_ == nullptr) return take_in_feed();
    stream_->skip_layout();
    const Token& token = stream_->consume();
    stream_->skip_layout();
    return token;
  }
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
  // END PROGRAM or END DECLARATIVES at the cursor: a statement that lost
  // its period stops there (END is reserved and never an operand).
  bool at_end_marker();
  // The last meaningful token consumed was a period: a statement nested in a
  // phrase body took the sentence's period, which ends this statement too.
  bool sentence_closed() const;

  // --- the statements around this one -----------------------------------------------

  // Every open statement keeps, on one stack, the words with which it goes
  // on after a statement nested in it: its END- word (from its verb) and the
  // phrases of its current phase, set here before each body it reads. A
  // statement without its END- word stops where one of the statements
  // around it goes on, so `IF A EVALUATE X WHEN 1 ... ELSE ...` gives the
  // ELSE to the IF. A statement's own phrases come first: the parser tests
  // them before it asks at_enclosing_continuation().
  void continue_with(Continuations phrases);
  // The next token closes or continues a statement around this one (its
  // END- word, ELSE, WHEN, NOT AT END, ... of its current phase).
  bool at_enclosing_continuation();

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
  // next() and take() for a feed that is no token sequence.
  const Token* next_in_feed();
  const Token& take_in_feed();

  ITokenStream& feed_;
  // The feed as the token sequence (null for another kind): the scope's
  // own look-ahead reads it without a virtual call a token.
  core::TokenStream* stream_;
  const Token* verb_;
  // This statement's place on the stack of open statements.
  std::size_t frame_;
};

}  // namespace korvane::parsers::statements
