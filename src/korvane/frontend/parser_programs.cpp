// The host parser's driving side: programs, their divisions, nesting and
// END PROGRAM.

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/parser_internal.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/parsers/divisions/identification_division.hpp"
#include "korvane/parsers/divisions/procedure_division.hpp"
#include "korvane/support/arena.hpp"
#include "korvane/support/profiler.hpp"
#include "korvane/support/text.hpp"

namespace korvane::frontend {

namespace {

using korvane::core::at_division_boundary;
using models::CobolDivision;
using models::CobolProgram;

// The division a header at the cursor opens ("IDENTIFICATION", ...), or "".
std::string division_at(const core::ITokenStream& lexeme_feed) {
  if (!core::at_division_boundary(lexeme_feed)) return "";
  const Token* token = lexeme_feed.peek(0);
  switch (token->type) {
    case TokenType::IDENTIFICATION_DIVISION:
      return "IDENTIFICATION";
    case TokenType::ENVIRONMENT_DIVISION:
      return "ENVIRONMENT";
    case TokenType::DATA_DIVISION:
      return "DATA";
    case TokenType::PROCEDURE_DIVISION:
      return "PROCEDURE";
    default:
      break;
  }
  std::string word = support::ascii_upper(token->value);
  const std::size_t blank = word.find(' ');
  if (blank != std::string::npos) word.resize(blank);
  return word == "ID" ? "IDENTIFICATION" : word;
}

// Consumes a division header: the header token, the word DIVISION when it
// stands apart, and (unless `keep_period`) the closing period.
void consume_division_header(core::ITokenStream& lexeme_feed, bool keep_period) {
  const Token& header = lexeme_feed.consume();
  if (header.value.find(' ') == std::string::npos) {
    std::ptrdiff_t offset = 0;
    const Token* word = _peek_word(lexeme_feed, offset);
    if (word != nullptr && support::iequals_ascii(word->value, "DIVISION")) {
      for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
    }
  }
  if (keep_period) return;
  std::ptrdiff_t offset = 0;
  const Token* period = _peek_word(lexeme_feed, offset);
  if (period != nullptr && period->type == TokenType::PERIOD) {
    for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
  }
}

// Consumes END PROGRAM [name] [.].
void consume_end_program(core::ITokenStream& lexeme_feed) {
  lexeme_feed.consume();  // END
  _skip_layout(lexeme_feed);
  lexeme_feed.consume();  // PROGRAM
  std::ptrdiff_t offset = 0;
  const Token* name = _peek_word(lexeme_feed, offset);
  if (name != nullptr && name->type != TokenType::PERIOD && name->type != TokenType::EOF_ &&
      !core::at_division_boundary(lexeme_feed)) {
    for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
  }
  offset = 0;
  const Token* period = _peek_word(lexeme_feed, offset);
  if (period != nullptr && period->type == TokenType::PERIOD) {
    for (std::ptrdiff_t i = 0; i <= offset; ++i) lexeme_feed.consume();
  }
}

// A CBL or PROCESS statement: the compiler options written before a
// program's IDENTIFICATION DIVISION (one or more lines of them).
bool is_compiler_options(const Token& token) {
  return token.type != TokenType::STRING_LITERAL &&
         (support::iequals_ascii(token.value, "CBL") ||
          support::iequals_ascii(token.value, "PROCESS"));
}

// The name an END PROGRAM at the cursor closes, or "" without one.
std::string end_program_name(const core::ITokenStream& lexeme_feed, std::ptrdiff_t at = 0) {
  std::ptrdiff_t offset = at + 1;
  const Token* partner = _peek_word(lexeme_feed, offset);
  if (partner == nullptr) return "";
  ++offset;
  const Token* name = _peek_word(lexeme_feed, offset);
  if (name == nullptr || name->type == TokenType::PERIOD || name->type == TokenType::EOF_)
    return "";
  return name->value;
}

std::string token_place(const Token& token) {
  return "line " + std::to_string(token.location.line) + ", column " +
         std::to_string(token.location.column);
}

using models::ProgramUnit;

// The unit a paragraph keyword names, or nullopt for a word that names none.
std::optional<ProgramUnit> unit_named_by(std::string_view upper_word) {
  if (upper_word == "PROGRAM-ID") return ProgramUnit::PROGRAM;
  if (upper_word == "CLASS-ID") return ProgramUnit::CLASS;
  if (upper_word == "FACTORY") return ProgramUnit::FACTORY;
  if (upper_word == "OBJECT") return ProgramUnit::OBJECT;
  if (upper_word == "METHOD-ID") return ProgramUnit::METHOD;
  return std::nullopt;
}

// The unit that opens at the cursor: an IDENTIFICATION DIVISION header and
// the paragraph after it (a program when that paragraph names no other
// unit), or a FACTORY, OBJECT or METHOD-ID written without the header.
std::optional<ProgramUnit> unit_start_at(const core::ITokenStream& lexeme_feed) {
  if (core::at_headerless_unit_start(lexeme_feed))
    return unit_named_by(support::ascii_upper(lexeme_feed.peek(0)->value));
  if (division_at(lexeme_feed) != "IDENTIFICATION") return std::nullopt;
  std::ptrdiff_t offset = 1;
  const Token* word = _peek_word(lexeme_feed, offset);
  if (word != nullptr && support::iequals_ascii(word->value, "DIVISION"))
    word = _peek_word(lexeme_feed, ++offset);
  if (word != nullptr && word->type == TokenType::PERIOD) word = _peek_word(lexeme_feed, ++offset);
  if (word == nullptr || word->type == TokenType::STRING_LITERAL) return ProgramUnit::PROGRAM;
  return unit_named_by(support::ascii_upper(word->value)).value_or(ProgramUnit::PROGRAM);
}

// The unit an END marker at the cursor closes (END PROGRAM, END CLASS ...).
ProgramUnit unit_ended_at(const core::ITokenStream& lexeme_feed) {
  std::ptrdiff_t offset = 1;
  const std::string word = support::ascii_upper(_peek_word(lexeme_feed, offset)->value);
  if (word == "CLASS") return ProgramUnit::CLASS;
  if (word == "FACTORY") return ProgramUnit::FACTORY;
  if (word == "OBJECT") return ProgramUnit::OBJECT;
  if (word == "METHOD") return ProgramUnit::METHOD;
  return ProgramUnit::PROGRAM;
}

// Whether a unit of kind `inner` opening inside a unit of kind `outer` is
// written in it: a class holds its FACTORY and OBJECT, those hold methods.
// (Programs nest in programs by their END PROGRAM, tested apart.)
bool unit_holds(ProgramUnit outer, ProgramUnit inner) {
  switch (outer) {
    case ProgramUnit::CLASS:
      return inner == ProgramUnit::FACTORY || inner == ProgramUnit::OBJECT;
    case ProgramUnit::FACTORY:
    case ProgramUnit::OBJECT:
      return inner == ProgramUnit::METHOD;
    default:
      return false;
  }
}

// The data of a FACTORY or OBJECT lives as long as the class or the object
// and every method of the unit reads and writes it: GLOBAL data of the unit,
// as the model sees it.
void share_unit_data(const CobolProgram& unit) {
  const auto data = unit.data_division();
  if (!data) return;
  for (const NodePtr& node : data->sections()) {
    const auto section = std::dynamic_pointer_cast<models::CobolSection>(node);
    if (!section) continue;
    for (const auto& item : section->field_model)
      if (item && item->level != 66 && item->level != 88) item->is_global = true;
    for (const NodePtr& child : section->children())
      if (auto* fd = dynamic_cast<models::CobolFileDescription*>(child.get())) fd->set_global(true);
  }
}

}  // namespace

// --- Token tests ----------------------------------------------------------------------------

void _skip_layout(core::ITokenStream& lexeme_feed) {
  for (const Token* t = lexeme_feed.peek(0); t != nullptr && is_layout(t->type);
       t = lexeme_feed.peek(0)) {
    lexeme_feed.consume();
  }
}

bool _skip_listing_directive(core::ITokenStream& lexeme_feed) {
  const Token* t = lexeme_feed.peek(0);
  if (t == nullptr || !is_listing_directive(t->type)) return false;
  lexeme_feed.consume();
  _skip_layout(lexeme_feed);
  if (!_at_end(lexeme_feed) && lexeme_feed.peek(0)->type == TokenType::PERIOD) {
    lexeme_feed.consume();
    _skip_layout(lexeme_feed);
  }
  return true;
}

const Token* _peek_word(const core::ITokenStream& lexeme_feed, std::ptrdiff_t& offset) {
  for (;; ++offset) {
    const Token* t = lexeme_feed.peek(offset);
    if (t == nullptr || !is_layout(t->type)) return t;
  }
}

bool _at_end(const core::ITokenStream& lexeme_feed) {
  const Token* t = lexeme_feed.peek(0);
  return t == nullptr || t->type == TokenType::EOF_;
}

bool Korvane::_at_unit_boundary(const core::ITokenStream& lexeme_feed) {
  return core::at_unit_end(lexeme_feed) || core::at_headerless_unit_start(lexeme_feed);
}

bool Korvane::_at_end_program(const core::ITokenStream& lexeme_feed) {
  const Token* end = lexeme_feed.peek(0);
  if (end == nullptr || !support::iequals_ascii(end->value, "END")) return false;
  std::ptrdiff_t offset = 1;
  const Token* partner = _peek_word(lexeme_feed, offset);
  return partner != nullptr && support::iequals_ascii(partner->value, "PROGRAM");
}

// --- Programs ---------------------------------------------------------------------------------

std::shared_ptr<CobolProgram> Korvane::parse(core::TokenStream& lexeme_feed) {
  // The tree comes from an arena of this parse's own (or of the parse that
  // called this one); its nodes keep it alive after the parse returns. The
  // trees of the corpus take 25 to 55 bytes of it a token: sized so, its
  // first chunk holds the whole tree of a program of up to 16,000 tokens
  // (some 250 KB of source) in one allocation.
  constexpr std::size_t kTreeBytesPerToken = 64;
  support::ArenaScope arena(lexeme_feed.size() * kTreeBytesPerToken);
  _stream = &lexeme_feed;
  _open_programs.clear();
  _open_units.clear();
  // One pass finds every END PROGRAM: whether one still follows decides
  // whether a program header opens a contained program.
  _last_end_program.clear();
  const std::size_t start = lexeme_feed.position();
  for (std::size_t index = start;;) {
    // Every token passes here, read straight from the run it is stored in;
    // the length and the first letter decide most.
    const std::span<const Token> run = lexeme_feed.run_from(index);
    if (run.empty()) break;
    bool at_eof = false;
    for (std::size_t k = 0; k < run.size(); ++k) {
      const Token& t = run[k];
      if (t.type == TokenType::EOF_) {
        at_eof = true;
        break;
      }
      if (t.value.size() != 3 || (t.value[0] | 0x20) != 'e' ||
          !support::iequals_ascii(t.value, "END"))
        continue;
      const auto offset = static_cast<std::ptrdiff_t>(index + k - start);
      std::ptrdiff_t next = offset + 1;
      const Token* partner = _peek_word(lexeme_feed, next);
      if (partner == nullptr || !support::iequals_ascii(partner->value, "PROGRAM")) continue;
      _last_end_program[support::ascii_upper(end_program_name(lexeme_feed, offset))] = index + k;
    }
    if (at_eof) break;
    index += run.size();
  }
  std::shared_ptr<CobolProgram> first;
  while (true) {
    _skip_layout(lexeme_feed);
    if (_at_end(lexeme_feed)) break;
    if (division_at(lexeme_feed) == "IDENTIFICATION") {
      // Each outermost program declares its own SPECIAL-NAMES.
      _decimal_point_is_comma = false;
      std::shared_ptr<CobolProgram> program = parse_program(lexeme_feed, 0);
      // A program after the first one's end is its sibling.
      if (!first) {
        first = program;
      } else if (program) {
        first->add_sibling_program(program);
      }
      continue;
    }
    // Text outside any program: a stray END PROGRAM, or source without an
    // IDENTIFICATION DIVISION header. Passed over up to the next header.
    const Token& stray = *lexeme_feed.peek(0);
    if (is_compiler_options(stray)) {
      // CBL / PROCESS: compiler options for the program that follows.
    } else if (first) {
      // An END PROGRAM that ends no program: the one it was meant to end is
      // the last outermost program no END PROGRAM of its name ends (whose
      // programs after it were read as following it, not as nested in it).
      const std::string closes = _at_end_program(lexeme_feed) ? end_program_name(lexeme_feed) : "";
      const CobolProgram* unended = nullptr;
      if (!closes.empty()) {
        std::vector<const CobolProgram*> outermost{first.get()};
        for (const auto& sibling : first->sibling_programs) outermost.push_back(sibling.get());
        for (auto it = outermost.rbegin(); it != outermost.rend() && unended == nullptr; ++it) {
          if (*it != nullptr && !(*it)->program_name.empty() &&
              _last_end_program.count(support::ascii_upper((*it)->program_name)) == 0)
            unended = *it;
        }
      }
      if (unended != nullptr) {
        record_failure(ParseError("END PROGRAM '" + closes + "' does not match PROGRAM-ID '" +
                                      unended->program_name + "'",
                                  stray.location.line, stray.location.column, stray.location));
      } else {
        add_warning("Unexpected '" + stray.value + "' after END PROGRAM at " + token_place(stray));
      }
    } else {
      record_failure(ParseError("Expected IDENTIFICATION DIVISION, found '" + stray.value + "'",
                                stray.location.line, stray.location.column, stray.location));
    }
    lexeme_feed.consume();
    while (!_at_end(lexeme_feed) && division_at(lexeme_feed) != "IDENTIFICATION") {
      lexeme_feed.consume();
    }
  }
  // Nothing but blanks and comments: say why there is no program.
  if (!first && errors.empty())
    record_failure(ParseError("No program found: the source holds no COBOL text"));
  _stream = nullptr;
  _current_program = nullptr;
  _current_division.reset();
  _current_section.reset();
  _decimal_point_is_comma = false;
  return first;
}

std::shared_ptr<CobolProgram> Korvane::parse_program(core::TokenStream& lexeme_feed, int depth) {
  const Token& header = *lexeme_feed.peek(0);
  if (depth >= MAX_PROGRAM_NESTING) {
    record_failure(
        ParseError("Programs nested deeper than " + std::to_string(MAX_PROGRAM_NESTING) + " levels",
                   header.location.line, header.location.column, header.location));
    // Collect-all: the rest is passed over as text of the enclosing program.
    lexeme_feed.consume();
    return nullptr;
  }

  std::shared_ptr<CobolProgram> outer = _current_program;
  std::shared_ptr<CobolProgram> program;
  parse_identification(lexeme_feed, header, program, !core::at_headerless_unit_start(lexeme_feed));
  _current_program = program;
  const std::string name = program->program_name;
  const ProgramUnit kind = program->unit_kind;
  _open_programs.push_back(name);
  _open_units.push_back(kind);

  while (true) {
    _skip_layout(lexeme_feed);
    if (_at_end(lexeme_feed)) break;
    if (core::at_unit_end(lexeme_feed) && !_at_end_program(lexeme_feed)) {
      // END CLASS, END FACTORY, END OBJECT or END METHOD.
      const ProgramUnit closes = unit_ended_at(lexeme_feed);
      const Token& end = *lexeme_feed.peek(0);
      std::ptrdiff_t partner_at = 1;
      const std::string marker =
          "END " + support::ascii_upper(_peek_word(lexeme_feed, partner_at)->value);
      if (closes == kind) {
        // A class or a method is closed by its own name.
        const std::string closes_name =
            closes == ProgramUnit::CLASS || closes == ProgramUnit::METHOD
                ? end_program_name(lexeme_feed)
                : "";
        if (!closes_name.empty() && !name.empty() && !support::iequals_ascii(closes_name, name)) {
          record_failure(ParseError(marker + " '" + closes_name + "' does not match " +
                                        (closes == ProgramUnit::CLASS ? "CLASS-ID" : "METHOD-ID") +
                                        " '" + name + "'",
                                    end.location.line, end.location.column, end.location));
        }
        consume_end_program(lexeme_feed);
        break;
      }
      // The end of a unit around this one ends this one too; that one reads
      // it.
      if (std::find(_open_units.begin(), _open_units.end() - 1, closes) != _open_units.end() - 1)
        break;
      add_warning("Unexpected '" + marker + "' at " + token_place(end));
      consume_end_program(lexeme_feed);
      continue;
    }
    if (_at_end_program(lexeme_feed)) {
      // END PROGRAM of an enclosing program ends this one too; that one
      // reads it.
      const std::string closes = end_program_name(lexeme_feed);
      const bool outer_one = !closes.empty() && !support::iequals_ascii(closes, name) &&
                             std::any_of(_open_programs.begin(), _open_programs.end() - 1,
                                         [&](const std::string& open) {
                                           return support::iequals_ascii(open, closes);
                                         });
      if (!outer_one) {
        // The compiler refuses an END PROGRAM that names another program
        // than the one it ends.
        auto bare = [](std::string_view text) {
          if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') &&
              text.back() == text.front())
            text = text.substr(1, text.size() - 2);
          return text;
        };
        if (!closes.empty() && !name.empty() && !support::iequals_ascii(bare(closes), bare(name))) {
          const Token& end = *lexeme_feed.peek(0);
          record_failure(
              ParseError("END PROGRAM '" + closes + "' does not match PROGRAM-ID '" + name + "'",
                         end.location.line, end.location.column, end.location));
        }
        consume_end_program(lexeme_feed);
      }
      break;
    }
    const std::string division = division_at(lexeme_feed);
    const Token& token = *lexeme_feed.peek(0);
    const std::optional<ProgramUnit> opens = unit_start_at(lexeme_feed);
    // A program header is a contained program only when an END PROGRAM
    // that ends this program (its own or an enclosing one's) follows it;
    // otherwise this program ends before it. A unit of a class definition
    // nests where the class's structure puts it.
    if (opens && (kind == ProgramUnit::PROGRAM && *opens == ProgramUnit::PROGRAM
                      ? !end_program_follows(lexeme_feed.position())
                      : !unit_holds(kind, *opens)))
      break;
    if (opens) {
      const bool decimal_point_is_comma = _decimal_point_is_comma;
      std::shared_ptr<CobolProgram> nested = parse_program(lexeme_feed, depth + 1);
      _current_program = program;
      _decimal_point_is_comma = decimal_point_is_comma;
      if (nested) program->add_contained_program(nested);
      continue;
    }
    if (!division.empty()) {
      parse_division(lexeme_feed, token, *program);
      continue;
    }
    add_warning("Unexpected '" + token.value + "' outside any division at " + token_place(token));
    lexeme_feed.consume();
    while (!_at_end(lexeme_feed) && !core::at_division_boundary(lexeme_feed) &&
           !_at_unit_boundary(lexeme_feed)) {
      lexeme_feed.consume();
    }
  }
  if (kind == ProgramUnit::FACTORY || kind == ProgramUnit::OBJECT) share_unit_data(*program);
  _open_programs.pop_back();
  _open_units.pop_back();
  _current_program = outer;
  _current_division.reset();
  _current_section.reset();
  return program;
}

