/*
 * Builds the message texts for the copybook exceptions and stores the details behind them. Each
 * concrete error formats its whole message before handing it to CopybookError, which passes it on
 * to Error. The same details are then kept as fields, so a handler can read them without parsing
 * the text.
 */
#include "korvane/preprocess/copybook_errors.hpp"

#include <utility>

namespace korvane::preprocess {

namespace {

// The separator goes in only once the result holds text, so an empty list gives an empty string
// and A, B gives "A, B".
std::string join_names(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += ", ";
    out += n;
  }
  return out;
}

// With no directories the brackets stay, as "[]"; with no suggestions the closing question is
// dropped.
std::string not_found_message(const std::string& member, const std::vector<std::string>& dirs,
                              const std::vector<std::string>& suggestions) {
  std::string msg =
      "Copybook '" + member + "' not found in search paths: [" + join_names(dirs) + "]";
  if (!suggestions.empty()) msg += ". Did you mean: " + join_names(suggestions) + "?";
  return msg;
}

}  // namespace

CopybookError::CopybookError(const std::string& message) : Error(message) {}
CopybookError::~CopybookError() = default;

// The base is initialized before the fields, so the message is built from the parameter before it
// is moved from.
PathTraversalError::PathTraversalError(std::string p)
    : CopybookError("Path traversal detected: '" + p + "'"), path(std::move(p)) {}

PathTraversalError::PathTraversalError(std::string p, std::string r)
    : CopybookError("Path traversal detected: '" + p + "': " + r),
      path(std::move(p)),
      reason(std::move(r)) {}

PathTraversalError::~PathTraversalError() = default;

CopybookSizeExceededError::CopybookSizeExceededError(std::string p, std::int64_t s, std::int64_t l)
    : CopybookError("Copybook '" + p + "' is " + std::to_string(s) +
                    " bytes, larger than the limit of " + std::to_string(l) + " bytes"),
      path(std::move(p)),
      size(s),
      limit(l) {}

CopybookSizeExceededError::~CopybookSizeExceededError() = default;

CopybookNotFoundError::CopybookNotFoundError(std::string m, std::vector<std::string> d,
                                             std::vector<std::string> s)
    : CopybookError(not_found_message(m, d, s)),
      member_name(std::move(m)),
      directories(std::move(d)),
      suggestions(std::move(s)) {}

namespace {
// A single text is returned unchanged, without the count heading; two give "2 copybooks not
// found:" and then each text on its own indented line.
std::string all_of_message(const std::vector<std::string>& texts) {
  if (texts.size() == 1) return texts.front();
  std::string msg = std::to_string(texts.size()) + " copybooks not found:";
  for (const std::string& text : texts) msg += "\n  " + text;
  return msg;
}
}  // namespace

// Leaves `directories` and `suggestions` unfilled: those details survive only inside the texts
// kept in `each`.
CopybookNotFoundError::CopybookNotFoundError(std::vector<std::string> texts,
                                             std::string first_member)
    : CopybookError(all_of_message(texts)),
      member_name(std::move(first_member)),
      each(std::move(texts)) {}

CopybookNotFoundError CopybookNotFoundError::all_of(std::vector<std::string> texts,
                                                    std::string first_member) {
  return CopybookNotFoundError(std::move(texts), std::move(first_member));
}

CopybookNotFoundError::~CopybookNotFoundError() = default;

// `message` keeps the bare text, while the base gets it prefixed with the path.
EncodingError::EncodingError(std::string p, std::string m)
    : CopybookError(p + ": " + m), path(std::move(p)), message(std::move(m)) {}
EncodingError::~EncodingError() = default;

}  // namespace korvane::preprocess
