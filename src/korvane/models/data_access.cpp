/*
 * Works out which data items one COBOL statement reads and writes, and which functions it names. A
 * statement node is matched to a handler, which passes its operand texts to a collector as read,
 * written or both. Each text is cut into pieces, the pieces are parsed into references with
 * qualifiers, subscripts and reference modification, and each distinct reference is listed once
 * per direction in first-seen order. Embedded SQL, CICS and DLI blocks have scanners of their own
 * that feed the same collector. The public functions at the end reuse the piece splitter and
 * reference parser on plain text.
 */
#include "korvane/models/data_access.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "korvane/models/sql_nodes.hpp"
#include "korvane/models/statements/arithmetic.hpp"
#include "korvane/models/statements/call.hpp"
#include "korvane/models/statements/condition_nodes.hpp"
#include "korvane/models/statements/control.hpp"
#include "korvane/models/statements/data_nodes.hpp"
#include "korvane/models/statements/display_node.hpp"
#include "korvane/models/statements/expressions.hpp"
#include "korvane/models/statements/heap_nodes.hpp"
#include "korvane/models/statements/io.hpp"
#include "korvane/models/statements/markup_node.hpp"
#include "korvane/models/statements/simple_nodes.hpp"
#include "korvane/models/statements/sort_invoke_nodes.hpp"
#include "korvane/support/text.hpp"
#include "korvane/syntax/literals.hpp"

