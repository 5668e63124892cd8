/*
 * Recognises EXEC blocks whose second word is SQL, CICS, IMS or DLI and turns them into tree
 * nodes. matches() peeks at the two opening words; parse() relies on that check, consumes both and
 * reads the rest. SQL text goes to the SQL model. CICS and DL/I blocks are read here in a fixed
 * order: command word, block text up to END-EXEC, then a scan of that collected text for options
 * or arguments. Both scans share _read_paren_group and _skip_quoted, so quotes and nested
 * parentheses follow the same rules in each.
 */
#include "korvane/parsers/statements/exec_statements.hpp"

#include <memory>

#include "korvane/models/sql_nodes.hpp"
#include "korvane/parsers/statements/exec_statements_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::parsers::statements {

namespace {

bool is_quote(char c) { return c == '\'' || c == '"'; }

// Byte length of the white-space character at `pos`, 0 when it is none.
// ASCII is answered directly; other characters decode first.
std::size_t space_length(std::string_view text, std::size_t pos) {
  // The cast matters because char may be signed: a byte of 0x80 or above could otherwise be
  // negative and pass the ASCII test. The caller guarantees that pos lies inside the text.
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    return (c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F)) ? 1 : 0;
  }
  std::size_t next = pos;
  // Decoding moves next past the character, so next - pos is its length in bytes, and a two-byte
  // space answers 2.
  const char32_t cp = support::decode_utf8(text, next);
  return support::is_space(cp) ? next - pos : 0;
}

// A word runs up to white space, a parenthesis or a quote character.
std::size_t word_end(std::string_view text, std::size_t pos) {
  // Answers pos itself when a delimiter already stands there, so the scanners deal with spaces,
  // parentheses and quotes first; an empty word would leave them stuck in place. From 0 in
  // MAP('M1') the word ends at 3.
  while (pos < text.size() && text[pos] != '(' && text[pos] != ')' && !is_quote(text[pos]) &&
         space_length(text, pos) == 0) {
    ++pos;
  }
  return pos;
}

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const std::size_t len = space_length(text, pos);
    if (len == 0) break;
    pos += len;
  }
  return pos;
}

bool is_exec_word(const Token* token) {
  // EXEC may arrive under its own token type or as a plain identifier; the identifier is accepted
  // in any letter case.
  return token != nullptr &&
         (token->type == TokenType::EXEC ||
          (token->type == TokenType::IDENTIFIER && token_value_upper(token) == "EXEC"));
}

// The word after EXEC; line ends between the two are passed over.
const Token* second_word(const ITokenStream& lexeme_feed) {
  if (!is_exec_word(lexeme_feed.peek(0))) return nullptr;
  return peek_past_noise(lexeme_feed, 1).first;
}

// The token must not be null, which the callers test first, and word must be given in upper case
// because the token's text is upper-cased before the comparison.
bool identifier_reads(const Token* token, std::string_view word) {
  return token->type == TokenType::IDENTIFIER && !token->value.empty() &&
         token_value_upper(token) == word;
}

// Consumes EXEC and the word after it; answers the location of EXEC. The
// block's text begins right after that word: its line ends stay.
SourceLocation consume_exec_opening(ITokenStream& lexeme_feed) {
  const StatementScope scope(lexeme_feed);
  // The scope has already taken EXEC, so this takes the second word. Which word it was is not
  // checked again; matches() has settled that.
  if (!lexeme_feed.is_empty()) lexeme_feed.consume();
  return scope.location();
}

// A token with an empty value that is not layout does not count as blank, so take_command_word
// stops at it instead of passing over it.
bool is_blank_token(const Token* token) {
  return token != nullptr &&
         (is_layout_token(token) || (!token->value.empty() && support::isspace(token->value)));
}

