#pragma once

// A seeded generator of small COBOL programs for checking constant folding
// against GnuCOBOL: MOVE, ADD, SUBTRACT, MULTIPLY, COMPUTE, IF, EVALUATE,
// PERFORM (plain, THRU, TIMES, VARYING), sections, GO TO, NEXT SENTENCE,
// EXIT PARAGRAPH, EXIT SECTION, SEARCH, UNSTRING,
// SORT with input and output procedures, divisions and exponents, writes
// through a RENAMES name, JUSTIFIED RIGHT, BLANK WHEN ZERO and P-scaled
// receivers, numeric-edited and alphanumeric-edited receivers, a USE
// procedure run by a failing OPEN, and a contained
// program writing a GLOBAL field, figurative constants and ALL literals,
// ROUNDED receivers with every rounding mode, and MOVEs into and out of a
// group whose fields (one a REDEFINES) take the bytes at their places,
// condition phrases (ON SIZE ERROR, ON EXCEPTION of a CALL, AT END and
// INVALID KEY of input-output statements, ON OVERFLOW), SEARCH ALL,
// INITIALIZE of a group holding a table and an edited item, and the
// CORRESPONDING forms of MOVE, ADD and SUBTRACT, INITIALIZE WITH FILLER
// and TO VALUE, INITIALIZE of tables and their entries seen through
// REDEFINES views, and ROUNDED numeric-edited receivers.
// Every path ends by showing every field on
// a line "NAME=value" and stopping the run, and no path loops forever.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace korvane::testing {

// A field the generated programs show at the end.
struct GenField {
  const char* name;  // the field's qualified name, shown as such
  bool numeric;
  int decimals;  // implied decimal places of a numeric field
  // How the program names the field, when not by `name`.
  const char* reference = nullptr;
};

inline const std::vector<GenField>& gen_fields() {
  static const std::vector<GenField> fields = {
      {"N1", true, 0},
      {"N2", true, 0},
      {"N3", true, 2},
      {"N4", true, 0},
      {"CNT", true, 0},
      {"I", true, 0},
      {"X1", false, 0},
      {"X2", false, 0},
      {"X3", false, 0},
      {"DLM", false, 0},
      {"TBL-INIT", false, 0},
      // Shown as written: a claim must match the characters.
      {"JR", false, 0},
      {"BZ", false, 0},
      {"PS", false, 0},
      {"ED", false, 0},
      {"AED", false, 0},
      {"GN", true, 0},
      {"DN", true, 0},
      {"GA", false, 0},
      {"GB", true, 0},
      {"GC", false, 0},
      {"GD", true, 0},
      {"TG-A", true, 0},
      {"TG-Z", false, 0},
      {"TG-ED", false, 0},
      {"FV-A", false, 0},
      {"FV-N", true, 0},
      {"FVV", false, 0},
      {"NTV", false, 0},
      {"CA.K1", true, 0, "K1 OF CA"},
      {"CA.K2", false, 0, "K2 OF CA"},
      {"CA.K3", true, 1, "K3 OF CA"},
      {"CB.K1", true, 0, "K1 OF CB"},
      {"CB.K2", false, 0, "K2 OF CB"},
      {"CB.K4", true, 0, "K4 OF CB"},
      {"CC.K1", true, 0, "K1 OF CC"},
      {"CC.K3", true, 0, "K3 OF CC"}};
  return fields;
}

class FoldProgramGenerator {
 public:
  explicit FoldProgramGenerator(std::uint64_t seed) : rng_(seed) {}

