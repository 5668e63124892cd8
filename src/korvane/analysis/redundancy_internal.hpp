#pragma once

// The text normaliser, operand reader and paragraph fingerprinter the clone finder is built on.
// Only the redundancy module's sources and its tests include this header.

#include "korvane/analysis/redundancy.hpp"

namespace korvane::analysis {

// Upper-case data and procedure names a type-2 fingerprint replaces.
using _NameSet = std::unordered_set<std::string>;

// `text` unchanged in type-1 mode; in type-2 mode every identifier-shaped
// word outside quotes that is a name becomes the placeholder `id_map` holds
// for it (added in first-seen order). The names are `names` when given,
// else every word that is no reserved word.
std::string _normalize_text(const std::string& text, bool type2,
                            std::unordered_map<std::string, std::string>& id_map,
                            const _NameSet* names = nullptr);
// The names a type-2 fingerprint replaces in what `statement` holds: the
// data names the read/write query answers for it (with `nested`, for the
// statements in its handlers too), their qualifiers, and the procedures it
// performs or goes to. Special registers, mnemonic names and phrase words
// stay as written, so ACCEPT A FROM DATE is no clone of ACCEPT A FROM TIME.
_NameSet _names_of(const korvane::ASTNode& statement, bool nested);
// What a clone must match of one statement that holds no statement list:
// every value the node holds, as (field tag, text) pairs in field order,
// without its source location. Type-2 fingerprints normalise the texts, never
// the tags. This is the one place that reads a statement's operands.
std::vector<std::pair<std::string, std::string>> _statement_operands(const korvane::ASTNode& node);
// "RANGE:start..end", "COND:text", or "type:value" of one WHEN selector.
std::string _selector_text(const Json& selector);

// The fingerprint of one paragraph, as an unambiguous text encoding of the
// fingerprint tree (texts length-prefixed, "N" for none, tuples in
// parentheses): two paragraphs have equal encodings exactly when their
// fingerprint trees are equal. Built with an explicit stack.
class _Fingerprinter {
 public:
  explicit _Fingerprinter(bool type2) : _type2(type2) {}

  std::string fingerprint_paragraph(const models::CobolParagraph& para);

  bool _type2;
  std::unordered_map<std::string, std::string> _id_map;
  std::size_t leaf_count = 0;
};

}  // namespace korvane::analysis