namespace korvane::models {

using namespace statements;

namespace {

// --- words of an operand text --------------------------------------------------

enum class Kind { Word, Number, Literal, Open, Close, Comma, Colon, Operator };

struct Piece {
  Kind kind;
  // A view into the text given to split_pieces, not a copy. That text must outlive the pieces, so
  // a caller must not split a temporary string and keep the result.
  std::string_view text;
};

// Bytes from 0x80 up count as word characters, so a name with multi-byte characters stays in one
// piece. The cast matters because plain char may be signed, and such bytes would then compare as
// negative.
bool is_word_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x80 || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Letters that may prefix a literal: X'..', N'..', NX'..', G'..', Z'..', B'..'.
std::size_t literal_prefix(std::string_view text, std::size_t at) {
  static constexpr std::array<std::string_view, 7> kPrefixes = {"NX", "X", "N", "G", "Z", "B", "U"};
  for (std::string_view prefix : kPrefixes) {
    // Leaves room for the character after the prefix, which is read below. It also means that a
    // prefix at the very end of the text matches nothing.
    if (at + prefix.size() >= text.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < prefix.size(); ++k) {
      char c = text[at + k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
      same = same && c == prefix[k];
    }
    // The quote must follow the prefix directly. N'AB' gives 1 and nx'00' gives 2, while a name
    // such as NAME gives 0 and is read as a word.
    const char next = text[at + prefix.size()];
    if (same && (next == '\'' || next == '"')) return prefix.size();
  }
  return 0;
}

// Splits an operand text into its words, numbers, literals and marks. A
// sign written against a number where an operand begins stays part of it
// ("-1"); a sign after an operand is an operator. Never fails.
std::vector<Piece> split_pieces(std::string_view text, bool* open_literal = nullptr) {
  std::vector<Piece> pieces;
  std::size_t i = 0;
  // True at the start of the text and after an opening parenthesis, comma, colon or operator. It
  // looks at the last piece pushed, so pieces must be pushed in text order before the next sign is
  // judged.
  auto operand_expected = [&]() {
    return pieces.empty() || pieces.back().kind == Kind::Open ||
           pieces.back().kind == Kind::Comma || pieces.back().kind == Kind::Colon ||
           pieces.back().kind == Kind::Operator;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (is_blank(c)) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    if (c == '\'' || c == '"') {
      i = quoted_literal_end(text, i);
      // A literal that ran to the end of the text is open when it is a lone quote or does not end
      // in the quote that began it: 'AB without a closing quote ends in B. The flag is only ever
      // set here, so the caller has to start it at false.
      if (open_literal != nullptr && (i == text.size() && (i - start < 2 || text[i - 1] != c)))
        *open_literal = true;
      pieces.push_back({Kind::Literal, text.substr(start, i - start)});
      continue;
    }
    if (const std::size_t prefix = literal_prefix(text, i);
        prefix > 0 && (i == 0 || !is_word_char(text[i - 1]))) {
      // The end is searched from the quote, not from the prefix, but the piece starts at the
      // prefix, so X'0F' stays one literal and X is not taken for a data name.
      i = quoted_literal_end(text, i + prefix);
      pieces.push_back({Kind::Literal, text.substr(start, i - start)});
      continue;
    }
    if (c == '(' || c == ')' || c == ',' || c == ':') {
      ++i;
      pieces.push_back({c == '('   ? Kind::Open
                        : c == ')' ? Kind::Close
                        : c == ',' ? Kind::Comma
                                   : Kind::Colon,
                        text.substr(start, 1)});
      continue;
    }
    // A plus sign shows both cases. In "+1" or "(+1)" an operand is due, so the sign joins the
    // number; in "A +1" the last piece is a word, so the sign becomes an operator and 1 a number
    // of its own.
    const bool signed_number = (c == '-' || c == '+') && i + 1 < text.size() &&
                               (is_digit(text[i + 1]) || text[i + 1] == '.') && operand_expected();
    if (signed_number || is_word_char(c) ||
        (c == '.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
      ++i;
      while (i < text.size()) {
        const char d = text[i];
        // A decimal point inside digits belongs to the number; a comma is a
        // separator (A(1,2)).
        if (d == '.' && i + 1 < text.size() && is_digit(text[i + 1]) && is_digit(text[i - 1])) {
          // Steps over the point and the digit after it together, so 1.5 is one piece. A point
          // with no digit on both sides ends the word instead.
          i += 2;
          continue;
        }
        if (!is_word_char(d)) break;
        ++i;
      }
      const std::string_view word = text.substr(start, i - start);
      // Separates names from numbers after the whole run is taken, since a COBOL name may begin
      // with digits: 100-TOTAL holds letters and is a word, while 100 is a number.
      bool has_letter = false;
      for (char d : word)
        has_letter = has_letter || (!is_digit(d) && d != '-' && d != '+' && d != '.' && d != ',');
      // 1E5 style exponents are rare in operands; a word with a letter is a name.
      pieces.push_back({has_letter ? Kind::Word : Kind::Number, word});
      continue;
    }
    // Operators: ** >= <= <> and single marks.
    if (i + 1 < text.size()) {
      // Two-character operators are tried before single marks; otherwise ">=" would come out as
      // two operators.
      const std::string_view two = text.substr(i, 2);
      if (two == "**" || two == ">=" || two == "<=" || two == "<>") {
        i += 2;
        pieces.push_back({Kind::Operator, two});
        continue;
      }
    }
    ++i;
    pieces.push_back({Kind::Operator, text.substr(start, 1)});
  }
  return pieces;
}

std::string upper_of(std::string_view word) { return support::upper(word); }

// Words that are never data names where an operand or condition text holds
// them: relation and class words, figurative constants, phrase words the
// fields keep.
bool is_reserved_word(std::string_view upper) {
  // The words are stored in upper case and compared exactly, so callers fold the word first.
  // Adding a word here makes each reference that begins with it vanish from the reads and writes,
  // and makes parse_data_ref refuse it.
  static const std::unordered_set<std::string_view> kWords = {"AND",
                                                              "OR",
                                                              "NOT",
                                                              "IS",
                                                              "EQUAL",
                                                              "EQUALS",
                                                              "GREATER",
                                                              "LESS",
                                                              "THAN",
                                                              "TO",
                                                              "NUMERIC",
                                                              "ALPHABETIC",
                                                              "ALPHABETIC-LOWER",
                                                              "ALPHABETIC-UPPER",
                                                              "POSITIVE",
                                                              "NEGATIVE",
                                                              "KANJI",
                                                              "DBCS",
                                                              "ZERO",
                                                              "ZEROS",
                                                              "ZEROES",
                                                              "SPACE",
                                                              "SPACES",
                                                              "HIGH-VALUE",
                                                              "HIGH-VALUES",
                                                              "LOW-VALUE",
                                                              "LOW-VALUES",
                                                              "QUOTE",
                                                              "QUOTES",
                                                              "ALL",
                                                              "NULL",
                                                              "NULLS",
                                                              "TRUE",
                                                              "FALSE",
                                                              "OTHER",
                                                              "ANY",
                                                              "THRU",
                                                              "THROUGH",
                                                              "SIZE",
                                                              "OMITTED",
                                                              "SELF",
                                                              "SUPER",
                                                              "OF",
                                                              "IN",
                                                              "FUNCTION",
                                                              "ALSO",
                                                              "WHEN",
                                                              "THEN",
                                                              "OMITTED",
                                                              "CHARACTERS",
                                                              "LEADING",
                                                              "FIRST",
                                                              "INITIAL",
                                                              "BEFORE",
                                                              "AFTER",
                                                              "BY",
                                                              "REFERENCE",
                                                              "CONTENT",
                                                              "VALUE",
                                                              "DELIMITED",
                                                              "ADDRESS",
                                                              "LENGTH",
                                                              "ENTRY"};
  return kWords.count(upper) > 0;
}

// Translator functions written like subscripted names: IF X = DFHRESP(NORMAL).
bool is_translator_function(std::string_view upper) {
  // What stands in the parentheses is a condition or value name for the CICS translator, so
  // collect_refs skips the whole group and parse_data_ref refuses the text.
  return upper == "DFHRESP" || upper == "DFHVALUE";
}

// Joins pieces [from, to) with one blank between them, which gives the same spelling however the
// source was spaced. With upper_words just the words are folded; literals keep their case because
// it is part of their value.
std::string join_pieces(const std::vector<Piece>& pieces, std::size_t from, std::size_t to,
                        bool upper_words) {
  std::string out;
  for (std::size_t k = from; k < to; ++k) {
    if (!out.empty()) out += ' ';
    if (upper_words && pieces[k].kind == Kind::Word)
      out += upper_of(pieces[k].text);
    else
      out += pieces[k].text;
  }
  return out;
}

// Index just past the group that opens at `open` (a "(" piece).
std::size_t group_end(const std::vector<Piece>& pieces, std::size_t open) {
  int depth = 0;
  for (std::size_t k = open; k < pieces.size(); ++k) {
    if (pieces[k].kind == Kind::Open) ++depth;
    if (pieces[k].kind == Kind::Close && --depth == 0) return k + 1;
  }
  // A group that is not closed runs to the end of the pieces. Callers therefore cannot count on
  // the last piece being a closing parenthesis.
  return pieces.size();
}

// Together with starts_operand this finds two operands standing side by side. A closing
// parenthesis can end an operand and an opening one can start it, but not the reverse.
bool ends_operand(Kind kind) {
  return kind == Kind::Word || kind == Kind::Number || kind == Kind::Literal || kind == Kind::Close;
}
bool starts_operand(Kind kind) {
  return kind == Kind::Word || kind == Kind::Number || kind == Kind::Literal || kind == Kind::Open;
}

// Tells a reference modification from a subscript group. The opening parenthesis itself raises the
// depth to 1, so the colon in ( 1 : 2 ) counts, while the one in ( B ( 1 : 2 ) ) lies at depth 2
// and belongs to B.
bool has_top_level_colon(const std::vector<Piece>& pieces, std::size_t open, std::size_t end) {
  int depth = 0;
  for (std::size_t k = open; k < end; ++k) {
    if (pieces[k].kind == Kind::Open) ++depth;
    if (pieces[k].kind == Kind::Close) --depth;
    if (depth == 1 && pieces[k].kind == Kind::Colon) return true;
  }
  return false;
}

// The subscripts inside the group [open, end): split at commas and where one
// operand follows another with no operator between (A (I J)).
std::vector<std::string> split_subscripts(const std::vector<Piece>& pieces, std::size_t open,
                                          std::size_t end) {
  std::vector<std::string> subscripts;
  // Drops the closing parenthesis when there is one. An unclosed group, or one cut off by the
  // caller's limit, keeps its last piece as part of the last subscript.
  const std::size_t inner_end =
      end > open + 1 && pieces[end - 1].kind == Kind::Close ? end - 1 : end;
  std::size_t from = open + 1;
  int depth = 0;
  for (std::size_t k = open + 1; k < inner_end; ++k) {
    const Kind kind = pieces[k].kind;
    if (depth == 0 && kind == Kind::Comma) {
      // An empty stretch gives no subscript, so "( 1 , , 2 )" yields two entries, 1 and 2.
      if (k > from) subscripts.push_back(join_pieces(pieces, from, k, true));
      from = k + 1;
      continue;
    }
    // The word after OF or IN continues the reference before it and must not start a new
    // subscript, although it follows another word.
    const bool qualifier_follows =
        kind == Kind::Word && k > from &&
        (upper_of(pieces[k - 1].text) == "OF" || upper_of(pieces[k - 1].text) == "IN");
    const bool is_qualifier = kind == Kind::Word && (upper_of(pieces[k].text) == "OF" ||
                                                     upper_of(pieces[k].text) == "IN");
    // In ( A OF B C ), OF is a qualifier word and B follows one, so neither splits; C follows B
    // directly and does, giving "A OF B" and "C". In ( I + 1 ) the operator stands between the
    // operands, so it stays whole. A parenthesis right after a word is that word's own group and
    // does not split either.
    if (depth == 0 && k > from && starts_operand(kind) && ends_operand(pieces[k - 1].kind) &&
        !qualifier_follows && !is_qualifier &&
        !(kind == Kind::Open && pieces[k - 1].kind == Kind::Word)) {
      subscripts.push_back(join_pieces(pieces, from, k, true));
      // This piece already belongs to the next subscript, so the start is k itself; after a comma
      // it is k + 1, since the comma belongs to neither side.
      from = k;
    }
    if (kind == Kind::Open) ++depth;
    if (kind == Kind::Close) --depth;
  }
  if (inner_end > from) subscripts.push_back(join_pieces(pieces, from, inner_end, true));
  return subscripts;
}

void collect_refs(const std::vector<Piece>& pieces, std::size_t from, std::size_t to,
                  std::vector<DataRef>& refs, std::vector<std::string>* functions);

// Reads the reference whose name is pieces[k] (a word that names data):
// its qualifiers, subscripts and reference modification. Answers the index
// past it; the groups it took go to `groups`.
std::size_t take_ref(const std::vector<Piece>& pieces, std::size_t k, std::size_t to, DataRef& ref,
                     std::vector<std::pair<std::size_t, std::size_t>>& groups) {
  ref.name = upper_of(pieces[k].text);
  ++k;
  // Qualifiers are kept in the order written, the nearest group first: A OF B OF C gives B, then
  // C. An OF or IN with no word after it is left unread, and the index returned stops there.
  while (k + 1 < to && pieces[k].kind == Kind::Word && pieces[k + 1].kind == Kind::Word) {
    const std::string qualifier_word = upper_of(pieces[k].text);
    if (qualifier_word != "OF" && qualifier_word != "IN") break;
    ref.qualifiers.push_back(upper_of(pieces[k + 1].text));
    k += 2;
  }
  // A subscript group, then a reference modification, each at most once.
  while (k < to && pieces[k].kind == Kind::Open && !ref.refmod) {
    // group_end scans to the end of all the pieces, so its answer is cut to the caller's range
    // when the group closes beyond it.
    const std::size_t end = std::min(to, group_end(pieces, k));
    if (has_top_level_colon(pieces, k, end)) {
      ref.refmod = join_pieces(pieces, k, end, true);
    } else {
      // A second subscript group does not belong to this reference. The index returned then points
      // at its parenthesis, which is how parse_data_ref notices that text is left over.
      if (!ref.subscripts.empty()) break;
      ref.subscripts = split_subscripts(pieces, k, end);
    }
    // The piece range is kept as well as the text, because collect_refs has to read the names
    // inside the group and the joined strings no longer hold pieces.
    groups.emplace_back(k, end);
    k = end;
  }
  return k;
}

// A function name begins with a letter: FUNCTION 9X names none.
bool names_function(const Piece& piece) {
  const char c = piece.text.empty() ? '\0' : piece.text.front();
  return piece.kind == Kind::Word && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// Adds a name once and keeps the order of first appearance. A null list means the caller does not
// want function names.
void add_function_name(std::vector<std::string>* functions, std::string name) {
  if (functions == nullptr) return;
  for (const std::string& known : *functions)
    if (known == name) return;
  functions->push_back(std::move(name));
}

// Reads the references of pieces[from, to) into `refs`; function names go
// to `functions`.
void collect_refs(const std::vector<Piece>& pieces, std::size_t from, std::size_t to,
                  std::vector<DataRef>& refs, std::vector<std::string>* functions) {
  std::size_t k = from;
  while (k < to) {
    const Piece& piece = pieces[k];
    if (piece.kind != Kind::Word) {
      ++k;
      continue;
    }
    const std::string word = upper_of(piece.text);
    if (word == "FUNCTION") {
      ++k;
      if (k < to && names_function(pieces[k])) {
        add_function_name(functions, upper_of(pieces[k].text));
        // The name is stepped over so that it is not taken for a data item. FUNCTION MAX ( A B )
        // gives the function MAX and, from the passes that follow, the references A and B.
        ++k;
      }
      // Its arguments and any reference modification are read like the
      // rest of the text.
      continue;
    }
    if (is_translator_function(word)) {
      ++k;
      // Jumps over the argument group, so in X = DFHRESP(NORMAL) just X is a reference and NORMAL
      // is not.
      if (k < to && pieces[k].kind == Kind::Open) k = std::min(to, group_end(pieces, k));
      continue;
    }
    // Just the word itself is skipped and what follows is still read: LENGTH OF X passes over
    // LENGTH and OF and gives the reference X.
    if (is_reserved_word(word)) {
      ++k;
      continue;
    }
    DataRef ref;
    std::vector<std::pair<std::size_t, std::size_t>> groups;
    // Returns past the groups it took, so the names inside them are read once, by the recursive
    // call below, and not again by this loop.
    k = take_ref(pieces, k, to, ref, groups);
    // The item goes into the list before the names in its groups: A ( B ( I ) ) gives A, B, I.
    // Collector relies on this order, because it takes the first reference of a receiving text as
    // the item stored into.
    refs.push_back(std::move(ref));
    // Names used in subscripts and reference modification are reads too.
    for (auto [open, end] : groups) collect_refs(pieces, open + 1, end, refs, functions);
  }
}

// --- building the answer -----------------------------------------------------

class Collector {
 public:
  void read_text(std::string_view text) { add_text(text, access_.reads); }
  void write_text(std::string_view text) {
    // Names in the subscripts of a receiving item are read, not written.
    std::vector<DataRef> refs = refs_in(text);
    for (std::size_t i = 0; i < refs.size(); ++i)
      add(std::move(refs[i]), i == 0 ? access_.writes : access_.reads);
  }
  void read_write_text(std::string_view text) {
    std::vector<DataRef> refs = refs_in(text);
    // The item is copied into the writes before the loop moves the references away; with the two
    // steps swapped, a moved-from reference would be recorded. Items in subscripts go to the reads
    // alone.
    if (!refs.empty()) add(refs.front(), access_.writes);
    for (DataRef& ref : refs) add(std::move(ref), access_.reads);
  }
  // A list of operand texts in which a FUNCTION reference may stand split
  // over two items ("FUNCTION", "TRIM ( A )"): the two are one operand.
  void read_items(const std::vector<std::string>& items) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The test needs an item to follow. A FUNCTION item at the end of the list is read by itself
      // and names no function.
      if (i + 1 < items.size() && support::iequals_ascii(support::strip(items[i]), "FUNCTION")) {
        read_text(items[i] + " " + items[i + 1]);
        ++i;
        continue;
      }
      read_text(items[i]);
    }
  }
  void read(const std::optional<std::string>& text) {
    if (text) read_text(*text);
  }
  void write(const std::optional<std::string>& text) {
    if (text) write_text(*text);
  }
  void read_write(const std::optional<std::string>& text) {
    if (text) read_write_text(*text);
  }

  // Walks the expression with a stack of its own, in the order a recursive
  // walk would take: a condition of many thousand terms is a tree as deep.
  void read_expression(const ASTNode* root) {
    // A node still to open, or a text to read (`node` null).
    struct Step {
      // Points into the tree without owning it, so the tree must stay alive and unchanged during
      // the walk.
      const ASTNode* node = nullptr;
      std::string text;
    };
    if (root == nullptr) return;
    std::vector<Step> stack;
    stack.push_back({root, {}});
    // Holds the children of the node in hand, in reading order. It is declared outside the loop
    // and cleared for each node so that its storage is reused.
    std::vector<Step> steps;
    while (!stack.empty()) {
      // The step is moved out before the pop, because pop_back destroys the element and the code
      // below pushes onto the same stack.
      Step step = std::move(stack.back());
      stack.pop_back();
      if (step.node == nullptr) {
        read_text(step.text);
        continue;
      }
      const ASTNode* node = step.node;
      steps.clear();
      auto operand = [&](const ExprOperand& o) {
        if (const auto* text = std::get_if<std::string>(&o))
          steps.push_back({nullptr, *text});
        else if (const ASTNode* child = std::get<NodePtr>(o).get())
          steps.push_back({child, {}});
      };
      auto child = [&](const NodePtr& n) {
        if (n) steps.push_back({n.get(), {}});
      };
      // The type tests are separate ifs, not a chain, so a node that matches several of these
      // types contributes the operands of each.
      if (const auto* fn = dynamic_cast<const FunctionCall*>(node)) {
        std::string name = support::upper(fn->function_name);
        // A call kept only as a node counts as a text of its own.
        note_uses({name}, "FUNCTION " + name);
        add_function(std::move(name));
        for (const ExprOperand& argument : fn->arguments) operand(argument);
      }
      if (const auto* op = dynamic_cast<const OperatorExpression*>(node)) {
        if (op->left_operand) operand(*op->left_operand);
        if (op->right_operand) operand(*op->right_operand);
      }
      if (const auto* logic = dynamic_cast<const LogicalExpression*>(node)) {
        child(logic->left_condition);
        child(logic->right_condition);
      }
      if (const auto* expr = dynamic_cast<const CobolExpression*>(node)) {
        for (const std::string& text : expr->operands) steps.push_back({nullptr, text});
        child(expr->condition_tree);
        // The condition's original text may repeat what the operands and the tree already gave.
        // That does no harm: references are listed once, and note_uses counts a function only
        // beyond its earlier count.
        const Json raw = expr->get_metadata("raw_condition");
        if (raw.is_string()) steps.push_back({nullptr, raw.get<std::string>()});
      }
      // Pushed in reverse, because the last step pushed is the first taken. For a node with
      // operands A and B, B goes on first, so A and its whole subtree are finished before B is
      // opened. The order of the reads in the answer depends on this.
      for (auto it = steps.rbegin(); it != steps.rend(); ++it) stack.push_back(std::move(*it));
    }
  }
  void read_operand(const ExprOperand& operand) {
    if (const auto* text = std::get_if<std::string>(&operand))
      read_text(*text);
    else
      read_expression(std::get<NodePtr>(operand).get());
  }

  // A literal's value, a range's start and end, a condition's text.
  void read_selector(const WhenSelector& selector) {
    if (selector.kind == WhenSelector::Kind::Any) return;
    read_text(selector.text);
    if (selector.kind == WhenSelector::Kind::Range && selector.end) read_text(*selector.end);
  }

  // Moves the answer out, so the collector must not be used afterwards.
  DataAccess take() { return std::move(access_); }
  // The calls read from here on stand in a phrase at `where` (none: in the
  // statement's own text).
  void in_phrase(std::optional<SourceLocation> where) { phrase_ = std::move(where); }

 private:
  void add_text(std::string_view text, std::vector<DataRef>& list) {
    for (DataRef& ref : refs_in(text)) add(std::move(ref), list);
  }
  std::vector<DataRef> refs_in(std::string_view text) {
    // The central step behind the text methods: it returns the references, while function names go
    // straight into the answer, whether the text is read or written.
    std::vector<DataRef> refs;
    const std::vector<Piece> pieces = split_pieces(text);
    collect_refs(pieces, 0, pieces.size(), refs, &access_.functions);
    std::vector<std::string> names;
    // Function names are gathered a second time here because the list filled by collect_refs holds
    // each name once, whereas uses must keep repeats: two calls of MAX in one text give two
    // entries.
    for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
      if (pieces[k].kind == Kind::Word && names_function(pieces[k + 1]) &&
          upper_of(pieces[k].text) == "FUNCTION")
        names.push_back(upper_of(pieces[k + 1].text));
    }
    if (!names.empty()) note_uses(names, std::string(text));
    return refs;
  }
  // The calls one text names: each name counts beyond what an earlier
  // text of the same phrase already gave it (WHEN phrases count apart).
  void note_uses(const std::vector<std::string>& names, const std::string& context) {
    std::unordered_map<std::string, std::size_t> here;
    // Puts the phrase's line and column before each key, so the same function in two WHEN phrases
    // has two counters. Without a phrase the prefix is empty and the statement's own texts share
    // one counter.
    const std::string phrase =
        phrase_ ? std::to_string(phrase_->line) + ":" + std::to_string(phrase_->column) + ":" : "";
    for (const std::string& name : names) {
      std::size_t& counted = uses_counted_[phrase + name];
      // A first text with MAX twice raises the counter to 2 and records two uses. If the same
      // expression comes again, from its tree or its raw text, the tally for that text reaches at
      // most 2, and nothing is added. A later text with three calls would add one more.
      if (++here[name] <= counted) continue;
      ++counted;
      access_.function_uses.push_back({name, context, phrase_});
    }
  }
  void add(DataRef ref, std::vector<DataRef>& list) {
    const std::string text = ref.text();
    // The set is picked by the address of the list, so `list` must be one of the two vectors
    // inside access_. A read and a write of the same item are tracked apart and may both be
    // listed.
    std::unordered_set<std::string>& seen = &list == &access_.reads ? read_seen_ : write_seen_;
    // The normalized text is the key, so a(1) and A ( 1 ) count as the same reference. A ( 1 ) and
    // A ( 2 ) stay two entries.
    if (seen.insert(text).second) list.push_back(std::move(ref));
  }
  void add_function(std::string name) {
    for (const std::string& known : access_.functions)
      if (known == name) return;
    access_.functions.push_back(std::move(name));
  }

  DataAccess access_;
  std::unordered_set<std::string> read_seen_;
  std::unordered_set<std::string> write_seen_;
  // Function uses recorded so far, keyed by phrase position and name.
  std::unordered_map<std::string, std::size_t> uses_counted_;
  // Set while a WHEN phrase of an EVALUATE is read and empty otherwise. It is stored with each
  // function use and is part of the counter's key.
  std::optional<SourceLocation> phrase_;
};

void arithmetic_access(const ArithmeticStatement& node, Collector& out) {
  for (const std::string& source : node.source_operands) out.read_text(source);
  // Decides the role of the targets. With target B and GIVING C, B is just an addend and is read
  // while C is written; without GIVING, B holds the result as well, so it is both read and
  // written.
  const bool giving = !node.givings.empty() || node.giving.has_value();
  for (const std::string& target : node.targets) {
    if (giving)
      out.read_text(target);
    else
      out.read_write_text(target);
  }
  // The single field stands in for the list when that is empty. The same holds for `giving` and
  // `givings` below, so a node that fills both forms is not handled twice.
  if (node.targets.empty() && node.target && !giving) out.read_write_text(*node.target);
  for (const std::string& item : node.givings) out.write_text(item);
  if (node.givings.empty()) out.write(node.giving);
  // DIVIDE has one more receiving item than the other arithmetic statements, and it is written
  // whichever form the rest takes.
  if (const auto* divide = dynamic_cast<const DivideStatement*>(&node))
    out.write(divide->remainder);
}

void call_argument(const std::string& name, const std::string& mode, Collector& out) {
  if (name == "OMITTED") return;
  // An item passed by reference shares its storage with the called program, which may change it,
  // so it counts as read and written. Any other mode counts as a read.
  if (support::upper(mode) == "REFERENCE")
    out.read_write_text(name);
  else
    out.read_text(name);
}

void perform_access(const PerformStatement& node, Collector& out) {
  if (node.times_count) {
    // The count is read here when it is held as text; a count held in another form adds nothing.
    if (const auto* text = std::get_if<std::string>(&*node.times_count)) out.read_text(*text);
  }
  // The loop variable is set from the FROM value and then stepped by the BY value on each round,
  // which needs its old value, so it counts as both read and written. The AFTER variables follow
  // the same rule.
  if (node.varying_clause) {
    out.read_write_text(node.varying_clause->variable);
    out.read_text(node.varying_clause->from_value);
    out.read_text(node.varying_clause->by_value);
  }
  out.read_expression(node.until_condition.get());
  for (const PerformStatement::AfterClause& after : node.after_clauses) {
    out.read_write_text(after.variable);
    out.read_text(after.from_value);
    out.read_text(after.by_value);
    out.read_expression(after.until_condition.get());
  }
}

// A phrase without a type is treated as TO.
void set_access(const SetStatement& node, Collector& out) {
  for (const SetPhrase& phrase : node.phrases()) {
    const SetType type = phrase.set_type.value_or(SetType::TO);
    // SET switch TO ON / OFF names mnemonic switches, not data.
    if (type == SetType::TO && phrase.value) {
      // Skips the whole phrase, so neither the switch names nor the word ON or OFF reach the
      // lists.
      const std::string value = support::upper(*phrase.value);
      if (value == "ON" || value == "OFF") continue;
    }
    for (const std::string& target : phrase.targets) {
      // SET IX UP BY 1 needs the old value of IX, so IX is read and written. The other forms
      // replace the value outright.
      if (type == SetType::UP_BY || type == SetType::DOWN_BY)
        out.read_write_text(target);
      else
        out.write_text(target);
    }
    // For the remaining types the value is not an operand that supplies data, so it is left out of
    // the reads.
    if (type == SetType::TO || type == SetType::UP_BY || type == SetType::DOWN_BY)
      out.read(phrase.value);
  }
}

void inspect_access(const InspectStatement& node, Collector& out) {
  const std::string type = node.inspect_type.value_or("");
  // TALLYING just counts characters in the target, so the target is read. REPLACING and CONVERTING
  // change it in place, which needs its old content. A missing type falls into the second case.
  if (type == "TALLYING" || !node.target)
    out.read(node.target);
  else
    out.read_write(node.target);
  for (const TallyingClause& clause : node.tallying_clauses) {
    // INSPECT adds to the counter without clearing it first, so its old value matters and it is
    // read as well as written.
    out.read_write_text(clause.counter);
    out.read(clause.value);
    out.read(clause.before);
    out.read(clause.after);
  }
  for (const ReplacingClause& clause : node.replacing_clauses) {
    out.read_text(clause.from_value);
    out.read_text(clause.to_value);
    out.read(clause.before);
    out.read(clause.after);
  }
  out.read(node.converting_from);
  out.read(node.converting_to);
  out.read(node.converting_before);
  out.read(node.converting_after);
}

// The phrase items the parser found, and the COUNT IN item of XML/JSON
// GENERATE, found in the clause words the node keeps.
void markup_access(const XmlJsonStatement& node, Collector& out) {
  const std::string verb = support::upper(node.verb);
  const std::string action = support::upper(node.action);
  // The main operand changes direction with the action: GENERATE builds the document in it, while
  // otherwise, as for PARSE, it is the source.
  if (action == "GENERATE") {
    out.write(node.primary_operand);
    out.read(node.from_item);
  } else {
    out.read(node.primary_operand);
    out.read(node.from_item);
  }
  for (const std::string& item : node.phrase_reads) out.read_text(item);
  for (const std::string& item : node.phrase_writes) out.write_text(item);
  if (!node.clause_text) return;
  const std::vector<Piece> pieces = split_pieces(*node.clause_text);
  for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
    if (pieces[k].kind != Kind::Word || upper_of(pieces[k].text) != "COUNT") continue;
    std::size_t at = k + 1;
    // IN is optional, so COUNT IN N and COUNT N both lead to N. If no word follows, the COUNT is
    // passed over.
    if (at < pieces.size() && pieces[at].kind == Kind::Word && upper_of(pieces[at].text) == "IN")
      ++at;
    if (at >= pieces.size() || pieces[at].kind != Kind::Word) continue;
    std::size_t end = at + 1;
    // Takes the full reference. For COUNT IN N OF R ( 2 ) the end moves from just after N past "OF
    // R", then past the group, and "N OF R ( 2 )" is written.
    while (end + 1 < pieces.size() && pieces[end].kind == Kind::Word &&
           (upper_of(pieces[end].text) == "OF" || upper_of(pieces[end].text) == "IN"))
      end += 2;
    if (end < pieces.size() && pieces[end].kind == Kind::Open) end = group_end(pieces, end);
    out.write_text(join_pieces(pieces, at, std::min(end, pieces.size()), false));
  }
}

// --- embedded EXEC blocks ---------------------------------------------------------

// The host variables of an EXEC SQL block in order, each with whether the
// block stores into it: the INTO list of SELECT, FETCH, VALUES and DESCRIBE
// (indicator variables with their host variable), the left side of SET
// and GET DIAGNOSTICS assignments; a CALL argument may be an OUT parameter,
// so it is read and written. `:REC.FIELD` names FIELD OF REC.
void sql_access(const models::ExecSQLStatement& node, Collector& out) {
  const std::string text = models::_strip_sql_literals_and_comments(node.sql_text);
  auto word_char = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
  };
  enum class Mode { Read, Write, Both };
  // What a host variable outside INTO lists and assignment targets counts as. It is a read unless
  // the block starts with CALL, which turns it into both.
  Mode statement_mode = Mode::Read;
  bool into = false;         // inside an INTO list
  bool assignments = false;  // SET / GET DIAGNOSTICS: targets left of "="
  bool left_side = false;
  int depth = 0;
  bool first_word = true;
  std::string previous_word;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // A host variable begins with a colon directly followed by a word character other than a
    // digit, so the colon in 12:30 starts none.
    if (c == ':' && i + 1 < text.size() && word_char(text[i + 1]) && !is_digit(text[i + 1])) {
      std::size_t end = i + 1;
      std::vector<std::string_view> parts;
      for (;;) {
        const std::size_t start = end;
        while (end < text.size() && word_char(text[end])) ++end;
        parts.push_back(std::string_view(text).substr(start, end - start));
        if (end + 1 < text.size() && text[end] == '.' && word_char(text[end + 1])) {
          ++end;
          continue;
        }
        break;
      }
      // The parts were gathered from the outermost group inward, and COBOL names them the other
      // way round, so they are joined from the last to the first: :A.B.C becomes "C OF B OF A".
      std::string ref(parts.back());
      for (std::size_t p = parts.size() - 1; p-- > 0;) ref += " OF " + std::string(parts[p]);
      const Mode mode = into || (assignments && left_side) ? Mode::Write : statement_mode;
      if (mode == Mode::Write)
        out.write_text(ref);
      else if (mode == Mode::Both)
        out.read_write_text(ref);
      else
        out.read_text(ref);
      // Goes on without touching `into`, so an INTO list runs on over :A:IA, :B and the item, its
      // indicator and the next item are each written.
      i = end;
      continue;
    }
    if (word_char(c)) {
      std::size_t end = i;
      while (end < text.size() && word_char(text[end])) ++end;
      const std::string word = support::upper(std::string_view(text).substr(i, end - i));
      // SET counts as an assignment just when it opens the block. In UPDATE T SET C = :A it comes
      // later, so :A stays a read.
      if (first_word) {
        if (word == "CALL") statement_mode = Mode::Both;
        if (word == "SET") assignments = left_side = true;
        first_word = false;
      }
      if (previous_word == "GET" && word == "DIAGNOSTICS") assignments = left_side = true;
      // An indicator variable may follow its host variable after INDICATOR.
      if (word != "INDICATOR") into = word == "INTO";
      previous_word = word;
      i = end;
      continue;
    }
    if (is_blank(c)) {
      ++i;
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')') --depth;
    // For SET :A = COALESCE(:B, :C), :D = 1 the flag starts true, so :A is written. The equals
    // sign clears it, so :B and :C are read. The comma inside the parentheses is ignored, and the
    // one at depth 0 sets the flag again for :D.
    if (c == '=') left_side = false;
    if (c == ',' && depth == 0) left_side = assignments;
    // A comma separates the items of an INTO list and so keeps it open. Other marks end it; blanks
    // were skipped earlier and do not.
    if (c != ',') into = false;
    ++i;
  }
}