  std::string program() {
    sections_ = chance(40);
    sorted_ = chance(35);
    // DECLARATIVES come with sections.
    declaratives_ = sections_ && chance(50);
    contained_ = chance(40);
    paragraphs_ = 2 + pick(3);
    has_goto_.assign(static_cast<std::size_t>(paragraphs_ + 1), false);
    for (int k = 1; k <= paragraphs_; ++k) has_goto_[static_cast<std::size_t>(k)] = chance(40);
    out_.clear();
    line("       IDENTIFICATION DIVISION.");
    line("       PROGRAM-ID. FOLDGEN.");
    line("       ENVIRONMENT DIVISION.");
    line("       INPUT-OUTPUT SECTION.");
    line("       FILE-CONTROL.");
    line("           SELECT SRT-FILE ASSIGN TO 'SRTWORK'.");
    line("           SELECT DF ASSIGN TO 'FOLDGEN-NO-SUCH-FILE'");
    line("               FILE STATUS IS DFS.");
    // Files of this program alone: programs run side by side.
    const std::string tag = std::to_string(100000 + pick(900000));
    line("           SELECT QF ASSIGN TO 'FGQ" + tag + "'");
    line("               ORGANIZATION LINE SEQUENTIAL FILE STATUS IS QFS.");
    line("           SELECT RLF ASSIGN TO 'FGR" + tag + "'");
    line("               ORGANIZATION RELATIVE ACCESS DYNAMIC");
    line("               RELATIVE KEY RK FILE STATUS IS RFS.");
    line("       DATA DIVISION.");
    line("       FILE SECTION.");
    line("       SD SRT-FILE.");
    line("       01 SRT-REC.");
    line("           05 SRT-KEY PIC 9(3).");
    line("           05 SRT-DATA PIC X(4).");
    line("       FD DF.");
    line("       01 DF-REC PIC X(4).");
    line("       FD QF.");
    line("       01 QF-REC PIC X(4).");
    line("       FD RLF.");
    line("       01 RL-REC PIC X(4).");
    line("       WORKING-STORAGE SECTION.");
    line("       01 WS.");
    line("           05 N1 PIC 9(4) VALUE 1.");
    line("           05 N2 PIC 9(4) VALUE 2.");
    line("           05 N3 PIC S9(4)V99 VALUE 0.");
    line("           05 N4 PIC 99 VALUE 5.");
    line("           05 CNT PIC 99 VALUE 0.");
    line("           05 I PIC 99 VALUE 0.");
    line("           05 X1 PIC X(8) VALUE 'AB,CD'.");
    line("           05 X2 PIC X(4) VALUE SPACES.");
    line("           05 X3 PIC X(4) VALUE 'Q'.");
    line("           05 DLM PIC X VALUE SPACE.");
    line("           05 TBL-INIT PIC X(15) VALUE '010020030040050'.");
    line("           05 TBL REDEFINES TBL-INIT.");
    line("               10 TE PIC 9(3) OCCURS 5 ASCENDING KEY TE INDEXED BY TX.");
    line("       66 RN RENAMES X2 THRU X3.");
    line("       01 JR PIC X(6) JUST RIGHT VALUE SPACES.");
    line("       01 BZ PIC 999 BLANK WHEN ZERO VALUE 1.");
    line("       01 PS PIC 9PP VALUE 100.");
    line("       01 ED PIC $$,$$9.99- VALUE SPACES.");
    line("       01 AED PIC XX/XBX VALUE SPACES.");
    line("       01 GN PIC 99 VALUE 0 GLOBAL.");
    line("       01 DN PIC 9 VALUE 0.");
    line("       01 DFS PIC XX.");
    line("       01 GR.");
    line("           05 GA PIC X(2) VALUE 'GA'.");
    line("           05 GB PIC 9(2) VALUE 1.");
    line("           05 GC PIC X(3) VALUE '123'.");
    line("           05 GD REDEFINES GC PIC 9(3).");
    line("       01 QFS PIC XX.");
    line("       01 RFS PIC XX.");
    line("       01 RK PIC 9(4) VALUE 0.");
    line("       01 TG.");
    line("           05 TG-A PIC 9 VALUE 1.");
    line("           05 TG-E PIC X(2) OCCURS 2 VALUE 'EE'.");
    line("           05 TG-ED PIC ZZ9.9 VALUE '  5.0'.");
    line("           05 TG-Z PIC X(2) VALUE 'ZZ'.");
    line("       01 FV.");
    line("           05 FV-A PIC X(2) VALUE 'FA'.");
    line("           05 FILLER PIC X(2) VALUE 'FF'.");
    line("           05 FV-N PIC 99 VALUE 12.");
    line("           05 FILLER PIC 9 VALUE 3.");
    line("       01 FVV REDEFINES FV PIC X(7).");
    line("       01 NT VALUE 'A12B34'.");
    line("           05 NT-R OCCURS 2.");
    line("               10 NT-A PIC X.");
    line("               10 NT-B PIC 9 OCCURS 2.");
    line("       01 NTV REDEFINES NT PIC X(6).");
    line("       01 CA.");
    line("           05 K1 PIC 99 VALUE 7.");
    line("           05 K2 PIC X(3) VALUE 'KKK'.");
    line("           05 K3 PIC 9V9 VALUE 1.5.");
    line("       01 CB.");
    line("           05 K1 PIC 9(3) VALUE 100.");
    line("           05 K2 PIC X(2) VALUE 'BB'.");
    line("           05 K4 PIC 9 VALUE 4.");
    line("       01 CC.");
    line("           05 K1 PIC 9 VALUE 3.");
    line("           05 K3 PIC 99 VALUE 12.");
    line("       PROCEDURE DIVISION.");
    if (declaratives_) {
      // The OPEN statements fail (no such file): the USE procedure runs.
      line("       DECLARATIVES.");
      line("       DF-ERR SECTION.");
      line("           USE AFTER ERROR PROCEDURE ON DF.");
      line("       DF-ERR-P.");
      line("           ADD 1 TO DN");
      Ctx d;
      d.depth = 2;
      body(d, pick(2));
      line("           CONTINUE.");
      line("       END DECLARATIVES.");
    }
    if (sections_) line("       MAIN-S SECTION.");
    if (!sections_) line("       MAIN-P.");
    // A file to read to its end, a relative file with records 1 and 2.
    line("           OPEN OUTPUT QF RLF");
    line("           MOVE 'QQ' TO QF-REC WRITE QF-REC");
    line("           MOVE 1 TO RK WRITE RL-REC");
    line("           MOVE 2 TO RK WRITE RL-REC");
    line("           CLOSE QF RLF");
    line("           OPEN INPUT QF OPEN I-O RLF");
    // The fold starts from no value: the groups the CORRESPONDING forms
    // read get known ones.
    line("           MOVE 7 TO K1 OF CA MOVE 'KKK' TO K2 OF CA");
    line("           MOVE 1.5 TO K3 OF CA MOVE 100 TO K1 OF CB");
    line("           MOVE 'BB' TO K2 OF CB MOVE 4 TO K4 OF CB");
    line("           MOVE 3 TO K1 OF CC MOVE 12 TO K3 OF CC");
    line("           MOVE 1 TO TG-A MOVE 'ZZ' TO TG-Z");
    Ctx entry;
    entry.entry = true;
    entry.falls_on = true;
    body(entry, 6 + pick(8));
    if (sorted_) {
      line("           SORT SRT-FILE ON ASCENDING KEY SRT-KEY");
      line("               INPUT PROCEDURE SRT-IN OUTPUT PROCEDURE SRT-OUT");
      body(entry, pick(3));
    }
    // Straight-line code last, so that the fold has values to claim.
    Ctx settle;
    settle.depth = 2;
    body(settle, 2 + pick(3));
    // Statements with condition phrases whose ways the fold meets, each
    // phrase a straight statement.
    Ctx phrases;
    phrases.depth = 1;
    for (int n = pick(4); n > 0; --n) statement_of(phrases, 21 + pick(6));
    body(settle, pick(2));
    line("           PERFORM SHOW-ALL");
    line("           STOP RUN.");
    line("       ALT-END.");
    Ctx simple;
    simple.falls_on = true;
    body(simple, 1 + pick(2));
    line("           PERFORM SHOW-ALL");
    line("           STOP RUN.");
    for (int k = 1; k <= paragraphs_; ++k) procedure(k);
    if (sorted_) {
      line(sections_ ? "       SRT-IN SECTION." : "       SRT-IN.");
      Ctx in;
      in.perform_from = paragraphs_ + 1;
      body(in, pick(3));
      line("           MOVE 7 TO SRT-KEY MOVE 'S7' TO SRT-DATA");
      line("           RELEASE SRT-REC");
      line("           MOVE 3 TO SRT-KEY MOVE 'S3' TO SRT-DATA");
      line("           RELEASE SRT-REC.");
      line(sections_ ? "       SRT-OUT SECTION." : "       SRT-OUT.");
      line("           RETURN SRT-FILE AT END MOVE 'E' TO X3 END-RETURN");
      line("           MOVE SRT-KEY TO N4");
      body(in, pick(3));
      line("           CONTINUE.");
    }
    if (sections_) line("       SHOW-S SECTION.");
    line("       SHOW-ALL.");
    for (const GenField& f : gen_fields()) {
      line(std::string("           DISPLAY '") + f.name + "=' " +
           (f.reference ? f.reference : f.name));
    }
    line("           CONTINUE.");
    if (contained_) {
      line("       IDENTIFICATION DIVISION.");
      line("       PROGRAM-ID. INNER.");
      line("       PROCEDURE DIVISION.");
      line("           ADD 3 TO GN");
      line("           GOBACK.");
      line("       END PROGRAM INNER.");
    }
    line("       END PROGRAM FOLDGEN.");
    return out_;
  }

