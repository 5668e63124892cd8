#include "korvane/parsers/divisions/verb_table.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>

#include "korvane/parsers/statements/accept_statement.hpp"
#include "korvane/parsers/statements/allocate_free_statements.hpp"
#include "korvane/parsers/statements/arithmetic_statements.hpp"
#include "korvane/parsers/statements/call_statement.hpp"
#include "korvane/parsers/statements/close_statement.hpp"
#include "korvane/parsers/statements/delete_statement.hpp"
#include "korvane/parsers/statements/display_statement.hpp"
#include "korvane/parsers/statements/entry_statement.hpp"
#include "korvane/parsers/statements/evaluate_statement.hpp"
#include "korvane/parsers/statements/exec_statements.hpp"
#include "korvane/parsers/statements/go_to_statement.hpp"
#include "korvane/parsers/statements/if_statement.hpp"
#include "korvane/parsers/statements/initialize_scan_statements.hpp"
#include "korvane/parsers/statements/invoke_statement.hpp"
#include "korvane/parsers/statements/move_statement.hpp"
#include "korvane/parsers/statements/open_statement.hpp"
#include "korvane/parsers/statements/perform_statement.hpp"
#include "korvane/parsers/statements/read_statement.hpp"
#include "korvane/parsers/statements/rewrite_statement.hpp"
#include "korvane/parsers/statements/search_statement.hpp"
#include "korvane/parsers/statements/set_statement.hpp"
#include "korvane/parsers/statements/simple_statements.hpp"
#include "korvane/parsers/statements/sort_merge_statements.hpp"
#include "korvane/parsers/statements/start_statement.hpp"
#include "korvane/parsers/statements/stop_statement.hpp"
#include "korvane/parsers/statements/string_unstring_statements.hpp"
#include "korvane/parsers/statements/unlock_statement.hpp"
#include "korvane/parsers/statements/write_statement.hpp"
#include "korvane/parsers/statements/xml_json_statements.hpp"

namespace korvane::parsers::divisions {

namespace {

// One object of each statement parser for the whole process (they are
// stateless), made when the program is compiled: one object holds them all,
// so that the process registers one destructor at start-up, not one each.
using StatementParserObjects =
    std::tuple<statements::ExecSqlStatementParser, statements::ExecCicsStatementParser,
               statements::ExecImsStatementParser, statements::XmlJsonStatementParser,
               statements::IfStatementParser, statements::PerformStatementParser,
               statements::EvaluateStatementParser, statements::DisplayStatementParser,
               statements::MoveStatementParser, statements::CallStatementParser,
               statements::StopStatementParser, statements::EntryStatementParser,
               statements::InvokeStatementParser, statements::GoStatementParser,
               statements::ExitStatementParser, statements::ContinueStatementParser,
               statements::NextSentenceStatementParser, statements::EjectStatementParser,
               statements::SkipStatementParser, statements::TraceStatementParser,
               statements::ServiceStatementParser, statements::EnterStatementParser,
               statements::GobackStatementParser, statements::AcceptStatementParser,
               statements::ReadStatementParser, statements::OpenStatementParser,
               statements::CloseStatementParser, statements::RewriteStatementParser,
               statements::DeleteStatementParser, statements::StartStatementParser,
               statements::WriteStatementParser, statements::UnlockStatementParser,
               statements::InitializeStatementParser, statements::SetStatementParser,
               statements::StringStatementParser, statements::UnstringStatementParser,
               statements::InspectStatementParser, statements::SearchStatementParser,
               statements::SortStatementParser, statements::MergeStatementParser,
               statements::ReleaseStatementParser, statements::ReturnStatementParser,
               statements::ComputeStatementParser, statements::AddStatementParser,
               statements::SubtractStatementParser, statements::MultiplyStatementParser,
               statements::DivideStatementParser, statements::AlterStatementParser,
               statements::CancelStatementParser, statements::GenerateStatementParser,
               statements::UseStatementParser, statements::AllocateStatementParser,
               statements::FreeStatementParser, statements::CommitStatementParser,
               statements::RollbackStatementParser>;
constinit const StatementParserObjects kParserObjects{};

template <class Parser>
constexpr const core::IStatementParser* parser_object() {
  return &std::get<Parser>(kParserObjects);
}

// A parser and the first words of the statements its matches() can accept
// (upper case; none: it decides by token kinds or later words, so it is
// asked for every statement). The registry asks only the parsers of the
// statement's first word.
struct Entry {
  const core::IStatementParser* parser;
  std::array<std::string_view, 3> words;  // the first words, then empty views

