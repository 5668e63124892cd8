#pragma once

// Model nodes of the file and terminal I/O statements: READ, WRITE, REWRITE,
// OPEN, CLOSE, START, DELETE, UNLOCK and ACCEPT, with the INVALID KEY, LOCK
// and RETRY clauses some of them share.
//
// Nodes hold data only: setters store (keyword texts upper-cased), register
// operands, adopt nested phrase statements as children and raise has_/uses_
// metadata flags, which only ever go from false to true.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// The mixins reach their host statement through host(); they are not nodes
// themselves, so `dynamic_cast<InvalidKeyClauseMixin*>` tells the hosts apart.
class InvalidKeyClauseMixin {
 public:
  virtual ~InvalidKeyClauseMixin();
  // Store the list, adopt its statements; a non-empty INVALID KEY list raises
  // "has_invalid_key". Statements of a replaced list are detached.
  void set_invalid_key_clause(ClauseField statements);
  void set_not_invalid_key_clause(ClauseField statements);

  ClauseField invalid_key_clause;
  ClauseField not_invalid_key_clause;

 protected:
  virtual CobolStatement& clause_host() = 0;
};

class LockClauseMixin {
 public:
  virtual ~LockClauseMixin();
  // True also raises "uses_lock"; false leaves the flag as it was.
  void set_lock(bool with_lock = true);

  bool with_lock = false;

 protected:
  virtual CobolStatement& lock_host() = 0;
};

class RetryClauseMixin {
 public:
  virtual ~RetryClauseMixin();
  void set_retry(std::int64_t count) { retry_count = count; }

  std::optional<std::int64_t> retry_count;
};

class IOReadStatement : public CobolStatement,
                        public RetryClauseMixin,
                        public InvalidKeyClauseMixin {
 public:
  explicit IOReadStatement(std::optional<SourceLocation> location);
  ~IOReadStatement() override;
  std::string class_name() const override;

  void set_file_name(const std::string& name);    // registers an operand
  void set_record_name(const std::string& name);  // registers an operand
  void set_into(const std::string& target);       // registers an operand
  void set_key(const std::string& value);
  void set_access_mode(const std::string& mode);  // upper-cased
  // Both flags stored; with_lock true raises "uses_lock" and sets the scope.
  void set_lock_mode(bool with_lock = false, bool with_nowait = false);
  void set_at_end_clause(ClauseField statements);  // non-empty raises "has_at_end"
  void set_not_at_end_clause(ClauseField statements);

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;
  std::optional<std::string> record_name;
  std::optional<std::string> into_target;
  std::optional<std::string> key_name;
  std::optional<std::string> access_mode;
  std::optional<std::string> lock_scope;
  bool with_lock = false;
  bool with_nowait = false;
  ClauseField at_end_clause;
  ClauseField not_at_end_clause;

 protected:
  CobolStatement& clause_host() override { return *this; }
};

class IOWriteStatement : public CobolStatement,
                         public RetryClauseMixin,
                         public InvalidKeyClauseMixin {
 public:
  explicit IOWriteStatement(std::optional<SourceLocation> location);
  ~IOWriteStatement() override;
  std::string class_name() const override;

  void set_record_name(const std::string& name);  // registers an operand
  void set_from(const std::string& source);       // registers an operand
  // {"type": mode upper-cased, "value", "unit"}: a mnemonic wins over an
  // identifier, both over a line count (0 included) and PAGE. Raises
  // "uses_advancing"; leaves advancing_mode alone.
  void set_advancing(const std::string& mode, std::optional<std::int64_t> lines = std::nullopt,
                     bool page = false, std::optional<std::string> identifier = std::nullopt,
                     std::optional<std::string> mnemonic = std::nullopt);
  void set_delete(bool delete_record = true);
  void set_at_eop_clause(ClauseField statements);
  void set_not_at_eop_clause(ClauseField statements);
  // True raises "uses_lock" and sets lock_scope "record".
  void set_lock(bool with_lock = true);

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;  // no setter; callers may assign it
  std::optional<std::string> record_name;
  std::optional<std::string> from_clause;
  std::optional<Json> advancing_clause;
  bool delete_record = false;
  ClauseField at_eop_clause;
  ClauseField not_at_eop_clause;
  bool with_lock = false;
  std::optional<std::string> lock_scope;
  // BEFORE or AFTER, assigned by the WRITE parser.
  std::optional<std::string> advancing_mode;

 protected:
  CobolStatement& clause_host() override { return *this; }
};

class IORewriteStatement : public CobolStatement,
                           public InvalidKeyClauseMixin,
                           public LockClauseMixin {
 public:
  explicit IORewriteStatement(std::optional<SourceLocation> location);
  ~IORewriteStatement() override;
  std::string class_name() const override;

  void set_file_name(const std::string& file_name);      // no operand
  void set_record_name(const std::string& record_name);  // registers an operand
  void set_from(const std::string& source);              // registers an operand

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;
  std::optional<std::string> record_name;
  std::optional<std::string> from_clause;

 protected:
  CobolStatement& clause_host() override { return *this; }
  CobolStatement& lock_host() override { return *this; }
};

