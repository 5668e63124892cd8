#include "korvane/generators/data/layout.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "korvane/generators/data/generation_errors.hpp"
#include "korvane/models/field_model.hpp"
#include "korvane/support/saturate.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

using models::CobolDataItem;
using models::ConditionNameItem;

std::string_view field_category_name(FieldCategory category) {
  switch (category) {
    case FieldCategory::NUMERIC:
      return "NUMERIC";
    case FieldCategory::NUMERIC_EDITED:
      return "NUMERIC_EDITED";
    case FieldCategory::ALPHANUMERIC:
      return "ALPHANUMERIC";
    case FieldCategory::ALPHANUMERIC_EDITED:
      return "ALPHANUMERIC_EDITED";
    case FieldCategory::ALPHABETIC:
      return "ALPHABETIC";
    case FieldCategory::NATIONAL:
      return "NATIONAL";
    case FieldCategory::FLOAT:
      return "FLOAT";
    case FieldCategory::POINTER:
      return "POINTER";
    case FieldCategory::INDEX:
      return "INDEX";
  }
  return "ALPHANUMERIC";
}

Json FieldSpec::to_dict() const {
  Json out = Json::object();
  out["name"] = name;
  out["column"] = column;
  out["qualified_name"] = qualified_name;
  out["path"] = path;
  out["category"] = std::string(field_category_name(category));
  out["size"] = size;
  out["integer_digits"] = integer_digits;
  out["decimal_digits"] = decimal_digits;
  out["is_signed"] = is_signed;
  out["value_clause"] = value_clause ? Json(*value_clause) : Json(nullptr);
  out["condition_values"] = condition_values;
  return out;
}

std::string _strip_literal_quotes(std::string_view text) {
  std::optional<std::string> content = models::condition_literal_content(text);
  return content ? std::move(*content) : std::string(text);
}

namespace {

constexpr std::string_view kThroughPrefix = "THROUGH:";

// A value text in quotes keeps them only where its content would read as
// another form ('SPACE' is no SPACE); other quotes are dropped.
std::string condition_text(std::string_view text) {
  if (auto content = models::condition_literal_content(text))
    return models::condition_value_text(*content, true);
  return std::string(text);
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    v = v * 10 + (text[i] - '0');
  }
  return negative ? -v : v;
}

bool is_filler(const CobolDataItem& item) {
  return item.is_filler || item.name.empty() || support::ascii_upper(item.name) == "FILLER";
}

std::vector<const CobolDataItem*> data_children(const CobolDataItem& item) {
  std::vector<const CobolDataItem*> out;
  for (const auto& child : item.children()) {
    const auto* data = dynamic_cast<const CobolDataItem*>(child.get());
    if (data && data->level != 77) out.push_back(data);
  }
  return out;
}

std::vector<std::string> condition_values_of(const CobolDataItem& item) {
  std::vector<std::string> out;
  for (const auto& child : item.children()) {
    if (const auto* cond = dynamic_cast<const ConditionNameItem*>(child.get())) {
      for (std::string& v : expand_condition_values(cond->value_texts()))
        out.push_back(std::move(v));
    }
  }
  return out;
}

std::int64_t occurrence_count(const CobolDataItem& item, const DataGeneratorOptions& options) {
  if (!item.occurs_clause || !options.expand_occurs) return 1;
  std::int64_t n = 1;
  const auto& oc = *item.occurs_clause;
  if (oc.max_times && *oc.max_times > 0) {
    n = *oc.max_times;
  } else if (oc.min_times && *oc.min_times > 0) {
    n = *oc.min_times;
  }
  if (options.max_occurs) n = std::min(n, *options.max_occurs);
  return std::max<std::int64_t>(n, 1);
}

// The DEPENDING ON entry of a variable table, occurrence 0; none for any
// other item.
std::optional<DependingOccurrence> depending_entry(const CobolDataItem& item) {
  const auto& oc = item.occurs_clause;
  if (!oc || !oc->depending_on || !oc->max_times) return std::nullopt;
  const std::vector<std::string> words = support::split_ws(*oc->depending_on);
  if (words.empty()) return std::nullopt;
  DependingOccurrence out;
  out.object = support::ascii_upper(words.front());
  for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
    const std::string link = support::ascii_upper(words[i]);
    if (link != "OF" && link != "IN") break;
    out.qualifiers.push_back(support::ascii_upper(words[i + 1]));
  }
  for (const std::string& qualifier : oc->depending_on_qualifiers)
    out.qualifiers.push_back(support::ascii_upper(qualifier));
  out.min = std::max<std::int64_t>(oc->min_times.value_or(0), 0);
  out.max = *oc->max_times;
  if (out.max < out.min) return std::nullopt;
  return out;
}

