#include "korvane/parsers/statements/xml_json_statements.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korvane/models/statements/markup_node.hpp"
#include "korvane/parsers/statements/io_phrases.hpp"
#include "korvane/parsers/statements/keyword_tests.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"

namespace korvane::parsers::statements {

using models::statements::XmlJsonStatement;

namespace {

// The layout this statement passes over; a CONTINUATION token is not among
// them, so it cannot stand between the verb and the action.
void skip_markup_layout(ITokenStream& lexeme_feed) {
  while (!lexeme_feed.is_empty() && is_layout_but_continuation(lexeme_feed.peek(0)))
    lexeme_feed.consume();
}

// The first token at or after `offset` that is no layout of this statement.
std::pair<const Token*, std::ptrdiff_t> peek_word(const ITokenStream& lexeme_feed,
                                                  std::ptrdiff_t offset) {
  for (;; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (!is_layout_but_continuation(token)) return {token, offset};
  }
}

template <std::size_t N>
bool in_table(const std::array<std::string_view, N>& table, const std::string& word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

// in_table(table, keyword_word(token)) without the upper-case copy.
template <std::size_t N>
bool is_keyword_in(const Token* token, const std::array<std::string_view, N>& table) {
  if (token == nullptr || is_literal_token(token)) return false;
  return std::any_of(table.begin(), table.end(),
                     [&](std::string_view word) { return upper_is(token->value, word); });
}

// A literal never ends the operands, whatever its text ('MOVE', 'END-XML').
bool ends_operands(const Token* token) {
  return !is_literal_token(token) && is_statement_boundary(token);
}

// A usable operand: a token with text that does not end the statement.
bool is_operand(const Token* token) {
  return token != nullptr && !token->value.empty() && !ends_operands(token);
}

bool is_suppress_value(const Token* token) {
  if (token == nullptr) return false;
  if (token->type == TokenType::FIGURATIVE_CONSTANT) return true;
  static constexpr std::string_view kValues[] = {"HIGH-VALUE", "HIGH-VALUES", "LOW-VALUE",
                                                 "LOW-VALUES", "SPACE",       "SPACES",
                                                 "ZERO",       "ZEROES",      "ZEROS"};
  const std::string word = keyword_word(token);
  return std::find(std::begin(kValues), std::end(kValues), word) != std::end(kValues);
}

// The OF/IN qualifiers after a name just taken, as " OF A IN B" (empty
// when none follow), consumed; their words go to `words`.
std::string take_qualifiers(ITokenStream& lexeme_feed, std::vector<std::string>& words) {
  std::string qualifiers;
  for (;;) {
    auto [of, offset] = peek_word(lexeme_feed, 0);
    const std::string of_word = keyword_word(of);
    if (of_word != "OF" && of_word != "IN") break;
    const Token* qualifier = peek_word(lexeme_feed, offset + 1).first;
    if (!is_operand(qualifier) || is_literal_token(qualifier) || !is_name_token(*qualifier)) break;
    for (std::ptrdiff_t i = 0; i <= offset; ++i) {
      const Token& taken = lexeme_feed.consume();
      if (!is_layout_token(&taken)) words.push_back(taken.value);
    }
    skip_markup_layout(lexeme_feed);
    qualifiers += " " + of_word + " " + qualifier->value;
    const Token& name = lexeme_feed.consume();
    words.push_back(name.value);
  }
  return qualifiers;
}

// The phrase the clause words at the cursor belong to, for the data names
// they hold.
enum class Phrase {
  OTHER,
  INTO,              // JSON PARSE INTO item
  ONE_ITEM,          // ENCODING, NAMESPACE [IS], NAMESPACE-PREFIX [IS]: an item or a literal
  VALIDATING,        // VALIDATING [WITH] item | FILE schema-name
  NAMED,             // NAME / TYPE [OF] item IS value ...
  NAMED_VALUE,       // the literal, OMITTED or kind after IS
  SUPPRESS,          // SUPPRESS item [WHEN value [OR value]] ... | EVERY ... WHEN ...
  CONVERTING,        // CONVERTING item TO|FROM JSON BOOLEAN
  CONVERTING_USING,  // USING condition-name | literal [ALSO ...]
};

// Words of the SUPPRESS and CONVERTING phrases that name no data.
bool is_phrase_keyword(const std::string& word) {
  static constexpr std::string_view kWords[] = {
      "WHEN",    "OR",      "EVERY",     "NUMERIC",    "NONNUMERIC", "ATTRIBUTE",  "ATTRIBUTES",
      "ELEMENT", "CONTENT", "TO",        "FROM",       "JSON",       "BOOLEAN",    "ALSO",
      "OF",      "IS",      "WITH",      "OMITTED",    "ZERO",       "ZEROS",      "ZEROES",
      "SPACE",   "SPACES",  "LOW-VALUE", "LOW-VALUES", "HIGH-VALUE", "HIGH-VALUES"};
  return std::find(std::begin(kWords), std::end(kWords), word) != std::end(kWords);
}

enum class Handler { NONE, ON_EXCEPTION, NOT_ON_EXCEPTION };

// [ON] EXCEPTION or NOT [ON] EXCEPTION at the cursor; `words` is how many
// tokens (layout included) the phrase header spans.
Handler handler_at(const ITokenStream& lexeme_feed, std::ptrdiff_t& words) {
  auto [token, offset] = peek_word(lexeme_feed, 0);
  Handler kind = Handler::ON_EXCEPTION;
  if (keyword_word(token) == "NOT") {
    kind = Handler::NOT_ON_EXCEPTION;
    std::tie(token, offset) = peek_word(lexeme_feed, offset + 1);
  }
  if (keyword_word(token) == "ON") std::tie(token, offset) = peek_word(lexeme_feed, offset + 1);
  if (keyword_word(token) != "EXCEPTION") return Handler::NONE;
  words = offset + 1;
  return kind;
}

class StatementReader {
 public:
  StatementReader(StatementScope& scope, XmlJsonStatement& node)
      : scope_(scope),
        lexeme_feed_(scope.feed()),
        node_(node),
        terminator_("END-" + node.verb),
        reads_procedure_(node.verb == "XML" && node.action == "PARSE"),
        parses_(node.action == "PARSE") {}

  // Everything after the operands: phrase words into the clause text,
  // handlers as nested statements, up to the terminator, a period or a
  // word that belongs to the enclosing code.
  void read_phrases() {
    bool after_handler = false;
    bool on_exception_read = false;
    bool not_on_exception_read = false;
    bool in_suppress = false;
    while (!lexeme_feed_.is_empty()) {
      const Token* token = lexeme_feed_.peek(0);
      if (token == nullptr) break;
      const std::string word = keyword_word(token);
      if (word == terminator_) {
        lexeme_feed_.consume();
        break;
      }
      if (token->value == ".") break;
      if (is_layout_but_continuation(token)) {
        lexeme_feed_.consume();
        continue;
      }
      std::ptrdiff_t header = 0;
      if (const Handler kind = handler_at(lexeme_feed_, header); kind != Handler::NONE) {
        // A handler read already, or ON EXCEPTION after NOT ON EXCEPTION,
        // is a statement's around this one (this one nested in its
        // ON EXCEPTION body).
        const bool negated = kind == Handler::NOT_ON_EXCEPTION;
        if (not_on_exception_read || (!negated && on_exception_read)) break;
        (negated ? not_on_exception_read : on_exception_read) = true;
        for (std::ptrdiff_t i = 0; i < header; ++i) lexeme_feed_.consume();
        read_handler(kind);
        after_handler = true;
        continue;
      }
      // Only another handler or the terminator may follow a handler.
      if (after_handler) break;
      if (word == "SUPPRESS") {
        in_suppress = true;
      } else if ((word == "XML" || word == "JSON") &&
                 !XmlJsonStatementParser().matches(lexeme_feed_)) {
        // CONVERTING ... TO JSON BOOLEAN: a phrase word, not a new statement.
      } else if (in_suppress && word == "WHEN" &&
                 is_suppress_value(peek_word(lexeme_feed_, 1).first)) {
        // SUPPRESS ... WHEN ZERO: the phrase's own WHEN.
      } else if (ends_operands(token)) {
        break;
      } else if (!is_layout_token(token) && scope_.at_paragraph_header()) {
        break;
      }
      if (reads_procedure_ && word == "PROCESSING") {
        read_processing_procedure();
        continue;
      }
      take_phrase_word(token, word);
    }
    if (!words_.empty()) node_.set_clause_text(joined_words());
  }

 private:
  void take_word() { words_.push_back(lexeme_feed_.consume().value); }

  // Takes the clause word at the cursor, noting the data name it is in the
  // phrase it stands in: the node models these items, and the clause text
  // alone cannot tell them from the literals beside them.
  void take_phrase_word(const Token* token, const std::string& word) {
    const bool literal = is_literal_token(token) || token->type == TokenType::FIGURATIVE_CONSTANT;
    if (!literal) {
      if (std::optional<Phrase> opened = phrase_opened_by(word)) {
        phrase_ = *opened;
        take_word();
        return;
      }
    }
    const bool name = !literal && is_name_token(*token) && !is_phrase_keyword(word);
    switch (phrase_) {
      case Phrase::OTHER:
        break;
      case Phrase::INTO:
        if (name) note_item(node_.phrase_writes);
        phrase_ = Phrase::OTHER;
        return;
      case Phrase::ONE_ITEM:
        if (word == "IS") break;
        if (name) note_item(node_.phrase_reads);
        phrase_ = Phrase::OTHER;
        return;
      case Phrase::VALIDATING:
        if (word == "WITH") break;
        if (name && word != "FILE") {
          note_item(node_.phrase_reads);
          phrase_ = Phrase::OTHER;
          return;
        }
        phrase_ = Phrase::OTHER;
        break;
      case Phrase::NAMED:
        if (word == "IS") {
          phrase_ = Phrase::NAMED_VALUE;
        } else if (name) {
          note_item(members());
          return;
        }
        break;
      case Phrase::NAMED_VALUE:
        phrase_ = Phrase::NAMED;
        break;
      case Phrase::SUPPRESS:
      case Phrase::CONVERTING:
        if (word == "USING" && phrase_ == Phrase::CONVERTING) {
          phrase_ = Phrase::CONVERTING_USING;
        } else if (name) {
          note_item(members());
          return;
        }
        break;
      case Phrase::CONVERTING_USING:
        if (word == "ALSO") {
          phrase_ = Phrase::CONVERTING;
        } else if (name) {
          note_item(members());
          return;
        }
        break;
    }
    take_word();
  }

  std::optional<Phrase> phrase_opened_by(const std::string& word) const {
    if (word == "INTO" && parses_ && node_.verb == "JSON") return Phrase::INTO;
    if (word == "ENCODING" || word == "NAMESPACE" || word == "NAMESPACE-PREFIX")
      return Phrase::ONE_ITEM;
    if (word == "VALIDATING") return Phrase::VALIDATING;
    // VALIDATING WITH item: the phrase's own WITH.
    if (word == "WITH" && phrase_ == Phrase::VALIDATING) return std::nullopt;
    if (word == "NAME" || word == "TYPE") return Phrase::NAMED;
    if (word == "SUPPRESS") return Phrase::SUPPRESS;
    if (word == "CONVERTING") return Phrase::CONVERTING;
    if (word == "COUNT" || word == "RETURNING" || word == "WITH" || word == "DETAIL")
      return Phrase::OTHER;
    return std::nullopt;
  }

  // The members of the GENERATE source are read, those of the PARSE
  // receiving item stored into.
  std::vector<std::string>& members() { return parses_ ? node_.phrase_writes : node_.phrase_reads; }

  // Takes the name at the cursor with its OF/IN qualifiers into `items`.
  void note_item(std::vector<std::string>& items) {
    std::string item = lexeme_feed_.peek(0)->value;
    take_word();
    items.push_back(item + take_qualifiers(lexeme_feed_, words_));
  }

  // Takes the word at the cursor when it reads `word`.
  bool take_if(std::string_view word) {
    skip_markup_layout(lexeme_feed_);
    if (keyword_word(lexeme_feed_.peek(0)) != word) return false;
    take_word();
    return true;
  }

  std::optional<std::string> take_procedure_name() {
    skip_markup_layout(lexeme_feed_);
    const Token* token = lexeme_feed_.peek(0);
    if (!is_procedure_name_token(token)) return std::nullopt;
    take_word();
    return token->value;
  }

  // PROCESSING [PROCEDURE] [IS] name [THRU|THROUGH name]: the words stay in
  // the clause text and the range is recorded, so the procedures count as
  // referenced.
  void read_processing_procedure() {
    take_word();
    take_if("PROCEDURE");
    take_if("IS");
    std::optional<std::string> first = take_procedure_name();
    if (!first) return;
    std::optional<std::string> last;
    auto [thru, offset] = peek_word(lexeme_feed_, 0);
    const std::string thru_word = keyword_word(thru);
    if ((thru_word == "THRU" || thru_word == "THROUGH") &&
        is_procedure_name_token(peek_word(lexeme_feed_, offset + 1).first)) {
      take_if(thru_word);
      last = take_procedure_name();
    }
    node_.set_processing_procedure(*first, last);
  }

  // The handler's statements end at a scope terminator (this statement's is
  // left for the caller), ELSE, WHEN, a period or a word no parser claims.
  void read_handler(Handler kind) {
    if (kind == Handler::ON_EXCEPTION) {
      scope_.continue_with({Continuation::kNotException});
      node_.set_on_exception(collect_clause_stmts(scope_, {terminator_, "NOT"}));
    } else {
      scope_.continue_with({});
      node_.set_not_on_exception(collect_clause_stmts(scope_, {terminator_}));
    }
  }

  std::string joined_words() const {
    std::string text;
    for (const std::string& word : words_) {
      if (!text.empty()) text += ' ';
      text += word;
    }
    return text;
  }

  StatementScope& scope_;
  ITokenStream& lexeme_feed_;
  XmlJsonStatement& node_;
  const std::string terminator_;
  const bool reads_procedure_;
  const bool parses_;
  Phrase phrase_ = Phrase::OTHER;
  std::vector<std::string> words_;
};

}  // namespace

XmlJsonStatementParser::~XmlJsonStatementParser() = default;

bool XmlJsonStatementParser::matches(ITokenStream& lexeme_feed) const {
  const Token* verb = lexeme_feed.peek(0);
  // Asked for every statement: compare in place rather than upper-case a copy.
  if (verb == nullptr || verb->value.empty() || !is_keyword_in(verb, VERBS)) return false;
  // The action may follow a few layout tokens, never more than five.
  for (std::ptrdiff_t offset = 1; offset <= 5; ++offset) {
    const Token* token = lexeme_feed.peek(offset);
    if (token == nullptr) return false;
    if (is_layout_but_continuation(token)) continue;
    return !token->value.empty() && is_keyword_in(token, ACTIONS);
  }
  return false;
}

core::NodePtr XmlJsonStatementParser::parse(ITokenStream& lexeme_feed,
                                            ParseContext* /*context*/) const {
  StatementScope scope(lexeme_feed);
  ParseContext* context = get_parse_context(lexeme_feed);
  const std::string verb = token_value_upper(scope.verb());
  const SourceLocation location = scope.location();

  std::string action;
  if (!lexeme_feed.is_empty()) action = token_value_upper(&scope.take());

  auto node = korvane::make_node<XmlJsonStatement>(verb, action, location);

  const Token* operand = scope.next();
  if (!is_operand(operand)) {
    report_parse_error(context, verb + " " + action + " requires an operand", location);
    return node;
  }
  // Operands keep their qualifiers and subscript ("ENT OF TAB ( I )").
  node->set_primary_operand(consume_optional_qualifiers(lexeme_feed, scope.take().value));

  if (action == "GENERATE" && scope.take_word("FROM")) {
    const Token* source = scope.next();
    if (is_operand(source)) {
      node->set_from_item(consume_optional_qualifiers(lexeme_feed, scope.take().value));
    } else {
      report_parse_error(context, verb + " GENERATE requires a source item after FROM", location);
    }
  }

  StatementReader(scope, *node).read_phrases();
  // Only a period right after the statement belongs to it.
  consume_period(lexeme_feed);
  return node;
}

}  // namespace korvane::parsers::statements