// Gives an empty string for a value that is not a string. The callers below pass over such a
// value, so options and arguments without text add nothing.
std::string option_text(const Json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

// Compares exactly, so the word has to be in upper case to match the lists used here.
bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (w == word) return true;
  return false;
}

// The options of an EXEC CICS block. Options that receive (INTO, SET,
// RESP, ...) are written, and so is every pointer ADDRESS returns and the
// VALUE a GET COUNTER hands out; LENGTH is written back by the commands
// that receive data or load a program, RIDFLD by a browse that moves on, a
// LINK COMMAREA by the linked program, the FIELD of BIF DEEDIT by the
// edit in place. HANDLE and IGNORE name procedures and conditions only.
void cics_access(const ASTNode& node, Collector& out) {
  const std::optional<Json> command_field = node.field_value("cics_command");
  const std::string command = support::upper(command_field ? option_text(*command_field) : "");
  // Keeps the first word of the command: READQ TS gives READQ. Without a blank, find returns npos
  // and substr takes the whole command.
  const std::string verb = command.substr(0, command.find(' '));
  if (one_of(verb, {"HANDLE", "IGNORE", "PUSH", "POP"})) return;
  const std::optional<Json> options = node.field_value("options");
  if (!options || !options->is_object()) return;
  // Commands that report a length back. For these LENGTH and FLENGTH are both read and written;
  // for others, such as WRITE, they are just read.
  const bool receives =
      one_of(verb, {"RECEIVE", "READ", "READNEXT", "READPREV", "READQ", "RETRIEVE", "CONVERSE",
                    "GETMAIN", "WAITCICS", "GET", "LOAD"});
  // The verb was folded to upper case but the option keys are compared as stored, so they match in
  // upper case only.
  for (const auto& [key, value] : options->items()) {
    const std::string text = option_text(value);
    if (text.empty() || key == "LABEL") continue;
    // ASSIGN and ADDRESS store into each of their options whatever its key. FORMATTIME does so
    // too, except for the time it converts and the separators it is given.
    const bool written_option =
        one_of(key, {"INTO", "SET", "RESP", "RESP2", "NUMITEMS", "TOLENGTH", "TOFLENGTH"}) ||
        verb == "ASSIGN" || verb == "ADDRESS" || (verb == "GET" && key == "VALUE") ||
        (verb == "ASKTIME" && key == "ABSTIME") ||
        (verb == "FORMATTIME" && !one_of(key, {"ABSTIME", "DATESEP", "TIMESEP"}));
    // The tests run from the strongest claim to the weakest. For READ with INTO, LENGTH and
    // RIDFLD, INTO is written, LENGTH is read and written, and RIDFLD is read; with READNEXT,
    // RIDFLD moves to the middle group. An option that no rule names counts as a read.
    if (written_option) {
      out.write_text(text);
    } else if ((receives && one_of(key, {"LENGTH", "FLENGTH"})) ||
               (one_of(verb, {"READNEXT", "READPREV"}) && key == "RIDFLD") ||
               (verb == "LINK" && key == "COMMAREA") || (verb == "BIF" && key == "FIELD") ||
               key == "ITEM") {
      out.read_write_text(text);
    } else {
      out.read_text(text);
    }
  }
}

