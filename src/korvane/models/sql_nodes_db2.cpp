// DB2 column types to COBOL PICTURE and USAGE texts, and the column record
// of a DECLARE TABLE.

#include <algorithm>
#include <array>

#include "korvane/models/sql_nodes.hpp"
#include "korvane/support/text.hpp"

namespace korvane::models {

namespace {

using Opt = std::optional<std::int64_t>;
using PicRule = std::string (*)(Opt, Opt, Opt);

// A missing or zero length counts as 1, so a bare CHAR gives X(1) and CHAR(20) gives X(20).
// VARCHAR and CLOB use this rule too and get a plain X(n), with no separate length item.
std::string pic_char(Opt length, Opt, Opt) {
  const std::int64_t n = (length && *length != 0) ? *length : 1;
  return "X(" + std::to_string(n) + ")";
}
// The fixed rules ignore their three arguments; they take them so that their signature fits
// PicRule and kTypeMap can hold them beside pic_char and pic_decimal.
std::string pic_integer(Opt, Opt, Opt) { return "S9(9)"; }
std::string pic_smallint(Opt, Opt, Opt) { return "S9(4)"; }
std::string pic_bigint(Opt, Opt, Opt) { return "S9(18)"; }
// COMP-1 and COMP-2 are usages, not pictures. For these types the picture text therefore equals
// what db2_type_to_cobol_usage answers.
std::string pic_float(Opt, Opt, Opt) { return "COMP-1"; }
std::string pic_double(Opt, Opt, Opt) { return "COMP-2"; }
// The widths of the date and time rules are those of the character forms: 10 for YYYY-MM-DD, 8 for
// HH.MM.SS and 26 for a timestamp with six fraction digits.
std::string pic_date(Opt, Opt, Opt) { return "X(10)"; }
std::string pic_time(Opt, Opt, Opt) { return "X(8)"; }
std::string pic_timestamp(Opt, Opt, Opt) { return "X(26)"; }

// Splits the precision into integer and fraction digits: DECIMAL(7,2) gives S9(5)V9(2), DECIMAL(5)
// gives S9(5) and DECIMAL(4,4) gives SV9(4).
std::string pic_decimal(Opt, Opt precision, Opt scale) {
  // Defaults are filled in before the checks, so a zero precision becomes 9 and only a negative
  // one is refused. A scale of 2 without a precision gives S9(7)V9(2), while a scale of 10 without
  // one fails the check against 9.
  const std::int64_t p = (precision && *precision != 0) ? *precision : 9;
  const std::int64_t s = (scale && *scale != 0) ? *scale : 0;
  if (p <= 0) throw InvalidValueError("Invalid DECIMAL precision: " + std::to_string(p));
  if (s < 0) throw InvalidValueError("Invalid DECIMAL scale: " + std::to_string(s));
  if (s > p) {
    throw InvalidValueError("Invalid DECIMAL definition: scale (" + std::to_string(s) +
                            ") cannot exceed precision (" + std::to_string(p) + ")");
  }
  if (s > 0) {
    // The check above keeps this from going negative; it is zero when scale and precision are
    // equal.
    const std::int64_t i = p - s;
    // DECIMAL(p,p) holds no integer digit at all.
    if (i == 0) return "SV9(" + std::to_string(s) + ")";
    return "S9(" + std::to_string(i) + ")V9(" + std::to_string(s) + ")";
  }
  return "S9(" + std::to_string(p) + ")";
}

struct TypeEntry {
  // Must be written in upper case, because the lookup compares it with the upper-cased type name.
  std::string_view name;
  PicRule rule;
};

// The size must match the number of entries. A larger size would add entries with an empty name
// and a null rule, and an empty type name would then match one and call through the null pointer.
constexpr std::array<TypeEntry, 18> kTypeMap = {{
    {"CHAR", pic_char},
    {"CHARACTER", pic_char},
    {"VARCHAR", pic_char},
    {"INTEGER", pic_integer},
    {"INT", pic_integer},
    {"SMALLINT", pic_smallint},
    {"BIGINT", pic_bigint},
    {"DECIMAL", pic_decimal},
    {"DEC", pic_decimal},
    {"NUMERIC", pic_decimal},
    {"NUM", pic_decimal},
    {"FLOAT", pic_float},
    {"REAL", pic_float},
    {"DOUBLE", pic_double},
    {"DATE", pic_date},
    {"TIME", pic_time},
    {"TIMESTAMP", pic_timestamp},
    {"CLOB", pic_char},
}};

bool in_set(std::string_view t, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), t) != set.end();
}

}  // namespace