  constexpr std::span<const std::string_view> first_words() const {
    std::size_t count = 0;
    while (count < words.size() && !words[count].empty()) ++count;
    return std::span<const std::string_view>(words.data(), count);
  }
};

// Priority order, first match wins: parsers that decide by more than the
// first word come first, then the groups below. Only the EXEC parsers share
// a first word, and they exclude one another by the second.
//
//   group 1  ExecSqlStatementParser, ExecCicsStatementParser,
//            ExecImsStatementParser (EXEC SQL / CICS / IMS or DLI),
//            XmlJsonStatementParser (XML or JSON, then GENERATE or PARSE)
//   group 2  IfStatementParser, PerformStatementParser, EvaluateStatementParser
//   group 3  DisplayStatementParser, MoveStatementParser, CallStatementParser,
//            StopStatementParser, EntryStatementParser, InvokeStatementParser,
//            GoStatementParser, ExitStatementParser, ContinueStatementParser,
//            NextSentenceStatementParser, EjectStatementParser,
//            SkipStatementParser (SKIP1/2/3), TraceStatementParser (READY
//            or RESET, then TRACE), ServiceStatementParser (SERVICE
//            LABEL or RELOAD), EnterStatementParser, GobackStatementParser
//   group 4  AcceptStatementParser, ReadStatementParser, OpenStatementParser,
//            CloseStatementParser, RewriteStatementParser,
//            DeleteStatementParser, StartStatementParser,
//            WriteStatementParser, UnlockStatementParser
//   group 5  InitializeStatementParser, SetStatementParser,
//            StringStatementParser, UnstringStatementParser,
//            InspectStatementParser
//   group 6  SearchStatementParser
//   group 7  SortStatementParser, MergeStatementParser,
//            ReleaseStatementParser, ReturnStatementParser
//   group 8  ComputeStatementParser, AddStatementParser,
//            SubtractStatementParser, MultiplyStatementParser,
//            DivideStatementParser
//   group 9  AlterStatementParser, CancelStatementParser,
//            GenerateStatementParser, UseStatementParser,
//            AllocateStatementParser, FreeStatementParser
//   group 10 CommitStatementParser, RollbackStatementParser
//
// A verb whose parser is not in the table is reported by the recovery as an
// unsupported statement and skipped.
constexpr Entry kParserTable[] = {
    {parser_object<statements::ExecSqlStatementParser>(), {"EXEC"}},
    {parser_object<statements::ExecCicsStatementParser>(), {"EXEC"}},
    {parser_object<statements::ExecImsStatementParser>(), {"EXEC"}},
    {parser_object<statements::XmlJsonStatementParser>(), {"XML", "JSON"}},
    {parser_object<statements::IfStatementParser>(), {"IF"}},
    {parser_object<statements::PerformStatementParser>(), {"PERFORM"}},
    {parser_object<statements::EvaluateStatementParser>(), {"EVALUATE"}},
    {parser_object<statements::DisplayStatementParser>(), {"DISPLAY"}},
    {parser_object<statements::MoveStatementParser>(), {"MOVE"}},
    {parser_object<statements::CallStatementParser>(), {"CALL"}},
    {parser_object<statements::StopStatementParser>(), {"STOP"}},
    {parser_object<statements::EntryStatementParser>(), {"ENTRY"}},
    {parser_object<statements::InvokeStatementParser>(), {"INVOKE"}},
    {parser_object<statements::GoStatementParser>(), {"GO"}},
    {parser_object<statements::ExitStatementParser>(), {"EXIT"}},
    {parser_object<statements::ContinueStatementParser>(), {"CONTINUE"}},
    {parser_object<statements::NextSentenceStatementParser>(), {"NEXT"}},
    {parser_object<statements::EjectStatementParser>(), {"EJECT"}},
    {parser_object<statements::SkipStatementParser>(), {"SKIP1", "SKIP2", "SKIP3"}},
    {parser_object<statements::TraceStatementParser>(), {"READY", "RESET"}},
    {parser_object<statements::ServiceStatementParser>(), {"SERVICE"}},
    {parser_object<statements::EnterStatementParser>(), {"ENTER"}},
    {parser_object<statements::GobackStatementParser>(), {"GOBACK"}},
    {parser_object<statements::AcceptStatementParser>(), {"ACCEPT"}},
    {parser_object<statements::ReadStatementParser>(), {"READ"}},
    {parser_object<statements::OpenStatementParser>(), {"OPEN"}},
    {parser_object<statements::CloseStatementParser>(), {"CLOSE"}},
    {parser_object<statements::RewriteStatementParser>(), {"REWRITE"}},
    {parser_object<statements::DeleteStatementParser>(), {"DELETE"}},
    {parser_object<statements::StartStatementParser>(), {"START"}},
    {parser_object<statements::WriteStatementParser>(), {"WRITE"}},
    {parser_object<statements::UnlockStatementParser>(), {"UNLOCK"}},
    {parser_object<statements::InitializeStatementParser>(), {"INITIALIZE"}},
    {parser_object<statements::SetStatementParser>(), {"SET"}},
    {parser_object<statements::StringStatementParser>(), {"STRING"}},
    {parser_object<statements::UnstringStatementParser>(), {"UNSTRING"}},
    {parser_object<statements::InspectStatementParser>(), {"INSPECT"}},
    {parser_object<statements::SearchStatementParser>(), {"SEARCH"}},
    {parser_object<statements::SortStatementParser>(), {"SORT"}},
    {parser_object<statements::MergeStatementParser>(), {"MERGE"}},
    {parser_object<statements::ReleaseStatementParser>(), {"RELEASE"}},
    {parser_object<statements::ReturnStatementParser>(), {"RETURN"}},
    {parser_object<statements::ComputeStatementParser>(), {"COMPUTE"}},
    {parser_object<statements::AddStatementParser>(), {"ADD"}},
    {parser_object<statements::SubtractStatementParser>(), {"SUBTRACT"}},
    {parser_object<statements::MultiplyStatementParser>(), {"MULTIPLY"}},
    {parser_object<statements::DivideStatementParser>(), {"DIVIDE"}},
    {parser_object<statements::AlterStatementParser>(), {"ALTER"}},
    {parser_object<statements::CancelStatementParser>(), {"CANCEL"}},
    {parser_object<statements::GenerateStatementParser>(), {"GENERATE"}},
    {parser_object<statements::UseStatementParser>(), {"USE"}},
    {parser_object<statements::AllocateStatementParser>(), {"ALLOCATE"}},
    {parser_object<statements::FreeStatementParser>(), {"FREE"}},
    {parser_object<statements::CommitStatementParser>(), {"COMMIT"}},
    {parser_object<statements::RollbackStatementParser>(), {"ROLLBACK"}},
};

static_assert(std::size(kParserTable) == std::tuple_size_v<StatementParserObjects>,
              "every parser object has its entry in the table");

// Every table entry declares a first word: the fixed registry has no
// any-word parsers.
static_assert(std::all_of(std::begin(kParserTable), std::end(kParserTable),
                          [](const Entry& entry) { return !entry.first_words().empty(); }));

constexpr std::size_t kParserCount = std::size(kParserTable);

constexpr std::array<const core::IStatementParser*, kParserCount> kParsersInOrder = [] {
  std::array<const core::IStatementParser*, kParserCount> parsers{};
  for (std::size_t i = 0; i < kParserCount; ++i) parsers[i] = kParserTable[i].parser;
  return parsers;
}();

// A first word and the table index of a parser declaring it.
struct WordClaim {
  std::string_view word;
  std::size_t index = 0;
  constexpr bool operator<(const WordClaim& other) const {
    return word != other.word ? word < other.word : index < other.index;
  }
  constexpr bool operator==(const WordClaim& other) const = default;
};

constexpr std::size_t kClaimCount = [] {
  std::size_t count = 0;
  for (const Entry& entry : kParserTable) count += entry.first_words().size();
  return count;
}();

// The claims sorted by word, then priority, a word declared twice by one
// parser listed once (the unused tail left empty).
constexpr std::array<WordClaim, kClaimCount> kSortedClaims = [] {
  std::array<WordClaim, kClaimCount> claims{};
  std::size_t n = 0;
  for (std::size_t i = 0; i < kParserCount; ++i)
    for (std::string_view word : kParserTable[i].first_words()) claims[n++] = {word, i};
  std::sort(claims.begin(), claims.end());
  auto end = std::unique(claims.begin(), claims.end());
  for (auto it = end; it != claims.end(); ++it) *it = {};
  return claims;
}();

constexpr std::size_t kUniqueClaims = [] {
  std::size_t count = 0;
  while (count < kClaimCount && !kSortedClaims[count].word.empty()) ++count;
  return count;
}();

constexpr std::size_t kWordCount = [] {
  std::size_t count = 0;
  for (std::size_t i = 0; i < kUniqueClaims; ++i)
    if (i == 0 || kSortedClaims[i].word != kSortedClaims[i - 1].word) ++count;
  return count;
}();

// The candidates of every word, one word after another.
constexpr std::array<const core::IStatementParser*, kUniqueClaims> kCandidates = [] {
  std::array<const core::IStatementParser*, kUniqueClaims> candidates{};
  for (std::size_t i = 0; i < kUniqueClaims; ++i)
    candidates[i] = kParserTable[kSortedClaims[i].index].parser;
  return candidates;
}();

// The reserved words and their token kinds, as the lexer reads them.
struct ReservedVerbWord {
  std::string_view word;
  TokenType kind;
};
constexpr ReservedVerbWord kReservedVerbWords[] = {
#define KORVANE_KEYWORD_KIND(ID, WORD) {WORD, TokenType::ID},
#define KORVANE_KEYWORD_ALIAS(WORD, ID) {WORD, TokenType::ID},
#include "korvane/syntax/token_kinds.def"
};

constexpr std::optional<TokenType> reserved_verb_kind(std::string_view word) {
  for (const ReservedVerbWord& entry : kReservedVerbWords)
    if (entry.word == word) return entry.kind;
  return std::nullopt;
}

constexpr std::array<core::FixedStatementRegistry::Word, kWordCount> kWords = [] {
  std::array<core::FixedStatementRegistry::Word, kWordCount> words{};
  std::size_t w = 0;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= kUniqueClaims; ++i) {
    if (i < kUniqueClaims && kSortedClaims[i].word == kSortedClaims[start].word) continue;
    const std::string_view word = kSortedClaims[start].word;
    words[w++] = {
        word, std::span<const core::IStatementParser* const>(kCandidates.data() + start, i - start),
        reserved_verb_kind(word)};
    start = i;
  }
  return words;
}();

constinit const core::FixedStatementRegistry kStatementRegistry(kParsersInOrder, kWords);

}  // namespace

const core::FixedStatementRegistry& statement_registry() { return kStatementRegistry; }

std::unique_ptr<core::StatementParserRegistry> create_statement_registry() {
  auto registry = std::make_unique<core::StatementParserRegistry>();
  for (const Entry& entry : kParserTable) {
    // The parsers are static objects: shared pointers that own nothing.
    registry->register_parser(
        std::shared_ptr<const core::IStatementParser>(std::shared_ptr<const void>(), entry.parser),
        entry.first_words());
  }
  return registry;
}

}  // namespace korvane::parsers::divisions
