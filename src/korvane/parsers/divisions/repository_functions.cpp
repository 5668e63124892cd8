/*
 * Finds the intrinsic functions that a program's REPOSITORY paragraph allows without the word
 * FUNCTION, and inserts that word into the token list where it was left out. One forward scan
 * keeps a stack of program frames: REPOSITORY fills a frame's functions, the DATA DIVISION its
 * declared names, and PROCEDURE DIVISION words are checked against both. The scan only records
 * token indexes; the list is rebuilt afterwards, so no index shifts during reading. Sources
 * without the word REPOSITORY are left after one look, unchanged.
 */
#include "korvane/parsers/divisions/repository_functions.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <utility>

#include "korvane/dialects/ibm_enterprise.hpp"
#include "korvane/support/text.hpp"

namespace korvane::parsers::divisions {

namespace {

// Functions whose argument list may be left out (RANDOM's seed is optional).
constexpr std::string_view kWithoutArguments[] = {
    "CURRENT-DATE", "E", "PI", "RANDOM", "SECONDS-PAST-MIDNIGHT", "UUID4", "WHEN-COMPILED"};

bool repository_word_is(const Token& token, std::string_view upper_word) {
  return support::iequals_ascii(token.value, upper_word);
}

// Literals are set apart because their text may spell a keyword or a function name, which must not
// count as a word of the program.
bool is_repository_literal(const Token& token) {
  return token.type == TokenType::STRING_LITERAL || token.type == TokenType::NUMERIC_LITERAL ||
         token.type == TokenType::BOOLEAN_LITERAL;
}

// The index of the first token after `index` that is no layout; the end
// when there is none.
std::size_t repository_next_word(const std::vector<Token>& tokens, std::size_t index) {
  std::size_t at = index + 1;
  while (at < tokens.size() && is_layout(tokens[at].type)) ++at;
  return at;
}

bool is_repository_punctuation(TokenType type) {
  return type == TokenType::PERIOD || type == TokenType::LEFT_PAREN ||
         type == TokenType::RIGHT_PAREN || type == TokenType::EOF_;
}

}  // namespace

// A name listed explicitly is accepted as it stands, while under ALL INTRINSIC the dialect
// decides. The lookup in the set is exact, so the name must already be upper case.
bool RepositoryFunctions::names(const std::string& upper_name) const {
  if (intrinsic_names.count(upper_name) > 0) return true;
  return all_intrinsic && is_intrinsic_function_name(upper_name);
}

// Merging can only widen the permission: a later paragraph, or one in a contained program, adds
// names and cannot take any away.
void RepositoryFunctions::merge(const RepositoryFunctions& other) {
  all_intrinsic = all_intrinsic || other.all_intrinsic;
  intrinsic_names.insert(other.intrinsic_names.begin(), other.intrinsic_names.end());
}

bool is_intrinsic_function_name(std::string_view upper_name) {
  return dialects::IBMEnterpriseCobol::is_intrinsic_function(upper_name);
}

bool intrinsic_takes_no_arguments(std::string_view upper_name) {
  return std::find(std::begin(kWithoutArguments), std::end(kWithoutArguments), upper_name) !=
         std::end(kWithoutArguments);
}

RepositoryFunctions read_repository_entries(const std::vector<std::string>& upper_words) {
  // FUNCTION ALL INTRINSIC; FUNCTION name ... INTRINSIC; FUNCTION name [AS
  // literal] names a user-defined function, and CLASS, INTERFACE, PROGRAM
  // and PROPERTY entries name other things: none of these lets a name go
  // without FUNCTION.
  static const std::array<std::string_view, 6> kEntryWords = {"FUNCTION", "CLASS",    "INTERFACE",
                                                              "PROGRAM",  "PROPERTY", "AS"};
  auto starts_entry = [](const std::string& word) {
    return std::find(kEntryWords.begin(), kEntryWords.end(), word) != kEntryWords.end();
  };
  RepositoryFunctions out;
  std::size_t i = 0;
  while (i < upper_words.size()) {
    if (upper_words[i] != "FUNCTION") {
      ++i;
      continue;
    }
    ++i;
    // Tested before names are collected, because the run below would otherwise store ALL as a
    // function name.
    if (i + 1 < upper_words.size() && upper_words[i] == "ALL" &&
        upper_words[i + 1] == "INTRINSIC") {
      out.all_intrinsic = true;
      i += 2;
      continue;
    }
    // The names wait here until the word ending the run is known. FUNCTION MAX MIN INTRINSIC
    // stores MAX and MIN; in FUNCTION MYFUNC FUNCTION ALL INTRINSIC the run stops at the second
    // FUNCTION, MYFUNC is dropped, and the outer loop reads the next entry from there.
    std::vector<std::string> named;
    while (i < upper_words.size() && upper_words[i] != "INTRINSIC" && !starts_entry(upper_words[i]))
      named.push_back(upper_words[i++]);
    if (i < upper_words.size() && upper_words[i] == "INTRINSIC") {
      out.intrinsic_names.insert(named.begin(), named.end());
      ++i;
    }
  }
  return out;
}

void supply_implied_function_words(std::vector<Token>& tokens) {
  // Most programs have no REPOSITORY paragraph: one look decides.
  const auto names_repository = [](const Token& t) {
    return t.value.size() == 10 && repository_word_is(t, "REPOSITORY");
  };
  if (std::none_of(tokens.begin(), tokens.end(), names_repository)) return;

  auto at_end_program = [&](std::size_t i) {
    if (!repository_word_is(tokens[i], "END")) return false;
    const std::size_t next = repository_next_word(tokens, i);
    return next < tokens.size() && repository_word_is(tokens[next], "PROGRAM");
  };
  // Settled before the main scan, because the meaning of a program header depends on it: a header
  // may open a contained program only if END PROGRAM occurs somewhere.
  bool any_end_program = false;
  for (std::size_t i = 0; i < tokens.size() && !any_end_program; ++i)
    any_end_program = at_end_program(i);

  // One frame per program being read: a contained program starts from its
  // container's functions and names.
  struct Frame {
    RepositoryFunctions functions;
    std::set<std::string> declared;
  };
  std::vector<Frame> frames;
  enum class Phase { Other, Data, Procedure } phase = Phase::Other;
  bool in_exec = false;
  const Token* previous = nullptr;  // the last token that is no layout
  std::vector<std::size_t> insert_before;

  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    if (is_layout(token.type)) continue;
    // The preceding token that is no layout, literals and punctuation included, since `previous`
    // moves on ahead of the skip below. The paragraph header test further down needs to see a
    // period here.
    const Token* before = previous;
    previous = &token;
    if (is_repository_literal(token) || is_repository_punctuation(token.type)) continue;
    const std::string upper = support::ascii_upper(token.value);
    const std::size_t next = repository_next_word(tokens, i);
    const Token* after = next < tokens.size() ? &tokens[next] : nullptr;
    if (token.type == TokenType::IDENTIFICATION_DIVISION ||
        (upper == "ID" && after != nullptr && repository_word_is(*after, "DIVISION"))) {
      // Without any END PROGRAM, every header opens a program of its own.
      if (!any_end_program) frames.clear();
      // A copy, so that entries of a contained program do not reach its container, and so that
      // growing the vector cannot invalidate what is being pushed.
      Frame frame = frames.empty() ? Frame{} : frames.back();
      frames.push_back(std::move(frame));
      phase = Phase::Other;
      continue;
    }
    if (at_end_program(i)) {
      if (!frames.empty()) frames.pop_back();
      // The program name after END PROGRAM is then read in a phase where nothing is inserted.
      phase = Phase::Other;
      continue;
    }
    if (token.type == TokenType::ENVIRONMENT_DIVISION) {
      phase = Phase::Other;
      continue;
    }
    if (token.type == TokenType::DATA_DIVISION) {
      phase = Phase::Data;
      continue;
    }
    if (token.type == TokenType::PROCEDURE_DIVISION) {
      phase = Phase::Procedure;
      // An EXEC left open in an earlier program must not keep names in this one from being
      // handled.
      in_exec = false;
      continue;
    }
    // Covers a source without an identification header and words after the outermost END PROGRAM,
    // where `back` would have no frame to return.
    if (frames.empty()) frames.emplace_back();
    Frame& frame = frames.back();
    if (phase == Phase::Other && upper == "REPOSITORY") {
      std::vector<std::string> words;
      // The entries are read by look-ahead and `i` does not move. The main loop meets the same
      // words again in phase Other, where a function name has no effect.
      std::size_t at = next;
      if (at < tokens.size() && tokens[at].type == TokenType::PERIOD)
        at = repository_next_word(tokens, at);
      for (; at < tokens.size(); at = repository_next_word(tokens, at)) {
        // A division header also ends the paragraph, in case its closing period is missing.
        const Token& word = tokens[at];
        if (word.type == TokenType::PERIOD || word.type == TokenType::EOF_ ||
            is_division_header(word.type))
          break;
        if (!is_repository_literal(word)) words.push_back(support::ascii_upper(word.value));
      }
      frame.functions.merge(read_repository_entries(words));
      continue;
    }
    // After 01 MAX in the data, `declared` holds MAX, and a later MAX (1) stays a table reference
    // instead of becoming FUNCTION MAX (1).
    if (phase == Phase::Data) {
      // The names an entry declares: after its level number, FD or SD.
      if (before != nullptr && (before->type == TokenType::LEVEL_NUMBER ||
                                before->type == TokenType::FD || before->type == TokenType::SD))
        frame.declared.insert(upper);
      continue;
    }
    if (phase != Phase::Procedure || frame.functions.empty()) continue;
    if (token.type == TokenType::EXEC) in_exec = true;
    if (token.type == TokenType::END_EXEC) in_exec = false;
    if (in_exec || !frame.functions.names(upper) || frame.declared.count(upper) > 0) continue;
    if (before != nullptr && repository_word_is(*before, "FUNCTION")) continue;
    // With an argument list the name is taken as a reference at once. Without one, MOVE
    // CURRENT-DATE TO X gets the word, while PERFORM RANDOM and a bare MAX do not.
    const bool opens_arguments = after != nullptr && after->type == TokenType::LEFT_PAREN;
    if (!opens_arguments) {
      if (!intrinsic_takes_no_arguments(upper)) continue;
      // A paragraph or section of that name, its header or a PERFORM or GO
      // TO of it, is no function reference.
      if (before != nullptr &&
          (before->type == TokenType::PERIOD || repository_word_is(*before, "PERFORM") ||
           repository_word_is(*before, "TO") || repository_word_is(*before, "THRU") ||
           repository_word_is(*before, "THROUGH")))
        continue;
    }
    // Indexes arrive in rising order, which lets the copy below match them with a single cursor.
    insert_before.push_back(i);
  }
  if (insert_before.empty()) return;

  std::vector<Token> out;
  out.reserve(tokens.size() + insert_before.size());
  std::size_t pending = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (pending < insert_before.size() && insert_before[pending] == i) {
      static constexpr std::string_view kWord = "FUNCTION";
      // The added word takes the location of the name it precedes, which must be read before that
      // name's token is moved away.
      out.emplace_back(TokenType::IDENTIFIER, kWord.data(), kWord.size(), tokens[i].location);
      ++pending;
    }
    out.push_back(std::move(tokens[i]));
  }
  tokens = std::move(out);
}

void supply_implied_function_words(core::TokenStore& tokens) {
  bool any = false;
  for (const std::vector<Token>& block : tokens.blocks()) {
    any = std::any_of(block.begin(), block.end(), [](const Token& t) {
      return t.value.size() == 10 && repository_word_is(t, "REPOSITORY");
    });
    if (any) break;
  }
  if (!any) return;
  // The rewrite works on indexes into one contiguous list, so the tokens are taken out of their
  // blocks, rewritten and appended again.
  std::vector<Token> all = tokens.take_vector();
  supply_implied_function_words(all);
  tokens.append(std::move(all));
}

}  // namespace korvane::parsers::divisions