bool Korvane::end_program_follows(std::size_t position) const {
  for (const std::string& name : _open_programs) {
    if (name.empty()) return true;
    const auto at = _last_end_program.find(support::ascii_upper(name));
    if (at != _last_end_program.end() && at->second > position) return true;
  }
  return false;
}

void Korvane::parse_identification(core::TokenStream& lexeme_feed, const Token& header,
                                   std::shared_ptr<CobolProgram>& program, bool has_header) {
  KORVANE_PROFILE_FUNCTION();
  _current_division = "IDENTIFICATION";
  _current_section.reset();
  const korvane::SourceLocation location = header.location;
  parsers::divisions::IdentificationDivisionParser parser;
  parser.host = this;
  parser._division_header_column = header.location.column;
  if (has_header) consume_division_header(lexeme_feed, false);
  parsers::divisions::IdentificationInfo info;
  try {
    info = parser.parse_division(lexeme_feed);
  } catch (const ParseError& e) {
    record_failure(e);
    skip_to_division_boundary(lexeme_feed);
  }
  program = korvane::make_node<CobolProgram>(info.program_id.value_or(""), location);
  program->is_recursive = info.is_recursive;
  program->is_initial = info.is_initial;
  program->is_common = info.is_common;
  program->unit_kind = info.unit_kind;
  _current_program = program;
  korvane::NodePtr node = parser._create_ast_node(&header, info, location);
  if (auto division = std::dynamic_pointer_cast<CobolDivision>(node)) {
    program->add_division(division);
  }
}

