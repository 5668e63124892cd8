/*
 * Models the file statements and ACCEPT as nodes that record the phrases of a statement and write
 * them as JSON. Many setters also register an operand or raise a metadata flag, so assigning a
 * field directly skips that work. Constructors start the flags at false; setters raise them and do
 * not lower them again. Phrases that hold statements go through _adopt_clause into typed fields,
 * which find_clause looks up by name before it turns to CobolStatement. _write_fields puts the
 * base members first, then those of the class.
 */
#include "korvane/models/statements/io.hpp"

#include <algorithm>

#include "korvane/support/text.hpp"

namespace korvane::models::statements {

// --- mixins --------------------------------------------------------------------

InvalidKeyClauseMixin::~InvalidKeyClauseMixin() = default;

// The clause is stored in the mixin's own field, but adoption and metadata go through the host
// statement. The flag follows the answer of _adopt_clause, not the mere call.
void InvalidKeyClauseMixin::set_invalid_key_clause(ClauseField statements) {
  CobolStatement& host = clause_host();
  if (host._adopt_clause(invalid_key_clause, std::move(statements))) {
    host.set_metadata("has_invalid_key", true);
  }
}

// No flag goes with the NOT phrase; has_invalid_key speaks of the INVALID KEY phrase alone.
void InvalidKeyClauseMixin::set_not_invalid_key_clause(ClauseField statements) {
  clause_host()._adopt_clause(not_invalid_key_clause, std::move(statements));
}

LockClauseMixin::~LockClauseMixin() = default;

void LockClauseMixin::set_lock(bool with_lock_) {
  with_lock = with_lock_;
  if (with_lock_) lock_host().set_metadata("uses_lock", true);
}

RetryClauseMixin::~RetryClauseMixin() = default;

namespace {

// The typed clause fields of a class, looked up by name.
const ClauseField* invalid_key_field(const InvalidKeyClauseMixin& node, std::string_view name) {
  if (name == "invalid_key_clause") return &node.invalid_key_clause;
  if (name == "not_invalid_key_clause") return &node.not_invalid_key_clause;
  // Null tells the calling find_clause to go on with the lookup of CobolStatement.
  return nullptr;
}

}  // namespace

// --- READ ----------------------------------------------------------------------------

IOReadStatement::IOReadStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"READ">(), std::move(location)) {
  // Set here so that a READ without these phrases still carries the flags, as false, and a reader
  // of the metadata need not treat a missing key as a case of its own.
  set_metadata("has_invalid_key", false);
  set_metadata("has_at_end", false);
  set_metadata("uses_lock", false);
}

IOReadStatement::~IOReadStatement() = default;

std::string IOReadStatement::class_name() const { return "IOReadStatement"; }

void IOReadStatement::set_file_name(const std::string& name) {
  file_name = name;
  _add_unique_operand(name);
}

void IOReadStatement::set_record_name(const std::string& name) {
  record_name = name;
  _add_unique_operand(name);
}

void IOReadStatement::set_into(const std::string& target) {
  into_target = target;
  _add_unique_operand(target);
}

// Unlike the file, record and INTO names, the key is kept without being registered as an operand.
void IOReadStatement::set_key(const std::string& value) { key_name = value; }

void IOReadStatement::set_access_mode(const std::string& mode) {
  // Stored in upper case, so "dynamic" and "DYNAMIC" give the same mode.
  access_mode = support::upper(mode);
}

void IOReadStatement::set_lock_mode(bool with_lock_, bool with_nowait_) {
  with_lock = with_lock_;
  with_nowait = with_nowait_;
  // The lock scope is filled in just when a lock is asked for, while `with_nowait` is stored
  // either way.
  if (with_lock_) {
    set_metadata("uses_lock", true);
    lock_scope = "record";
  }
}

