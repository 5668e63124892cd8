// What the SQL coprocessor declares for DB2 host variables written with SQL
// TYPE IS, and the SQL communication area it supplies.

#include <string>
#include <string_view>
#include <utility>

#include "korvane/models/field_model.hpp"

namespace korvane::models {

namespace {

// Picture and usage set as the data-entry parser sets them for the same
// clauses written out.
void give_sql_picture(CobolDataItem& item, std::string picture, std::string usage) {
  // The clause node carries the item's own location, because no source text of its own stands
  // behind this picture.
  item.set_picture_clause(korvane::make_node<PictureClause>(std::move(picture), item.location));
  item.set_usage(std::move(usage));
}

// Makes the field but does not attach it; the caller adds it to its group. The owner supplies only
// the location. With an empty picture neither picture nor usage is set and the usage argument is
// ignored, which is how the groups of the SQLCA are made.
std::shared_ptr<CobolDataItem> coprocessor_field(const CobolDataItem& owner, std::string name,
                                                 std::int64_t level, std::string picture,
                                                 std::string usage) {
  auto field = korvane::make_node<CobolDataItem>(std::move(name), level, owner.location);
  field->coprocessor_member = true;
  if (!picture.empty()) give_sql_picture(*field, std::move(picture), std::move(usage));
  return field;
}

// A member named after its host variable: NAME-suffix, at level 49.
void add_sql_member(CobolDataItem& host, std::string_view suffix, std::string picture,
                    std::string usage = "DISPLAY") {
  std::string name = host.name + "-" + std::string(suffix);
  auto field = coprocessor_field(host, std::move(name), 49, std::move(picture), std::move(usage));
  // A FILLER host variable has FILLER members.
  field->is_filler = host.is_filler;
  host.add_child(std::move(field));
}

// Writes a picture with a repeat count: 'X' and 200 give X(200). A count below 1 is raised to 1,
// so a length of 0 gives X(1), never X(0).
std::string repeated(char symbol, std::int64_t count) {
  return std::string(1, symbol) + "(" + std::to_string(count < 1 ? 1 : count) + ")";
}

}  // namespace

// Locator and Binary stay elementary and take a picture on the item itself; the other kinds turn
// the item into a group of level 49 members. Nothing here looks for members already present, so
// apply it once to an item.
void apply_sql_host_type(CobolDataItem& item, const SqlHostType& type) {
  switch (type.kind) {
    case SqlHostKind::Locator:
      give_sql_picture(item, "S9(9)", "COMP-5");
      return;
    case SqlHostKind::Binary:
      give_sql_picture(item, repeated('X', type.length), "DISPLAY");
      return;
    case SqlHostKind::Clob:
    case SqlHostKind::Blob:
      // A host variable DOC of length 1000 gets DOC-LENGTH, S9(9) COMP-5, followed by DOC-DATA,
      // X(1000).
      add_sql_member(item, "LENGTH", "S9(9)", "COMP-5");
      add_sql_member(item, "DATA", repeated('X', type.length));
      return;
    case SqlHostKind::Dbclob:
      add_sql_member(item, "LENGTH", "S9(9)", "COMP-5");
      // Each G is a double-byte character, so the length counts characters: G(100) takes 200
      // bytes.
      add_sql_member(item, "DATA", repeated('G', type.length), "DISPLAY-1");
      return;
    case SqlHostKind::FileReference:
      add_sql_member(item, "NAME-LENGTH", "S9(9)", "COMP-5");
      add_sql_member(item, "DATA-LENGTH", "S9(9)", "COMP-5");
      add_sql_member(item, "FILE-OPTIONS", "S9(9)", "COMP-5");
      add_sql_member(item, "NAME", "X(255)");
      return;
    case SqlHostKind::Rowid:
      // The length here is a halfword, S9(4), where the large object kinds use a fullword, S9(9).
      add_sql_member(item, "LEN", "S9(4)", "COMP-5");
      add_sql_member(item, "TEXT", "X(40)");
      return;
    case SqlHostKind::Varbinary:
      add_sql_member(item, "LEN", "S9(4)", "COMP-5");
      add_sql_member(item, "TEXT", repeated('X', type.length));
      return;
  }
}

// Builds the whole record with no source location and no parent; the caller gets it detached.
std::shared_ptr<CobolDataItem> coprocessor_sqlca() {
  auto sqlca = korvane::make_node<CobolDataItem>("SQLCA", 1, std::nullopt);
  sqlca->coprocessor_member = true;
  auto add = [](CobolDataItem& group, std::string name, std::int64_t level, std::string picture,
                std::string usage = "DISPLAY") {
    auto field =
        coprocessor_field(group, std::move(name), level, std::move(picture), std::move(usage));
    // The reference is taken before the move empties the pointer. The group then owns the field,
    // and the returned raw pointer lets the caller hang members or clauses on it.
    CobolDataItem& added = *field;
    group.add_child(std::move(field));
    return &added;
  };
  add(*sqlca, "SQLCAID", 5, "X(8)");
  add(*sqlca, "SQLCABC", 5, "S9(9)", "COMP-5");
  add(*sqlca, "SQLCODE", 5, "S9(9)", "COMP-5");
  CobolDataItem* errm = add(*sqlca, "SQLERRM", 5, "");
  add(*errm, "SQLERRML", 49, "S9(4)", "COMP-5");
  add(*errm, "SQLERRMC", 49, "X(70)");
  add(*sqlca, "SQLERRP", 5, "X(8)");
  CobolDataItem* errd = add(*sqlca, "SQLERRD", 5, "S9(9)", "COMP-5");
  // One S9(9) item occurring six times, not six named items.
  auto occurs = korvane::make_node<OccursClause>(std::nullopt);
  occurs->set_fixed_occurs(6);
  errd->set_occurs_clause(std::move(occurs));
  CobolDataItem* warn = add(*sqlca, "SQLWARN", 5, "");
  for (char digit = '0'; digit <= '7'; ++digit) add(*warn, std::string("SQLWARN") + digit, 10, "X");
  CobolDataItem* ext = add(*sqlca, "SQLEXT", 5, "");
  // These three names do not end in consecutive characters, so they are listed instead of counted
  // up as SQLWARN0 to SQLWARN7 are.
  for (const char* name : {"SQLWARN8", "SQLWARN9", "SQLWARNA"}) add(*ext, name, 10, "X");
  add(*ext, "SQLSTATE", 10, "X(5)");
  return sqlca;
}

}  // namespace korvane::models