void Korvane::parse_division(core::TokenStream& lexeme_feed, const Token& header,
                             CobolProgram& program) {
  KORVANE_PROFILE_FUNCTION();
  const std::string name = division_at(lexeme_feed);
  _current_division = name;
  _current_section.reset();
  if (name == "PROCEDURE") {
    parse_procedure(lexeme_feed, header, program);
    return;
  }
  const korvane::SourceLocation location = header.location;
  std::unique_ptr<korvane::core::BaseDivisionParser> parser;
  if (name == "ENVIRONMENT") {
    parser = std::make_unique<EnvironmentDivisionParser>();
  } else {
    parser = std::make_unique<DataDivisionParser>();
  }
  parser->host = this;
  parser->_division_header_column = header.location.column;
  consume_division_header(lexeme_feed, false);
  try {
    korvane::NodePtr node = parser->parse(lexeme_feed, &header, location);
    if (auto division = std::dynamic_pointer_cast<CobolDivision>(node)) {
      program.add_division(division);
    }
  } catch (const ParseError& e) {
    record_failure(e);
    skip_to_division_boundary(lexeme_feed);
  } catch (const std::exception& e) {
    record_failure(ParseError("Unexpected error in " + name + " DIVISION: " + e.what(),
                              location.line, location.column, location));
    skip_to_division_boundary(lexeme_feed);
  }
  _current_section.reset();
}

