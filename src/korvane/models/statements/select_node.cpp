/*
 * Holds the entries of one file selection and writes them as JSON. The setters store their
 * arguments as given: they neither change case nor register operands, and apart from the alternate
 * keys, which accumulate, a later call replaces the earlier value. _write_fields runs the base
 * output first and then emits the fields in a fixed order, leaving out most of those that were
 * never set.
 */
#include "korvane/models/statements/select_node.hpp"

#include <utility>

namespace korvane::models::statements {

SelectStatement::SelectStatement(std::optional<SourceLocation> location)
    : CobolStatement(support::interned<"SELECT">(), std::move(location)) {}

SelectStatement::~SelectStatement() = default;

std::string SelectStatement::class_name() const { return "SelectStatement"; }

// The flag is overwritten on each call, so setting the name again without the second argument
// turns is_optional back to false.
void SelectStatement::set_file_name(const std::string& name, bool optional) {
  file_name = name;
  is_optional = optional;
}

void SelectStatement::set_assign_to(const std::string& value,
                                    const std::optional<std::string>& device) {
  assign_to = value;
  assign_device = device;
}

void SelectStatement::set_organization(const std::string& value) { organization = value; }
void SelectStatement::set_access_mode(const std::string& value) { access_mode = value; }
void SelectStatement::set_record_key(const std::string& key) { record_key = key; }

void SelectStatement::set_file_status(const std::string& status,
                                      const std::optional<std::string>& vsam_status) {
  file_status = status;
  file_status_vsam = vsam_status;
}

// Appends without looking for an equal key, so repeats are kept and the output follows the order
// of the calls.
void SelectStatement::add_alternate_key(const std::string& key, bool duplicates_allowed,
                                        const std::optional<std::string>& key_password) {
  alternate_keys.push_back(AlternateKey{key, duplicates_allowed, key_password});
}

// Stores the integer alternative only; a name has to be assigned to the public field directly.
void SelectStatement::set_reserve_areas(std::int64_t areas) { reserve_areas = areas; }
void SelectStatement::set_padding_character(const std::string& value) { padding_character = value; }
void SelectStatement::set_record_delimiter(const std::string& value) { record_delimiter = value; }
void SelectStatement::set_sharing_mode(const std::string& value) { sharing_mode = value; }

// The three values belong together: leaving out the defaults on a second call clears the earlier
// lock_on and rollback flag.
void SelectStatement::set_lock_mode(const std::string& mode, const std::optional<std::string>& on,
                                    bool with_rollback) {
  lock_mode = mode;
  lock_on = on;
  lock_with_rollback = with_rollback;
}

void SelectStatement::set_password(const std::string& value) { password = value; }

void SelectStatement::_write_fields(support::JsonSink& out) const {
  CobolStatement::_write_fields(out);
  out.member("file_name", file_name);
  out.member("is_optional", is_optional);
  // Tests presence, not content: a field set to an empty string is still written, an unset one
  // leaves no key.
  auto put = [&out](const char* key, const std::optional<std::string>& value) {
    if (value) out.member(key, *value);
  };
  put("assign_to", assign_to);
  put("assign_device", assign_device);
  put("organization", organization);
  put("access_mode", access_mode);
  put("record_key", record_key);
  put("relative_key", relative_key);
  put("file_status", file_status);
  put("file_status_vsam", file_status_vsam);
  if (!alternate_keys.empty()) {
    out.key("alternate_keys");
    out.begin_array();
    for (const auto& key : alternate_keys) {
      out.begin_object();
      out.member("key", key.key);
      out.member("duplicates_allowed", key.duplicates_allowed);
      // Passed as the optional itself rather than through put, so the call is made even for a key
      // without a password.
      out.member("password", key.password);
      out.end_object();
    }
    out.end_array();
  }
  if (reserve_areas) {
    // The outer test asks whether a value exists, so a count of 0 is still written. get_if yields
    // null when the variant holds a name, which makes the std::get in the other branch certain to
    // succeed.
    if (const auto* count = std::get_if<std::int64_t>(&*reserve_areas))
      out.member("reserve_areas", *count);
    else
      out.member("reserve_areas", std::get<std::string>(*reserve_areas));
  }
  put("padding_character", padding_character);
  put("record_delimiter", record_delimiter);
  put("sharing_mode", sharing_mode);
  put("lock_mode", lock_mode);
  put("lock_on", lock_on);
  if (lock_with_rollback) out.member("lock_with_rollback", true);
  put("password", password);
}

}  // namespace korvane::models::statements
