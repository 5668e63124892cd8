// The arithmetic verbs: the fields each statement records, the messages of
// each malformed form, the COMPUTE expression tree and the shared scanners.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "korvane/core/division_base.hpp"
#include "korvane/core/parser_registry.hpp"
#include "korvane/parsers/statements/arithmetic_phrases.hpp"
#include "korvane/parsers/statements/arithmetic_statements.hpp"
#include "korvane/parsers/statements/arithmetic_statements_internal.hpp"
#include "korvane/parsers/statements/scope.hpp"
#include "statement_fixture.hpp"

namespace korvane::testing {
namespace {

using namespace parsers::statements;
using namespace models::statements;

using Host = MessageHost;

// Registers the five verbs under test and nothing else. The same registry serves statements nested
// in ON SIZE ERROR, so COMPUTE and ADD work there, while DISPLAY has no parser and can only show
// up as the token where a statement stopped.
std::unique_ptr<core::StatementParserRegistry> calc_registry() {
  auto registry = std::make_unique<core::StatementParserRegistry>();
  registry->register_parser(std::make_shared<ComputeStatementParser>());
  registry->register_parser(std::make_shared<AddStatementParser>());
  registry->register_parser(std::make_shared<SubtractStatementParser>());
  registry->register_parser(std::make_shared<MultiplyStatementParser>());
  registry->register_parser(std::make_shared<DivideStatementParser>());
  return registry;
}

using Parsed = ParsedStatement;

// Parses through the registry instead of calling a parser directly, so a row also checks that the
// verb is claimed. An unclaimed source comes back with a null node and "<unclaimed>" as the next
// token.
Parsed parse_one(std::string_view source, Host& host) {
  // Built on the first call and shared by all later ones; what differs from row to row is the
  // source and the host.
  static const auto registry = calc_registry();
  return parse_first_statement(source, *registry, &host);
}

// ADD, SUBTRACT, MULTIPLY, DIVIDE: fields and messages per form.
TEST(CalcVerbs, ArithmeticFormsAndMessages) {
  // Lists are written as joined() gives them, with "|" between items, and "" stands for an empty
  // list or no message. The next field is the token left at the cursor: these parsers leave the
  // closing period unread, so "." marks a statement read to its end.
  struct Case {
    const char* source;
    const char* class_name;
    const char* operands;
    const char* targets;
    const char* givings;
    bool rounded;
    const char* messages;
    const char* next;
  };
  // A literal after TO needs GIVING: "ADD 1 TO 2 GIVING X." records 2 as a target, but "ADD 1 TO
  // 2." reports a missing target and stops at the 2. With GIVING, ADD and SUBTRACT keep the TO or
  // FROM item in targets, while MULTIPLY and DIVIDE leave targets empty. Errors don't discard what
  // can still be read: "ADD TO B." reports the missing operand and records B. REMAINDER belongs to
  // DIVIDE, so MULTIPLY leaves it in the stream.
  const Case cases[] = {
      {"ADD A TO B.", "AddStatement", "A|B", "B", "", false, "", "."},
      {"ADD A B TO C ROUNDED D.", "AddStatement", "A|B|C|D", "C|D", "", true, "", "."},
      {"ADD A TO B, C ROUNDED D.", "AddStatement", "A|B|C|D", "B|C|D", "", true, "", "."},
      {"ADD A TO B GIVING C ROUNDED.", "AddStatement", "A|B|C", "B", "C", true, "", "."},
      {"ADD A TO B ROUNDED GIVING C ROUNDED.", "AddStatement", "A|B|C", "B", "C", true, "", "."},
      {"ADD A GIVING X Y ROUNDED.", "AddStatement", "A|X|Y", "", "X|Y", true, "", "."},
      {"ADD TABLE1 (INDEX1) TO B OF C.", "AddStatement", "TABLE1 ( INDEX1 )|B OF C", "B OF C", "",
       false, "", "."},
      {"ADD A TO\n   B.", "AddStatement", "A|B", "B", "", false, "", "."},
      {"ADD A GIVING.", "AddStatement", "A", "", "", false,
       "ADD ... GIVING requires a target identifier", "."},
      {"ADD 1 TO 2 GIVING X.", "AddStatement", "1|2|X", "2", "X", false, "", "."},
      {"ADD 8 TO ZERO GIVING R.", "AddStatement", "8|ZERO|R", "ZERO", "R", false, "", "."},
      {"ADD 1 TO 2.", "AddStatement", "1", "", "", false, "ADD ... TO requires a target identifier",
       "2"},
      {"ADD A TO.", "AddStatement", "A", "", "", false, "ADD ... TO requires a target identifier",
       "."},
      {"ADD A.", "AddStatement", "A", "", "", false, "ADD statement missing TO or GIVING clause",
       "."},
      {"ADD TO B.", "AddStatement", "B", "B", "", false,
       "ADD statement requires at least one operand", "."},
      {"ADD A TO B END-ADD.", "AddStatement", "A|B", "B", "", false, "", "."},
      {"SUBTRACT A FROM B.", "SubtractStatement", "A|B", "B", "", false, "", "."},
      {"SUBTRACT A B FROM C ROUNDED D.", "SubtractStatement", "A|B|C|D", "C|D", "", true, "", "."},
      {"SUBTRACT 1 FROM -5 GIVING X.", "SubtractStatement", "1|-5|X", "-5", "X", false, "", "."},
      {"SUBTRACT 1 FROM +5 GIVING X.", "SubtractStatement", "1|+5|X", "+5", "X", false, "", "."},
      {"SUBTRACT 1 FROM 10 GIVING X.", "SubtractStatement", "1|10|X", "10", "X", false, "", "."},
      {"SUBTRACT 1 FROM ZERO GIVING X.", "SubtractStatement", "1|ZERO|X", "ZERO", "X", false, "",
       "."},
      {"SUBTRACT A FROM - GIVING X.", "SubtractStatement", "A", "", "", false,
       "SUBTRACT ... FROM requires a target identifier", "-"},
      {"SUBTRACT A FROM.", "SubtractStatement", "A", "", "", false,
       "SUBTRACT ... FROM requires a target identifier", "."},
      {"SUBTRACT A GIVING X.", "SubtractStatement", "A|X", "", "X", false, "", "."},
      {"SUBTRACT A.", "SubtractStatement", "A", "", "", false,
       "SUBTRACT statement missing FROM or GIVING clause", "."},
      {"subtract corr A from B.", "SubtractStatement", "A|B", "B", "", false, "", "."},
      {"MULTIPLY A BY B.", "MultiplyStatement", "A|B", "B", "", false, "", "."},
      {"MULTIPLY A BY B ROUNDED C.", "MultiplyStatement", "A|B|C", "B|C", "", true, "", "."},
      {"MULTIPLY A BY B GIVING C ROUNDED D.", "MultiplyStatement", "A|B|C|D", "", "C|D", true, "",
       "."},
      {"MULTIPLY A\n  BY B.", "MultiplyStatement", "A|B", "B", "", false, "", "."},
      {"MULTIPLY A BY B GIVING C REMAINDER R.", "MultiplyStatement", "A|B|C", "", "C", false, "",
       "REMAINDER"},
      {"MULTIPLY BY B.", "MultiplyStatement", "B", "B", "", false,
       "MULTIPLY statement requires an operand", "."},
      {"MULTIPLY A C.", "MultiplyStatement", "A", "", "", false,
       "MULTIPLY statement missing BY clause", "C"},
      {"MULTIPLY A GIVING C.", "MultiplyStatement", "A|C", "", "C", false,
       "MULTIPLY statement missing BY clause", "."},
      {"MULTIPLY -1.5 BY B.", "MultiplyStatement", "-1.5|B", "B", "", false, "", "."},
      {"DIVIDE A INTO B.", "DivideStatement", "A|B", "B", "", false, "", "."},
      {"DIVIDE A BY B GIVING C REMAINDER R.", "DivideStatement", "A|B|C|R", "", "C", false, "",
       "."},
      {"DIVIDE A INTO B REMAINDER R.", "DivideStatement", "A|B|R", "B", "", false, "", "."},
      {"DIVIDE A INTO.", "DivideStatement", "A", "", "", false,
       "DIVIDE INTO requires a second operand", "."},
      {"DIVIDE A C.", "DivideStatement", "A", "", "", false,
       "DIVIDE statement missing BY/INTO clause", "C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // A fresh host per row keeps messages apart. Its mode is unset, and the error rows rely on
    // parsing going on after a report in that case.
    Host host;
    Parsed parsed = parse_one(c.source, host);
    // The cast gives null both for an unclaimed statement and for a node of another class, so the
    // assertion below covers the two. The raw pointer is good only while parsed holds the node.
    auto* node = dynamic_cast<ArithmeticStatement*>(parsed.node.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->class_name(), c.class_name);
    EXPECT_EQ(joined(node->operands), c.operands);
    EXPECT_EQ(joined(node->targets), c.targets);
    EXPECT_EQ(joined(node->givings), c.givings);
    // One flag for the whole statement: a single ROUNDED on any receiver sets it, as in "ADD A B
    // TO C ROUNDED D.", where D has none.
    EXPECT_EQ(node->rounded, c.rounded);
    // Exact comparison works here because this host stores message() and not what(). The order of
    // the messages counts too.
    EXPECT_EQ(joined(host.errors), c.messages);
    EXPECT_EQ(parsed.next, c.next);
    // Locations are recorded when an error is created, not when it is added, so this checks each
    // error built; rows without errors skip the loop.
    for (const auto& location : host.error_locations) {
      ASSERT_TRUE(location.has_value());
      EXPECT_EQ(location->column, node->location->column);  // always the verb's place
    }
  }
}

// The sending operands in source order, repeats kept (ADD 1 1 TO B adds 2).
TEST(CalcVerbs, SourceOperandsKeepRepeats) {
  // source_operands keeps what is computed with, repeats included, while operands lists each
  // distinct name or literal of the statement once, receivers among them.
  struct Case {
    const char* source;
    const char* source_operands;
    const char* operands;
  };
  // For ADD and SUBTRACT the receiver is not a source: "ADD X TO X." gives a single X. For
  // MULTIPLY and DIVIDE both factors count, so "MULTIPLY A BY A." gives "A|A" although operands
  // holds one A. With the second factor missing, the first is still kept.
  const Case cases[] = {
      {"ADD 1 1 TO B.", "1|1", "1|B"},  {"ADD A, B, A GIVING C.", "A|B|A", "A|B|C"},
      {"ADD X TO X.", "X", "X"},        {"SUBTRACT 2 2 FROM B.", "2|2", "2|B"},
      {"MULTIPLY A BY A.", "A|A", "A"}, {"DIVIDE 3 INTO 3 GIVING Q.", "3|3", "3|Q"},
      {"MULTIPLY A BY.", "A", "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Host host;
    // The ParsedStatement is a temporary, but the cast result shares ownership of the node, so it
    // stays valid after this line.
    auto node = std::dynamic_pointer_cast<ArithmeticStatement>(parse_one(c.source, host).node);
    ASSERT_TRUE(node);
    EXPECT_EQ(joined(node->source_operands), c.source_operands);
    EXPECT_EQ(joined(node->operands), c.operands);
  }
}

// Each receiving item keeps its own ROUNDED phrase and mode ("-" where it
// has none, "?" for a word no mode names), TO/FROM items and GIVING items
// apart.
TEST(CalcVerbs, RoundingModePerReceiver) {
  struct Case {
    const char* source;
    const char* targets;
    const char* givings;
  };
  // In "ADD 1 TO A ROUNDED B." the phrase covers A alone: A gets the default mode
  // NEAREST-AWAY-FROM-ZERO and B gets "-". The MODE phrase is accepted with or without IS. In the
  // last row X keeps an empty mode, shown as "?", and SIDEWAYS becomes a second receiver without
  // rounding, hence "?|-".
  const Case cases[] = {
      {"ADD 1 TO A ROUNDED B.", "NEAREST-AWAY-FROM-ZERO|-", ""},
      {"ADD 1 TO A B ROUNDED MODE IS NEAREST-EVEN.", "-|NEAREST-EVEN", ""},
      {"SUBTRACT 1 FROM A GIVING C ROUNDED MODE TRUNCATION D.", "-", "TRUNCATION|-"},
      {"MULTIPLY 2 BY A ROUNDED MODE TOWARD-LESSER.", "TOWARD-LESSER", ""},
      {"DIVIDE 3 INTO A GIVING Q ROUNDED R ROUNDED MODE PROHIBITED REMAINDER S.", "",
       "NEAREST-AWAY-FROM-ZERO|PROHIBITED"},
      {"COMPUTE X Y ROUNDED MODE AWAY-FROM-ZERO Z ROUNDED = 1.",
       "-|AWAY-FROM-ZERO|NEAREST-AWAY-FROM-ZERO", ""},
      // A word no mode names is left for the receiver list.
      {"COMPUTE X ROUNDED MODE SIDEWAYS = 1.", "?|-", ""},
  };
  // Takes the lookup as a callable because COMPUTE asks by index alone, while the other verbs also
  // have to say which list is meant.
  auto shown = [](std::size_t count, const auto& mode_of) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      const std::optional<std::string> m = mode_of(i);
      // An empty string can mean "first item" because each item adds at least one character: "-",
      // "?" or the mode's name.
      if (!out.empty()) out += "|";
      // Absence is tested first, since m may be dereferenced only when it holds a value. No value
      // means no ROUNDED phrase; an empty one means a phrase whose mode word was not recognised.
      out += !m ? "-" : m->empty() ? "?" : *m;
    }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Host host;
    const auto node = parse_one(c.source, host).node;
    // COMPUTE is handled apart because it has a single receiver list and no GIVING items; its rows
    // leave givings as "" and that column is not checked.
    if (const auto compute = std::dynamic_pointer_cast<ComputeStatement>(node)) {
      EXPECT_TRUE(compute->rounded);
      EXPECT_EQ(
          shown(compute->targets.size(), [&](std::size_t i) { return compute->rounding_mode(i); }),
          c.targets);
      continue;
    }
    const auto arithmetic = std::dynamic_pointer_cast<ArithmeticStatement>(node);
    ASSERT_TRUE(arithmetic);
    EXPECT_TRUE(arithmetic->rounded);
    // The flag picks the list the index refers to: false for targets, true for givings. Index 0
    // therefore names different items in the two calls.
    EXPECT_EQ(shown(arithmetic->targets.size(),
                    [&](std::size_t i) { return arithmetic->rounding_mode(i, false); }),
              c.targets);
    EXPECT_EQ(shown(arithmetic->givings.size(),
                    [&](std::size_t i) { return arithmetic->rounding_mode(i, true); }),
              c.givings);
  }
}

// The connecting word is written in lower case in the source, yet division_mode must hold "INTO".
// One host serves both parses, so the last check covers the errors of the two statements together.
TEST(CalcVerbs, DivideModeRemainderAndCorresponding) {
  Host host;
  auto divide = std::dynamic_pointer_cast<DivideStatement>(
      parse_one("DIVIDE A into B GIVING Q REMAINDER R.", host).node);
  ASSERT_TRUE(divide);
  EXPECT_EQ(divide->division_mode, "INTO");
  EXPECT_EQ(divide->remainder, "R");
  auto add =
      std::dynamic_pointer_cast<AddStatement>(parse_one("ADD CORRESPONDING A TO B.", host).node);
  ASSERT_TRUE(add);
  EXPECT_TRUE(add->is_corresponding);
  EXPECT_TRUE(host.errors.empty());
}

// Under FAIL_FAST the error is recorded and then thrown, so the count must be exactly one: zero
// would mean it was thrown without reaching the host, and more would mean parsing went on.
TEST(CalcVerbs, FailFastRaisesOnFirstMessage) {
  for (const char* source : {"ADD A.", "MULTIPLY A C.", "COMPUTE = A."}) {
    Host host;
    host.mode = ErrorRecoveryMode::FAIL_FAST;
    EXPECT_THROW(parse_one(source, host), ParseError) << source;
    EXPECT_EQ(host.errors.size(), 1u) << source;
  }
}

TEST(CalcVerbs, ComputeFormsAndMessages) {
  struct Case {
    const char* source;
    const char* targets;
    bool rounded;
    const char* expression;  // "<none>" when unset
    bool has_tree;
    const char* messages;
    const char* next;
  };
  // In "COMPUTE 1 = A." the 1 can't be a receiver and is not consumed, so the equals sign is not
  // found either: two messages follow, and "1 = A" is kept as the text without a tree. In "COMPUTE
  // X A + B." A is taken as a second receiver, which leaves "+ B", and its plus is read as a sign.
  // DISPLAY ends an expression although the registry has no parser for it.
  const Case cases[] = {
      {"COMPUTE X = A + B.", "X", false, "A + B", true, "", "."},
      {"COMPUTE X ROUNDED, Y = A * B.", "X|Y", true, "A * B", true, "", "."},
      {"COMPUTE X Y ROUNDED = 1.", "X|Y", true, "1", true, "", "."},
      {"COMPUTE X = A ** 2.", "X", false, "A ** 2", true, "", "."},
      {"COMPUTE X = (A + B) * C.", "X", false, "( A + B ) * C", true, "", "."},
      {"COMPUTE X = (A + B.", "X", false, "( A + B", false,
       "COMPUTE statement has unbalanced parentheses in expression", "."},
      {"COMPUTE X = A + B).", "X", false, "A + B )", false,
       "COMPUTE statement has unbalanced parentheses in expression", "."},
      {"COMPUTE X = A ON SIZE ERROR COMPUTE Y = 0 END-COMPUTE.", "X", false, "A", true, "", "."},
      {"COMPUTE X = .", "X", false, "<none>", false, "COMPUTE statement missing expression", "."},
      {"COMPUTE = A.", "", false, "A", true, "COMPUTE statement requires a target identifier", "."},
      {"COMPUTE 1 = A.", "", false, "1 = A", false,
       "COMPUTE statement requires a target identifier|COMPUTE statement missing '=' operator",
       "."},
      {"COMPUTE X A + B.", "X|A", false, "+ B", true, "COMPUTE statement missing '=' operator",
       "."},
      {"COMPUTE X = FUNCTION MAX (A, B) + T (I, J).", "X", false,
       "FUNCTION MAX ( A , B ) + T ( I , J )", true, "", "."},
      // Line ends are layout, not expression text.
      {"COMPUTE X = A +\n      B\n      * C.", "X", false, "A + B * C", true, "", "."},
      {"COMPUTE X = A\n DISPLAY X.", "X", false, "A", true, "", "DISPLAY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Host host;
    Parsed parsed = parse_one(c.source, host);
    auto* node = dynamic_cast<ComputeStatement*>(parsed.node.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(joined(node->targets), c.targets);
    EXPECT_EQ(node->rounded, c.rounded);
    // The default stands for an unset expression and keeps that case apart from an empty text.
    std::string expression = "<none>";
    // std::get throws if the variant holds anything but a string, so this also checks that the
    // expression is stored as text; the tree has its own field.
    if (node->expression) expression = std::get<std::string>(*node->expression);
    EXPECT_EQ(expression, c.expression);
    EXPECT_EQ(node->expression_tree != nullptr, c.has_tree);
    EXPECT_EQ(joined(host.errors), c.messages);
    EXPECT_EQ(parsed.next, c.next);
  }
}

TEST(CalcVerbs, ComputeSizeErrorPhrasesAndJson) {
  Host host;
  // Two COMPUTEs and one NOT phrase, so the test settles which of them owns the phrase and the
  // scope end.
  Parsed parsed = parse_one(
      "COMPUTE X = A / B ON SIZE ERROR COMPUTE X = 0 NOT ON SIZE ERROR ADD 1 TO N END-COMPUTE.",
      host);
  auto* node = dynamic_cast<ComputeStatement*>(parsed.node.get());
  ASSERT_NE(node, nullptr);
  // Both ASSERTs guard the front() call further down, which needs a clause that is present and not
  // empty.
  ASSERT_TRUE(node->on_size_error.has_value());
  ASSERT_EQ(node->on_size_error->size(), 1u);
  // The innermost COMPUTE takes NOT ON SIZE ERROR and END-COMPUTE, as cobc
  // runs it; the outer one ends at the period.
  EXPECT_FALSE(node->not_on_size_error.has_value());
  auto* inner = dynamic_cast<ComputeStatement*>(node->on_size_error->front().get());
  ASSERT_NE(inner, nullptr);
  // Ends the test if the clause was attached elsewhere, since the next line dereferences it.
  ASSERT_TRUE(inner->not_on_size_error.has_value());
  EXPECT_EQ(inner->not_on_size_error->front()->class_name(), "AddStatement");
  EXPECT_EQ(parsed.next, ".");
  const Json form = node->to_dict();
  // The serialised form carries the expression as its source text, not as the tree.
  EXPECT_EQ(form["expression"], "A / B");
  EXPECT_TRUE(host.errors.empty());
}

// A paragraph header after a missing period ends a receiving list and an
// expression when it stands left of the verb; elsewhere it is one more name.
TEST(CalcVerbs, ParagraphHeaderAfterMissingPeriod) {
  {
    Host host;
    // The blanks are part of the test: the verb follows four and NEXT-PARA two, so the name stands
    // left of the verb. It ends the receivers after C, stays in the stream and brings one warning.
    Parsed parsed = parse_one("    ADD A TO B C\n  NEXT-PARA.\n", host);
    auto* node = dynamic_cast<ArithmeticStatement*>(parsed.node.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(joined(node->targets), "B|C");
    EXPECT_EQ(parsed.next, "NEXT-PARA");
    EXPECT_EQ(host.warnings.size(), 1u);
  }
  {
    Host host;
    // Now the verb follows two blanks and the name six. Standing to the right of the verb, the
    // name is read as a third receiver, without a warning.
    Parsed parsed = parse_one("  ADD A TO B C\n      NEXT-PARA.\n", host);
    auto* node = dynamic_cast<ArithmeticStatement*>(parsed.node.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(joined(node->targets), "B|C|NEXT-PARA");
    EXPECT_TRUE(host.warnings.empty());
  }
  {
    Host host;
    // The same layout as in the first block, but the name now follows an expression. Without the
    // column rule it would be a stray operand after B.
    Parsed parsed = parse_one("    COMPUTE X = A + B\n  NEXT-PARA.\n", host);
    auto* node = dynamic_cast<ComputeStatement*>(parsed.node.get());
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(std::get<std::string>(*node->expression), "A + B");
    EXPECT_EQ(parsed.next, "NEXT-PARA");
    EXPECT_EQ(host.warnings.size(), 1u);
  }
}

// --- expression tree -------------------------------------------------------------

std::string render(const ExprOperand& operand);

// Turns a tree into text that shows its grouping, so that precedence and associativity can be
// compared as strings. Calls become NAME[...], operations (left op right), and a lone operand
// {TYPE:...}. It and render call each other, one for nodes and one for operands, down to the
// leaves.
std::string render_node(const NodePtr& node) {
  if (auto* call = dynamic_cast<FunctionCall*>(node.get())) {
    std::string text = call->function_name + "[";
    for (std::size_t i = 0; i < call->arguments.size(); ++i) {
      text += (i ? "," : "") + render(call->arguments[i]);
    }
    return text + "]";
  }
  if (auto* op = dynamic_cast<ArithmeticExpression*>(node.get())) {
    // A negation keeps its operand on the right, so this case has to come before the line that
    // reads both sides.
    if (op->operator_ == "NEGATE") return "(neg " + render(*op->right_operand) + ")";
    return "(" + render(*op->left_operand) + " " + op->operator_ + " " +
           render(*op->right_operand) + ")";
  }
  // What is neither a call nor an operation is taken to be the wrapper around a single operand,
  // and the cast result is used without a test. A new node class in these trees needs its own
  // branch above.
  auto* wrapper = dynamic_cast<CobolExpression*>(node.get());
  return "{" + std::string(expression_type_value(wrapper->expression_type)) + ":" +
         joined(wrapper->operands) + "}";
}

// The quotes mark where a leaf begins and ends. They tell 'A + B' kept as one text from ('A' +
// 'B') read as an operation.
std::string render(const ExprOperand& operand) {
  if (const auto* text = std::get_if<std::string>(&operand)) return "'" + *text + "'";
  return render_node(std::get<NodePtr>(operand));
}

// Splits at blanks only, so a table row decides the tokens itself: "-5" is one token, while "- A"
// is two. Runs of blanks give no empty words, and an empty text gives an empty list.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  for (char c : text) {
    if (c == ' ') {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // The last word has no blank after it to push it out.
  if (!current.empty()) out.push_back(current);
  return out;
}

TEST(CalcVerbs, ExpressionTree) {
  // The tokens text is split by words(), so a bracket, comma or operator must have blanks around
  // it to be a token of its own.
  struct Case {
    const char* tokens;
    const char* tree;  // "" for no tree
  };
  // Minus and division group from the left, ** from the right. Two adjacent stars merge into one
  // **, three give no tree. After a subscript, a second bracket is accepted with a colon, as a
  // reference modification, but not as more subscripts. Empty arguments between commas are
  // dropped. A malformed argument stays as text, 'A +' inside F, whereas the same tokens on their
  // own give no tree.
  const Case cases[] = {
      {"", ""},
      {"A", "{OPERAND:A}"},
      {"( A )", "{OPERAND:A}"},
      {"+ A", "{OPERAND:A}"},
      {"-5", "{OPERAND:-5}"},
      {"A + B * C", "('A' + ('B' * 'C'))"},
      {"A - B - C", "(('A' - 'B') - 'C')"},
      {"A / B / C", "(('A' / 'B') / 'C')"},
      {"A ** B ** C", "('A' ** ('B' ** 'C'))"},
      {"A + B * C ** D", "('A' + ('B' * ('C' ** 'D')))"},
      // A sign binds tighter than ** (the compiler gives - 2 ** 2 = 4).
      {"- A ** 2", "((neg 'A') ** '2')"},
      {"A - - B ** 2", "('A' - ((neg 'B') ** '2'))"},
      {"- - A", "(neg (neg 'A'))"},
      {"A ** - B", "('A' ** (neg 'B'))"},
      {"A * - B", "('A' * (neg 'B'))"},
      {"A * * B", "('A' ** 'B')"},
      {"A * * * B", ""},
      {"A ( I , J ) + 1", "('A ( I , J )' + '1')"},
      // A data reference is one leaf, qualifiers, subscripts and reference
      // modification included, as the compiler reads it.
      {"A ( I ) ( 1 : 2 )", "{OPERAND:A ( I ) ( 1 : 2 )}"},
      {"A ( I ) ( J )", ""},
      {"5 ( 1 )", ""},
      {"A OF B", "{OPERAND:A OF B}"},
      {"X IN G OF R ( 2 ) + LENGTH OF S", "('X IN G OF R ( 2 )' + 'LENGTH OF S')"},
      {"A OF", ""},
      {"FUNCTION CURRENT-DATE", "CURRENT-DATE[]"},
      {"function max ( a , b )", "max['a','b']"},
      {"FUNCTION RANDOM ( )", "RANDOM[]"},
      {"FUNCTION MAX ( A , , B , )", "MAX['A','B']"},
      // Blanks separate arguments as commas do.
      {"FUNCTION F ( A B )", "F['A','B']"},
      {"FUNCTION MOD ( FUNCTION INTEGER ( B ) 3 )", "MOD[INTEGER['B'],'3']"},
      {"FUNCTION MAX ( A B + 1 , C )", "MAX['A',('B' + '1'),'C']"},
      {"FUNCTION F ( A + )", "F['A +']"},
      // A reference modification of the result is no argument.
      {"FUNCTION CURRENT-DATE ( 1 : 8 )", "{OPERAND:FUNCTION CURRENT-DATE ( 1 : 8 )}"},
      {"FUNCTION NUMVAL ( A ) ( 1 : 2 ) + 1", "('FUNCTION NUMVAL ( A ) ( 1 : 2 )' + '1')"},
      {"FUNCTION MAX ( FUNCTION ABS ( A ) , B + 1 )", "MAX[ABS['A'],('B' + '1')]"},
      {"FUNCTION ABS ( A ) ** 2", "(ABS['A'] ** '2')"},
      {"FUNCTION", ""},
      {"FUNCTION +", ""},
      {"FUNCTION ( X )", ""},
      {"A B", ""},
      {"A +", ""},
      {"A + )", ""},
      {"( A + B", ""},
      {"( )", ""},
      {"A ( I", ""},
  };
  // An unusual position, so that a tree built with some fixed location would not pass by chance.
  const SourceLocation where(7, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tokens);
    auto tree = build_compute_expression_tree(words(c.tokens), where);
    if (std::string(c.tree).empty()) {
      EXPECT_EQ(tree, nullptr);
      // A row without a tree has nothing to render, and render_node would dereference the null.
      continue;
    }
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(render_node(tree), c.tree);
    // Checks the root only; the locations of inner nodes are not covered here.
    EXPECT_EQ(tree->location, where);
  }
  // Blank tokens are dropped before the stars are merged.
  auto merged = build_compute_expression_tree({"A", "*", " ", "*", "B"}, where);
  ASSERT_NE(merged, nullptr);
  // The token list is written out by hand because words() can't produce a blank token. The result
  // must match that of "A * * B" in the table.
  EXPECT_EQ(render_node(merged), "('A' ** 'B')");
}

// Covers three ways to nest: brackets, signs and function calls. Each has to count towards the
// limit, or long input of that one kind could recurse too far. Input that is too deep gives a null
// tree, like malformed input.
TEST(CalcVerbs, ExpressionTreeDepthLimit) {
  for (const char* open : {"(", "-", "FUNCTION F ("}) {
    SCOPED_TRACE(open);
    std::vector<std::string> tokens;
    for (int i = 0; i < 1000; ++i) {
      // One opening may be several tokens: "FUNCTION F (" adds three per turn, so 3000 in all.
      for (const std::string& word : words(open)) tokens.push_back(word);
    }
    tokens.push_back("A");
    // Signs have nothing to close. The other two get as many closing brackets as openings, so the
    // input is balanced and its depth is the one reason left for a null tree.
    if (std::string(open) != "-") {
      for (int i = 0; i < 1000; ++i) tokens.push_back(")");
    }
    EXPECT_EQ(build_compute_expression_tree(tokens, SourceLocation(1, 1)), nullptr);
  }
  // Nesting within the limit still builds.
  std::vector<std::string> tokens(50, "(");
  tokens.push_back("A");
  tokens.insert(tokens.end(), 50, ")");
  // With 50 levels accepted and 1000 refused, the limit may be moved between the two without
  // touching this test.
  EXPECT_NE(build_compute_expression_tree(tokens, SourceLocation(1, 1)), nullptr);
}

// --- scanners -----------------------------------------------------------------------

TEST(CalcVerbs, OperandAndTargetScanners) {
  {
    // The sign and the number are separate words here, yet they must come back joined as "-1.3",
    // while the parts of a subscript keep blanks between them.
    core::TokenStream stream = cobol_stream("- 1.3 TABLE1 (INDEX1) 7 OF X");
    StatementScope scope(stream, nullptr);
    EXPECT_EQ(_consume_arithmetic_operand(scope), "-1.3");
    EXPECT_EQ(_consume_arithmetic_operand(scope), "TABLE1 ( INDEX1 )");
    EXPECT_EQ(_consume_arithmetic_operand(scope), "7");
    // A literal takes no qualifier, so the scan of 7 has to stop before OF and leave it in the
    // stream.
    EXPECT_EQ(peek_value_upper(stream), "OF");
  }
  for (const char* source : {"5 X", "10 X", "MOVE X"}) {
    core::TokenStream stream = cobol_stream(source);
    StatementScope scope(stream, nullptr);
    // Neither a literal nor a verb can receive a result. The refusal comes back as nullopt, not as
    // an error, which leaves the message to the caller.
    EXPECT_EQ(_consume_arithmetic_target(scope), std::nullopt) << source;
    // If X were next, the refused token would have been consumed.
    EXPECT_NE(peek_value_upper(stream), "X") << source;
  }
  {
    core::TokenStream stream = cobol_stream("\n rounded");
    StatementScope scope(stream, nullptr);
    // The line end in front is skipped and the lower-case word accepted. The second call finds
    // nothing more and must answer false, which shows that the first one consumed the word.
    EXPECT_TRUE(_consume_optional_rounded(scope));
    EXPECT_FALSE(_consume_optional_rounded(scope));
  }
  {
    // The list stops at GIVING (after consuming the comma) and before a
    // literal.
    for (const char* source : {"C, GIVING D", "C 5"}) {
      // Made anew for each source because the scanner appends to the node's targets, and names
      // from the first source would show up in the second.
      AddStatement node(SourceLocation(1, 1));
      core::TokenStream stream = cobol_stream(source);
      StatementScope scope(stream, nullptr);
      _consume_additional_arithmetic_targets(scope, node, 1);
      EXPECT_EQ(joined(node.targets), "C") << source;
      // After "C," the cursor must be past the comma, so that the caller finds GIVING as the next
      // token.
      EXPECT_NE(peek_value_upper(stream), ",") << source;
    }
  }
}

}  // namespace
}  // namespace korvane::testing
