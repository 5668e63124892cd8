#include "korvane/parsers/divisions/procedure_division.hpp"

#include <string_view>

#include "korvane/core/division_base.hpp"
#include "korvane/core/token_stream.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/models/program.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/parsers/divisions/procedure_headers.hpp"
#include "korvane/parsers/divisions/verb_table.hpp"
#include "korvane/parsers/statements/statement_reading.hpp"
#include "korvane/support/logger.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

namespace {

const support::Logger& log() {
  static const support::Logger& logger =
      support::get_logger("korvane.parsers.divisions.procedure_division");
  return logger;
}

bool is_division_word(std::string_view word) {
  return word == "IDENTIFICATION" || word == "ENVIRONMENT" || word == "DATA";
}

// DATA, or DATA DIVISION as one token value.
bool stops_at_division(std::string_view word) {
  if (is_division_word(word)) return true;
  constexpr std::string_view kSuffix = " DIVISION";
  return word.size() > kSuffix.size() && word.ends_with(kSuffix) &&
         is_division_word(word.substr(0, word.size() - kSuffix.size()));
}

// ID DIVISION, the short header of a program that follows (a nested or a
// sibling one); ID alone may be a name.
bool at_short_identification_header(const core::ITokenStream& lexeme_feed,
                                    std::string_view upper_word) {
  return upper_word == "ID" && core::at_division_boundary(lexeme_feed);
}

bool is_stray_word(std::string_view word) {
  return word == "ELSE" || word == "WHEN" || word == "END-IF" || word == "END-PERFORM" ||
         word == "END-EVALUATE";
}

bool is_non_name(std::string_view word) {
  return word == "SECTION" || word == "IDENTIFICATION" || word == "ENVIRONMENT" || word == "DATA" ||
         word == "END" || word == "PROGRAM" || word == "DIVISION";
}

bool is_paragraph_stop_word(std::string_view word) {
  return word == "END" || word == "IDENTIFICATION" || word == "ENVIRONMENT" || word == "DATA";
}

// Asked of every statement's first word: an ASCII first letter that
// upper-cases to none of E, I, D starts no stop word, and the word need not
// be folded.
bool may_be_paragraph_stop_word(std::string_view word) {
  if (word.empty()) return false;
  const auto first = static_cast<unsigned char>(word.front());
  if (first >= 0x80) return true;
  const char up = static_cast<char>(first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first);
  return up == 'E' || up == 'I' || up == 'D';
}

// Whether a period closes the statement just read: its parser took the
// period, or the period stands next.
bool period_follows(const core::ITokenStream& lexeme_feed) {
  if (statements::sentence_closed(lexeme_feed)) return true;
  const Token* next = statements::peek_past_noise(lexeme_feed, 0).first;
  return next != nullptr && (next->type == TokenType::PERIOD || next->value == ".");
}

// A listing directive line the front end turned into a line end that keeps
// its word as written text (EJECT, SKIP1, SKIP2, SKIP3 alone on a line): its
// statement, or null for other tokens.
NodePtr listing_directive_statement(const Token& token) {
  if (token.type != TokenType::NEWLINE || !token.raw_value || token.raw_value->size() != 5)
    return nullptr;
  const statements::UpperWord word(*token.raw_value);
  const std::string_view upper = word;
  if (upper == "EJECT")
    return korvane::make_node<models::statements::EjectStatement>(token.location);
  if (upper.starts_with("SKIP") && upper[4] >= '1' && upper[4] <= '3')
    return korvane::make_node<models::statements::SkipStatement>(token.location, upper[4] - '0');
  return nullptr;
}

// support::upper(name), folded in place for the ASCII names nearly every
// program declares.
std::string upper_declared_name(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) return support::upper(name);
    if (b >= 'a' && b <= 'z') c = static_cast<char>(b - ('a' - 'A'));
  }
  return upper;
}

// Drops trailing implicit paragraphs that hold no statement.
void clean_implicit(std::vector<ParagraphRecord>& paragraphs) {
  while (!paragraphs.empty() && paragraphs.back()._is_implicit_paragraph &&
         paragraphs.back().statements.empty()) {
    paragraphs.pop_back();
  }
}

