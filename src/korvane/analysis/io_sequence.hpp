#pragma once

// File I/O ordering check: walks a program in approximate execution order
// and reports files used before OPEN, opened or closed twice, closed without
// being opened, and left open when the program ends.
//
// The walk starts at the first paragraph after the declaratives, follows
// fall-through, top-level GO TOs, an altered GO TO to where the ALTERs run
// before it on the path send it (its written target where none has) and,
// in a program not surely called, the targets of GO TO ... DEPENDING (out
// of range it goes on after the statement), and walks every out-of-line PERFORM's
// range at its call site. The arms of a branch (IF, EVALUATE, SEARCH, the
// handlers of I/O, CALL and other statements) each start from the state
// before the branch and are merged afterwards, so no run is multiplied out;
// an arm that jumps away carries its state on, and its GO TO target is walked
// later with the state at the jump when no other path has walked it. A path
// that comes back to a paragraph already walked ends there, unless it comes
// with ALTER settings the paragraph was not walked with. A GO TO out of a
// PERFORMed range goes on from its target: the PERFORM returns when a path
// reaches the end of the range's last paragraph, and a path that reaches
// the end of the range of a PERFORM that runs the first one returns to that
// PERFORM instead (the return of every active PERFORM stays armed). A loop (PERFORM UNTIL, VARYING,
// TIMES) whose body leaves the files otherwise than it found them is walked a second time from that
// state, so an OPEN it repeats is a second OPEN; only the paths on which an UNTIL condition may
// still be false go round again (one that MOVEd the literal the condition compares with, or SET
// the condition name it tests TO TRUE, leaves the loop), and only those on which it may hold leave
// it: a path that wrote nothing the condition tests since the round began (false then) goes round
// again, told apart from its other arms at a branch that ends the round. The INPUT and OUTPUT
// PROCEDUREs of SORT and MERGE are walked where the statement runs. A declarative (USE) section is
// walked where an I/O statement on one of its files runs, as a branch that may be taken (a SORT's
// or MERGE's own I/O on its USING and GIVING files too: then the file may be open or not there). It
// runs only when the statement fails, so it starts from the state a failed statement leaves: an
// OPEN leaves an open file open and any other not open, a CLOSE leaves a file not open so, and any
// other I/O statement leaves the file as it was; after a failed CLOSE of an open file the walk
// cannot tell the file's state. What the declarative opens is of unknown state after it returns.
// After an OPEN, an arm of an IF or EVALUATE on the file's FILE STATUS item that runs only where
// the OPEN failed and may have left the file not open walks it of unknown state; so does an arm of
// a test of an item the arms of such a test gave a literal each, where every value it may run with
// was given where the OPEN failed. An arm on the status of a READ, WRITE, REWRITE, DELETE or START
// that rules out (with the tests around it) every ordinary outcome, success, the end of the file
// and the key conditions, runs only where that statement failed: the file is of unknown state
// there (but for one surely open in a mode that refused the statement, which stays open). An OPEN
// of a file not open, a CLOSE of an open one and a READ that reads a record leave the status 00 for
// the loops that test it; a statement on a file surely not open, or surely open in a mode that
// refuses it (a READ or START of a file opened OUTPUT or EXTEND, a WRITE of one opened INPUT or,
// read in sequence, I-O, a REWRITE or DELETE of one not opened I-O), surely fails: it runs none of
// its AT END or INVALID KEY phrases, its status rules out the arms of a later test it contradicts,
// and a declarative on the file surely runs. A SORT or MERGE leaves none of its USING and GIVING
// files open. A loop whose body may run no time (a TIMES count or an UNTIL tested first that the
// path does not know; in a main program the items start from their VALUE) leaves the files as it
// found them too, and one whose body surely runs no time is not walked; the paths that surely go
// round again with their files otherwise than the merge of all are walked on their own as well. A
// program whose PROCEDURE DIVISION has USING, or that is nested (not INITIAL, not a DL/I batch
// program), may keep its files open from one call to the next: its GOBACK, EXIT PROGRAM or end with
// a file open is no fault, and the files it returns with open are walked from an unknown state, as
// a later call finds them. A GLOBAL file it opens or closes under a test, that its calls find open
// on some and not on others, is of unknown state where it starts. EXIT PROGRAM ends the run only in
// a program that is surely called (see program_flow/reachability.hpp); a run that ends, at any
// depth, reports the files still open. EXIT PARAGRAPH goes on at the end of its paragraph and EXIT
// SECTION at the end of its section, past the statements between. In an inline PERFORM's body, EXIT
// PERFORM leaves the loop, EXIT PERFORM CYCLE goes on with its next round, and NEXT SENTENCE goes
// on after the next period, outside the PERFORM; what follows them, or a GO TO, in the body is not
// walked on that path.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "korvane/models/program.hpp"
#include "korvane/support/json.hpp"
#include "korvane/syntax/ast_node.hpp"