void Korvane::parse_procedure(core::TokenStream& lexeme_feed, const Token& header,
                              CobolProgram& program) {
  KORVANE_PROFILE_FUNCTION();
  const korvane::SourceLocation location = header.location;
  consume_division_header(lexeme_feed, true);

  // USING and RETURNING phrases of the header, up to its period. A header
  // whose period is missing ends at the first other word.
  std::optional<Json> using_parameters;
  std::optional<std::string> returning_item;
  // BY REFERENCE (the default) or BY VALUE holds for the names after it.
  std::vector<std::string> using_modes;
  std::string mode = "REFERENCE";
  enum class Phrase { None, Using, Returning } phrase = Phrase::None;
  while (true) {
    _skip_layout(lexeme_feed);
    const Token* t = lexeme_feed.peek(0);
    if (t == nullptr || t->type == TokenType::EOF_) break;
    if (t->type == TokenType::PERIOD) {
      lexeme_feed.consume();
      break;
    }
    if (core::at_division_boundary(lexeme_feed) || _at_unit_boundary(lexeme_feed)) break;
    const std::string word = support::ascii_upper(t->value);
    if (word == "USING") {
      phrase = Phrase::Using;
      if (!using_parameters) using_parameters = Json::array();
    } else if (word == "RETURNING") {
      phrase = Phrase::Returning;
    } else if (phrase == Phrase::None) {
      break;
    } else if (phrase == Phrase::Using && (word == "REFERENCE" || word == "VALUE")) {
      mode = word;
    } else if (phrase == Phrase::Using && word != "BY" && word != "CONTENT" && word != "OPTIONAL" &&
               word != ",") {
      using_parameters->push_back(t->value);
      using_modes.push_back(mode);
    } else if (phrase == Phrase::Returning && !returning_item) {
      returning_item = t->value;
    }
    lexeme_feed.consume();
  }

  parsers::divisions::ProcedureDivisionParser parser(this);
  parser._division_header_column = header.location.column;
  try {
    korvane::NodePtr node = parser.parse(lexeme_feed, &header, location);
    if (auto division = std::dynamic_pointer_cast<CobolDivision>(node)) {
      if (using_parameters) division->set_metadata("using_parameters", *using_parameters);
      division->returning_item = std::move(returning_item);
      division->using_modes = std::move(using_modes);
      program.add_division(division);
    }
  } catch (const ParseError& e) {
    record_failure(e);
    skip_to_division_boundary(lexeme_feed);
  } catch (const std::exception& e) {
    record_failure(ParseError(std::string("Unexpected error in PROCEDURE DIVISION: ") + e.what(),
                              location.line, location.column, location));
    skip_to_division_boundary(lexeme_feed);
  }
}

void Korvane::skip_to_division_boundary(core::TokenStream& lexeme_feed) {
  while (!_at_end(lexeme_feed) && !core::at_division_boundary(lexeme_feed) &&
         !_at_unit_boundary(lexeme_feed)) {
    lexeme_feed.consume();
  }
}

}  // namespace korvane::frontend