// The arguments of an EXEC DLI block, each "KEYWORD(value)". SEGMENT and
// PSB name a segment or PSB unless the value stands in a second pair of
// parentheses (a data name holding it); in WHERE the field names belong to
// the database and the compared values are read.
void dli_access(const ASTNode& node, Collector& out) {
  const std::optional<Json> arguments = node.field_value("arguments");
  if (!arguments || !arguments->is_array()) return;
  for (const Json& argument : *arguments) {
    const std::string text = option_text(argument);
    const std::size_t open = text.find('(');
    // An argument without parentheses holds no value to look at. The test for npos has to come
    // first, because back() must not be called on an empty string.
    if (open == std::string::npos || text.back() != ')') continue;
    const std::string key = support::upper(support::strip(std::string_view(text).substr(0, open)));
    // For SEGMENT((WS-SEG)) the text after the first parenthesis is "(WS-SEG))". Dropping the last
    // character leaves "(WS-SEG)", whose remaining pair marks a data name, so WS-SEG is read.
    // SEGMENT(CUST) leaves "CUST" and adds nothing.
    std::string_view value = support::strip(std::string_view(text).substr(open + 1));
    value.remove_suffix(1);
    value = support::strip(value);
    if (key == "SEGMENT" || key == "PSB") {
      if (value.size() > 2 && value.front() == '(' && value.back() == ')')
        out.read_text(value.substr(1, value.size() - 2));
    } else if (key == "WHERE") {
      const std::vector<Piece> pieces = split_pieces(value);
      bool compared = false;  // past the relation's operator
      std::size_t from = 0;
      // Runs one step past the last piece, so the final comparison is closed like those that end
      // at AND or OR. The end test checks k first, which keeps pieces[k] from being read beyond
      // the vector.
      for (std::size_t k = 0; k <= pieces.size(); ++k) {
        const bool end =
            k == pieces.size() ||
            (pieces[k].kind == Kind::Word && one_of(upper_of(pieces[k].text), {"AND", "OR"})) ||
            pieces[k].text == "&" || pieces[k].text == "|";
        if (end) {
          // In F1 = A AND F2 > B the field F1 is passed over, the equals sign starts the value at
          // A, and AND hands "A" to the reads; the end of the text does the same for B.
          if (compared && from < k) out.read_text(join_pieces(pieces, from, k, false));
          compared = false;
          from = k + 1;
        } else if (!compared && pieces[k].kind == Kind::Operator) {
          compared = true;
          // The value starts after the operator. Later operators in the same comparison do not
          // move it, because `compared` is already true, so an expression on the right side is
          // read whole.
          from = k + 1;
        } else if (!compared && pieces[k].kind == Kind::Word &&
                   one_of(upper_of(pieces[k].text), {"EQ", "NE", "GT", "GE", "LT", "LE"})) {
          compared = true;
          from = k + 1;
        }
      }
    } else if (one_of(key, {"INTO", "KEYFEEDBACK"})) {
      out.write_text(value);
    } else {
      out.read_text(value);
    }
  }
}