namespace korvane::analysis {

enum class IOViolationKind {
  READ_BEFORE_OPEN = 1,
  WRITE_BEFORE_OPEN = 2,
  REWRITE_BEFORE_OPEN = 3,
  DELETE_BEFORE_OPEN = 4,
  START_BEFORE_OPEN = 5,
  DOUBLE_OPEN = 6,
  CLOSE_NOT_OPEN = 7,
  DOUBLE_CLOSE = 8,
  FILE_LEFT_OPEN = 9,
};

// The member name ("DOUBLE_OPEN").
std::string_view io_violation_kind_name(IOViolationKind kind);

struct IOSequenceViolation {
  IOViolationKind kind;
  std::string file_name;
  std::optional<korvane::SourceLocation> location;
  std::string message;

  bool operator==(const IOSequenceViolation&) const = default;
  // {"kind", "file_name", "location" ({"line", "column"} or null), "message"}
  Json to_dict() const;
};

struct IOSequenceReport {
  std::vector<IOSequenceViolation> violations;

  bool has_violations() const { return !violations.empty(); }
  // {"has_violations", "violation_count", "violations"}
  Json to_dict() const;
};

class IOSequenceAnalyzer {
 public:
  // Nodes dispatched in one run before the walk gives up; keeps programs
  // whose paragraphs PERFORM each other in doubling chains from running for
  // ever. A run that reaches it reports what it found so far.
  static constexpr std::size_t kStepBudget = 1'000'000;
  // PERFORM ranges walked inside one another; deeper ones are not entered.
  static constexpr std::size_t kMaxPerformDepth = 200;
  // Statement nesting plus PERFORM depth followed by one walk; bounds the
  // call stack.
  static constexpr int kMaxNesting = 600;

  IOSequenceAnalyzer();
  ~IOSequenceAnalyzer();

  IOSequenceReport analyze(const models::CobolProgram& ast);

  // True when the last run stopped at the step budget.
  bool budget_exhausted() const { return _steps > kStepBudget; }

  // Applies one statement's OPEN, CLOSE or file-use rule to state().
  void _dispatch(const korvane::ASTNode& node);

  struct Arms;