void IOReadStatement::set_at_end_clause(ClauseField statements) {
  // As with INVALID KEY, the flag is raised when _adopt_clause answers true; the NOT AT END setter
  // below raises none.
  if (_adopt_clause(at_end_clause, std::move(statements))) set_metadata("has_at_end", true);
}

void IOReadStatement::set_not_at_end_clause(ClauseField statements) {
  _adopt_clause(not_at_end_clause, std::move(statements));
}

// The class's own fields are tried first, then the INVALID KEY pair of the mixin, then the base. A
// known name gives the address of its field even when no clause was set, so a pointer that is not
// null does not mean that the phrase is present.
const ClauseField* IOReadStatement::find_clause(std::string_view name) const {
  if (name == "at_end_clause") return &at_end_clause;
  if (name == "not_at_end_clause") return &not_at_end_clause;
  if (const auto* field = invalid_key_field(*this, name)) return field;
  return CobolStatement::find_clause(name);
}

void IOReadStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("record_name", record_name);
  out.member("into_target", into_target);
  out.member("key_name", key_name);
  out.member("access_mode", access_mode);
  out.member("lock_scope", lock_scope);
  out.member("with_lock", with_lock);
  out.member("with_nowait", with_nowait);
  // These are the same four names that find_clause answers from typed fields; a clause added to
  // this class belongs in both places.
  _write_clauses(
      out, {"at_end_clause", "not_at_end_clause", "invalid_key_clause", "not_invalid_key_clause"});
  out.member("retry_count", retry_count);
}

// --- WRITE ---------------------------------------------------------------------------

IOWriteStatement::IOWriteStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"WRITE">(), std::move(location)) {
  // The flags start at false for the same reason as in READ.
  set_metadata("has_invalid_key", false);
  set_metadata("uses_advancing", false);
  set_metadata("uses_lock", false);
}

IOWriteStatement::~IOWriteStatement() = default;

std::string IOWriteStatement::class_name() const { return "IOWriteStatement"; }

void IOWriteStatement::set_record_name(const std::string& name) {
  record_name = name;
  _add_unique_operand(name);
}

void IOWriteStatement::set_from(const std::string& source) {
  from_clause = source;
  _add_unique_operand(source);
}

// Turns the ADVANCING phrase into an object with "type", "value" and "unit". Mode "after" with 2
// lines gives "AFTER", 2 and "LINES"; `page` without a count gives "PAGE" and "CHANNEL"; with
// nothing but a mode, value and unit are both null.
void IOWriteStatement::set_advancing(const std::string& mode, std::optional<std::int64_t> lines,
                                     bool page, std::optional<std::string> identifier,
                                     std::optional<std::string> mnemonic) {
  Json clause = Json::object();
  clause["type"] = support::upper(mode);
  // A count of 0 is a real count (print with no spacing), not a missing one.
  const bool has_lines = lines.has_value();
  // A mnemonic goes before an identifier, and with either one `lines` and `page` are ignored.
  if (mnemonic) {
    clause["value"] = *mnemonic;
    clause["unit"] = "MNEMONIC";
  } else if (identifier) {
    // The name stands where the number of lines would, so it has the same unit as a literal count.
    clause["value"] = *identifier;
    clause["unit"] = "LINES";
  } else {
    // The value asks for a count first and the unit asks for `page` first, so 3 lines together
    // with `page` give 3 and "CHANNEL". The arms are wrapped in Json because a conditional
    // expression needs a common type.
    clause["value"] = has_lines ? Json(*lines) : page ? Json("PAGE") : Json(nullptr);
    clause["unit"] = page ? Json("CHANNEL") : has_lines ? Json("LINES") : Json(nullptr);
  }
  // The object is replaced as a whole, so nothing of an earlier call remains in it.
  advancing_clause = std::move(clause);
  set_metadata("uses_advancing", true);
}

void IOWriteStatement::set_delete(bool delete_record_) { delete_record = delete_record_; }

void IOWriteStatement::set_at_eop_clause(ClauseField statements) {
  // Neither end-of-page phrase has a metadata flag, so the answer of _adopt_clause is not used.
  _adopt_clause(at_eop_clause, std::move(statements));
}

