#pragma once

// Whole-file reading, the one way every command writes an output file,
// checked standard output, and the operating system's failure texts.

#include <signal.h>
#include <sys/stat.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "korvane/support/error.hpp"

namespace korvane::support {

// The operating system's description of a failure, as Python words it:
// "[Errno 2] No such file or directory: 'x.cbl'" (no path part without a
// path).
std::string os_error(int err, const std::optional<std::string>& path = std::nullopt);

// The bytes of the file at `path`. On failure: none, with `err` set to the
// errno of the failing call (EISDIR for a directory).
std::optional<std::string> read_file_bytes(const std::string& path, int& err);
// The same for a path that must name a regular file (or a link to one):
// anything else (a device such as /dev/zero, a FIFO, a folder) fails with
// `not_regular` set and nothing read, so an endless source cannot eat the
// memory.
std::optional<std::string> read_regular_file_bytes(const std::string& path, int& err,
                                                   bool& not_regular);

// The files this run reads as its inputs (the program, its copybooks, the
// reports and artifacts a tool reads), so that an output file that is one of
// them, by any name, is refused instead of overwritten. The readers above
// note every regular file they read; a file read by other means (or by
// another process for this run) is noted here. Not thread-safe.
void note_input_file(const std::string& path);
void note_input_file(int fd);
// Whether the file `st` describes was noted as one of this run's inputs: a
// writer of its own (a folder of generated files) refuses it as
// OutputFile does.
bool is_input_file(const struct stat& st);

// Whether `a` and `b` name one file: by any name (links, hard links) when
// both exist, else the same place once the folders on the way are resolved.
// Two outputs of one run that are one file would leave only the later one.
bool same_file(const std::string& a, const std::string& b);
// The absolute form of `path` with the links of its existing part resolved,
// a dangling link at its end followed to the name it would make (the path
// as given when that fails).
std::string canonical_place(const std::string& path);

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed. A write past the file
// size limit is such a failure (EFBIG): from the first call on, the
// process ignores SIGXFSZ unless it handles the signal itself.
int write_all_fd(int fd, std::string_view bytes);

// Creates or truncates the file at `path` and writes `bytes`. On failure
// false, with `err` set to the errno of the failing call and `at_open` true
// when the file could not be opened at all (nothing was written then).
bool write_file_bytes(const std::string& path, std::string_view bytes, int& err, bool& at_open);
// The same, but `bytes` go after the file's present content (the file is
// created when missing, never truncated).
bool append_file_bytes(const std::string& path, std::string_view bytes, int& err, bool& at_open);

// Writes `bytes` to `path` through an OutputFile. On failure false, with
// `err` set to the errno of the failing call; the old file is left whole.
bool replace_file_bytes(const std::string& path, std::string_view bytes, int& err);

// A failed write of an output file: the errno and the path as given.
class OutputError : public Error {
 public:
  OutputError(int err, const std::string& path);
  // A refusal that no errno words: `why` follows the quoted path.
  OutputError(int err, const std::string& path, const std::string& why);
  ~OutputError() override;
  int err;
  // What went wrong without the path: the system's text for `err`, or `why`.
  std::string reason;
};

// Holds off the signals that end a run from outside (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGXFSZ) for its life: a step that must not stop half
// way (text copied over an old file, the renames that put a set of files
// in place) runs whole, and a signal sent meanwhile takes effect at its end.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t saved_;
};

// A file or folder the run is making: removed when one of those signals
// ends the run before keep() (or the object's end), so that an interrupted
// run leaves no temporary file nor folder of its own behind. `name` is
// relative to `dirfd` (AT_FDCWD: the working folder), which must stay open
// meanwhile; a folder goes only when empty. Make it with the signals held
// (SignalHold) together with the file, so that neither is without the
// other. A signal its user ignores stays ignored. Not thread-safe.
class RemovedOnSignal {
 public:
  RemovedOnSignal() = default;
  RemovedOnSignal(int dirfd, std::string name, bool folder = false);
  RemovedOnSignal(RemovedOnSignal&& other) noexcept;
  RemovedOnSignal& operator=(RemovedOnSignal&& other) noexcept;
  ~RemovedOnSignal();
  // The file is finished (or gone): a signal no longer removes it.
  void keep() noexcept;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t slot_ = kNone;
};

// The folders missing on the way to `folder` (itself included), made for
// what the run is about to write there, the outermost first, each noted
// with the signals held so that a signal ending the run removes it.
// Destroyed before keep(), it removes them again, the innermost first and
// each only while empty: a run that fails leaves no folder of its own.
// Throws OutputError (the errno and `folder`) when one cannot be made,
// after removing those it made. Not thread-safe.
class MadeFolders {
 public:
  MadeFolders() = default;
  explicit MadeFolders(const std::string& folder);
  ~MadeFolders();
  MadeFolders(MadeFolders&& other) noexcept = default;
  MadeFolders& operator=(MadeFolders&& other) noexcept;
  // What was written there is finished: the folders stay.
  void keep() noexcept;

 private:
  void remove() noexcept;
  std::vector<std::string> made_;
  std::vector<RemovedOnSignal> removed_;
};