// The walk's records, for parse_division: what each paragraph holds, the
// sections by name.
class ContentBuilder {
 public:
  void enter_section(std::string name, const SourceLocation& location) {
    SectionRecord section;
    section.name = std::move(name);
    section.location = location;
    std::size_t index = content_.sections.size();
    for (std::size_t i = 0; i < content_.sections.size(); ++i) {
      if (content_.sections[i].first == section.name) index = i;
    }
    if (index == content_.sections.size()) {
      content_.section_order.push_back(section.name);
      content_.sections.emplace_back(section.name, std::move(section));
    } else {
      content_.sections[index].second = std::move(section);
    }
    current_ = index;
  }
  void leave_section() { current_ = kNoSection; }

  bool last_is_implicit() {
    const std::vector<ParagraphRecord>& paragraphs = active();
    return !paragraphs.empty() && paragraphs.back()._is_implicit_paragraph;
  }
  void open_implicit(const SourceLocation& location) {
    ParagraphRecord implicit;
    implicit.location = location;
    implicit._is_implicit_paragraph = true;
    active().push_back(std::move(implicit));
  }
  void add_to_implicit(StatementRecord record) {
    active().back().statements.push_back(std::move(record));
  }

  // The list the walk fills with the next paragraph's statements.
  std::vector<StatementRecord>& statement_buffer() {
    buffer_ = {};
    // Most paragraphs hold a few statements: room for them up front saves
    // the first regrowths.
    buffer_.reserve(4);
    return buffer_;
  }
  void add_paragraph(std::string name, const SourceLocation& location) {
    ParagraphRecord paragraph;
    paragraph.name = std::move(name);
    paragraph.location = location;
    paragraph.statements = std::move(buffer_);
    active().push_back(std::move(paragraph));
  }

  void finish() {
    clean_implicit(content_.paragraphs);
    for (auto& [name, section] : content_.sections) clean_implicit(section.paragraphs);
  }

  ProcedureDivisionContent take() { return std::move(content_); }

 private:
  // (A plain index: g++ -O2 takes an optional here for uninitialised.)
  static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

  std::vector<ParagraphRecord>& active() {
    return current_ != kNoSection ? content_.sections[current_].second.paragraphs
                                  : content_.paragraphs;
  }

  ProcedureDivisionContent content_;
  std::size_t current_ = kNoSection;
  std::vector<StatementRecord> buffer_;
};

// The division's nodes, for parse: each paragraph's node is made when its
// statements are read and joins the division or its section at once, so
// the walk keeps one reused list of records, not one per paragraph. The
// sections join the division at the end, after its own paragraphs, as
// _create_ast_node adds them.
class NodeBuilder {
 public:
  explicit NodeBuilder(const SourceLocation& start_location)
      : division_(korvane::make_node<models::CobolDivision>("PROCEDURE", start_location)) {}

  void enter_section(std::string name, const SourceLocation& location) {
    auto node = korvane::make_node<models::CobolSection>(name, location);
    for (std::size_t i = 0; i < sections_.size(); ++i) {
      if (sections_[i].name == name) {
        // A repeated name replaces the section in place.
        sections_[i].container = Container{};
        sections_[i].node = std::move(node);
        current_ = i;
        return;
      }
    }
    sections_.push_back(Section{std::move(name), std::move(node), Container{}});
    current_ = sections_.size() - 1;
  }
  void leave_section() { current_ = kNoSection; }

  bool last_is_implicit() const { return active().last_implicit; }
  void open_implicit(const SourceLocation& location) {
    add(korvane::make_node<models::CobolParagraph>("", location), 0, true);
  }
  void add_to_implicit(StatementRecord record) {
    Container& container = active();
    ++container.records;
    ++container.last_records;
    attach(last_paragraph(), record);
  }

  std::vector<StatementRecord>& statement_buffer() {
    buffer_.clear();
    return buffer_;
  }
  void add_paragraph(std::string name, const SourceLocation& location) {
    auto node = korvane::make_node<models::CobolParagraph>(std::move(name), location);
    node->reserve_statements(buffer_.size());
    for (StatementRecord& record : buffer_) attach(*node, record);
    add(std::move(node), buffer_.size(), false);
    buffer_.clear();
  }

  // Drops a trailing implicit paragraph that holds no statement (there is
  // never more than one: an implicit paragraph follows none).
  void finish() {
    clean(top_, *division_, division_->paragraphs);
    for (Section& section : sections_)
      clean(section.container, *section.node, section.node->paragraphs);
  }