// Whether a field is the one `name` and `qualifiers` denote.
bool names_field(const FieldSpec& field_def, const std::string& name,
                 const std::vector<std::string>& qualifiers) {
  if (field_def.path.empty() || field_def.path.back() != name) return false;
  return std::all_of(qualifiers.begin(), qualifiers.end(), [&](const std::string& q) {
    return std::find(field_def.path.begin(), field_def.path.end() - 1, q) !=
           field_def.path.end() - 1;
  });
}

}  // namespace

std::vector<std::string> expand_condition_values(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& v = values[i];
    if (v.rfind(kThroughPrefix, 0) == 0) {  // a range end with no start
      out.push_back(condition_text(std::string_view(v).substr(kThroughPrefix.size())));
      continue;
    }
    const bool ranged = i + 1 < values.size() && values[i + 1].rfind(kThroughPrefix, 0) == 0;
    if (!ranged) {
      out.push_back(condition_text(v));
      continue;
    }
    const std::string high = values[i + 1].substr(kThroughPrefix.size());
    ++i;
    const auto lo = whole_number(v);
    const auto hi = whole_number(high);
    if (lo && hi && *lo <= *hi && *hi - *lo < kMaxExpandedRange) {
      for (std::int64_t n = *lo; n <= *hi; ++n) out.push_back(std::to_string(n));
    } else {
      out.push_back(condition_text(v));
      out.push_back(condition_text(high));
    }
  }
  return out;
}

namespace {

// A numeric-edited PICTURE with "$" for the currency symbol a CURRENCY SIGN
// clause declared (L in LLL9.99, or a character beyond ASCII): the clause's
// own analysis read the symbol, and any character that is no PICTURE symbol
// can only be it. Other pictures come back as written.
std::string currency_read_pattern(const models::PictureClause& pic, std::string_view pattern) {
  if (!pic.is_numeric_edited) return std::string(pattern);
  static constexpr std::string_view kPictureCharacters = "ABCDEGNPRSVXZ0123456789+-,.*/()$";
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    if (c >= 0x80) {
      // One symbol, however many bytes its character takes.
      out += '$';
      while (i + 1 < pattern.size() && (static_cast<unsigned char>(pattern[i + 1]) & 0xC0) == 0x80)
        ++i;
      continue;
    }
    const char upper = static_cast<char>(std::toupper(c));
    out += kPictureCharacters.find(upper) == std::string_view::npos ? '$' : pattern[i];
  }
  return out;
}

}  // namespace

FieldCategory category_of(const CobolDataItem& item) {
  const models::UsageKind kind = models::classify_usage(item.usage);
  if (kind == models::UsageKind::Float4 || kind == models::UsageKind::Float8) {
    return FieldCategory::FLOAT;
  }
  if (kind == models::UsageKind::Pointer) return FieldCategory::POINTER;
  if (kind == models::UsageKind::Index) return FieldCategory::INDEX;
  const bool national_usage = support::ascii_upper(support::strip(item.usage)) == "NATIONAL";
  const auto& pic = item.picture_clause;
  if (!pic) return national_usage ? FieldCategory::NATIONAL : FieldCategory::ALPHANUMERIC;
  using models::PictureCategory;
  const PictureCategory category =
      models::picture_category(currency_read_pattern(*pic, pic->pattern));
  switch (category) {
    // BLANK WHEN ZERO makes a numeric item numeric-edited: zero shows as
    // spaces.
    case PictureCategory::Numeric:
      return item.blank_when_zero ? FieldCategory::NUMERIC_EDITED : FieldCategory::NUMERIC;
    // A display floating-point value is written as an edited number.
    case PictureCategory::NumericEdited:
    case PictureCategory::FloatingPoint:
      return FieldCategory::NUMERIC_EDITED;
    // Double-byte text either way: the generator writes it as national.
    case PictureCategory::National:
    case PictureCategory::NationalEdited:
    case PictureCategory::Dbcs:
      return FieldCategory::NATIONAL;
    default:
      break;
  }
  // Text under USAGE NATIONAL holds national characters.
  if (national_usage) return FieldCategory::NATIONAL;
  switch (category) {
    case PictureCategory::Alphabetic:
      return FieldCategory::ALPHABETIC;
    case PictureCategory::AlphanumericEdited:
      return FieldCategory::ALPHANUMERIC_EDITED;
    default:
      return FieldCategory::ALPHANUMERIC;
  }
}

