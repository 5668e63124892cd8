#pragma once

// Codes and fixed messages of file I/O statement diagnostics, and the check
// of a statement kind against a file organization. A library vocabulary: the
// caller decides whether to raise, report or collect what it builds.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korvane/syntax/parse_errors.hpp"

namespace korvane::analysis {

enum class IOErrorCode {
  IO_READ_INVALID_KEY_ORDER,
  IO_READ_LOCK_ON_SEQUENTIAL,
  IO_READ_AT_END_WITHOUT_FILE,
  IO_WRITE_ADVANCING_INVALID_UNIT,
  IO_WRITE_DELETE_INVALID_ORG,
  IO_OPEN_INVALID_MODE,
  IO_OPEN_REEL_ON_DISK,
  IO_CLOSE_NO_REWIND_INVALID,
  IO_CLOSE_WITH_LOCK_INVALID,
  IO_REWRITE_INVALID_ORG,
  IO_REWRITE_INVALID_KEY_ORDER,
  IO_DELETE_INVALID_ORG,
  IO_DELETE_INVALID_KEY_ORDER,
  IO_START_INVALID_ORG,
  IO_START_MISSING_KEY,
  IO_START_INVALID_KEY_CONDITION,
  IO_ACCEPT_INVALID_FROM,
  IO_DISPLAY_INVALID_UPON,
  IO_UNLOCK_INVALID_ORG,
  IO_INVALID_LOCK,
  IO_INVALID_FILE_ORG,
  IO_MISSING_REQUIRED_CLAUSE,
};

// The code's value: the text of its own name.
std::string_view io_error_code_value(IOErrorCode code);

class IODiagnosticHelper {
 public:
  // Every code with its message, in declaration order.
  static const std::vector<std::pair<IOErrorCode, std::string_view>>& ERROR_MESSAGES();

  // The code's message; "IO Error: " and the code's name for a code the
  // table lacks.
  static std::string get_error_message(IOErrorCode code);
  // A parse error (returned, not thrown) with the message, " (context)" when
  // a context is given, the position, and `code` set to the code's name.
  static ParseError create_io_error(IOErrorCode code, int line = 0, int column = 0,
                                    const std::optional<std::string>& context = std::nullopt);
  // The code of the rule a statement kind breaks for the organization, or
  // none; no rule applies without an organization.
  static std::optional<IOErrorCode> validate_io_statement_type(
      std::string_view statement_type,
      const std::optional<std::string>& file_organization = std::nullopt);
};

}  // namespace korvane::analysis