  NodePtr build() {
    std::int64_t paragraph_count = static_cast<std::int64_t>(division_->paragraphs.size());
    std::int64_t statement_count = static_cast<std::int64_t>(top_.records);
    for (Section& section : sections_) {
      paragraph_count += static_cast<std::int64_t>(section.node->paragraphs.size());
      statement_count += static_cast<std::int64_t>(section.container.records);
      division_->add_section(std::move(section.node));
    }
    division_->set_metadata("paragraph_count", paragraph_count);
    division_->set_metadata("section_count", static_cast<std::int64_t>(sections_.size()));
    division_->set_metadata("statement_count", statement_count);
    return std::move(division_);
  }

 private:
  static constexpr std::size_t kNoSection = static_cast<std::size_t>(-1);

  // What the division or a section holds beyond its node: the walk's
  // records of its paragraphs, null statements included (what the
  // division's statement count counts), and its last paragraph's.
  struct Container {
    std::size_t records = 0;
    std::size_t last_records = 0;
    bool last_implicit = false;
  };
  struct Section {
    std::string name;
    std::shared_ptr<models::CobolSection> node;
    Container container;
  };

  // A null statement counts but is not attached.
  static void attach(models::CobolParagraph& paragraph, StatementRecord& record) {
    if (!record.statement) return;
    if (record.ends_sentence) paragraph.sentence_ends.push_back(paragraph.statements.size());
    paragraph.add_statement(std::move(record.statement));
  }
  void add(std::shared_ptr<models::CobolParagraph> paragraph, std::size_t records, bool implicit) {
    Container& container = active();
    container.records += records;
    container.last_records = records;
    container.last_implicit = implicit;
    if (current_ != kNoSection) {
      sections_[current_].node->add_paragraph(std::move(paragraph));
    } else {
      division_->add_paragraph(std::move(paragraph));
    }
  }
  models::CobolParagraph& last_paragraph() {
    return current_ != kNoSection ? *sections_[current_].node->paragraphs.back()
                                  : *division_->paragraphs.back();
  }
  template <class Node>
  static void clean(const Container& container, Node& node,
                    std::vector<std::shared_ptr<models::CobolParagraph>>& paragraphs) {
    if (paragraphs.empty() || !container.last_implicit || container.last_records != 0) return;
    node.remove_child(paragraphs.back());
    paragraphs.pop_back();
  }
  Container& active() { return current_ != kNoSection ? sections_[current_].container : top_; }
  const Container& active() const {
    return current_ != kNoSection ? sections_[current_].container : top_;
  }

  std::shared_ptr<models::CobolDivision> division_;
  Container top_;
  std::vector<Section> sections_;  // in order of first appearance
  std::size_t current_ = kNoSection;
  std::vector<StatementRecord> buffer_;
};

}  // namespace

const SectionRecord* ProcedureDivisionContent::find_section(std::string_view name) const {
  for (const auto& [key, record] : sections) {
    if (key == name) return &record;
  }
  return nullptr;
}

// --- the parser object ---------------------------------------------------------------

ProcedureDivisionParser::ProcedureDivisionParser(core::IDivisionHost* host_) : _recovery(this) {
  host = host_;
  _statement_registry = &statement_registry();
}

ProcedureDivisionParser::~ProcedureDivisionParser() = default;

const core::FixedStatementRegistry* ProcedureDivisionParser::SHARED_REGISTRY() {
  return &statement_registry();
}

std::shared_ptr<const core::DataNameSet> ProcedureDivisionParser::_collect_known_data_names()
    const {
  auto names = std::make_shared<core::DataNameSet>();
  _collect_declared_names(names.get(), nullptr);
  return names;
}

core::DataNameSet ProcedureDivisionParser::_collect_other_declared_names() const {
  core::DataNameSet names;
  _collect_declared_names(nullptr, &names);
  return names;
}