EditedDigits edited_digits(std::string_view pattern) {
  const std::vector<std::string> symbols =
      models::PictureClause::_expand_symbols(support::ascii_upper(pattern));
  // A floating insertion string ($$$9, ++9, ---) holds one digit fewer than
  // its symbols: the leftmost places the symbol. A single one is fixed.
  // An external floating-point PICTURE holds its value in the mantissa:
  // what follows E is the exponent's sign and digits.
  const auto mantissa_end = std::find(symbols.begin(), symbols.end(), "E");
  std::map<std::string, std::int64_t> counts;
  for (auto it = symbols.begin(); it != mantissa_end; ++it) ++counts[*it];
  EditedDigits out;
  std::set<std::string> seen;
  bool after_point = false;
  for (auto it = symbols.begin(); it != mantissa_end; ++it) {
    const std::string& sym = *it;
    if (sym == "." || sym == "V") {
      after_point = true;
      continue;
    }
    bool digit = sym == "9" || sym == "Z" || sym == "*";
    if (sym == "$" || sym == "+" || sym == "-") {
      digit = counts[sym] >= 2 && !seen.insert(sym).second;
      if (sym != "$") out.sign = true;
    }
    if (sym == "CR" || sym == "DB") out.sign = true;
    if (digit) ++(after_point ? out.decimal : out.integer);
  }
  return out;
}