// Passes blank tokens and answers the command word (upper case), consuming
// it; empty when END-EXEC or nothing usable follows.
std::string take_command_word(ITokenStream& lexeme_feed) {
  while (!lexeme_feed.is_empty() && is_blank_token(lexeme_feed.peek(0))) lexeme_feed.consume();
  const Token* token = lexeme_feed.peek(0);
  if (token == nullptr || token->value.empty() || token->type == TokenType::EOF_) return {};
  std::string command = support::upper(token->value);
  // END-EXEC is left in the feed, because collect_block_text stops at it. Consumed here, it would
  // let the text run on into the statements that follow.
  if (command == "END-EXEC") return {};
  lexeme_feed.consume();
  return command;
}

// The text of a CICS or DL/I block up to END-EXEC (consumed), as written:
// its line ends kept, a blank only where the source leaves a gap. The
// lexer keeps these blocks' literals as written, so every word's width in
// the source is known and FILE('CUSTF') stays together; a literal that
// reaches here without its written form is shown in apostrophes, with a
// blank after it.
std::string collect_block_text(ITokenStream& lexeme_feed) {
  std::string text;
  // The last token written whose source width is known. It is null at the start, after a line end
  // and after a rebuilt literal, and null means the next token cannot count as adjacent.
  const Token* previous = nullptr;
  std::size_t previous_width = 0;
  while (!lexeme_feed.is_empty()) {
    const Token* token = lexeme_feed.peek(0);
    // An unterminated block ends here with the text gathered so far, and the end-of-input token
    // stays in the feed.
    if (token == nullptr || token->type == TokenType::EOF_) break;
    lexeme_feed.consume();
    if (is_end_exec(*token)) break;
    if (token->type == TokenType::NEWLINE) {
      text += '\n';
      previous = nullptr;
      continue;
    }
    // Layout adds nothing itself; the gap it leaves shows up as a column difference at the next
    // token.
    if (is_layout_token(token)) continue;
    std::string piece;
    bool width_known = true;
    if (token->type != TokenType::STRING_LITERAL) {
      piece = token->value;
    } else if (token->raw_value) {
      piece = *token->raw_value;
    } else {
      width_known = false;
      piece = "'";
      // Apostrophes inside the value are doubled so that the scanners read the result as one
      // literal: O'NEIL becomes 'O''NEIL'.
      for (char c : token->value) {
        piece += c;
        if (c == '\'') piece += '\'';
      }
      piece += "'";
    }
    // Two tokens touch when the second starts in the column where the first ends. With FILE at
    // column 10, width 4, a parenthesis at column 14 is adjacent and joins without a blank; at
    // column 15 it would get one.
    const bool adjacent =
        previous != nullptr && previous->location.line == token->location.line &&
        previous->location.column + static_cast<int>(previous_width) == token->location.column;
    if (!text.empty() && text.back() != '\n' && !adjacent) text += ' ';
    text += piece;
    previous = width_known ? token : nullptr;
    // The width is counted in code points, not bytes, to be comparable with the columns; a byte
    // count would report gaps after non-ASCII text.
    previous_width = support::cp_length(piece);
  }
  return text;
}

}  // namespace

// --- nodes ------------------------------------------------------------------------

ExecCicsStatement::ExecCicsStatement(SourceLocation location)
    : ASTNode(support::interned<"EXEC_CICS">(), location) {}
ExecCicsStatement::~ExecCicsStatement() = default;
std::string ExecCicsStatement::class_name() const { return "ExecCicsStatement"; }

Json ExecCicsStatement::to_dict() const {
  // The tree form is produced by replaying write_json, so a member added there appears in both
  // forms.
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

void ExecCicsStatement::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("cics_command", cics_command);
  out.member("cics_text", cics_text);
  out.key("options");
  // options is a public member and may have been set to something else; the output still holds an
  // object under this key, empty in that case.
  if (options.is_object()) {
    out.tree(options);
  } else {
    out.begin_object();
    out.end_object();
  }
  // A node without a location is written with line and column 0, so the key is present either way.
  out.key("location");
  (location ? *location : SourceLocation(0, 0)).write_json(out);
  out.end_object();
}

ExecImsStatement::ExecImsStatement(SourceLocation location)
    : ASTNode(support::interned<"EXEC_IMS">(), location) {}
ExecImsStatement::~ExecImsStatement() = default;
std::string ExecImsStatement::class_name() const { return "ExecImsStatement"; }