void ProcedureDivisionParser::_collect_declared_names(core::DataNameSet* known,
                                                      core::DataNameSet* other) const {
  std::shared_ptr<models::CobolProgram> program = host ? host->current_program() : nullptr;
  std::shared_ptr<models::CobolDivision> division = program ? program->data_division() : nullptr;
  if (!division) return;
  // One walk for both sets (the walk of find_all_by_type, without its
  // cache), each node cast once. The kind's name first: it is cheaper than
  // a failing cast, and level-88 entries are the most common other nodes.
  for (const korvane::ASTNode* node : division->traverse_depth_first()) {
    if (node->node_type == "ConditionNameItem") {
      if (other != nullptr)
        if (const auto* condition = dynamic_cast<const models::ConditionNameItem*>(node))
          other->insert(upper_declared_name(condition->name));
      continue;
    }
    // Nearly every elementary item holds one: no name of its own, and
    // cheaper to tell by its kind than by a failing cast.
    if (node->node_type == "PictureClause") continue;
    // Only a data item's constructor gives a node the kind DataItem, and it
    // gives every data item that kind.
    const auto* item =
        node->node_type == "DataItem" ? static_cast<const models::CobolDataItem*>(node) : nullptr;
    if (known != nullptr && item != nullptr && !item->name.empty())
      known->insert(upper_declared_name(item->name));
    if (other == nullptr) continue;
    if (node->node_type == "RenamesItem") {
      if (const auto* renames = dynamic_cast<const models::RenamesItem*>(node))
        other->insert(upper_declared_name(renames->name));
    } else if (node->node_type == "FileDescription") {
      if (const auto* file = dynamic_cast<const models::CobolFileDescription*>(node))
        other->insert(upper_declared_name(file->file_name));
    } else if (item != nullptr) {
      if (const models::OccursClause* occurs = item->occurs_clause.get()) {
        for (const std::string& index : occurs->index_names)
          other->insert(upper_declared_name(index));
        if (occurs->indexed_by) other->insert(upper_declared_name(*occurs->indexed_by));
      }
    }
  }
}

void ProcedureDivisionParser::_attach_context(core::ITokenStream& lexeme_feed) const {
  auto* stream = lexeme_feed.as_token_stream();
  if (stream != nullptr && stream->_registry == nullptr) stream->_registry = _statement_registry;
  // A context never changes once made: the one attached for the statement
  // before, when only the stream holds it and it was made for the same
  // host, registry and names, is as good as a fresh one.
  if (stream != nullptr && _known_data_names) {
    const core::ParseContext* held = stream->_context.get();
    if (held != nullptr && held == stream->context_ptr() && stream->_context.use_count() == 2 &&
        held->host == host && held->registry == _statement_registry &&
        held->known_data_names == _known_data_names)
      return;
  }
  auto context = std::make_shared<core::ParseContext>(
      host, _statement_registry,
      _known_data_names ? _known_data_names : std::make_shared<const core::DataNameSet>());
  lexeme_feed.set_context(context);
  if (stream != nullptr) stream->_context = std::move(context);
}

// --- delegates -------------------------------------------------------------------------

void ProcedureDivisionParser::_warn_unsupported_statement(const Token* token) const {
  _recovery.warn_unsupported_statement(token);
}

bool ProcedureDivisionParser::_is_paragraph_or_section_start(
    const core::ITokenStream& lexeme_feed) const {
  return is_paragraph_or_section_start(lexeme_feed);
}

bool ProcedureDivisionParser::_is_section_marker(const core::ITokenStream& lexeme_feed) const {
  return is_section_marker(lexeme_feed);
}

bool ProcedureDivisionParser::_is_statement_keyword(std::string_view word) {
  return is_statement_keyword(word);
}

ParseError ProcedureDivisionParser::_wrap_unexpected(const std::exception& exc,
                                                     const Token* token) const {
  return _recovery.wrap_unexpected(exc, token);
}

void ProcedureDivisionParser::_handle_statement_error(const ParseError& error, const Token* token,
                                                      core::ITokenStream& lexeme_feed,
                                                      std::exception_ptr in_flight) const {
  _recovery.handle_statement_error(error, token, lexeme_feed, std::move(in_flight));
}

void ProcedureDivisionParser::_skip_to_next_statement(core::ITokenStream& lexeme_feed) const {
  _recovery.skip_to_next_statement(lexeme_feed);
}

// --- the walk --------------------------------------------------------------------------

const core::IStatementParser* ProcedureDivisionParser::find_parser(
    core::ITokenStream& lexeme_feed) const {
  return _statement_registry ? _statement_registry->find_parser(lexeme_feed) : nullptr;
}