void IOWriteStatement::set_not_at_eop_clause(ClauseField statements) {
  _adopt_clause(not_at_eop_clause, std::move(statements));
}

// Does what LockClauseMixin::set_lock does and also records the scope of the lock.
void IOWriteStatement::set_lock(bool with_lock_) {
  with_lock = with_lock_;
  if (with_lock_) {
    set_metadata("uses_lock", true);
    lock_scope = "record";
  }
}

// Same order as in READ: own fields, the mixin's pair, then the base.
const ClauseField* IOWriteStatement::find_clause(std::string_view name) const {
  if (name == "at_eop_clause") return &at_eop_clause;
  if (name == "not_at_eop_clause") return &not_at_eop_clause;
  if (const auto* field = invalid_key_field(*this, name)) return field;
  return CobolStatement::find_clause(name);
}

void IOWriteStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("record_name", record_name);
  out.member("from_clause", from_clause);
  // The key is written in either case, with null when there is no ADVANCING phrase.
  out.member("advancing_clause", advancing_clause ? *advancing_clause : Json(nullptr));
  out.member("advancing_mode", advancing_mode);
  out.member("lock_scope", lock_scope);
  out.member("delete_record", delete_record);
  out.member("with_lock", with_lock);
  _write_clauses(
      out, {"at_eop_clause", "not_at_eop_clause", "invalid_key_clause", "not_invalid_key_clause"});
  out.member("retry_count", retry_count);
}

// --- REWRITE -------------------------------------------------------------------------

IORewriteStatement::IORewriteStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"REWRITE_STATEMENT">(), std::move(location)) {
  // Both clauses start as empty lists, where the constructors of READ and WRITE do not touch these
  // fields. A REWRITE without the phrases thus holds a list with no statements in it.
  invalid_key_clause = StatementList{};
  not_invalid_key_clause = StatementList{};
  set_metadata("has_invalid_key", false);
  set_metadata("uses_lock", false);
}

IORewriteStatement::~IORewriteStatement() = default;

std::string IORewriteStatement::class_name() const { return "IORewriteStatement"; }

// The file name is not registered as an operand here, unlike that of a READ; the record name and
// the FROM source are.
void IORewriteStatement::set_file_name(const std::string& file_name_) { file_name = file_name_; }

void IORewriteStatement::set_record_name(const std::string& record_name_) {
  record_name = record_name_;
  _add_unique_operand(record_name_);
}

void IORewriteStatement::set_from(const std::string& source) {
  from_clause = source;
  _add_unique_operand(source);
}

// REWRITE has no typed clauses beyond the mixin's pair, so any other name goes to the base.
const ClauseField* IORewriteStatement::find_clause(std::string_view name) const {
  if (const auto* field = invalid_key_field(*this, name)) return field;
  return CobolStatement::find_clause(name);
}

void IORewriteStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("record_name", record_name);
  out.member("from_clause", from_clause);
  _write_clauses(out, {"invalid_key_clause", "not_invalid_key_clause"});
  out.member("with_lock", with_lock);
}

// --- OPEN ----------------------------------------------------------------------------

IOOpenStatement::IOOpenStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"OPEN">(), std::move(location)) {
  set_metadata("has_reel_unit", false);
}

IOOpenStatement::~IOOpenStatement() = default;

std::string IOOpenStatement::class_name() const { return "IOOpenStatement"; }

void IOOpenStatement::set_open_mode(const std::string& mode) { open_mode = support::upper(mode); }

