// The ENVIRONMENT DIVISION driver.

#include <memory>
#include <string>

#include "korvane/frontend/parser.hpp"
#include "korvane/frontend/parser_internal.hpp"
#include "korvane/support/text.hpp"

namespace korvane::frontend {

namespace {

// Whether `word` followed (past line ends) by SECTION stands at the cursor.
bool at_section(const core::ITokenStream& lexeme_feed, std::string_view word) {
  // Tests the words by their text, ignoring case, and only peeks, so a failed test leaves the
  // cursor where it was.
  const Token* t = lexeme_feed.peek(0);
  if (t == nullptr || !support::iequals_ascii(t->value, word)) return false;
  // Offset 1 is the token after `word`; _peek_word moves it on past line ends, so SECTION may
  // stand on a later line.
  std::ptrdiff_t offset = 1;
  const Token* next = _peek_word(lexeme_feed, offset);
  return next != nullptr && support::iequals_ascii(next->value, "SECTION");
}

}  // namespace

// A null host, or one that is not a Korvane, makes the cast yield null and the call does nothing.
void _set_current_section(korvane::core::IDivisionHost* host, std::optional<std::string> name) {
  if (auto* korvane = dynamic_cast<Korvane*>(host)) korvane->_current_section = std::move(name);
}

// Only ever turns the flag on. Korvane::parse clears it before each outermost program, and
// parse_program puts the container's value back after a nested one.
void _set_decimal_point_is_comma(korvane::core::IDivisionHost* host) {
  if (auto* korvane = dynamic_cast<Korvane*>(host)) korvane->_decimal_point_is_comma = true;
}

bool _in_contained_program(const korvane::core::IDivisionHost* host) {
  const auto* korvane = dynamic_cast<const Korvane*>(host);
  // parse_program pushes the unit being read before its divisions are parsed, so an outermost
  // program gives size 1. Units of a class count too: a method in an OBJECT of a class gives 3.
  return korvane != nullptr && korvane->_open_programs.size() > 1;
}

// parse_division sets `host` only after construction, so the section parsers are handed this
// parser and not its host.
EnvironmentDivisionParser::EnvironmentDivisionParser()
    : select_parser(static_cast<const korvane::core::BaseDivisionParser*>(this)),
      io_parser(select_parser),
      config_parser(static_cast<const korvane::core::BaseDivisionParser*>(this)) {}

EnvironmentDivisionParser::~EnvironmentDivisionParser() = default;

// A ParseError from a section parser passes through to parse_division, which records it; the
// division built so far is then not added to the program.
korvane::NodePtr EnvironmentDivisionParser::parse(core::ITokenStream& lexeme_feed,
                                                  const Token* division_token,
                                                  const korvane::SourceLocation& start_location) {
  auto division = korvane::make_node<models::CobolDivision>("ENVIRONMENT", start_location);
  while (true) {
    _skip_layout(lexeme_feed);
    if (_at_end(lexeme_feed) || korvane::core::at_division_boundary(lexeme_feed) ||
        Korvane::_at_unit_boundary(lexeme_feed))
      break;
    if (at_section(lexeme_feed, "CONFIGURATION")) {
      // Copied before the section is parsed, since the cursor then moves on and the warning must
      // point at the section's first word.
      const korvane::SourceLocation at = lexeme_feed.peek(0)->location;
      _set_current_section(host, "CONFIGURATION");
      parsers::divisions::ConfigurationSection section =
          config_parser.parse_configuration_section(lexeme_feed);
      // The compiler refuses the section in a contained program, which
      // reads under the entries of the program that contains it; the
      // section is kept in the model as written.
      if (_in_contained_program(host)) {
        host->add_warning("CONFIGURATION SECTION not allowed in a contained program at line " +
                          std::to_string(at.line) + ", column " + std::to_string(at.column) +
                          "; the containing program's entries apply");
      } else if (section.special_names && section.special_names->decimal_point_is_comma) {
        _set_decimal_point_is_comma(host);
      }
      if (section.debugging_mode) division->debugging_mode = true;
      division->set_metadata("configuration", section.to_dict());
      continue;
    }
    if (at_section(lexeme_feed, "INPUT-OUTPUT")) {
      _set_current_section(host, "INPUT-OUTPUT");
      parsers::divisions::InputOutputSection section =
          io_parser.parse_input_output_section(lexeme_feed);
      // Must come before the loop below, which moves the clauses out of same_areas.
      division->set_metadata("input_output", section.to_dict());
      for (auto& clause : section.same_areas) division->same_areas.push_back(std::move(clause));
      for (const parsers::divisions::SelectRecord& record : section.select_statements) {
        division->add_child(select_parser.create_select_statement_node(record));
      }
      continue;
    }
    // Tested before the fallback, which would report an EJECT or SKIPn as unexpected.
    if (_skip_listing_directive(lexeme_feed)) continue;
    const Token& token = *lexeme_feed.peek(0);
    // An unexpanded COPY stays for the source-directive step; anything else
    // is reported once and passed over up to the next section or division.
    if (!support::iequals_ascii(token.value, "COPY") && host != nullptr) {
      host->add_warning("Unexpected '" + token.value + "' in ENVIRONMENT DIVISION at line " +
                        std::to_string(token.location.line) + ", column " +
                        std::to_string(token.location.column));
    }
    // Taken unconditionally, so the outer loop always moves on. For FOO BAR BAZ, FOO gets the one
    // warning and the loop below drops the rest silently.
    lexeme_feed.consume();
    while (!_at_end(lexeme_feed) && !korvane::core::at_division_boundary(lexeme_feed) &&
           !Korvane::_at_unit_boundary(lexeme_feed) && !at_section(lexeme_feed, "CONFIGURATION") &&
           !at_section(lexeme_feed, "INPUT-OUTPUT")) {
      lexeme_feed.consume();
    }
  }
  return division;
}

}  // namespace korvane::frontend
