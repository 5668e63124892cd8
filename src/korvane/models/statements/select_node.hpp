#pragma once

// The node of one FILE-CONTROL SELECT entry: the file, how it is assigned,
// organised and accessed, its keys, status fields and sharing options.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "korvane/models/statements/statement_base.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::models::statements {

// One ALTERNATE RECORD KEY of a SELECT entry.
struct AlternateKey {
  std::string key;
  bool duplicates_allowed = false;
  std::optional<std::string> password;

  bool operator==(const AlternateKey&) const = default;
};

class SelectStatement : public CobolStatement {
 public:
  // RESERVE takes a count, or a name as written when the operand is no integer.
  using ReserveValue = std::variant<std::int64_t, std::string>;

  explicit SelectStatement(std::optional<SourceLocation> location);
  ~SelectStatement() override;

  std::string class_name() const override;

  void set_file_name(const std::string& name, bool optional = false);
  void set_assign_to(const std::string& assign_to,
                     const std::optional<std::string>& device = std::nullopt);
  void set_organization(const std::string& organization);
  void set_access_mode(const std::string& access_mode);
  void set_record_key(const std::string& key);
  void set_file_status(const std::string& status,
                       const std::optional<std::string>& vsam_status = std::nullopt);
  void add_alternate_key(const std::string& key, bool duplicates_allowed = false,
                         const std::optional<std::string>& password = std::nullopt);
  void set_reserve_areas(std::int64_t areas);
  void set_padding_character(const std::string& value);
  void set_record_delimiter(const std::string& value);
  void set_sharing_mode(const std::string& value);
  void set_lock_mode(const std::string& mode,
                     const std::optional<std::string>& lock_on = std::nullopt,
                     bool with_rollback = false);
  void set_password(const std::string& value);

  // Base keys, then "file_name" and "is_optional" always, then every other
  // field only when it holds something ("alternate_keys" when non-empty,
  // "lock_with_rollback" when true).
  void _write_fields(support::JsonSink& out) const override;

  std::optional<std::string> file_name;
  bool is_optional = false;
  std::optional<std::string> assign_to;
  std::optional<std::string> assign_device;
  std::optional<std::string> organization;
  std::optional<std::string> access_mode;
  std::optional<std::string> record_key;
  std::optional<std::string> relative_key;
  std::optional<std::string> file_status;
  std::optional<std::string> file_status_vsam;
  std::vector<AlternateKey> alternate_keys;
  std::optional<ReserveValue> reserve_areas;
  std::optional<std::string> padding_character;
  std::optional<std::string> record_delimiter;
  std::optional<std::string> sharing_mode;
  std::optional<std::string> lock_mode;
  std::optional<std::string> lock_on;
  bool lock_with_rollback = false;
  std::optional<std::string> password;
};

}  // namespace korvane::models::statements