InvalidValueError::InvalidValueError(const std::string& message) : Error(message) {}
InvalidValueError::~InvalidValueError() = default;

// The whole name has to match apart from case, so "decimal" is found but "DECIMAL(7,2)" is not. An
// unknown type answers nullopt instead of throwing; an InvalidValueError from pic_decimal passes
// through to the caller.
std::optional<std::string> db2_type_to_cobol_pic(std::string_view db2_type, Opt length,
                                                 Opt precision, Opt scale) {
  const std::string t = support::upper(db2_type);
  for (const auto& entry : kTypeMap) {
    if (entry.name == t) return entry.rule(length, precision, scale);
  }
  return std::nullopt;
}

// Unlike the picture, the usage has a value for any input: character, date and unknown types fall
// through to DISPLAY.
std::string db2_type_to_cobol_usage(std::string_view db2_type) {
  const std::string t = support::upper(db2_type);
  if (in_set(t, {"DECIMAL", "DEC", "NUMERIC", "NUM"})) return "COMP-3";
  if (in_set(t, {"INTEGER", "INT", "SMALLINT", "BIGINT"})) return "COMP";
  if (t == "FLOAT" || t == "REAL") return "COMP-1";
  if (t == "DOUBLE") return "COMP-2";
  return "DISPLAY";
}

DB2ColumnDefinition::DB2ColumnDefinition(std::string name_, std::string db2_type_, Opt length_,
                                         Opt precision_, Opt scale_, bool nullable_)
    : name(std::move(name_)),
      db2_type(std::move(db2_type_)),
      length(length_),
      precision(precision_),
      scale(scale_),
      nullable(nullable_) {
  // Reads the members, not the parameters, whose strings have been moved from. An invalid DECIMAL
  // throws here, so no column object comes into being.
  cobol_picture = db2_type_to_cobol_pic(db2_type, length, precision, scale);
  cobol_usage = db2_type_to_cobol_usage(db2_type);
}

DB2ColumnDefinition::DB2ColumnDefinition(NoPicture, std::string name_, std::string db2_type_,
                                         Opt length_, Opt precision_, Opt scale_, bool nullable_)
    : name(std::move(name_)),
      db2_type(std::move(db2_type_)),
      length(length_),
      precision(precision_),
      scale(scale_),
      nullable(nullable_) {
  // The picture is not computed on this path, so pic_decimal's checks do not run and a precision
  // or scale they would refuse is kept as given.
  cobol_usage = db2_type_to_cobol_usage(db2_type);
}

DB2ColumnDefinition DB2ColumnDefinition::without_picture(std::string name_, std::string db2_type_,
                                                         Opt length_, Opt precision_, Opt scale_,
                                                         bool nullable_) {
  return DB2ColumnDefinition(NoPicture{}, std::move(name_), std::move(db2_type_), length_,
                             precision_, scale_, nullable_);
}

// The keys are the same for each column; an absent length, precision, scale or picture is passed
// through json_or_null instead of being left out.
Json DB2ColumnDefinition::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["db2_type"] = db2_type;
  out["length"] = support::json_or_null(length);
  out["precision"] = support::json_or_null(precision);
  out["scale"] = support::json_or_null(scale);
  out["nullable"] = nullable;
  out["cobol_picture"] = support::json_or_null(cobol_picture);
  out["cobol_usage"] = cobol_usage;
  return out;
}

}  // namespace korvane::models