// The first type that matches wins, so a node type derived from another in this chain must be
// tested before its base. A statement that matches nothing leaves the answer empty.
void statement_access(const ASTNode& statement, Collector& out) {
  if (const auto* node = dynamic_cast<const MoveStatement*>(&statement)) {
    out.read_text(node->source);
    for (const std::string& target : node->targets) out.write_text(target);
  } else if (const auto* node = dynamic_cast<const ArithmeticStatement*>(&statement)) {
    arithmetic_access(*node, out);
  } else if (const auto* node = dynamic_cast<const ComputeStatement*>(&statement)) {
    if (node->expression) {
      if (const auto* text = std::get_if<std::string>(&*node->expression))
        out.read_text(*text);
      else
        out.read_expression(std::get<NodePtr>(*node->expression).get());
    }
    // The expression and its tree may both be present and name the same items; the collector lists
    // each once, so reading both is harmless.
    out.read_expression(node->expression_tree.get());
    for (const std::string& target : node->targets) out.write_text(target);
  } else if (const auto* node = dynamic_cast<const IfStatement*>(&statement)) {
    // Just the condition belongs to this answer. Statements nested in the branches are not visited
    // and need a call of their own.
    out.read_expression(node->condition.get());
  } else if (const auto* node = dynamic_cast<const EvaluateStatement*>(&statement)) {
    for (const EvaluateStatement::Subject& subject : node->subjects) {
      if (const auto* text = std::get_if<std::string>(&subject))
        out.read_text(*text);
      else
        out.read_expression(std::get<ExpressionPtr>(subject).get());
    }
    for (const auto& clause : node->when_clauses) {
      if (!clause) continue;
      // Function uses found in the selectors are tagged with this clause's position. It is cleared
      // after each clause so that later texts are not credited to the last WHEN.
      out.in_phrase(clause->location);
      for (const WhenSelector& selector : clause->selectors) out.read_selector(selector);
      out.in_phrase(std::nullopt);
    }
  } else if (const auto* node = dynamic_cast<const WhenClause*>(&statement)) {
    // A WHEN clause given as the statement itself sets no phrase, so its function uses carry no
    // location, unlike those found through the EVALUATE.
    for (const WhenSelector& selector : node->selectors) out.read_selector(selector);
  } else if (const auto* node = dynamic_cast<const PerformStatement*>(&statement)) {
    perform_access(*node, out);
  } else if (const auto* node = dynamic_cast<const GoStatement*>(&statement)) {
    out.read(node->depending_on_variable);
  } else if (const auto* node = dynamic_cast<const StopStatement*>(&statement)) {
    out.read(node->returning);
  } else if (const auto* node = dynamic_cast<const SearchStatement*>(&statement)) {
    out.read(node->table_name);
    out.read_write(node->varying_variable);
    for (const SearchStatement::WhenEntry& entry : node->when_clauses)
      out.read_text(entry.condition);
  } else if (const auto* node = dynamic_cast<const CallStatement*>(&statement)) {
    // A qualified, subscripted or reference-modified data name reads the
    // item it names, and its subscripts.
    if (node->is_dynamic())
      out.read(node->called_reference ? node->called_reference : node->called_program);
    // Arguments come before the returning items, so in the reads and writes the order of the
    // statement is kept.
    for (const CallParameter& parameter : node->using_parameters)
      call_argument(parameter.name, parameter.passing_mode, out);
    out.write(node->returning_parameter);
    out.write(node->giving_parameter);
  } else if (const auto* node = dynamic_cast<const InvokeStatement*>(&statement)) {
    out.read(node->object_name);
    // INVOKE obj WS-METHOD: the item holds the method's name.
    if (!node->method_is_literal) out.read(node->method_name);
    for (const InvokeParameter& parameter : node->using_parameters)
      call_argument(parameter.name, parameter.passing_mode, out);
    out.write(node->returning_target);
  } else if (const auto* node = dynamic_cast<const DisplayStatement*>(&statement)) {
    // Uses read_items, not read_text for each item, because a function call may be split over two
    // list entries.
    out.read_items(node->display_items);
  } else if (const auto* node = dynamic_cast<const IOAcceptStatement*>(&statement)) {
    out.write(node->target);
  } else if (const auto* node = dynamic_cast<const IOReadStatement*>(&statement)) {
    out.read(node->key_name);
    out.write(node->into_target);
  } else if (const auto* node = dynamic_cast<const IOWriteStatement*>(&statement)) {
    out.read(node->record_name);
    out.read(node->from_clause);
    // AFTER ADVANCING n LINES with n a data name; a mnemonic is no data.
    if (node->advancing_clause && node->advancing_clause->is_object()) {
      const Json& clause = *node->advancing_clause;
      auto value = clause.find("value");
      auto unit = clause.find("unit");
      // The value is read just when it is a string counted in LINES. A string such as "2" passes
      // the test too, but it splits into a number and gives no reference.
      if (value != clause.end() && value->is_string() && unit != clause.end() && *unit == "LINES")
        out.read_text(value->get<std::string>());
    }
  } else if (const auto* node = dynamic_cast<const IORewriteStatement*>(&statement)) {
    out.read(node->record_name);
    out.read(node->from_clause);
  } else if (const auto* node = dynamic_cast<const IOStartStatement*>(&statement)) {
    out.read(node->key_name);
  } else if (const auto* node = dynamic_cast<const ReleaseStatement*>(&statement)) {
    out.read(node->record_name);
    out.read(node->from_source);
  } else if (const auto* node = dynamic_cast<const ReturnStatement*>(&statement)) {
    out.write(node->into_target);
  } else if (const auto* node = dynamic_cast<const SetStatement*>(&statement)) {
    set_access(*node, out);
  } else if (const auto* node = dynamic_cast<const StringStatement*>(&statement)) {
    out.read_items(node->sending_items);
    for (const std::string& item : node->delimiters) out.read_text(item);
    out.write(node->into_target);
    // The pointer gives the position where storing starts and is moved on by the statement, so its
    // old and new values both matter.
    out.read_write(node->pointer_variable);
  } else if (const auto* node = dynamic_cast<const UnstringStatement*>(&statement)) {
    out.read(node->source);
    for (const std::string& item : node->delimiters) out.read_text(item);
    for (const UnstringTarget& target : node->into_targets) {
      out.write_text(target.name);
      out.write(target.delimiter_in);
      out.write(target.count_in);
    }
    // Both items are updated from their old content: the pointer moves along the source, and the
    // tally is added to, not reset.
    out.read_write(node->pointer_variable);
    out.read_write(node->tallying_variable);
  } else if (const auto* node = dynamic_cast<const InitializeStatement*>(&statement)) {
    for (const std::string& target : node->targets) out.write_text(target);
    for (const InitializeReplacing& clause : node->replacing_clauses) out.read_text(clause.value);
  } else if (const auto* node = dynamic_cast<const InspectStatement*>(&statement)) {
    inspect_access(*node, out);
  } else if (const auto* node = dynamic_cast<const XmlJsonStatement*>(&statement)) {
    markup_access(*node, out);
  } else if (const auto* node = dynamic_cast<const AllocateStatement*>(&statement)) {
    out.read(node->size_expr);
    out.write(node->data_item);
    out.write(node->returning_target);
  } else if (const auto* node = dynamic_cast<const FreeStatement*>(&statement)) {
    // The address is taken from the pointer, which is then reset, so it is both read and written.
    for (const std::string& pointer : node->pointer_names) out.read_write_text(pointer);
  } else if (const auto* node = dynamic_cast<const GobackStatement*>(&statement)) {
    out.read(node->returning_value);
  } else if (const auto* node = dynamic_cast<const CollateStatement*>(&statement)) {
    for (const SortKey& key : node->keys) out.read_text(key.field);
    // SORT of a table (no USING, GIVING or procedures) reorders the table.
    const auto* sort = dynamic_cast<const SortStatement*>(node);
    // The null test comes first because other collating statements, which are not a SortStatement,
    // also reach this branch. For them, and for a SORT with files or procedures, the name is a
    // file and is left out.
    if (sort != nullptr && node->using_files.empty() && node->giving_files.empty() &&
        !node->output_procedure && !sort->input_procedure)
      out.read_write(node->file_name);
  } else if (const auto* node = dynamic_cast<const GenerateStatement*>(&statement)) {
    out.read(node->report_name);
  } else if (const auto* node = dynamic_cast<const CancelStatement*>(&statement)) {
    for (const std::string& name : node->program_names) out.read_text(name);
  } else if (const auto* node = dynamic_cast<const models::ExecSQLStatement*>(&statement)) {
    sql_access(*node, out);
  } else if (statement.node_type == "EXEC_CICS") {
    cics_access(statement, out);
  } else if (statement.node_type == "EXEC_IMS") {
    dli_access(statement, out);
  }
}

}  // namespace