class IOOpenStatement : public CobolStatement {
 public:
  explicit IOOpenStatement(std::optional<SourceLocation> location);
  ~IOOpenStatement() override;
  std::string class_name() const override;

  void set_open_mode(const std::string& mode);  // upper-cased
  // A new file joins file_names and operands; a non-empty mode is recorded
  // upper-cased for the file, replacing an earlier one.
  void add_file(const std::string& file_name,
                const std::optional<std::string>& mode = std::nullopt);
  void set_reposition(bool reposition = true) { with_reposition = reposition; }
  void set_reel_unit_control(const std::string& control);  // raises "has_reel_unit"

  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> open_mode;
  support::TextList file_names;
  Json file_modes = Json::object();  // file name -> mode, in first-recorded order
  // Every file the statement names, repeats included, in order, each with
  // the mode of its phrase ("" for none). Not written out: file_names and
  // file_modes keep one entry per name.
  std::vector<std::pair<std::string, std::string>> mentions;
  bool with_reposition = false;
  std::optional<std::string> reel_unit_control;
};

class IOCloseStatement : public CobolStatement {
 public:
  explicit IOCloseStatement(std::optional<SourceLocation> location);
  ~IOCloseStatement() override;
  std::string class_name() const override;

  // Only a file's first mention counts; its options are kept as given.
  void add_file(const std::string& file_name, bool reel = false, bool unit = false,
                bool no_rewind = false, bool with_lock = false);

  void _write_fields(support::JsonSink& out) const override;

  support::TextList file_names;
  // file name -> {"reel", "unit", "no_rewind", "with_lock"}
  Json close_options = Json::object();
};

class IOStartStatement : public CobolStatement, public InvalidKeyClauseMixin {
 public:
  explicit IOStartStatement(std::optional<SourceLocation> location);
  ~IOStartStatement() override;
  std::string class_name() const override;

  void set_file_name(const std::string& file_name);      // no operand
  void set_key_condition(const std::string& condition);  // upper-cased
  void set_key_name(const std::string& key_name);        // registers an operand

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;
  std::optional<std::string> key_condition;
  std::optional<std::string> key_name;

 protected:
  CobolStatement& clause_host() override { return *this; }
};

class IODeleteStatement : public CobolStatement,
                          public InvalidKeyClauseMixin,
                          public LockClauseMixin {
 public:
  explicit IODeleteStatement(std::optional<SourceLocation> location);
  ~IODeleteStatement() override;
  std::string class_name() const override;

  void set_file_name(const std::string& file_name);  // no operand

  const ClauseField* find_clause(std::string_view name) const override;
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;

 protected:
  CobolStatement& clause_host() override { return *this; }
  CobolStatement& lock_host() override { return *this; }
};

class IOUnlockStatement : public CobolStatement {
 public:
  explicit IOUnlockStatement(std::optional<SourceLocation> location);
  ~IOUnlockStatement() override;
  std::string class_name() const override;

  void set_file_name(const std::string& file_name);  // no operand
  void set_record_scope(const std::string& scope);   // upper-cased; raises "has_record_scope"

  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;
  std::optional<std::string> record_scope;
};

class IOAcceptStatement : public CobolStatement {
 public:
  explicit IOAcceptStatement(std::optional<SourceLocation> location);
  ~IOAcceptStatement() override;
  std::string class_name() const override;

  void set_target(const std::string& name);            // registers an operand
  void set_from(const std::string& source);            // upper-cased
  void set_environment_name(const std::string& name);  // raises "has_environment_name"
  // Both stored always; "has_position" when either is given.
  void set_position(std::optional<std::int64_t> line = std::nullopt,
                    std::optional<std::int64_t> column = std::nullopt);
  void set_cursor(bool with_cursor_ = true) { with_cursor = with_cursor_; }
  void set_color(const std::string& attribute) { color_attribute = attribute; }
  void set_beep(bool with_beep_ = true) { with_beep = with_beep_; }
  void set_no_echo(bool with_no_echo_ = true) { with_no_echo = with_no_echo_; }
  void set_secure(bool secure_ = true) { secure = secure_; }
  void set_timeout(std::int64_t seconds) { timeout_value = seconds; }
  void set_auto_skip(bool auto_skip_ = true) { auto_skip = auto_skip_; }
  void set_upper(bool upper_ = true) { upper = upper_; }

  // ..., "upper", then "on_exception" / "not_on_exception" when the phrase
  // holds statements (stored as named clauses of the base).
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> target;
  std::optional<std::string> from_source;
  std::optional<std::string> environment_name;
  std::optional<std::int64_t> at_line;
  std::optional<std::int64_t> at_column;
  bool with_cursor = false;
  std::optional<std::string> color_attribute;
  bool with_beep = false;
  bool with_no_echo = false;
  bool secure = false;
  std::optional<std::int64_t> timeout_value;
  bool auto_skip = false;
  bool upper = false;
};

}  // namespace korvane::models::statements