bool ProcedureDivisionParser::dispatch(core::ITokenStream& lexeme_feed, const Token* token,
                                       const core::IStatementParser* parser, bool top_level,
                                       StatementRecord& record) {
  KORVANE_PROFILE_FUNCTION();
  if (parser == nullptr) {
    if (log().enabled_for(support::LogLevel::DEBUG)) {
      log().debug("No statement parser matched " + std::string(token_type_name(token->type)) + "=" +
                  support::py_repr(token->value) + "; skipping");
    }
    _warn_unsupported_statement(token);
    _skip_to_next_statement(lexeme_feed);
    return false;
  }
  if (log().enabled_for(support::LogLevel::DEBUG)) {
    const std::string value = top_level ? token->value.str() : support::py_repr(token->value);
    log().debug("Dispatch " + value + " -> " + core::detail::demangled_class_name(typeid(*parser)));
  }
  _attach_context(lexeme_feed);
  const Token* before = lexeme_feed.peek(0);
  try {
    record.statement = parser->parse(lexeme_feed);
    return true;
  } catch (const ParseError& error) {
    _handle_statement_error(error, token, lexeme_feed, std::current_exception());
  } catch (const std::exception& error) {
    _handle_statement_error(_wrap_unexpected(error, token), token, lexeme_feed);
  }
  // A parser that failed on its first token, which a registered parser
  // claims, leaves the recovery nothing to skip: move on by one token so the
  // same statement is not dispatched again forever.
  if (!lexeme_feed.is_empty() && lexeme_feed.peek(0) == before) lexeme_feed.consume();
  return false;
}

std::vector<StatementRecord> ProcedureDivisionParser::_parse_paragraph_statements(
    core::ITokenStream& lexeme_feed) {
  std::vector<StatementRecord> statements;
  // Most paragraphs hold a few statements: room for them up front saves
  // the first regrowths.
  statements.reserve(4);
  read_paragraph_statements(lexeme_feed, statements);
  return statements;
}

bool ProcedureDivisionParser::take_listing_directives(const core::ITokenStream& lexeme_feed,
                                                      std::vector<StatementRecord>& records) {
  // The layout between the statement before and the one at the cursor: a
  // statement reader may have stepped over part of it already.
  std::ptrdiff_t first = 0;
  const core::TokenStream* stream = lexeme_feed.as_token_stream();
  // The token sequence without a virtual call a token.
  const auto peek_at = [&](std::ptrdiff_t offset) {
    return stream != nullptr ? stream->peek(offset) : lexeme_feed.peek(offset);
  };
  while (statements::is_layout_token(peek_at(first - 1))) --first;
  std::ptrdiff_t last = 0;
  const Token* anchor = peek_at(0);
  for (; anchor != nullptr && statements::is_layout_token(anchor); anchor = peek_at(++last)) {
  }
  // The walk and the paragraph loop both look at the layout before a
  // paragraph header: it is taken once.
  if (first == last || (anchor != nullptr && anchor == _listing_anchor)) return false;
  _listing_anchor = anchor;
  bool taken = false;
  for (std::ptrdiff_t i = first; i < last; ++i) {
    const Token* token = peek_at(i);
    // Only a line end can stand for a directive line.
    if (token == nullptr || token->type != TokenType::NEWLINE) continue;
    if (NodePtr directive = listing_directive_statement(*token)) {
      StatementRecord record;
      record.statement = std::move(directive);
      records.push_back(std::move(record));
      taken = true;
    }
  }
  return taken;
}

void ProcedureDivisionParser::read_paragraph_statements(core::ITokenStream& lexeme_feed,
                                                        std::vector<StatementRecord>& statements) {
  while (!lexeme_feed.is_empty()) {
    take_listing_directives(lexeme_feed, statements);
    statements::skip_whitespace(lexeme_feed);
    if (lexeme_feed.is_empty()) break;
    const Token* token = lexeme_feed.peek(0);
    // The end-of-file token ends the division; it is left for the caller.
    if (token == nullptr || token->type == TokenType::EOF_) break;
    if (_is_paragraph_or_section_start(lexeme_feed)) break;
    if (may_be_paragraph_stop_word(token->value)) {
      const statements::UpperWord word(token->value);
      if (is_paragraph_stop_word(word) || at_short_identification_header(lexeme_feed, word)) break;
    }
    if (log().enabled_for(support::LogLevel::DEBUG)) {
      log().debug("Looking for parser for token " + std::string(token_type_name(token->type)) +
                  "=" + support::py_repr(token->value));
    }
    const core::IStatementParser* parser = find_parser(lexeme_feed);
    if (parser == nullptr && token->value == ".") {
      lexeme_feed.consume();  // a period left between statements
      continue;
    }
    StatementRecord record;
    if (dispatch(lexeme_feed, token, parser, /*top_level=*/false, record)) {
      record.ends_sentence = period_follows(lexeme_feed);
      statements.push_back(std::move(record));
    }
  }
}