std::string DataRef::text() const {
  std::string out = name;
  for (const std::string& qualifier : qualifiers) {
    out += " OF ";
    out += qualifier;
  }
  if (!subscripts.empty()) {
    out += " (";
    for (std::size_t i = 0; i < subscripts.size(); ++i) {
      out += i == 0 ? " " : " , ";
      out += subscripts[i];
    }
    out += " )";
  }
  // The stored modification already includes its parentheses, so just a blank is put before it.
  if (refmod) {
    out += ' ';
    out += *refmod;
  }
  return out;
}

// Lists references in text order and, unlike data_access, keeps repeats: "A + A" gives two
// entries. With a null `functions` the function names are dropped, but their arguments are still
// returned.
std::vector<DataRef> data_refs_in_text(std::string_view text, std::vector<std::string>* functions) {
  std::vector<DataRef> refs;
  const std::vector<Piece> pieces = split_pieces(text);
  collect_refs(pieces, 0, pieces.size(), refs, functions);
  return refs;
}

std::optional<DataRef> parse_data_ref(std::string_view text) {
  bool open_literal = false;
  const std::vector<Piece> pieces = split_pieces(text, &open_literal);
  // Nothing is returned for blank text, for a literal or number in front, or for a quote left
  // open, since the pieces after an open quote cannot be relied on.
  if (open_literal || pieces.empty() || pieces.front().kind != Kind::Word) return std::nullopt;
  const std::string word = upper_of(pieces.front().text);
  if (word == "FUNCTION" || is_translator_function(word) || is_reserved_word(word))
    return std::nullopt;
  DataRef ref;
  std::vector<std::pair<std::size_t, std::size_t>> groups;
  // The whole text has to be one reference. "A (1)" uses up its four pieces and is accepted; "A +
  // 1" stops after the first of three and gives nullopt.
  if (take_ref(pieces, 0, pieces.size(), ref, groups) != pieces.size()) return std::nullopt;
  return ref;
}

std::string normalize_operand_text(std::string_view text) {
  bool open_literal = false;
  const std::vector<Piece> pieces = split_pieces(text, &open_literal);
  // With a quote left open the pieces may not reflect the real structure, so the text is kept as
  // written apart from the blanks around it.
  if (open_literal) return std::string(support::strip(text));
  // Words keep their case here, unlike in a DataRef: a(1,2) becomes "a ( 1 , 2 )". Blank text
  // gives an empty string.
  return join_pieces(pieces, 0, pieces.size(), false);
}

DataAccess data_access(const ASTNode& statement) {
  // A new collector for each call, so lists, counters and phrase do not carry over from one
  // statement to the next.
  Collector out;
  statement_access(statement, out);
  return out.take();
}

}  // namespace korvane::models