Json ExecImsStatement::to_dict() const {
  return support::build_json([&](support::JsonSink& sink) { write_json(sink); });
}

void ExecImsStatement::write_json(support::JsonSink& out) const {
  out.begin_object();
  out.member("node_type", node_type);
  out.member("ims_command", ims_command);
  out.member("ims_call_type", ims_call_type);
  out.member("ims_text", ims_text);
  out.member("arguments", arguments);
  out.key("location");
  (location ? *location : SourceLocation(0, 0)).write_json(out);
  out.end_object();
}

const std::set<std::string, std::less<>>& IMS_CALL_TYPES() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::set<std::string, std::less<>> kTypes = {
      "GU", "GN", "GNP", "ISRT", "REPL", "DLET", "CHKP", "ROLLB", "TERM", "XRST", "XDLT"};
  return kTypes;
}

// --- scanners ------------------------------------------------------------------------

std::size_t _skip_quoted(std::string_view text, std::size_t start) {
  // start must be at a quote. The scanners continue from the returned index, so it has to lie
  // beyond start or their loops would not end.
  return quoted_literal_end(text, start);
}

std::pair<std::string, std::size_t> _read_paren_group(std::string_view text, std::size_t start) {
  int depth = 0;
  const std::size_t inner = start + 1;
  std::size_t i = start;
  // The "(" at start raises depth to 1, and the ")" that brings it back to 0 closes the group. For
  // "(A(1)) B" from 0 the depth runs 1, 2, 1, 0 and the answer is "A(1)" with index 6.
  while (i < text.size()) {
    const char c = text[i];
    // Literals are jumped over whole, so a parenthesis inside quotes does not change the depth.
    if (is_quote(c)) {
      i = _skip_quoted(text, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return {_normalize_arg_text(text.substr(inner, i - inner)), i + 1};
    }
    ++i;
  }
  // substr throws when its position is past the end, hence the min for a start at the very end of
  // the text.
  return {_normalize_arg_text(text.substr(std::min(inner, text.size()))), text.size()};
}

std::string _normalize_arg_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A blank is held back until the next character is known: a parenthesis or the end of the text
  // drops it, anything else writes it. So " A ( 1 ) B " becomes "A(1) B", where the blank after
  // ")" survives.
  bool pending_blank = false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (const std::size_t len = space_length(text, i); len != 0) {
      // No blank at the start or right after "(".
      if (!out.empty() && out.back() != '(') pending_blank = true;
      i += len;
      continue;
    }
    const char c = text[i];
    if (c == '(' || c == ')') {
      pending_blank = false;
      out += c;
      ++i;
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    if (is_quote(c)) {
      // A literal is kept exactly as written, its blanks included.
      const std::size_t end = _skip_quoted(text, i);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

Json _parse_cics_options(std::string_view text) {
  Json options = Json::object();
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '(' || c == ')') {
      ++i;
      continue;
    }
    if (const std::size_t len = space_length(text, i); len != 0) {
      i += len;
      continue;
    }
    // A literal outside a parenthesised group belongs to no keyword and is passed over, so words
    // inside it do not become options.
    if (is_quote(c)) {
      i = _skip_quoted(text, i);
      continue;
    }
    const std::size_t j = word_end(text, i);
    std::string keyword = support::upper(text.substr(i, j - i));
    i = j;
    // Blanks between keyword and group are allowed. "MAP ('M1') ERASE" gives MAP the text 'M1',
    // quotes included, and ERASE null.
    const std::size_t k = skip_spaces(text, j);
    if (k < text.size() && text[k] == '(') {
      auto [value, next] = _read_paren_group(text, k);
      options[keyword] = std::move(value);
      i = next;
    } else {
      options[keyword] = nullptr;
    }
  }
  return options;
}

std::vector<std::string> _parse_ims_arguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (const std::size_t len = space_length(text, i); len != 0) {
      // Unlike the CICS scan, this one keeps literals and groups without a leading word as
      // arguments of their own.
      i += len;
    } else if (c == '(') {
      auto [inner, next] = _read_paren_group(text, i);
      // The parentheses are put back around the normalised text, so an unclosed group comes out
      // closed.
      arguments.push_back("(" + inner + ")");
      i = next;
    } else if (c == ')') {
      ++i;
    } else if (is_quote(c)) {
      const std::size_t end = _skip_quoted(text, i);
      arguments.emplace_back(text.substr(i, end - i));
      i = end;
    } else {
      const std::size_t j = word_end(text, i);
      std::string word(text.substr(i, j - i));
      i = j;
      const std::size_t k = skip_spaces(text, j);
      // A word and the group after it form one argument, without the blank between them: "SEGMENT
      // (CUST) WHERE (ID = X)" gives SEGMENT(CUST) and WHERE(ID = X).
      if (k < text.size() && text[k] == '(') {
        auto [inner, next] = _read_paren_group(text, k);
        arguments.push_back(word + "(" + inner + ")");
        i = next;
      } else {
        arguments.push_back(std::move(word));
      }
    }
  }
  return arguments;
}