 private:
  struct Ctx {
    bool entry = false;
    std::string exit_name;  // GO TO target that ends the current range
    int perform_from = 1;   // the first procedure this code may perform
    int depth = 0;
    // Inside a loop on I: I is not written. Only the entry paragraph loops
    // on I, so that no procedure it performs inside such a loop resets I
    // and keeps the loop from ending.
    bool loop = false;
    // In the first sentence of a performed procedure: NEXT SENTENCE goes on
    // to its exit (elsewhere it could fall into the sort procedures).
    bool sentence = false;
    // In a paragraph whose end falls into other code (the entry paragraph,
    // ALT-END): no EXIT PARAGRAPH or EXIT SECTION goes there.
    bool falls_on = false;
  };

  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return pick(100) < percent; }
  void line(const std::string& text) { out_ += text + "\n"; }

  std::string num_field(bool writing, const Ctx& c) {
    // Only VARYING loops write I, so that every loop ends.
    static const char* names[] = {"N1", "N2", "N3", "N4", "CNT", "GN", "I"};
    return names[pick(writing ? 6 : 7)];
  }
  std::string text_field() {
    static const char* names[] = {"X1", "X2", "X3", "DLM"};
    return names[pick(4)];
  }
  std::string num_literal() {
    // Some longer than their receivers: a MOVE keeps the digits the
    // PICTURE holds.
    static const char* lits[] = {"0",  "1",  "2",   "3",     "7",        "12",    "42",
                                 "99", "-3", "1.5", "12345", "-123.456", "0.009", "ZERO"};
    return lits[pick(14)];
  }
  // Figurative constants and ALL literals fill the receiver.
  std::string text_literal() {
    static const char* lits[] = {"'ABC'", "'X'",    "'A,B'",    "'HELLO-WORLD'", "\"QZ\"",
                                 "'12'",  "SPACES", "ALL 'XY'", "QUOTES"};
    return lits[pick(9)];
  }
  std::string num_operand(const Ctx& c) { return chance(50) ? num_field(false, c) : num_literal(); }
  // Most receivers round: ROUNDED alone or with one of the modes.
  std::string rounding() {
    static const char* modes[] = {"",
                                  " ROUNDED",
                                  " ROUNDED",
                                  " ROUNDED MODE NEAREST-EVEN",
                                  " ROUNDED MODE IS NEAREST-TOWARD-ZERO",
                                  " ROUNDED MODE AWAY-FROM-ZERO",
                                  " ROUNDED MODE TOWARD-GREATER",
                                  " ROUNDED MODE TOWARD-LESSER",
                                  " ROUNDED MODE TRUNCATION",
                                  " ROUNDED MODE PROHIBITED"};
    if (chance(60)) return "";
    return std::string("\n              ") + modes[pick(10)];
  }
  // A second receiver, on a line of its own.
  std::string receiver(const Ctx& c) { return "\n               " + num_field(true, c); }
  // What a MOVE sends to the group GR, and what a MOVE from it fills.
  void group_move() {
    static const char* senders[] = {"'XY12345'", "'AB1'", "'QQ99ABC'", "123456", "X1",
                                    "X3",        "N1",    "N4",        "SPACES", "ALL '7'"};
    const int form = pick(4);
    if (form == 0) {
      line("           MOVE GR TO " + text_field());
    } else if (form == 1) {
      line("           MOVE " + std::to_string(pick(99)) + " TO GB");
    } else {
      line(std::string("           MOVE ") + senders[pick(10)] + " TO GR");
    }
  }
  std::string condition(const Ctx& c) {
    static const char* ops[] = {">", "<", "="};
    if (chance(30)) return text_field() + " = " + text_literal();
    return num_field(false, c) + " " + ops[pick(3)] + " " + std::to_string(pick(10));
  }

  void body(Ctx c, int count) {
    for (int i = 0; i < count; ++i) statement(c);
  }

  void nested(const Ctx& c, int count) {
    Ctx inner = c;
    ++inner.depth;
    body(inner, count);
  }

  void perform(const Ctx& c) {
    if (c.perform_from > paragraphs_) {
      line("           CONTINUE");
      return;
    }
    const int k = c.perform_from + pick(paragraphs_ - c.perform_from + 1);
    const std::string name = (sections_ ? "S" : "P") + std::to_string(k);
    // A paragraph that jumps to its exit is performed through it.
    std::string target = name;
    if (!sections_ && (has_goto_[static_cast<std::size_t>(k)] || chance(30))) {
      target = name + " THRU " + name + "-EXIT";
    } else if (sections_ && chance(30)) {
      target = name + "-A";
    }
    const int form = pick(4);
    if (form == 0) {
      line("           PERFORM " + target + " 2 TIMES");
    } else if (form == 1 && c.entry && !c.loop) {
      line("           PERFORM " + target + " VARYING I FROM 1 BY 1 UNTIL I > 2");
    } else {
      line("           PERFORM " + target);
    }
  }

  void statement(const Ctx& c) { statement_of(c, pick(c.depth >= 2 ? 9 : 27)); }

  void statement_of(const Ctx& c, int kind) {
    switch (kind) {
      case 0:
      case 1:
        line("           MOVE " + num_operand(c) + " TO " + num_field(true, c) +
             (chance(20) ? " " + num_field(true, c) : ""));
        break;
      case 2:
        if (chance(30)) {
          group_move();
          break;
        }
        line("           MOVE " + (chance(70) ? text_literal() : text_field()) + " TO " +
             text_field());
        break;
      case 3:
        if (chance(50)) {
          line("           ADD " + num_operand(c) + " TO " + num_field(true, c) + rounding());
        } else {
          line("           ADD " + num_operand(c) + " " + num_operand(c) + " GIVING " +
               num_field(true, c) + rounding() + receiver(c) + rounding());
        }
        break;
      case 4:
        if (chance(60)) {
          line("           SUBTRACT " + num_operand(c) + " FROM " + num_field(true, c) +
               rounding());
        } else {
          static const char* divisors[] = {"2", "3", "4", "7", "8", "N4", "N3"};
          const std::string divisor = divisors[pick(7)];
          if (chance(50)) {
            line("           DIVIDE " + divisor + " INTO " + num_field(true, c) + rounding());
          } else {
            line("           DIVIDE " + num_operand(c) + " BY " + divisor + " GIVING " +
                 num_field(true, c) + rounding() + receiver(c) + rounding());
          }
        }
        break;
      case 5:
        line("           MULTIPLY " + num_operand(c) + " BY " + num_field(true, c) + rounding());
        break;
      case 6: {
        static const char* ops[] = {" + ", " - ", " * "};
        static const char* divisors[] = {"2", "3", "4", "7", "8"};
        std::string expr = num_operand(c);
        for (int n = pick(3); n > 0; --n) expr += ops[pick(3)] + num_operand(c);
        const int shape = pick(8);
        if (shape == 0) {
          expr = "(" + expr + ") / " + divisors[pick(5)];
        } else if (shape == 1) {
          // The quotient is cut to the statement's decimal places first.
          const std::string d = divisors[pick(5)];
          expr = num_operand(c) + " / " + d + " * " + d;
        } else if (shape == 2) {
          static const char* exponents[] = {"0", "1", "2", "3", "-1", "N4"};
          expr = "(" + expr + ") ** " + exponents[pick(6)];
        }
        line("           COMPUTE " + num_field(true, c) + rounding() + receiver(c) + rounding() +
             "\n               = " + expr);
        break;
      }
      case 7:
        line("           MOVE " + std::to_string(pick(999)) + " TO TE(" +
             std::to_string(1 + pick(5)) + ")");
        break;
      case 8:
        if (chance(50)) {
          line("           MOVE TE(" + std::to_string(1 + pick(5)) + ") TO " + num_field(true, c));
        } else {
          line("           MOVE '001002003004005' TO TBL-INIT");
        }
        break;
      case 9:
        line("           IF " + condition(c));
        nested(c, 1 + pick(2));
        if (chance(50)) {
          line("           ELSE");
          nested(c, 1 + pick(2));
        }
        line("           END-IF");
        break;
      case 10:
        if (chance(50)) {
          line("           EVALUATE TRUE");
          line("           WHEN " + condition(c));
          nested(c, 1);
        } else {
          line("           EVALUATE " + num_field(false, c));
          line("           WHEN " + std::to_string(pick(5)));
          nested(c, 1);
          line("           WHEN 5 THRU 9");
          nested(c, 1);
        }
        line("           WHEN OTHER");
        nested(c, 1);
        line("           END-EVALUATE");
        break;
      case 11:
      case 12:
        perform(c);
        break;
      case 13:
        if (c.loop || !c.entry) {
          line("           CONTINUE");
        } else {
          line("           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 2");
          Ctx inner = c;
          ++inner.depth;
          inner.loop = true;
          body(inner, 1 + pick(2));
          line("           END-PERFORM");
        }
        break;
      case 14:
        if (c.entry && chance(40)) {
          line("           IF " + condition(c));
          line("               GO TO ALT-END");
          line("           END-IF");
        } else if (!c.exit_name.empty()) {
          line("           IF " + condition(c));
          line("               GO TO " + c.exit_name);
          line("           END-IF");
        } else {
          line("           CONTINUE");
        }
        break;
      case 15:
        line("           SET TX TO 1");
        if (chance(50)) {
          line("           MOVE 1 TO CNT");
          line("           SEARCH TE VARYING CNT");
        } else {
          line("           SEARCH TE");
        }
        if (chance(60)) {
          line("               AT END");
          nested(c, 1);
        }
        line("               WHEN TE(TX) = " + std::to_string(10 * (1 + pick(7))));
        nested(c, 1);
        line("           END-SEARCH");
        break;
      case 16: {
        // Goes on after the period that ends the procedure's statements
        // (NEXT SENTENCE), at its paragraph's end (EXIT PARAGRAPH) or at
        // its section's end (EXIT SECTION): the rest may or may not run.
        // Not where the paragraph's end falls into other code, and EXIT
        // SECTION only before a section's first paragraph, which runs
        // only when the whole section is performed (a PERFORM of a
        // paragraph would be left behind, its run falling into later code).
        const int form = pick(3);
        std::string skip;
        if (form == 0 && c.sentence) {
          skip = "NEXT SENTENCE";
        } else if (form == 1 && !c.falls_on) {
          skip = "EXIT PARAGRAPH";
        } else if (form == 2 && c.sentence && !c.falls_on && sections_) {
          skip = "EXIT SECTION";
        }
        if (skip.empty()) {
          line("           CONTINUE");
          break;
        }
        line("           IF " + condition(c));
        if (chance(50)) {
          line("               " + skip);
        } else {
          nested(c, 1);
          line("           ELSE");
          line("               " + skip);
        }
        line("           END-IF");
        break;
      }
      case 17:
        if (chance(30)) {
          // Edited receivers: a number into the numeric-edited item, a
          // text into the alphanumeric-edited one.
          if (chance(60)) {
            line("           MOVE " + (chance(50) ? num_literal() : num_field(false, c)) +
                 " TO ED");
          } else {
            line("           MOVE " + text_literal() + " TO AED");
          }
        } else if (chance(50)) {
          line("           MOVE " + text_literal() + " TO " + (chance(50) ? "RN" : "JR"));
        } else {
          line("           MOVE " + (chance(50) ? num_literal() : num_field(false, c)) + " TO " +
               (chance(50) ? "BZ" : "PS"));
        }
        break;
      case 18:
        line(contained_ ? "           CALL 'INNER'" : "           CONTINUE");
        break;
      case 19:
        line("           OPEN INPUT DF");
        break;
      case 21: {
        // The size error phrases: N4 and CC's items overflow soon.
        static const char* receivers[] = {"N4", "N1", "K1 OF CC", "N3", "CNT"};
        const std::string r = receivers[pick(5)];
        const int form = pick(4);
        std::string end = "END-ADD";
        if (form == 0) {
          line("           ADD " + num_operand(c) + " TO " + r + rounding());
        } else if (form == 1) {
          line("           MULTIPLY " + num_operand(c) + " BY " + r + rounding());
          end = "END-MULTIPLY";
        } else if (form == 2) {
          static const char* divisors[] = {"3", "N3", "N4", "CNT"};
          line(std::string("           DIVIDE ") + divisors[pick(4)] + " INTO " + r + rounding());
          end = "END-DIVIDE";
        } else {
          line("           COMPUTE " + r + rounding() + " = " + num_operand(c) + " * " +
               num_operand(c));
          end = "END-COMPUTE";
        }
        condition_phrases(c, "ON SIZE ERROR", "NOT ON SIZE ERROR");
        line("           " + end);
        break;
      }
      case 22:
        line(std::string("           CALL '") + (contained_ && chance(50) ? "INNER" : "FGNOPROG") +
             "'");
        condition_phrases(c, "ON EXCEPTION", "NOT ON EXCEPTION", true);
        line("           END-CALL");
        break;
      case 23:
        // Read past the end, then again: neither phrase runs.
        line("           READ QF");
        condition_phrases(c, "AT END", "NOT AT END");
        line("           END-READ");
        break;
      case 24: {
        static const char* verbs[] = {"READ RLF", "START RLF KEY = RK", "DELETE RLF",
                                      "WRITE RL-REC", "REWRITE RL-REC"};
        const int v = pick(5);
        line("           MOVE " + std::to_string(pick(4)) + " TO RK");
        line(std::string("           ") + verbs[v]);
        condition_phrases(c, "INVALID KEY", "NOT INVALID KEY");
        static const char* ends[] = {"END-READ", "END-START", "END-DELETE", "END-WRITE",
                                     "END-REWRITE"};
        line(std::string("           ") + ends[v]);
        break;
      }
      case 25: {
        const int form = pick(10);
        if (form == 9) {
          static const char* tables[] = {"TBL",     "TE(2)",    "TE(5)",      "TE(I + 1)",
                                         "NT",      "NT-R(2)",  "NT-B(1, 2)", "NT-B(2 1)",
                                         "NT-A(1)", "TE(I + 1)"};
          static const char* phrases[] = {"", " REPLACING NUMERIC BY ZERO",
                                          " REPLACING ALPHANUMERIC BY SPACES",
                                          " REPLACING NUMERIC BY 7"};
          line(std::string("           INITIALIZE ") + tables[pick(10)] + phrases[pick(4)]);
        } else if (form == 6) {
          static const char* groups[] = {"TG", "FV", "CA", "GR", "FV-N", "TG-ED"};
          static const char* phrases[] = {" ALL TO VALUE",
                                          " NUMERIC TO VALUE",
                                          " ALPHANUMERIC TO VALUE",
                                          " NUMERIC-EDITED TO VALUE",
                                          " WITH FILLER",
                                          " WITH FILLER ALL TO VALUE",
                                          " ALL TO VALUE THEN TO DEFAULT",
                                          " NUMERIC TO VALUE REPLACING ALPHANUMERIC BY 'R'",
                                          " WITH FILLER REPLACING NUMERIC BY 4"};
          line(std::string("           INITIALIZE ") + groups[pick(6)]);
          line(std::string("              ") + phrases[pick(9)]);
        } else if (form == 7) {
          static const char* ops[] = {" + ", " - ", " * ", " / "};
          line(std::string("           COMPUTE ") + (chance(50) ? "ED" : "TG-ED") + rounding() +
               " = " + num_operand(c) + ops[pick(4)] + (chance(50) ? "3" : "8"));
        } else if (form == 8) {
          line("           DIVIDE " + num_operand(c) + " BY " + (chance(50) ? "7" : "4") +
               " GIVING " + (chance(50) ? "ED" : "TG-ED") + rounding());
        } else if (form == 5) {
          static const char* items[] = {"K1 OF CA", "K3 OF CA", "K1 OF CB", "K1 OF CC"};
          line("           MOVE " + num_literal() + " TO " + items[pick(4)]);
        } else if (form == 0) {
          line("           INITIALIZE TG");
        } else if (form == 1) {
          line("           INITIALIZE TG-E(" + std::to_string(1 + pick(2)) + ")");
        } else if (form == 2) {
          line("           MOVE CORRESPONDING CA TO CB" + std::string(chance(50) ? " CC" : ""));
        } else {
          static const char* pairs[] = {"CA TO CB", "CA TO CC", "CC TO CA", "CB TO CA"};
          line(std::string("           ") + (form == 3 ? "ADD" : "SUBTRACT") + " CORRESPONDING " +
               (form == 3 ? pairs[pick(4)] : "CC FROM CA") + rounding());
          if (chance(50)) {
            condition_phrases(c, "ON SIZE ERROR", "NOT ON SIZE ERROR");
            line(form == 3 ? "           END-ADD" : "           END-SUBTRACT");
          }
        }
        break;
      }
      case 26:
        line("           SET TX TO 1");
        line("           SEARCH ALL TE");
        if (chance(60)) {
          line("               AT END");
          nested(c, 1);
        }
        line("               WHEN TE(TX) = " + std::to_string(10 * (1 + pick(7))));
        nested(c, 1);
        line("           END-SEARCH");
        break;
      default: {
        // One receiving phrase per target: GnuCOBOL misreads DELIMITER IN
        // and COUNT IN together.
        static const char* phrases[] = {" DELIMITER IN DLM", " COUNT IN CNT", ""};
        const bool first = chance(50);
        line(std::string("           UNSTRING X1 DELIMITED BY ',' INTO ") + (first ? "X2" : "X3") +
             phrases[pick(3)] + " " + (first ? "X3" : "X2"));
      }
        if (chance(30)) condition_phrases(c, "ON OVERFLOW", "NOT ON OVERFLOW");
        line("           END-UNSTRING");
        break;
    }
  }

  // A condition phrase, its NOT phrase, or both, each with a statement.
  // `required`: the condition phrase always stands (a CALL of a program
  // that is not there ends the run without it).
  void condition_phrases(const Ctx& c, const char* when, const char* otherwise,
                         bool required = false) {
    const int form = required ? 2 * pick(2) : pick(3);
    if (form != 1) {
      line(std::string("               ") + when);
      nested(c, 1);
    }
    if (form != 0) {
      line(std::string("               ") + otherwise);
      nested(c, 1);
    }
  }

  void procedure(int k) {
    const std::string name = (sections_ ? "S" : "P") + std::to_string(k);
    Ctx c;
    c.perform_from = k + 1;
    c.sentence = true;
    if (has_goto_[static_cast<std::size_t>(k)]) c.exit_name = name + "-EXIT";
    line("       " + name + (sections_ ? " SECTION." : "."));
    body(c, 1 + pick(4));
    if (sections_) {
      line("           CONTINUE.");
      line("       " + name + "-A.");
      Ctx a;
      a.perform_from = k + 1;
      body(a, 1 + pick(3));
    }
    line("           CONTINUE.");
    line("       " + name + "-EXIT.");
    line("           EXIT.");
  }

  std::mt19937_64 rng_;
  std::string out_;
  bool sections_ = false;
  bool sorted_ = false;
  bool declaratives_ = false;
  bool contained_ = false;
  int paragraphs_ = 0;
  std::vector<bool> has_goto_;
};

}  // namespace korvane::testing
