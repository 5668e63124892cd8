#pragma once

// Helpers of the loop and one-verb statement parsers: the host warning
// channel, loop value operands and counts, and the handling of an error
// that stops a sub-parse (a loop body, an UNTIL or VARYING phrase).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "korvane/core/parser_interfaces.hpp"
#include "korvane/support/logger.hpp"
#include "korvane/syntax/lexer.hpp"
#include "korvane/syntax/parse_errors.hpp"

namespace korvane::parsers::statements {

// Sends `message` to the host of the stream's parse context; when there is
// no context, no host, or the host keeps no warnings, writes it to
// `fallback` at warning level instead.
void send_host_warning(const core::ITokenStream& lexeme_feed, const std::string& message,
                       const support::Logger& fallback);

// Consumes one value operand at the cursor (a number, signed or not, a
// literal, a figurative constant, a function reference, or a data name with
// its qualifiers and subscript) and answers its text; nullopt, consuming
// nothing, when none stands there.
std::optional<std::string> consume_value_operand(core::ITokenStream& lexeme_feed);

// A loop count: decimal digits with an optional sign, read with saturation;
// nullopt for any other text ("2.5", "N", "").
std::optional<std::int64_t> parse_count_integer(std::string_view text);

// The token can open a statement: a verb by kind (END-PERFORM excepted) or
// a statement word the lexer left as an identifier. Never a literal.
bool starts_statement(const Token* token);

// For a ParseError that stopped a sub-parse which the statement survives:
// records it through the host of the stream's parse context unless a routine
// already did (and marks it recorded), then answers whether the host runs
// fail-fast, in which case the caller raises it again. `fallback` places an
// error that carries no position of its own.
bool record_sub_parse_error(const core::ITokenStream& lexeme_feed, ParseError& error,
                            const std::optional<korvane::SourceLocation>& fallback);

}  // namespace korvane::parsers::statements
