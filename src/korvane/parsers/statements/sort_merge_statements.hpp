#pragma once

// Parsers of SORT and MERGE: the file, the ASCENDING/DESCENDING key phrases,
// then in any order the duplicates and collating-sequence phrases, the USING
// and GIVING file lists and the input and output procedures.

#include "korvane/core/parser_interfaces.hpp"

namespace korvane::parsers::statements {

// SORT file [ON] {ASCENDING|DESCENDING} [KEY] name... [WITH DUPLICATES [IN]
// [ORDER]] [COLLATING [SEQUENCE] [IS] alphabet] {USING file... | INPUT
// [PROCEDURE] [IS] p [THRU q]} {GIVING file... | OUTPUT [PROCEDURE] [IS] p
// [THRU q]}. Nothing is ever rejected: a missing part is left unset.
class SortStatementParser : public core::IStatementParser {
 public:
  ~SortStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

// MERGE: as SORT without the duplicates phrase and the input procedure,
// whose words are dropped.
class MergeStatementParser : public core::IStatementParser {
 public:
  ~MergeStatementParser() override;
  bool matches(core::ITokenStream& lexeme_feed) const override;
  korvane::NodePtr parse(core::ITokenStream& lexeme_feed,
                         core::ParseContext* context = nullptr) const override;
};

}  // namespace korvane::parsers::statements