namespace {

// The bytes a group's VALUE gives the group: a literal ('ABCD', "AB") at
// its start, spaces past its end; a figurative constant (SPACES, ZEROS,
// QUOTES, HIGH-VALUES, LOW-VALUES) or an ALL literal repeated across the
// whole group. ASCII only: a hex or national literal or a concatenation
// gives none here.
struct GroupValueImage {
  std::string unit;
  bool repeat = false;
  char byte_at(std::int64_t i) const {
    const auto n = static_cast<std::int64_t>(unit.size());
    if (repeat) return unit[static_cast<std::size_t>(i % n)];
    return i < n ? unit[static_cast<std::size_t>(i)] : ' ';
  }
};

std::optional<GroupValueImage> group_value_image(std::string_view clause) {
  std::string_view text = support::strip(clause);
  GroupValueImage out;
  if (text.size() > 4 && support::ascii_upper(text.substr(0, 3)) == "ALL" &&
      (text[3] == ' ' || text[3] == '\t')) {
    out.repeat = true;
    text = support::strip(text.substr(4));
  }
  const std::string word = support::ascii_upper(text);
  static const std::pair<std::string_view, char> kGroupFigurative[] = {
      {"SPACE", ' '},       {"SPACES", ' '},        {"ZERO", '0'},          {"ZEROS", '0'},
      {"ZEROES", '0'},      {"QUOTE", '"'},         {"QUOTES", '"'},        {"LOW-VALUE", '\0'},
      {"LOW-VALUES", '\0'}, {"HIGH-VALUE", '\xFF'}, {"HIGH-VALUES", '\xFF'}};
  for (const auto& [figurative, unit] : kGroupFigurative) {
    if (word != figurative) continue;
    out.unit = std::string(1, unit);
    out.repeat = true;
    return out;
  }
  std::optional<std::string> content = models::condition_literal_content(text);
  if (!content || (out.repeat && content->empty())) return std::nullopt;
  for (unsigned char c : *content)
    if (c >= 0x80) return std::nullopt;
  out.unit = std::move(*content);
  return out;
}

// The VALUE an elementary item under a group VALUE starts with, from its
// bytes of the group's: a text literal for a text field (hexadecimal where
// a byte is no printable character; none for an alphabetic field whose
// bytes are not letters and spaces), a number for a zoned field whose bytes
// are all digits, 0 for a binary or floating-point field of zero bytes and
// -1 for a signed binary one of X'FF' bytes. None where the bytes are no
// value of the field (spaces or zeros in a packed field, spaces in a zoned
// one): the field then gets a value of its own.
std::optional<std::string> group_value_piece(const CobolDataItem& item, const FieldSpec& field_def,
                                             const GroupValueImage& image, std::int64_t at,
                                             const models::ItemStorage* laid) {
  if (laid == nullptr || at < 0 || laid->length <= 0 || laid->length > 4096) return std::nullopt;
  if (image.unit.empty() && image.repeat) return std::nullopt;
  std::string piece(static_cast<std::size_t>(laid->length), ' ');
  for (std::int64_t i = 0; i < laid->length; ++i)
    piece[static_cast<std::size_t>(i)] = image.byte_at(support::saturating_add(at, i));
  const bool all_zero_bytes =
      std::all_of(piece.begin(), piece.end(), [](char c) { return c == '\0'; });
  models::UsageKind usage = models::classify_usage(item.usage);
  if (usage == models::UsageKind::Other && support::strip(item.usage).empty())
    usage = models::UsageKind::Display;
  if (usage == models::UsageKind::Float4 || usage == models::UsageKind::Float8)
    return all_zero_bytes ? std::optional<std::string>("0") : std::nullopt;
  switch (field_def.category) {
    case FieldCategory::ALPHANUMERIC:
    case FieldCategory::ALPHABETIC: {
      if (usage != models::UsageKind::Display) return std::nullopt;
      const bool printable = std::all_of(piece.begin(), piece.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
      });
      if (field_def.category == FieldCategory::ALPHABETIC &&
          !std::all_of(piece.begin(), piece.end(), [](char c) {
            return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
          }))
        return std::nullopt;
      if (!printable) {
        static constexpr std::string_view kHex = "0123456789ABCDEF";
        std::string hex = "X'";
        for (unsigned char c : piece) {
          hex += kHex[c >> 4];
          hex += kHex[c & 0xF];
        }
        return hex + "'";
      }
      std::string quoted = "'";
      for (char c : piece) quoted += c == '\'' ? std::string("''") : std::string(1, c);
      return quoted + "'";
    }
    case FieldCategory::NUMERIC: {
      if (usage == models::UsageKind::Binary) {
        if (all_zero_bytes) return "0";
        const bool all_ones = std::all_of(piece.begin(), piece.end(), [](char c) {
          return static_cast<unsigned char>(c) == 0xFF;
        });
        if (all_ones && field_def.is_signed && field_def.decimal_digits == 0 &&
            field_def.scaling == 0)
          return "-1";
        return std::nullopt;
      }
      if (usage != models::UsageKind::Display) return std::nullopt;
      if (item.has_separate_sign() || field_def.scaling != 0 ||
          field_def.integer_digits + field_def.decimal_digits != laid->length)
        return std::nullopt;
      for (char c : piece)
        if (c < '0' || c > '9') return std::nullopt;
      if (field_def.decimal_digits <= 0) return piece;
      const auto point = static_cast<std::size_t>(field_def.integer_digits);
      return (point == 0 ? std::string("0") : piece.substr(0, point)) + "." + piece.substr(point);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::vector<FieldSpecPtr> flatten_record(const CobolDataItem& record,
                                         const DataGeneratorOptions& options) {
  struct Frame {
    const CobolDataItem* item;
    std::vector<std::string> names;  // as written, record first
    std::string suffix;              // occurrence suffix so far
    std::vector<DependingOccurrence> depending;
    // The bytes a group VALUE over the item gives, and where the item's
    // bytes (this occurrence's) start in them.
    std::shared_ptr<const GroupValueImage> group_text = nullptr;
    std::int64_t text_at = 0;
  };
  std::vector<FieldSpec> fields;
  std::vector<Frame> stack;
  std::optional<models::RecordStorage> storage;
  auto storage_of = [&](const CobolDataItem& item) {
    if (!storage) storage.emplace(record);
    return storage->find(item);
  };
  stack.push_back({&record, {record.name}, "", {}});
  if (auto entry = depending_entry(record)) stack.back().depending.push_back(std::move(*entry));
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    const CobolDataItem& item = *frame.item;
    const auto children = data_children(item);
    if (children.empty()) {
      if (is_filler(item) && !options.include_filler && &item != &record) continue;
      FieldSpec field_def;
      field_def.name = item.name;
      field_def.category = category_of(item);
      if (item.picture_clause) {
        field_def.size = item.picture_clause->size.value_or(0);
        field_def.integer_digits = item.picture_clause->integer_digits.value_or(0);
        field_def.decimal_digits = item.picture_clause->decimal_digits.value_or(0);
        field_def.is_signed = item.picture_clause->is_signed;
        if (field_def.category == FieldCategory::NUMERIC_EDITED &&
            item.picture_clause->is_numeric_edited) {
          const EditedDigits digits = edited_digits(
              currency_read_pattern(*item.picture_clause, item.picture_clause->period_pattern()));
          field_def.integer_digits = digits.integer;
          field_def.decimal_digits = digits.decimal;
          field_def.is_signed = digits.sign;
        }
        // P positions widen the value's digit positions without storing a
        // digit: 9PP reaches 900, SVPP9 is -0.009 to 0.009.
        const models::PictureScaling scaling =
            models::picture_scaling(item.picture_clause->pattern);
        if (scaling.positions > 0 && (field_def.category == FieldCategory::NUMERIC ||
                                      field_def.category == FieldCategory::NUMERIC_EDITED)) {
          field_def.scaling = scaling.positions;
          if (scaling.left) {
            field_def.decimal_digits = support::saturating_add(
                support::saturating_add(field_def.integer_digits, field_def.decimal_digits),
                scaling.positions);
            field_def.integer_digits = 0;
          } else {
            field_def.integer_digits =
                support::saturating_add(field_def.integer_digits, scaling.positions);
          }
        }
      }
      // A PICTURE of more digit positions than any numeric item may have is
      // reported on its clause; its values are drawn over at most
      // kMaxValueDigits of them, so that such a field still gets a value.
      field_def.integer_digits = std::min(field_def.integer_digits, kMaxValueDigits);
      field_def.decimal_digits = std::min(field_def.decimal_digits, kMaxValueDigits);
      // An address or an index has no characters: its size is its bytes.
      if (field_def.category == FieldCategory::POINTER ||
          field_def.category == FieldCategory::INDEX)
        field_def.size = models::elementary_storage_size(item);
      if (item.picture_clause && (field_def.category == FieldCategory::ALPHANUMERIC_EDITED ||
                                  field_def.category == FieldCategory::NATIONAL)) {
        for (const models::PictureSymbolRun& run :
             models::expand_picture_runs(support::ascii_upper(item.picture_clause->pattern)))
          if (run.symbol == "B" || run.symbol == "0" || run.symbol == "/")
            field_def.inserted = support::saturating_add(field_def.inserted, run.count);
      }
      field_def.justified = item.justified && (field_def.category == FieldCategory::ALPHANUMERIC ||
                                               field_def.category == FieldCategory::ALPHABETIC ||
                                               field_def.category == FieldCategory::NATIONAL);
      field_def.condition_values = condition_values_of(item);
      field_def.value_clause = item.value_clause;
      if (!field_def.value_clause && frame.group_text)
        field_def.value_clause =
            group_value_piece(item, field_def, *frame.group_text, frame.text_at, storage_of(item));
      field_def.qualified_name = support::join(frame.names, ".");
      for (const std::string& n : frame.names) field_def.path.push_back(support::upper(n));
      field_def.depending = std::move(frame.depending);
      field_def.column = frame.suffix;  // the name part is chosen below
      fields.push_back(std::move(field_def));
      if (fields.size() > kMaxFlattenedFields) {
        throw CopybookLayoutError("record " + record.name + " flattens to more than " +
                                  std::to_string(kMaxFlattenedFields) +
                                  " fields; cap the tables with max_occurs");
      }
      continue;
    }
    // A group's VALUE gives the items under it their first bytes.
    if (item.value_clause) {
      // One not read here (a hex or national literal) gives the items no
      // value: they get their own.
      std::optional<GroupValueImage> image = group_value_image(*item.value_clause);
      frame.group_text =
          image ? std::make_shared<const GroupValueImage>(std::move(*image)) : nullptr;
      frame.text_at = 0;
    }
    const models::ItemStorage* laid = frame.group_text ? storage_of(item) : nullptr;
    // Children go on the stack last-first so they come off in source order;
    // each occurrence of a table child is its own frame.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      const CobolDataItem& child = **it;
      if (!options.include_redefines && child.redefines && !child.redefines->empty()) continue;
      std::vector<std::string> names = frame.names;
      names.push_back(child.name);
      const std::int64_t count = occurrence_count(child, options);
      const bool suffixed = child.occurs_clause && options.expand_occurs;
      const std::optional<DependingOccurrence> entry = depending_entry(child);
      for (std::int64_t k = count; k >= 1; --k) {
        std::string suffix = frame.suffix;
        if (suffixed) suffix += "_" + std::to_string(k);
        std::vector<DependingOccurrence> depending = frame.depending;
        if (entry) {
          depending.push_back(*entry);
          if (suffixed) depending.back().occurrence = k;
        }
        Frame next{&child, names, std::move(suffix), std::move(depending)};
        const models::ItemStorage* child_laid = laid ? storage_of(child) : nullptr;
        if (child_laid) {
          next.group_text = frame.group_text;
          next.text_at = support::saturating_add(
              frame.text_at,
              support::saturating_add(child_laid->offset - laid->offset,
                                      support::saturating_mul(k - 1, child_laid->length)));
        }
        stack.push_back(std::move(next));
        if (stack.size() > kMaxFlattenedFields) {
          throw CopybookLayoutError("record " + record.name + " flattens to more than " +
                                    std::to_string(kMaxFlattenedFields) +
                                    " fields; cap the tables with max_occurs");
        }
      }
    }
  }

  // Column names: short or path form, then qualification and numbering
  // wherever two fields would share one.
  const bool path_style = options.header_style == "path";
  std::vector<std::string> columns(fields.size());
  std::map<std::string, int> uses;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    columns[i] = (path_style ? fields[i].qualified_name : fields[i].name) + fields[i].column;
    ++uses[columns[i]];
  }
  if (!path_style) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (uses[columns[i]] > 1) columns[i] = fields[i].qualified_name + fields[i].column;
    }
  }
  std::map<std::string, int> seen;
  std::vector<FieldSpecPtr> out;
  out.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    std::string column = columns[i];
    int& n = seen[column];
    ++n;
    while (n > 1 && seen.count(column + "~" + std::to_string(n))) ++n;
    if (n > 1) {
      column += "~" + std::to_string(n);
      seen[column] = 1;
    }
    fields[i].column = std::move(column);
    out.push_back(std::make_shared<const FieldSpec>(std::move(fields[i])));
  }
  return out;
}