// Keeps three records of a file. After "F" with "input" and again "F" with "i-o", `file_names`
// holds F once, `file_modes` maps F to "I-O", and `mentions` holds both pairs in call order.
void IOOpenStatement::add_file(const std::string& file_name,
                               const std::optional<std::string>& mode) {
  // One test guards both lists, so a repeated name adds to neither. The comparison is exact: "f"
  // and "F" count as two files.
  if (std::find(file_names.begin(), file_names.end(), file_name) == file_names.end()) {
    file_names.push_back(file_name);
    operands.push_back(file_name);
  }
  // A missing or empty mode leaves an earlier one in place; any other replaces it.
  if (mode && !mode->empty()) file_modes[file_name] = support::upper(*mode);
  // Added on every call, with an empty string when no mode was given. This list is not among the
  // members that _write_fields adds below.
  mentions.emplace_back(file_name, mode ? support::upper(*mode) : std::string());
}

void IOOpenStatement::set_reel_unit_control(const std::string& control) {
  // The control text is stored in upper case, and the flag is raised whatever the text is.
  reel_unit_control = support::upper(control);
  set_metadata("has_reel_unit", true);
}

void IOOpenStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("open_mode", open_mode);
  out.member("file_names", file_names);
  out.member("file_modes", file_modes);
  out.member("with_reposition", with_reposition);
  out.member("reel_unit_control", reel_unit_control);
}

// --- CLOSE ---------------------------------------------------------------------------

IOCloseStatement::IOCloseStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"CLOSE">(), std::move(location)) {
  set_metadata("has_lock", false);
  set_metadata("has_reel_unit", false);
}

IOCloseStatement::~IOCloseStatement() = default;

std::string IOCloseStatement::class_name() const { return "IOCloseStatement"; }

void IOCloseStatement::add_file(const std::string& file_name, bool reel, bool unit, bool no_rewind,
                                bool with_lock) {
  // The first mention of a file decides. A repeated name returns before options and flags are
  // touched, so "F" without a lock followed by "F" with one keeps `with_lock` false. OPEN differs:
  // there a later mode replaces the earlier one.
  if (std::find(file_names.begin(), file_names.end(), file_name) != file_names.end()) return;
  file_names.push_back(file_name);
  operands.push_back(file_name);
  // All four options are written for each file kept, false ones included, so an entry has the same
  // keys whatever the phrase said.
  Json options = Json::object();
  options["reel"] = reel;
  options["unit"] = unit;
  options["no_rewind"] = no_rewind;
  options["with_lock"] = with_lock;
  close_options[file_name] = std::move(options);
  // The flags speak for the statement as a whole: one file closed with a lock is enough to raise
  // has_lock, and REEL or UNIT on one file raises has_reel_unit. Which file it was can be read
  // from `close_options`.
  if (with_lock) set_metadata("has_lock", true);
  if (reel || unit) set_metadata("has_reel_unit", true);
}

void IOCloseStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_names", file_names);
  out.member("close_options", close_options);
}

// --- START ---------------------------------------------------------------------------

IOStartStatement::IOStartStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"START_STATEMENT">(), std::move(location)) {
  // Both clauses start as empty lists, as in REWRITE.
  invalid_key_clause = StatementList{};
  not_invalid_key_clause = StatementList{};
  set_metadata("has_invalid_key", false);
}

IOStartStatement::~IOStartStatement() = default;

std::string IOStartStatement::class_name() const { return "IOStartStatement"; }

void IOStartStatement::set_file_name(const std::string& file_name_) { file_name = file_name_; }

void IOStartStatement::set_key_condition(const std::string& condition) {
  // The relation text is stored in upper case, while the key name below keeps its spelling.
  key_condition = support::upper(condition);
}

void IOStartStatement::set_key_name(const std::string& key_name_) {
  key_name = key_name_;
  // The key of a START becomes an operand, whereas set_key of READ leaves its key out.
  _add_unique_operand(key_name_);
}

const ClauseField* IOStartStatement::find_clause(std::string_view name) const {
  if (const auto* field = invalid_key_field(*this, name)) return field;
  return CobolStatement::find_clause(name);
}

void IOStartStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("key_condition", key_condition);
  out.member("key_name", key_name);
  _write_clauses(out, {"invalid_key_clause", "not_invalid_key_clause"});
}