template <class Builder>
void ProcedureDivisionParser::walk(core::ITokenStream& lexeme_feed, Builder& out) {
  auto known_names = std::make_shared<core::DataNameSet>();
  core::DataNameSet other_names;
  _collect_declared_names(known_names.get(), &other_names);
  _known_data_names = std::move(known_names);
  const statements::DataNamedVerbs data_named_verbs(_known_data_names.get(), &other_names);
  // The tokens of the paragraphs read so far are not read again: a large
  // program's stream gives them back as the walk goes on. The header before
  // the division stays, for the callers that still read it.
  core::TokenStream* stream = lexeme_feed.as_token_stream();
  const std::size_t floor = stream != nullptr ? stream->position() : 0;
  statements::skip_whitespace(lexeme_feed);
  while (!lexeme_feed.is_empty()) {
    std::vector<StatementRecord> directives;
    take_listing_directives(lexeme_feed, directives);
    statements::skip_whitespace(lexeme_feed);
    if (stream != nullptr) stream->forget_before(floor, stream->position());
    const Token* token = lexeme_feed.peek(0);
    if (token == nullptr || token->type == TokenType::EOF_) break;
    // Folded on the stack: a paragraph name is often too long for a
    // string's inline buffer, and most words are only compared.
    const statements::UpperWord upper_word(token->value);
    const std::string_view word = upper_word;
    // A directive goes with the statements outside any paragraph around it;
    // one right before a header (a section's first paragraph) is no
    // statement of any paragraph, and opens none.
    if (!directives.empty() &&
        (out.last_is_implicit() ||
         (_is_statement_keyword(word) && !_is_paragraph_or_section_start(lexeme_feed)))) {
      if (!out.last_is_implicit()) out.open_implicit(*directives.front().statement->location);
      for (StatementRecord& record : directives) out.add_to_implicit(std::move(record));
    }

    if (stops_at_division(word) || at_short_identification_header(lexeme_feed, word)) break;
    // The next method of a class definition, written without its header.
    if (word == "METHOD-ID") break;
    if (word == "END") {
      // The partner word may stand on the next line (END / PROGRAM X.).
      const auto [partner, partner_at] = statements::peek_past_noise(lexeme_feed, 1);
      if (partner != nullptr && !partner->value.empty()) {
        const std::string partner_word = support::upper(partner->value);
        // END PROGRAM, END METHOD, END OBJECT ...
        if (core::is_unit_end_word(partner_word) || partner_word == "DIVISION") break;
        if (partner_word == "DECLARATIVES") {
          // END DECLARATIVES closes the declaratives; it names no procedure,
          // and the paragraphs after it belong to no declarative section.
          out.leave_section();
          for (std::ptrdiff_t i = 0; i <= partner_at; ++i) lexeme_feed.consume();
          if (!lexeme_feed.is_empty() && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();
          continue;
        }
      }
    }
    if (word == "DECLARATIVES") {
      // The header that opens the declaratives, no paragraph either.
      lexeme_feed.consume();
      if (!lexeme_feed.is_empty() && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();
      continue;
    }
    if (is_stray_word(word) || word == ".") {
      lexeme_feed.consume();
      continue;
    }

    // A section header; a statement whose second or third word is SECTION
    // (EXIT SECTION) stays a statement.
    if (_is_section_marker(lexeme_feed) &&
        (!_is_statement_keyword(word) || statements::is_procedure_name_token(token))) {
      std::string section_name(word);
      const SourceLocation section_location = token->location;
      lexeme_feed.consume();
      while (!lexeme_feed.is_empty()) {
        const Token* next = lexeme_feed.peek(0);
        if (next == nullptr || next->value.empty() || support::upper(next->value) == "SECTION")
          break;
        lexeme_feed.consume();
      }
      if (!lexeme_feed.is_empty()) lexeme_feed.consume();  // SECTION
      // S2 SECTION 07: a segment number, no paragraph name, on this line or
      // the next.
      if (const auto [segment, segment_at] = statements::peek_past_noise(lexeme_feed);
          segment != nullptr && statements::is_procedure_name_token(segment) &&
          segment->type != TokenType::IDENTIFIER) {
        const Token* after = statements::peek_past_noise(lexeme_feed, segment_at + 1).first;
        if (after != nullptr && after->value == ".")
          for (std::ptrdiff_t i = 0; i <= segment_at; ++i) lexeme_feed.consume();
      }
      if (!lexeme_feed.is_empty() && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();
      out.enter_section(std::move(section_name), section_location);
      continue;
    }

    // RECOVER. / NOTE. / EXAMINE. name a paragraph.
    if (_is_statement_keyword(word) && !_is_paragraph_or_section_start(lexeme_feed)) {
      if (!out.last_is_implicit()) out.open_implicit(token->location);
      StatementRecord record;
      if (dispatch(lexeme_feed, token, find_parser(lexeme_feed), /*top_level=*/true, record)) {
        record.ends_sentence = period_follows(lexeme_feed);
        // Only this walk adds paragraphs, so the implicit one is still the last.
        out.add_to_implicit(std::move(record));
      }
      continue;
    }

    if (!is_non_name(word)) {
      std::string paragraph_name(word);
      const SourceLocation paragraph_location = token->location;
      lexeme_feed.consume();
      if (!lexeme_feed.is_empty() && lexeme_feed.peek(0)->value == ".") lexeme_feed.consume();
      std::vector<StatementRecord>& statements = out.statement_buffer();
      read_paragraph_statements(lexeme_feed, statements);
      out.add_paragraph(std::move(paragraph_name), paragraph_location);
      continue;
    }

    lexeme_feed.consume();
  }

  out.finish();
}

ProcedureDivisionContent ProcedureDivisionParser::parse_division(core::ITokenStream& lexeme_feed) {
  ContentBuilder out;
  walk(lexeme_feed, out);
  return out.take();
}

NodePtr ProcedureDivisionParser::parse(core::ITokenStream& lexeme_feed,
                                       const Token* /*division_token*/,
                                       const SourceLocation& start_location) {
  NodeBuilder out(start_location);
  walk(lexeme_feed, out);
  return out.build();
}

// --- the division node ----------------------------------------------------------------

NodePtr ProcedureDivisionParser::_create_ast_node(const Token* /*division_token*/,
                                                  const ProcedureDivisionContent& division_content,
                                                  const SourceLocation& start_location) {
  using models::CobolDivision;
  using models::CobolParagraph;
  using models::CobolSection;

  auto build_paragraph = [](const ParagraphRecord& record) {
    auto paragraph = korvane::make_node<CobolParagraph>(record.name, record.location);
    paragraph->reserve_statements(record.statements.size());
    for (const StatementRecord& statement : record.statements) {
      if (!statement.statement) continue;
      if (statement.ends_sentence) paragraph->sentence_ends.push_back(paragraph->statements.size());
      paragraph->add_statement(statement.statement);
    }
    return paragraph;
  };

  auto division = korvane::make_node<CobolDivision>("PROCEDURE", start_location);
  for (const ParagraphRecord& record : division_content.paragraphs) {
    division->add_paragraph(build_paragraph(record));
  }

  std::vector<std::string> order = division_content.section_order;
  if (order.empty()) {
    for (const auto& entry : division_content.sections) order.push_back(entry.first);
  }
  for (const std::string& name : order) {
    const SectionRecord* record = division_content.find_section(name);
    const SourceLocation location = record ? record->location : start_location;
    auto section = korvane::make_node<CobolSection>(name, location);
    if (record != nullptr) {
      for (const ParagraphRecord& paragraph : record->paragraphs) {
        section->add_paragraph(build_paragraph(paragraph));
      }
    }
    division->add_section(section);
  }

  std::int64_t paragraph_count = 0;
  std::int64_t statement_count = 0;
  auto count = [&](const std::vector<ParagraphRecord>& paragraphs) {
    paragraph_count += static_cast<std::int64_t>(paragraphs.size());
    for (const ParagraphRecord& paragraph : paragraphs) {
      statement_count += static_cast<std::int64_t>(paragraph.statements.size());
    }
  };
  count(division_content.paragraphs);
  for (const auto& entry : division_content.sections) count(entry.second.paragraphs);

  division->set_metadata("paragraph_count", paragraph_count);
  division->set_metadata("section_count",
                         static_cast<std::int64_t>(division_content.sections.size()));
  division->set_metadata("statement_count", statement_count);
  return division;
}

}  // namespace korvane::parsers::divisions