std::vector<DependingOccurrence> depending_tables(
    const std::vector<const CobolDataItem*>& records) {
  std::vector<DependingOccurrence> out;
  for (const CobolDataItem* record : records) {
    // Levels nest at most 49 deep; the walk keeps its own stack.
    std::vector<const CobolDataItem*> stack{record};
    while (!stack.empty()) {
      const CobolDataItem* item = stack.back();
      stack.pop_back();
      if (auto entry = depending_entry(*item)) out.push_back(std::move(*entry));
      for (const CobolDataItem* child : data_children(*item)) stack.push_back(child);
    }
  }
  return out;
}

std::optional<CountBounds> depending_bounds(const FieldSpec& field_def,
                                            const std::vector<DependingOccurrence>& tables) {
  std::optional<CountBounds> out;
  for (const DependingOccurrence& table : tables) {
    if (!names_field(field_def, table.object, table.qualifiers)) continue;
    if (!out) {
      out = CountBounds{table.min, table.max};
    } else if (std::max(out->min, table.min) <= std::min(out->max, table.max)) {
      out = CountBounds{std::max(out->min, table.min), std::min(out->max, table.max)};
    }
  }
  return out;
}

std::vector<DependingLink> depending_links(const std::vector<FieldSpecPtr>& fields) {
  std::vector<DependingLink> out;
  std::map<std::string, std::vector<std::size_t>> by_name;  // fields in no table
  bool any = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    any = any || !fields[i]->depending.empty();
    if (fields[i]->depending.empty() && !fields[i]->path.empty())
      by_name[fields[i]->path.back()].push_back(i);
  }
  if (!any) return out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (const DependingOccurrence& table : fields[i]->depending) {
      if (table.occurrence == 0) continue;
      const auto it = by_name.find(table.object);
      if (it == by_name.end()) continue;
      for (std::size_t j : it->second) {
        if (!names_field(*fields[j], table.object, table.qualifiers)) continue;
        out.push_back({i, j, table.occurrence});
        break;
      }
    }
  }
  return out;
}

}  // namespace korvane::generators::data