// An output file, written the one way every command writes one:
//   - a regular file, or a symbolic link to one, is replaced whole or not at
//     all: the text goes to a temporary file beside the final target (the
//     link's target, so the link stays a link), which takes the old file's
//     mode, ACL and extended attributes (and owner, where allowed) and is
//     renamed over it at commit();
//     two runs writing one path at once leave one run's whole document.
//     The temporary file has no name until commit() (O_TMPFILE, linked in
//     at the end) where the file system allows, so a run killed while
//     writing leaves nothing behind; elsewhere it is a hidden named file;
//   - a regular file with other hard links is not split: the text is
//     completed in the temporary file first, then copied over the old
//     content under an exclusive lock, its space reserved beforehand and
//     the signals that end a run held off (SignalHold) meanwhile;
//     so is a file of another owner that this user may not give the
//     replacement to (the owner stays, and a sticky folder allows it), and
//     one with an extended attribute this user may not copy;
//   - an existing file the user may write in a folder where no file can be
//     made is written the same way, its text completed first in a
//     temporary file under TMPDIR (or /tmp);
//   - anything else (a device, a FIFO, a name of an open descriptor such as
//     /dev/stdout or /dev/fd/1) is written in place;
//   - a file this run reads as input (note_input_file) is refused.
// The target is examined at the first write (or fd()), so a command that
// fails before writing leaves the path untouched. Failures throw
// OutputError; destroying an OutputFile without commit() removes the
// temporary file and leaves the old file as it was.
class OutputFile {
 public:
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const std::string& path() const { return path_; }
  // The descriptor the text goes to (opened on first use); writes made
  // straight to it count as written through write().
  int fd();
  void write(std::string_view bytes);
  // Puts the text in place and closes; the file is finished.
  void commit();

 private:
  enum class Mode { Replace, CopyIn, InPlace };
  void open();
  // Opens fd_ on a temporary file in `dir`: unnamed where the file system
  // allows (`linkable`: to be linked in at commit), else named (temp_)
  // after the target's name `base`.
  // Answers 0 or the errno.
  int open_temp(const std::string& dir, const std::string& base, bool linkable);
  void link_in();
  [[noreturn]] void fail(int err);
  [[noreturn]] void refuse_input();
  void discard() noexcept;

  std::string path_;
  Mode mode_ = Mode::Replace;
  std::string target_;            // the file the text ends up in (links resolved)
  int dir_fd_ = -1;               // the temporary file's folder (O_PATH), while open
  std::string temp_;              // its name there, while named (Replace, CopyIn)
  RemovedOnSignal temp_removed_;  // temp_, while it is not yet in place
  bool unnamed_ = false;          // fd_ is an O_TMPFILE file in the target's folder
  int fd_ = -1;
  bool opened_ = false;
  bool done_ = false;
};

// Writes `bytes` to `path` the OutputFile way, in one go.
void write_output_file(const std::string& path, std::string_view bytes);

// Where a command's text goes: standard output or error, or a string. No
// iostream is involved: the first stream a process makes sets up the C++
// locale, tens of thousands of instructions and a dozen page faults before
// the first line is written.
class TextSink {
 public:
  virtual ~TextSink();
  virtual void write(std::string_view bytes) = 0;
  // Hands on what is buffered (standard output's buffer to descriptor 1).
  virtual void flush() {}
};

// Text kept in a string: what a test reads, or output to be discarded.
class StringSink final : public TextSink {
 public:
  void write(std::string_view bytes) override { text_ += bytes; }
  const std::string& str() const { return text_; }
  void str(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
};

// Descriptor 1 through a checked buffer: a write that fails keeps its errno,
// and the text after it is dropped. finish() flushes, closes the descriptor
// (so that a failure only the close reports is seen too) and gives the errno
// of the first failure, or 0. Descriptor 1 on a file this run reads as input
// (`korvane parse prog.cbl >> prog.cbl`) gets nothing: that is noted at the
// first write, as a failure (EINVAL) that refused_input() tells apart.
class StandardOutputSink final : public TextSink {
 public:
  StandardOutputSink();
  ~StandardOutputSink() override;
  StandardOutputSink(const StandardOutputSink&) = delete;
  StandardOutputSink& operator=(const StandardOutputSink&) = delete;
  void write(std::string_view bytes) override;
  void flush() override;
  // Before text goes to descriptor 1 by other means (a splice): flushes and
  // answers error(), descriptor 1 checked as for a first write.
  int claim();
  // A write to descriptor 1 made by other means failed with `err`: the
  // sink's own failure from then on.
  void failed(int err) noexcept;
  // The errno of the first failed write, or 0.
  int error() const noexcept { return error_; }
  bool refused_input() const noexcept { return refused_input_; }
  int finish();

 private:
  void put(std::string_view bytes);
  void check_target();
  static constexpr std::size_t kSize = 1 << 16;
  // Left uninitialised and allocated on first use: a short run writes a few
  // lines and should not touch (and so fault in) all of it.
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  int error_ = 0;
  bool checked_ = false;
  bool refused_input_ = false;
};

// Descriptor 2, unbuffered; a failed write is dropped, as std::cerr drops it.
class StandardErrorSink final : public TextSink {
 public:
  void write(std::string_view bytes) override;
};

// The process's standard output and error sinks (never destroyed).
StandardOutputSink& standard_output();
StandardErrorSink& standard_error();

// The process's exit status once standard_output() is finished: `status`, or
// 1 after an "error: " line on standard error when output was lost. A
// reader that has gone (EPIPE) ends the process as it ends a filter: by
// SIGPIPE, without a word, whether or not the signal was ignored.
int finish_standard_output(int status);

// Standard output through a checked buffer for programs that write with
// std::cout: installed in std::cout for the life of the object, it passes
// the text to standard_output(). (files_iostream.cpp, so that an executable
// that never names it links no iostream.)
class StandardOutput {
 public:
  StandardOutput();
  ~StandardOutput();
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;
  int finish();

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
  std::streambuf* previous_ = nullptr;
};

// finish_standard_output(status) after std::cout is flushed.
int finish_standard_output(StandardOutput& out, int status);

}  // namespace korvane::support
