#pragma once

// Model nodes of the data manipulation statements: MOVE, SET, STRING,
// UNSTRING, INITIALIZE and INSPECT.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/interned_name.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/optional_text.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// MOVE [CORRESPONDING] source TO target ...
class MoveStatement : public CobolStatement {
 public:
  explicit MoveStatement(std::optional<SourceLocation> location);
  ~MoveStatement() override;

  std::string class_name() const override;

  void set_corresponding(bool value);
  // The sending operand as written (literals quoted, subscripts folded in,
  // words and marks spaced as normalize_operand_text gives them).
  void set_source(const std::string& text);
  void set_source(std::string&& text);
  void add_target(const std::string& text);
  void add_target(std::string&& text);

  void _write_fields(support::JsonSink& out) const override;

  std::string source;
  support::TextList targets;
  bool is_corresponding = false;
};

// What a SET does; written "TO", "TRUE", "FALSE", "UP_BY", "DOWN_BY".
enum class SetType { TO, TO_TRUE, TO_FALSE, UP_BY, DOWN_BY };
std::string_view set_type_value(SetType type);

// One "targets TO value" phrase of a SET after its first.
struct SetPhrase {
  std::vector<std::string> targets;
  std::optional<SetType> set_type;
  std::optional<std::string> value;
  bool is_address_of = false;
  bool targets_address_of = false;  // SET ADDRESS OF target ...
  bool operator==(const SetPhrase&) const = default;
};

// SET targets TO value / TO TRUE / TO FALSE / UP BY / DOWN BY. The switch
// form repeats its phrase (SET SW-1 TO ON SW-2 TO OFF): the first phrase
// fills targets, set_type and value, each later one a further setting.
class SetStatement : public CobolStatement {
 public:
  explicit SetStatement(std::optional<SourceLocation> location);
  ~SetStatement() override;

  std::string class_name() const override;

  void add_target(const std::string& text);
  void set_set_type(SetType type);
  void set_value(const std::string& text, bool is_address_of = false);
  // Its targets and value join the operands too.
  void add_further_setting(SetPhrase phrase);

  // The first phrase and the further ones, in source order.
  std::vector<SetPhrase> phrases() const;

  // "further_settings" is written only when the SET has more than one phrase.
  void _write_fields(support::JsonSink& out) const override;

  support::TextList targets;
  std::optional<SetType> set_type;
  support::OptionalText value;
  bool is_address_of = false;
  std::vector<SetPhrase> further_settings;
  // SET ADDRESS OF target ...: the targets are the items whose storage is
  // set. Read by the analyses; the written form keeps its keys.
  bool targets_address_of = false;
};

// STRING items DELIMITED BY ... INTO target [WITH POINTER p] [ON OVERFLOW ...]
class StringStatement : public CobolStatement {
 public:
  explicit StringStatement(std::optional<SourceLocation> location);
  ~StringStatement() override;

  std::string class_name() const override;

  // A sending item, in source order (also listed among the operands).
  void add_operand(const std::string& text);
  void add_delimiter(const std::string& text);
  void set_into_target(const std::string& text);
  void set_pointer_variable(const std::string& text);
  void set_on_overflow_clause(StatementList statements);
  void set_not_on_overflow_clause(StatementList statements);

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  support::TextList sending_items;
  support::TextList delimiters;
  std::optional<std::string> into_target;
  std::optional<std::string> pointer_variable;
  ClauseField on_overflow;
  ClauseField not_on_overflow;
};

// One receiving item of UNSTRING with its DELIMITER IN and COUNT IN items.
struct UnstringTarget {
  std::string name;
  std::optional<std::string> delimiter_in;
  std::optional<std::string> count_in;
  bool operator==(const UnstringTarget&) const = default;
};

// UNSTRING source DELIMITED BY ... INTO targets [WITH POINTER p]
// [TALLYING IN t] [ON OVERFLOW ...]
class UnstringStatement : public CobolStatement {
 public:
  explicit UnstringStatement(std::optional<SourceLocation> location);
  ~UnstringStatement() override;

