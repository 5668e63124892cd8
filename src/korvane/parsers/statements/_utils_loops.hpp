#pragma once

// Helpers of the loop and one-verb statement parsers: the host warning
// channel and loop value operands.

#include <optional>
#include <string>

#include "korvane/core/interfaces.hpp"
#include "korvane/support/logger.hpp"

namespace korvane::parsers::statements {

// Sends `message` to the host of the stream's parse context; when there is
// no context, no host, or the host keeps no warnings, writes it to
// `fallback` at warning level instead.
void send_host_warning(const core::ITokenStream& lexeme_feed, const std::string& message,
                       const support::Logger& fallback);

// Consumes one value operand at the cursor (a number, a literal, a
// figurative constant, or a data name with its qualifiers and subscript)
// and answers its text; nullopt, consuming nothing, when none stands there.
std::optional<std::string> consume_value_operand(core::ITokenStream& lexeme_feed);

}  // namespace korvane::parsers::statements