  // Files open and closed at this point of the walk (upper-cased names), and
  // those whose state a failed statement left unknown: no use, OPEN or
  // CLOSE of one of those is reported, nor is it reported left open.
  //
  // `alters` holds, per paragraph an ALTER names that has run on some path
  // to here, where its GO TO may go now: the index of the alteration in the
  // paragraph's list, or kWritten for the target written in the GO TO (a
  // path on which no ALTER of it has run). A paragraph absent goes to its
  // written target.
  static constexpr std::size_t kWritten = static_cast<std::size_t>(-1);
  struct FileState {
    std::set<std::string> open;
    std::set<std::string> closed;
    std::set<std::string> unsure;
    std::map<const korvane::ASTNode*, std::set<std::size_t>> alters;
    // Per data name an UNTIL condition tests (upper case), the value this
    // path surely gave it (see LoopValues); a merge keeps those all its
    // paths agree on.
    std::map<std::string, std::string> values;
    // Per PERFORM ... UNTIL whose round is being walked, the names its
    // condition tests that this path has not written since the round began
    // (with the condition false then); a merge keeps those all its paths
    // keep.
    std::set<std::pair<const korvane::ASTNode*, std::string>> unwritten;
    // Per FILE STATUS item (upper case), the files whose OPEN set it last on
    // some path to here: a test of it that rules out success starts a path
    // on which they are not surely open. A merge keeps what any path keeps.
    std::map<std::string, std::set<std::string>> opened_status;
    // Per FILE STATUS item tested right after its OPEN, whether this path
    // is in an arm that runs only where the OPEN failed (true) or only where
    // it succeeded (false). A merge keeps what all its paths agree on.
    std::map<std::string, bool> deciding;
    // Per item (upper case) that every path to here gave a literal in such
    // an arm: each value it may hold, with that status item and whether the
    // arm ran where the OPEN failed. A test of the item then tells of the
    // OPEN as a test of the status would. A merge keeps an item only where
    // every path has it.
    std::map<std::string, std::set<std::tuple<std::string, std::string, bool>>> status_copies;
    // Per FILE STATUS item, the files whose READ, WRITE, REWRITE, DELETE or
    // START set it last on some path, and the statuses such a statement
    // ends with in an ordinary run (success, end of file, a key not found)
    // that no test on the way here ruled out: where none is left, it
    // failed. A merge keeps what any path keeps.
    std::map<std::string, std::pair<std::set<std::string>, std::set<std::string>>> used_status;
    // Files every path to here surely opened (an OPEN that went on as in an
    // ordinary run) and has not closed since; only those in `open` and not
    // in `unsure` count. A merge keeps what all its paths keep.
    std::set<std::string> sure_open;
    // Per file of `sure_open`, the mode (INPUT, OUTPUT, I-O, EXTEND) every
    // path to here opened it in. A merge keeps what all its paths agree on.
    std::map<std::string, std::string> sure_mode;
    // Per FILE STATUS item (upper case), the value the last statement
    // surely gave it on every path to here: 41 after an OPEN of a file
    // surely open, 42 after a CLOSE of one surely not open, 47, 48 or 49
    // after a READ, START, WRITE, REWRITE or DELETE of one surely not open,
    // or of one surely open in a mode that refuses the statement.
    // A test of the item then runs only the arms that value allows.
    std::map<std::string, std::string> sure_status;
    // Files a CALL returned open on some of the called program's paths and
    // not open on others, untouched by this program since: which way it
    // went may be told by an item the called program wrote (a flag it set
    // only where its OPEN succeeded), so a test of such an item leaves them
    // of unknown state. A merge keeps what any path keeps.
    std::set<std::string> call_split;
    // Files open on some paths that were joined to reach here and not open
    // on others, untouched since: where a called program returns so, its
    // caller marks them in `call_split`. A merge keeps what any path keeps.
    std::set<std::string> partly_open;
    // Files a CLOSE ... WITH LOCK closed on some path to here (`locked`)
    // and on every path (`surely_locked`): the run cannot open them again
    // (status 38).
    std::set<std::string> locked;
    std::set<std::string> surely_locked;
    // The walk state proper, the files and the ALTER settings: two states
    // that differ only in `values` walk alike.
    bool operator==(const FileState& other) const {
      return open == other.open && closed == other.closed && unsure == other.unsure &&
             alters == other.alters && locked == other.locked &&
             surely_locked == other.surely_locked;
    }
  };
  const FileState& state() const { return _state; }

 private:
  void _handle_open(const korvane::ASTNode& node,
                    const std::optional<korvane::SourceLocation>& loc);
  void _handle_close(const korvane::ASTNode& node,
                     const std::optional<korvane::SourceLocation>& loc);
  void _check_open(const std::string& file_name, std::string_view verb,
                   const std::optional<korvane::SourceLocation>& loc);
  static std::vector<std::string> _get_open_files(const korvane::ASTNode& node);
  static std::vector<std::string> _get_close_files(const korvane::ASTNode& node);

  // What the walk needs to know of a node, worked out on its first visit.
  enum class Kind {
    Other,
    Open,
    Close,
    Read,
    Write,
    Rewrite,
    Delete,
    Start,
    StopRun,  // STOP RUN, GOBACK, or EXIT PROGRAM of a called program
    GoTo,
    GoToDepending,  // goes to one of its targets, or on when out of range
    AlteredGoTo,    // a GO TO an ALTER names: goes where the ALTERs run send it
    Perform,        // an out-of-line PERFORM
    Collate,        // SORT or MERGE with an INPUT or OUTPUT PROCEDURE
    NextSentence,
    ExitParagraph,  // EXIT PARAGRAPH: on at the end of the paragraph
    ExitSection,    // EXIT SECTION: on at the end of the section's last paragraph
    Alter,
    ExitPerform,  // EXIT PERFORM in an inline PERFORM: on after END-PERFORM
    ExitCycle,    // EXIT PERFORM CYCLE: on with the body's next round
    Call          // a CALL of a program of the file that may OPEN or CLOSE a file shared with it
  };
  struct NodeInfo {
    Kind kind = Kind::Other;
    std::unique_ptr<Arms> arms;  // null for a node that does not branch
  };
  Kind _kind_of(const korvane::ASTNode& node) const;
  void _dispatch_as(const korvane::ASTNode& node, Kind kind);
  const NodeInfo& _info_of(const korvane::ASTNode& node);