  std::string class_name() const override;

  void set_source(const std::string& text);
  void add_delimiter(const std::string& text);
  void add_into_target(const std::string& name, const std::optional<std::string>& delimiter_in,
                       const std::optional<std::string>& count_in);
  void set_pointer_variable(const std::string& text);
  void set_tallying_variable(const std::string& text);
  void set_on_overflow_clause(StatementList statements);
  void set_not_on_overflow_clause(StatementList statements);

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> source;
  support::TextList delimiters;
  std::vector<UnstringTarget> into_targets;
  std::optional<std::string> pointer_variable;
  std::optional<std::string> tallying_variable;
  ClauseField on_overflow;
  ClauseField not_on_overflow;
};

// One REPLACING phrase of INITIALIZE: a category word and its value.
struct InitializeReplacing {
  std::string category;
  std::string value;
  bool operator==(const InitializeReplacing&) const = default;
};

// INITIALIZE targets [WITH FILLER] [{ALL | category} TO VALUE]
// [THEN REPLACING category BY value ...] [THEN TO DEFAULT]
class InitializeStatement : public CobolStatement {
 public:
  explicit InitializeStatement(std::optional<SourceLocation> location);
  ~InitializeStatement() override;

  std::string class_name() const override;

  void add_target(const std::string& text);
  void add_replacing_clause(const std::string& category, const std::string& value);

  void _write_fields(support::JsonSink& out) const override;

  support::TextList targets;
  bool with_filler = false;
  // THEN TO DEFAULT: the items not set otherwise take their category's
  // default. Written, as "to_default", only when the phrase is there.
  bool to_default = false;
  std::vector<InitializeReplacing> replacing_clauses;
  // {ALL | category} TO VALUE: "ALL" or the category word; the items of it
  // take the values of their VALUE clauses. Written, as "to_value", only
  // when the phrase is there.
  support::OptionalText to_value;
};

// One TALLYING phrase of INSPECT.
struct TallyingClause {
  std::string counter;
  // "CHARACTERS", "ALL" or "LEADING".
  std::string for_type;
  std::optional<std::string> value;
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool operator==(const TallyingClause&) const = default;
};

// One REPLACING phrase of INSPECT.
struct ReplacingClause {
  // "CHARACTERS", "ALL", "LEADING" or "FIRST".
  std::string replace_type;
  std::string from_value;
  std::string to_value;
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool operator==(const ReplacingClause&) const = default;
};

// INSPECT item TALLYING / REPLACING / CONVERTING phrases.
class InspectStatement : public CobolStatement {
 public:
  explicit InspectStatement(std::optional<SourceLocation> location);
  ~InspectStatement() override;

  std::string class_name() const override;

  void set_target(const std::string& text);
  // "TALLYING", "REPLACING", "CONVERTING" or "TALLYING_REPLACING".
  void set_inspect_type(const std::string& type);
  void set_converting(const std::string& from, const std::string& to);
  // CONVERTING with its BEFORE / AFTER [INITIAL] phrases.
  void set_converting(const std::string& from, const std::string& to,
                      const std::optional<std::string>& before,
                      const std::optional<std::string>& after);
  // A counter without FOR: counts characters, with no value or qualifier.
  void add_tallying_clause(const std::string& counter, const std::string& for_type);
  void add_tallying_clause(const std::string& counter, const std::string& for_type,
                           const std::optional<std::string>& value,
                           const std::optional<std::string>& before,
                           const std::optional<std::string>& after);
  void add_replacing_clause(const std::string& replace_type, const std::string& from_value,
                            const std::string& to_value, const std::optional<std::string>& before,
                            const std::optional<std::string>& after);

  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> target;
  std::optional<std::string> inspect_type;
  std::vector<TallyingClause> tallying_clauses;
  std::vector<ReplacingClause> replacing_clauses;
  std::optional<std::string> converting_from;
  std::optional<std::string> converting_to;
  std::optional<std::string> converting_before;
  std::optional<std::string> converting_after;
};

}  // namespace korvane::models::statements