// --- DELETE --------------------------------------------------------------------------

IODeleteStatement::IODeleteStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"DELETE_STATEMENT">(), std::move(location)) {
  // Empty lists to begin with, as in REWRITE and START.
  invalid_key_clause = StatementList{};
  not_invalid_key_clause = StatementList{};
  set_metadata("has_invalid_key", false);
  set_metadata("uses_lock", false);
}

IODeleteStatement::~IODeleteStatement() = default;

std::string IODeleteStatement::class_name() const { return "IODeleteStatement"; }

// Stored in the field alone; this class registers no operand for the file.
void IODeleteStatement::set_file_name(const std::string& file_name_) { file_name = file_name_; }

const ClauseField* IODeleteStatement::find_clause(std::string_view name) const {
  if (const auto* field = invalid_key_field(*this, name)) return field;
  return CobolStatement::find_clause(name);
}

void IODeleteStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  _write_clauses(out, {"invalid_key_clause", "not_invalid_key_clause"});
  out.member("with_lock", with_lock);
}

// --- UNLOCK --------------------------------------------------------------------------

IOUnlockStatement::IOUnlockStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"UNLOCK_STATEMENT">(), std::move(location)) {
  // False until set_record_scope is called, which tells an UNLOCK with a stated scope from one
  // without.
  set_metadata("has_record_scope", false);
}

IOUnlockStatement::~IOUnlockStatement() = default;

std::string IOUnlockStatement::class_name() const { return "IOUnlockStatement"; }

void IOUnlockStatement::set_file_name(const std::string& file_name_) { file_name = file_name_; }

void IOUnlockStatement::set_record_scope(const std::string& scope) {
  record_scope = support::upper(scope);
  // Raised by the call itself, so an empty scope text counts as stated too.
  set_metadata("has_record_scope", true);
}

void IOUnlockStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("record_scope", record_scope);
}

// --- ACCEPT --------------------------------------------------------------------------

IOAcceptStatement::IOAcceptStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"ACCEPT">(), std::move(location)) {
  // Both flags exist from the start, so an ACCEPT with neither phrase carries them as false.
  set_metadata("has_environment_name", false);
  set_metadata("has_position", false);
}

IOAcceptStatement::~IOAcceptStatement() = default;

std::string IOAcceptStatement::class_name() const { return "IOAcceptStatement"; }

void IOAcceptStatement::set_target(const std::string& name) {
  target = name;
  _add_unique_operand(name);
}

void IOAcceptStatement::set_from(const std::string& source) {
  // The source is stored in upper case and is not registered as an operand; the target above is
  // the one name here that is.
  from_source = support::upper(source);
}

void IOAcceptStatement::set_environment_name(const std::string& name) {
  // Kept exactly as given, in contrast to the upper-cased source.
  environment_name = name;
  set_metadata("has_environment_name", true);
}

void IOAcceptStatement::set_position(std::optional<std::int64_t> line,
                                     std::optional<std::int64_t> column) {
  at_line = line;
  at_column = column;
  if (line || column) set_metadata("has_position", true);
}

void IOAcceptStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("target", target);
  out.member("from_source", from_source);
  out.member("environment_name", environment_name);
  out.member("at_line", at_line);
  out.member("at_column", at_column);
  out.member("with_cursor", with_cursor);
  out.member("color_attribute", color_attribute);
  out.member("with_beep", with_beep);
  out.member("with_no_echo", with_no_echo);
  out.member("secure", secure);
  out.member("timeout_value", timeout_value);
  out.member("auto_skip", auto_skip);
  out.member("upper", upper);
  // As in DISPLAY, the exception phrases are named clauses without a typed field in this class,
  // and they are left out when they hold no statements.
  _write_clauses(out, {"on_exception", "not_on_exception"}, /*omit_empty=*/true);
}

}  // namespace korvane::models::statements