  using Outcome = std::pair<std::string, std::optional<std::string>>;

  void _collect_procedures(const models::CobolDivision& division);
  void _register_paragraph(const std::shared_ptr<models::CobolParagraph>& paragraph);
  void _collect_file_records(const models::CobolProgram& ast);
  Outcome _run_paragraph(const models::CobolParagraph& paragraph, int depth);
  // How control leaves a statement: on to the next one, by a jump (GO TO),
  // by the end of the program, or elsewhere for good: a PERFORM whose paths
  // all return to a PERFORM it runs inside, or end,
  // or past the end of the sentence (NEXT SENTENCE: the paragraph's walk
  // picks the state up from _sentence_states after the closing period).
  enum class Flow { Next, Jump, End, Gone, Sentence };
  // Visits one node and what it holds.
  Flow _visit(const korvane::ASTNode& node, int depth);
  Flow _visit_list(const std::vector<korvane::NodePtr>& nodes, int depth);
  std::optional<std::pair<std::size_t, std::size_t>> _perform_range(
      const std::string& target, const std::optional<std::string>& thru,
      const korvane::ASTNode* reference) const;
  // Walks paragraphs lo..hi from `start`, every path to its end.
  struct Chain;
  struct Ends {
    // The file states of the paths that return from the range: past the end
    // of hi, however they got there.
    std::vector<FileState> left;
    // Some path ended the program.
    bool ended = false;
    // Some path reached the end of the range of a PERFORM this one runs
    // inside, and returned there.
    bool gone = false;
  };
  Ends _walk(std::size_t lo, std::size_t hi, std::size_t start, int depth);
  // A PERFORM of lo..hi: the state afterwards is that of the paths that
  // return; End when none returns and one ended the program.
  Flow _run_range(std::size_t start, std::size_t end, int depth);
  // The states walks kept hold, each once: a walk's key and outcome point
  // into it, so equal states are told apart by their address.
  struct StateOrder {
    bool operator()(const FileState& a, const FileState& b) const;
  };
  std::set<FileState, StateOrder> _walk_states;
  // A PERFORM of lo..hi walked before from an equal walk: the same start,
  // the same state (every fact of it, not only the files), the same loop
  // rounds and followed loop names, and the same answers to what the walk
  // asked of the PERFORMs active around it (see WalkNeeds). What that walk
  // left it leaves again, so it is not walked once more; its findings are
  // already reported. GO TO loops inside ranges performed from many places
  // would otherwise walk the same paragraphs over and over.
  struct RangeWalk {
    std::size_t start = 0;
    std::size_t end = 0;
    // The nesting and the number of PERFORMs active: kept only for a walk
    // cut short by kMaxNesting or kMaxPerformDepth, and the PERFORM count
    // while a loop round is walked (its ends are told by that count).
    int depth = -1;
    std::size_t active = static_cast<std::size_t>(-1);
    std::size_t watched = 0;  // names LoopValues follows, plus one; 0: none yet
    std::vector<std::pair<const korvane::ASTNode*, std::size_t>> rounds;
    const FileState* state = nullptr;
    bool operator<(const RangeWalk& other) const;
  };
  // What a walk of a range asked of the PERFORMs active around it, all it
  // depends on outside itself: whether a path that reached the end of a
  // paragraph returned to one of them (one whose range ends there is
  // active), and whether a PERFORM of a range was skipped as one of them;
  // and how much deeper it nested, to tell whether the limits would cut it
  // elsewhere. `ends` holds the paragraphs asked about as sorted disjoint
  // spans, `ranges` the ranges asked about; the `_active` lists those of
  // them active around the walk, sorted.
  using Span = std::pair<std::size_t, std::size_t>;
  struct WalkNeeds {
    std::vector<Span> ends;
    std::vector<std::size_t> ends_active;
    std::vector<Span> ranges;
    std::vector<Span> ranges_active;
    int nesting = 0;
    std::size_t performs = 0;
    bool cut = false;
    // The declaratives I/O statements may have entered (statement, USE),
    // each with whether one had entered it before the walk: it enters each
    // once in a run.
    std::vector<std::pair<std::pair<const korvane::ASTNode*, std::size_t>, bool>> fired;
  };
  // A walk being recorded: the PERFORMs active around it (chains on
  // _chains, ranges on _perform_stack) and what it asked of them so far.
  struct WalkRecord {
    std::size_t chains = 0;
    std::size_t performs = 0;
    std::vector<Span> ends;
    std::vector<Span> ranges;
    int deepest = 0;
    std::size_t most_performs = 0;
    bool cut = false;
    std::map<std::pair<const korvane::ASTNode*, std::size_t>, bool> fired;
  };
  // What of the paragraph ends in `ends` and the ranges in `ranges` the
  // PERFORMs active now end at or are.
  void _active_needs(const std::vector<Span>& ends, const std::vector<Span>& ranges,
                     std::vector<std::size_t>& ends_active, std::vector<Span>& ranges_active) const;
  std::vector<WalkRecord> _records;
  void _note_cut() {
    if (!_records.empty()) _records.back().cut = true;
  }
  // The innermost record takes what `needs` asked, for a walk at `depth`.
  void _note_needs(const WalkNeeds& needs, int depth);
  // The ends and ranges of a walk's question that are active.
  using Answer = std::pair<std::vector<std::size_t>, std::vector<Span>>;
  struct AnswerHash {
    std::size_t operator()(const Answer& answer) const {
      std::size_t h = answer.first.size() * 31 + answer.second.size();
      const auto mix = [&h](std::size_t v) {
        h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
      };
      for (const std::size_t end : answer.first) mix(end);
      for (const Span& range : answer.second) {
        mix(range.first);
        mix(range.second);
      }
      return h;
    }
  };
  // The paragraphs the active chains end at and the ranges active, each
  // sorted once, made when a kept walk is first held against them.
  struct ActiveNow {
    bool known = false;
    std::vector<std::size_t> ends;
    std::vector<Span> ranges;
  };
  void _active_now(ActiveNow& now) const;
  // Whether a walk that asked `question` at another nesting is cut by the
  // limits alike here, and its statements enter the declaratives alike.
  bool _question_holds(const WalkNeeds& question, int depth) const;
  // What of the ends and ranges `question` asked about are active now.
  Answer _answer_now(const WalkNeeds& question, ActiveNow& now) const;
  struct RangeOutcome {
    Flow flow = Flow::Next;
    const FileState* state = nullptr;
    // Paths handed on: to the PERFORMs active outside this one (by the last
    // paragraph of their range: the innermost one ending there), to the
    // innermost loop round, to the caller.
    std::vector<std::pair<std::size_t, const FileState*>> returned;
    std::vector<const FileState*> staying;
    std::vector<const FileState*> returns;
    std::set<std::string> kept_open;
    WalkNeeds needs;
  };
  // The walks kept under one key that asked the same (their `needs` but
  // for the answers: the ends and ranges that were active), with an index
  // by the answers once there are more than a few.
  struct RangeAnswers {
    std::vector<RangeOutcome> outcomes;
    std::unordered_map<Answer, std::size_t, AnswerHash> index;
  };
  static constexpr std::size_t kIndexedAnswers = 8;
  static constexpr std::size_t kMaxQuestions = 256;
  std::map<RangeWalk, std::vector<RangeAnswers>> _range_walks;
  std::size_t _range_walk_count = 0;
  // Walks kept (a few hundred bytes each): bounds the memory a program whose walks seldom repeat
  // spends on them. Past it, new walks are not kept.
  static constexpr std::size_t kMaxRangeWalks = 131072;
  Flow _run_range_once(std::size_t start, std::size_t end, int depth);
  // _run_range, and once more from the state the first pass left when the
  // range runs in a loop that may repeat and that pass changed the state.
  Flow _run_loop(std::size_t start, std::size_t end, const korvane::ASTNode& perform, int depth);
  // An inline PERFORM's body, once, and once more from the state a round
  // leaves when the loop may repeat and that round changed the state.
  Flow _run_inline(const korvane::ASTNode& perform, int depth);
  // The values UNTIL conditions test, made when the walk meets the first
  // loop; _loop_values() for `_program`.
  class LoopValues;
  std::unique_ptr<LoopValues> _values;
  LoopValues& _loop_values();
  // Whether the first round of `perform` begins with its UNTIL condition
  // false.
  bool _first_round_false(const korvane::ASTNode& perform) const;
  // Follows the values the condition of a PERFORM ... UNTIL tests.
  void _watch(const korvane::ASTNode& perform);
  // The paths of `ends` (states after a round of `perform`) on which its
  // condition may not hold yet: those go round again.
  std::vector<FileState> _going_round(const korvane::ASTNode& perform,
                                      const std::vector<FileState>& ends);
  // A loop round being walked: its PERFORM, the statements after which
  // nothing else runs in the round, and the states of the paths that passed
  // one of them with the UNTIL condition surely still false: those go round
  // again and do not leave the loop. A statement ends the round only when
  // the walk is as deep in PERFORMs as the round's end (`depth` ranges on
  // _perform_stack, the innermost one `range`): the last statement of a
  // range performed from the round's last statement ends it too.
  struct Tail {
    std::size_t depth = 0;
    std::optional<std::pair<std::size_t, std::size_t>> range;
  };
  struct Round {
    const korvane::ASTNode* perform = nullptr;
    std::unordered_map<const korvane::ASTNode*, Tail> tails;
    std::vector<FileState> staying;
    // PERFORM ranges on _perform_stack where the round began: with the
    // PERFORM, what its tails are made of.
    std::size_t base = 0;
  };
  std::vector<Round> _rounds;
  // Pushes the round of a PERFORM, popped when the walk leaves it.
  struct RoundScope;
  // Adds `last` to the innermost round's ends, with the last statements of
  // the arms of a branch and the range of a PERFORM it is.
  void _add_tails(const korvane::ASTNode* last, Tail tail);
  // The last statement of paragraphs lo..hi but plain EXITs, which do
  // nothing; null for none.
  const korvane::ASTNode* _range_last(std::size_t lo, std::size_t hi) const;
  // Of the arms of branch `node` that go on (`going_on`, `next` telling
  // which reach its end), moves to the innermost round's `staying` those that
  // surely go round again, when `node` ends the round and some arm is left.
  void _split_staying(const korvane::ASTNode& node, std::vector<FileState>& going_on,
                      const std::vector<bool>& next);
  // Of the states a round leaves, those that may leave the loop: all but
  // the ones whose UNTIL condition is surely still false (all of them when
  // every one is).
  std::vector<FileState> _leaving(const korvane::ASTNode& perform, std::vector<FileState> ends);
  // The UNTIL condition of `perform` is surely still false in `state`.
  bool _stays(const korvane::ASTNode& perform, const FileState& state) const;
  // The states the next round of `perform` is walked from, of the paths of
  // `going_round` that go round again after a round begun in `before`.
  std::vector<FileState> _next_rounds(const korvane::ASTNode& perform,
                                      const std::vector<FileState>& going_round,
                                      const FileState& before);
  // Whether a path in `state` walks paragraph `index` of the chain: the
  // first time, or with ALTER settings it has not been walked with.
  bool _fresh(const Chain& chain, std::size_t index, const FileState& state) const;
  // ALTER settings a paragraph is walked with in one chain.
  static constexpr std::size_t kAlterWalks = 4;
  // A GO TO inside a statement: its target is walked later from here.
  void _note_jump(const std::string& target, const korvane::ASTNode* reference);
  // Runs the USE sections that an I/O statement on its files can enter;
  // `before` is the state before the statement ran. How control leaves the
  // statement when it surely failed into a declarative that does not return.
  std::optional<Flow> _fire_uses(const korvane::ASTNode& node, Kind kind, const FileState& before,
                                 int depth);
  // Runs the USE sections that a SORT's or MERGE's own I/O on `files` (opened
  // in `mode`) can enter, as branches that may be taken.
  void _fire_collate_uses(const korvane::ASTNode& node, const std::vector<std::string>& files,
                          std::string_view mode, int depth);
  bool _stopped() const { return _steps > kStepBudget; }
  // The paragraphs (first, last in _linear) a procedure name written at
  // `reference` denotes, through the division's one name resolver.
  std::optional<std::pair<std::size_t, std::size_t>> _span_of(
      const std::string& name, const korvane::ASTNode* reference) const;
  std::optional<std::size_t> _first_of(const std::string& name,
                                       const korvane::ASTNode* reference) const;
  // The file a WRITE or REWRITE record belongs to, through its FD.
  std::string _file_of_record(const std::optional<std::string>& record) const;

