// The COMPUTE expression tree: a small precedence parser over token texts.
// Best effort by design: any sequence it cannot read yields no tree.

#include <array>
#include <cctype>
#include <stdexcept>

#include "korvane/parsers/statements/arithmetic_statements.hpp"

namespace korvane::parsers::statements {

using models::statements::ArithmeticExpression;
using models::statements::CobolExpression;
using models::statements::ExpressionType;
using models::statements::ExprOperand;
using models::statements::FunctionCall;

namespace {

constexpr std::array<std::string_view, 5> EXPR_BINARY_OPS = {"+", "-", "*", "/", "**"};

bool is_binary_op(std::string_view token) {
  for (std::string_view op : EXPR_BINARY_OPS) {
    if (token == op) return true;
  }
  return false;
}

bool is_function_word(std::string_view token) {
  constexpr std::string_view kWord = "FUNCTION";
  if (token.size() != kWord.size()) return false;
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(token[i])) != kWord[i]) return false;
  }
  return true;
}

bool is_blank(std::string_view token) {
  for (char c : token) {
    if (!std::isspace(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string join(const std::vector<std::string>& tokens) {
  std::string text;
  for (const std::string& token : tokens) {
    if (!text.empty()) text += ' ';
    text += token;
  }
  return text;
}

// The failure signal of the tree parser; never leaves the builder.
class ExpressionSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Nesting beyond the limit: ends the whole tree, even inside a function
// argument (where a syntax failure only costs that argument its tree).
class ExpressionTooDeep : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Argument segments of a function call: top-level commas split, nested
// ones stay.
std::vector<std::vector<std::string>> _split_top_level_commas(
    const std::vector<std::string>& tokens) {
  std::vector<std::vector<std::string>> segments(1);
  int depth = 0;
  for (const std::string& token : tokens) {
    if (token == "(") ++depth;
    if (token == ")") --depth;
    if (token == "," && depth == 0) {
      segments.emplace_back();
      continue;
    }
    segments.back().push_back(token);
  }
  return segments;
}

class ExpressionTreeParser {
 public:
  ExpressionTreeParser(const std::vector<std::string>& tokens,
                       const std::optional<korvane::SourceLocation>& location, int& depth)
      : _tokens(tokens), _location(location), _depth(depth) {}

  std::shared_ptr<CobolExpression> parse() {
    ExprOperand result = _parse_full();
    if (auto* node = std::get_if<korvane::NodePtr>(&result)) {
      return std::dynamic_pointer_cast<CobolExpression>(*node);
    }
    auto wrapper = korvane::make_node<CobolExpression>(ExpressionType::OPERAND, _location);
    wrapper->operands = {std::get<std::string>(result)};
    return wrapper;
  }

  ExprOperand _parse_full() {
    ExprOperand result = _parse_expression();
    if (const std::string* next = _peek()) {
      throw ExpressionSyntaxError("trailing token '" + *next + "'");
    }
    return result;
  }

  // Expressions written one after another, up to the end: a function's
  // arguments between two commas.
  std::vector<ExprOperand> _parse_adjacent() {
    std::vector<ExprOperand> results;
    do {
      results.push_back(_parse_expression());
    } while (_peek() != nullptr);
    return results;
  }

 private:
  // Counts recursion across this parser and the parsers of function
  // arguments, so deep input fails instead of exhausting the stack.
  struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) {
      if (++depth_ > kMaxExpressionDepth) {
        --depth_;
        throw ExpressionTooDeep("expression nested too deeply");
      }
    }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& depth_;
  };

  const std::string* _peek() const { return _pos < _tokens.size() ? &_tokens[_pos] : nullptr; }
  const std::string& _advance() { return _tokens[_pos++]; }
  bool _next_is(std::string_view text) const {
    const std::string* next = _peek();
    return next != nullptr && *next == text;
  }

  ExprOperand _binary(const std::string& op, ExprOperand left, ExprOperand right) {
    auto node = korvane::make_node<ArithmeticExpression>(op, _location);
    node->set_left_operand(std::move(left));
    node->set_right_operand(std::move(right));
    return korvane::NodePtr(node);
  }

  ExprOperand _parse_expression() {
    DepthGuard guard(_depth);
    ExprOperand left = _parse_term();
    while (_next_is("+") || _next_is("-")) {
      const std::string op = _advance();
      ExprOperand right = _parse_term();
      left = _binary(op, std::move(left), std::move(right));
    }
    return left;
  }

  ExprOperand _parse_term() {
    ExprOperand left = _parse_power();
    while (_next_is("*") || _next_is("/")) {
      const std::string op = _advance();
      ExprOperand right = _parse_power();
      left = _binary(op, std::move(left), std::move(right));
    }
    return left;
  }

  // A sign binds tighter than **: - 2 ** 2 is (-2) ** 2, 4, as the
  // compiler computes it. ** itself groups from the right (2 ** 3 ** 2 is
  // 512 there too).
  ExprOperand _parse_power() {
    DepthGuard guard(_depth);
    ExprOperand base = _parse_unary();
    if (_next_is("**")) {
      _advance();
      ExprOperand exponent = _parse_power();
      return _binary("**", std::move(base), std::move(exponent));
    }
    return base;
  }

  ExprOperand _parse_unary() {
    DepthGuard guard(_depth);
    if (_next_is("+")) {
      _advance();
      return _parse_unary();
    }
    if (_next_is("-")) {
      _advance();
      auto node = korvane::make_node<ArithmeticExpression>("NEGATE", _location);
      node->set_right_operand(_parse_unary());
      return korvane::NodePtr(node);
    }
    return _parse_primary();
  }

  ExprOperand _parse_primary() {
    const std::string* next = _peek();
    if (next == nullptr) throw ExpressionSyntaxError("unexpected end of expression");
    if (*next == "(") {
      _advance();
      ExprOperand inner = _parse_expression();
      if (!_next_is(")")) throw ExpressionSyntaxError("missing closing parenthesis");
      _advance();
      return inner;
    }
    if (is_function_word(*next)) return _parse_function_call();
    if (is_binary_op(*next) || *next == ")" || *next == ",") {
      throw ExpressionSyntaxError("unexpected token '" + *next + "'");
    }
    std::string token = _advance();
    if (token.empty() || !std::isalpha(static_cast<unsigned char>(token[0]))) return token;
    // A data reference as the compiler reads it: OF/IN qualifiers (LENGTH
    // OF A too), one subscript group, and a reference modification after
    // it, all one leaf.
    while ((_next_is_word("OF") || _next_is_word("IN")) && _pos + 1 < _tokens.size() &&
           is_name_text(_tokens[_pos + 1])) {
      token += " " + _advance();
      token += " " + _advance();
    }
    if (_next_is("(")) {
      const bool refmod = _group_has_colon();
      token += " " + join(_consume_balanced_group());
      if (!refmod && _next_is("(") && _group_has_colon())
        token += " " + join(_consume_balanced_group());
    }
    return token;
  }

  bool _next_is_word(std::string_view word) const {
    const std::string* next = _peek();
    if (next == nullptr || next->size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (std::toupper(static_cast<unsigned char>((*next)[i])) != word[i]) return false;
    }
    return true;
  }

  static bool is_name_text(const std::string& token) {
    return !token.empty() && std::isalnum(static_cast<unsigned char>(token[0])) &&
           !is_function_word(token);
  }

  // The group that opens at the cursor holds a colon of its own (a
  // reference modification, not a subscript or an argument list).
  bool _group_has_colon() const {
    int depth = 0;
    for (std::size_t i = _pos; i < _tokens.size(); ++i) {
      const std::string& token = _tokens[i];
      if (token == "(") ++depth;
      if (token == ")" && --depth == 0) return false;
      if (token == ":" && depth == 1) return true;
    }
    return false;
  }

  std::vector<std::string> _consume_balanced_group() {
    std::vector<std::string> group;
    int depth = 0;
    while (true) {
      if (_peek() == nullptr) throw ExpressionSyntaxError("unbalanced parentheses");
      const std::string& token = _advance();
      group.push_back(token);
      if (token == "(") ++depth;
      if (token == ")" && --depth == 0) return group;
    }
  }

  ExprOperand _parse_function_call() {
    DepthGuard guard(_depth);
    _advance();  // FUNCTION
    const std::string* name = _peek();
    if (name == nullptr || is_binary_op(*name) || *name == "(" || *name == ")" || *name == ",") {
      throw ExpressionSyntaxError("FUNCTION requires a function name");
    }
    const std::string function_name = _advance();
    // A reference modification of the result (FUNCTION CURRENT-DATE (1:8),
    // FUNCTION UPPER-CASE (A) (2:3)) is no argument: the reference stays one
    // leaf, as written.
    if (_next_is("(") && _group_has_colon()) {
      return "FUNCTION " + function_name + " " + join(_consume_balanced_group());
    }
    auto call = korvane::make_node<FunctionCall>(function_name, _location);
    if (!_next_is("(")) return korvane::NodePtr(call);
    std::vector<std::string> group = _consume_balanced_group();
    if (_next_is("(") && _group_has_colon()) {
      return "FUNCTION " + function_name + " " + join(group) + " " +
             join(_consume_balanced_group());
    }
    std::vector<std::string> inner(group.begin() + 1, group.end() - 1);
    for (const std::vector<std::string>& segment : _split_top_level_commas(inner)) {
      if (segment.empty()) continue;
      // Blanks separate arguments as commas do: MAX (A B) has two.
      std::vector<ExprOperand> arguments;
      ExpressionTreeParser argument_parser(segment, _location, _depth);
      try {
        arguments = argument_parser._parse_adjacent();
      } catch (const ExpressionSyntaxError&) {
        arguments = {join(segment)};
      }
      for (ExprOperand& argument : arguments) call->add_argument(std::move(argument));
    }
    return korvane::NodePtr(call);
  }

  const std::vector<std::string>& _tokens;
  std::size_t _pos = 0;
  std::optional<korvane::SourceLocation> _location;
  int& _depth;
};

}  // namespace

std::shared_ptr<CobolExpression> build_compute_expression_tree(
    const std::vector<std::string>& tokens,
    const std::optional<korvane::SourceLocation>& location) {
  std::vector<std::string> kept;
  for (const std::string& token : tokens) {
    if (token.empty() || is_blank(token)) continue;
    if (token == "*" && !kept.empty() && kept.back() == "*") {
      kept.back() = "**";
    } else {
      kept.push_back(token);
    }
  }
  if (kept.empty()) return nullptr;
  int depth = 0;
  try {
    ExpressionTreeParser parser(kept, location, depth);
    return parser.parse();
  } catch (const std::exception&) {
    // An expression without a tree keeps its raw text; the COMPUTE parser
    // reports what needs reporting.
    return nullptr;
  }
}

}  // namespace korvane::parsers::statements