// --- parsers -------------------------------------------------------------------------

bool ExecSqlStatementParser::matches(ITokenStream& lexeme_feed) const {
  const Token* second = second_word(lexeme_feed);
  return second != nullptr && (second->type == TokenType::SQL || identifier_reads(second, "SQL"));
}

NodePtr ExecSqlStatementParser::parse(ITokenStream& lexeme_feed, ParseContext* /*context*/) const {
  const SourceLocation location = consume_exec_opening(lexeme_feed);
  const std::string sql_text = collect_exec_sql_text(lexeme_feed);
  std::vector<std::string> warnings;
  // The warnings are gathered in a local list because the model knows nothing of the feed; they
  // are passed on below.
  auto node = models::parse_exec_sql(sql_text, location, &warnings);
  // Problems with the block's content belong in the parse's warnings.
  const ParseContext* context = get_parse_context(lexeme_feed);
  // The context comes from the feed, not from the unused parameter. Without a context or a host
  // the warnings are dropped and the node is still returned.
  for (const std::string& warning : warnings) {
    if (context != nullptr && context->host != nullptr) context->host->add_warning(warning);
  }
  return node;
}

bool ExecCicsStatementParser::matches(ITokenStream& lexeme_feed) const {
  const Token* second = second_word(lexeme_feed);
  return second != nullptr && (second->type == TokenType::CICS || identifier_reads(second, "CICS"));
}

NodePtr ExecCicsStatementParser::parse(ITokenStream& lexeme_feed, ParseContext* /*context*/) const {
  auto node = korvane::make_node<ExecCicsStatement>(consume_exec_opening(lexeme_feed));
  // The command must be taken before the text is collected, so it is not part of cics_text. SEND
  // MAP('M1') gives the command SEND, the text MAP('M1') and one option, MAP.
  node->cics_command = take_command_word(lexeme_feed);
  node->cics_text = collect_block_text(lexeme_feed);
  node->options = _parse_cics_options(node->cics_text);
  return node;
}

bool ExecImsStatementParser::matches(ITokenStream& lexeme_feed) const {
  const Token* second = second_word(lexeme_feed);
  // IMS and DLI are looked for as identifiers, with no token type of their own, and both lead to
  // the same node.
  return second != nullptr && (identifier_reads(second, "IMS") || identifier_reads(second, "DLI"));
}

NodePtr ExecImsStatementParser::parse(ITokenStream& lexeme_feed, ParseContext* /*context*/) const {
  auto node = korvane::make_node<ExecImsStatement>(consume_exec_opening(lexeme_feed));
  node->ims_command = take_command_word(lexeme_feed);
  // The set holds upper-case words and take_command_word answers in upper case, so a plain lookup
  // is enough. Any other command leaves the type at UNKNOWN but is still kept in ims_command.
  if (IMS_CALL_TYPES().count(node->ims_command) != 0) node->ims_call_type = node->ims_command;
  node->ims_text = collect_block_text(lexeme_feed);
  node->arguments = _parse_ims_arguments(node->ims_text);
  return node;
}

}  // namespace korvane::parsers::statements