  FileState _state;
  std::vector<IOSequenceViolation> _violations;
  std::vector<std::shared_ptr<models::CobolParagraph>> _linear;
  std::map<std::string, std::size_t> _name_first;
  std::map<std::string, std::size_t> _name_last;
  std::optional<models::ProcedureNames> _names;
  std::unordered_map<const korvane::ASTNode*, std::pair<std::size_t, std::size_t>> _spans;
  std::vector<std::pair<std::size_t, std::size_t>> _perform_stack;
  // Upper-cased FILE SECTION record name -> the file named by its FD.
  std::map<std::string, std::string> _record_files;
  std::unordered_map<const korvane::ASTNode*, std::optional<std::pair<std::size_t, std::size_t>>>
      _ranges;
  std::unordered_map<const korvane::ASTNode*, NodeInfo> _info;
  // A declarative section: its files, or any file for USE on an open mode,
  // and its paragraphs in _linear.
  struct Use {
    std::set<std::string> files;
    bool any_file = false;
    // The open modes a USE on an open mode names (upper case).
    std::set<std::string> modes;
    std::size_t lo = 0;
    std::size_t hi = 0;
  };
  std::vector<Use> _uses;
  // Per file, the modes the program's OPENs give it ("" for an OPEN that
  // names none): a USE on an open mode runs only for files opened so.
  std::map<std::string, std::set<std::string>> _open_modes;
  // GLOBAL files a program containing this one declares (and this one does
  // not hide): open or not as the caller left them.
  std::set<std::string> _inherited_files;
  // Per CALL that may run a program opening or closing a file shared with
  // this one: those files, the ones a program outside the file may leave
  // otherwise (EXTERNAL ones), and the programs of the file it may run (none
  // known: it may run any). Where it runs, each file is as the called
  // program returns it from the state the CALL finds.
  struct CallSite {
    std::set<std::string> files;
    std::set<std::string> left_outside;
    // Each program with the files of `files` it shares with this one.
    std::optional<std::vector<std::pair<const models::CobolProgram*, std::set<std::string>>>>
        targets;
  };
  std::unordered_map<const korvane::ASTNode*, CallSite> _call_sites;
  // The data names (upper case) this program passes BY REFERENCE on a
  // CALL: the called program may write them.
  std::set<std::string> _passed_by_reference;
  const models::CobolProgram* _program = nullptr;
  // The state of the files where this program returns to its caller (a
  // GOBACK, an EXIT PROGRAM that ends it, its end), one per path; kept only
  // while the program is read as a called one.
  bool _collect_returns = false;
  std::vector<FileState> _returns;
  // The programs being read as callers of this one (this one's own run
  // included), so that programs that call each other are not read for ever;
  // and the states the programs called so far return with.
  std::vector<const models::CobolProgram*> _active;
  // The files a called program shares with its caller, and the state the
  // caller's CALL gives them (a file in none of the sets never opened);
  // the program's other inherited files are of unknown state.
  struct Entry {
    std::set<std::string> files;
    FileState state;
    bool operator==(const Entry&) const = default;
  };
  std::optional<Entry> _entry;
  struct ReturnState {
    const models::CobolProgram* callee;
    Entry entry;
    std::optional<FileState> state;
  };
  std::vector<ReturnState> _return_states;
  // Where `callee`, called from `caller` with the files in `at_call`,
  // leaves the files of `files`: those it shares with the caller
  // (`shared`) as it returns them (the merge of its return paths), the
  // others as they were; none when that cannot be told (it calls back into
  // an active program, the walk stopped at its budget, it never returns).
  std::optional<FileState> _return_state(const models::CobolProgram& caller,
                                         const models::CobolProgram& callee,
                                         const std::set<std::string>& shared,
                                         const FileState& at_call,
                                         const std::set<std::string>& files);
  // The state a nested program's GLOBAL files of its containers have when
  // it starts: the merge of the states its callers' CALLs of it give them;
  // none when that cannot be told (a caller not followed, a CALL that may
  // run it from anywhere, no CALL reached).
  std::optional<Entry> _entry_from_callers(const models::CobolProgram& program);
  // The CALLs whose state is being gathered (for _entry_from_callers), the
  // states found there, and the programs whose callers are being read on
  // the way here (so that programs calling one another are not read for
  // ever).
  std::unordered_set<const korvane::ASTNode*> _probes;
  std::vector<FileState> _probe_states;
  std::vector<const models::CobolProgram*> _probing;
  // Other programs' walks one run makes (callees followed, callers read
  // back), counted across all of them: programs that all call one another
  // would otherwise make the walks multiply level by level. Past the limit
  // the state after a CALL, or at a nested program's start, is unknown.
  static constexpr std::size_t kMaxProgramWalks = 64;
  std::size_t _own_walks = 0;
  std::size_t* _walks = &_own_walks;
  bool _may_walk_another() { return ++*_walks <= kMaxProgramWalks; }
  // The state a declarative for `use` starts from after the statement
  // failed; `one_covered` when it covers one of the statement's files only.
  FileState _failed_state(Kind kind, const std::vector<std::string>& files, const Use& use,
                          bool one_covered, const FileState& before) const;
  std::set<std::pair<const korvane::ASTNode*, std::size_t>> _fired;
  // Whether the I/O statement `node` enters the declarative of _uses[use]
  // now (it had not in this run): marks it entered, and tells the walks
  // being recorded what they asked.
  bool _enters_declarative(const korvane::ASTNode& node, std::size_t use);
  std::vector<Chain*> _chains;
  // Per paragraph that ALTER names, the procedure names it may be sent to,
  // each with the ALTER statement the name is written in.
  std::unordered_map<const korvane::ASTNode*,
                     std::vector<std::pair<std::string, const korvane::ASTNode*>>>
      _alter_targets;
  // Per ALTER statement, the paragraphs it alters and the index of each
  // alteration in that paragraph's _alter_targets.
  std::unordered_map<const korvane::ASTNode*,
                     std::vector<std::pair<const korvane::ASTNode*, std::size_t>>>
      _alter_effects;
  // The files an I/O statement of `kind` names.
  std::vector<std::string> _files_of(const korvane::ASTNode& node, Kind kind) const;
  // On `arm` of branch `node` (null: the path on which no arm runs), the
  // files whose OPEN a test of their FILE STATUS there tells failed are of
  // unknown state.
  void _split_on_status(const korvane::ASTNode& node, const std::vector<korvane::NodePtr>* arm);
  // An I/O statement of `kind` on file `key` surely fails in `state`: the
  // file is surely not open, or surely open in a mode that refuses it (a
  // READ or START of a file opened OUTPUT or EXTEND, a WRITE of one opened
  // INPUT, or opened I-O and read in sequence, a REWRITE or DELETE of one
  // not opened I-O).
  bool _surely_refused(Kind kind, const std::string& key, const FileState& state) const;
  // Per file this program selects (upper case), whether its access mode is
  // RANDOM or DYNAMIC.
  std::map<std::string, bool> _keyed_access;
  // The FILE STATUS items I/O statement `node` surely sets, and the value
  // each then holds, from the state it finds.
  std::vector<std::pair<std::string, std::string_view>> _sure_statuses(const korvane::ASTNode& node,
                                                                       Kind kind);
  // Arm `arm` of IF or EVALUATE `node` (null: the path on which no WHEN
  // runs) surely does not run in `state`: a status item it tests surely
  // holds a value that rules it out.
  bool _ruled_out(const korvane::ASTNode& node, const std::vector<korvane::NodePtr>* arm,
                  const FileState& state) const;
  // A program whose PROCEDURE DIVISION has USING is called, and may keep
  // its files open from one call to the next (but for an INITIAL one, and
  // a DL/I batch program, which IMS runs once).
  bool _keeps_files_between_calls = false;
  // The files such a program returns with open on some path.
  std::set<std::string> _kept_open;
  // The last paragraph of the section that holds paragraph `index` of
  // _linear (the paragraph itself outside a section).
  std::size_t _section_last(std::size_t index) const;
  // The paragraph an altered GO TO stands in.
  static const korvane::ASTNode* _paragraph_of(const korvane::ASTNode& node);
  // The states of the paths that took NEXT SENTENCE in the sentence being
  // walked; they go on after its period.
  std::vector<FileState> _sentence_states;
  // The states of the paths that took EXIT PARAGRAPH or EXIT SECTION in the
  // paragraph being walked, and that paragraph.
  std::vector<FileState> _paragraph_exits;
  std::vector<FileState> _section_exits;
  // The states of the paths that took EXIT PERFORM, and EXIT PERFORM CYCLE,
  // in the innermost inline PERFORM body being walked (of the paragraph
  // being walked: _inline_depth of them are open).
  std::vector<FileState> _loop_exits;
  std::vector<FileState> _loop_cycles;
  int _inline_depth = 0;
  struct LoopScope;
  const models::CobolParagraph* _paragraph = nullptr;
  std::size_t _main_start = 0;
  bool _exit_program_ends = false;
  std::size_t _steps = 0;
};

}  // namespace korvane::analysis
