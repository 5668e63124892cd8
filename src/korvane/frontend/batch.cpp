#include "korvane/frontend/batch.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <unicode/ucnv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "korvane/frontend/batch_internal.hpp"
#include "korvane/support/error.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::frontend {

namespace {

std::string hex_byte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", b);
  return buf;
}

// Encoding names compare the way codec registries do: case, "-", "_" and
// blanks do not count.
std::string codec_key(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return key;
}

// Strict UTF-8 check. On failure: the offset of the first bad sequence, its
// length and why.
struct Utf8Fault {
  std::size_t start = 0;
  std::size_t length = 1;
  const char* reason = "";
};

std::optional<Utf8Fault> find_utf8_fault(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    // Sources are nearly all ASCII: eight bytes at a time while no high bit
    // is set.
    while (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Utf8Fault{i, 1, "invalid start byte"};
    }
    std::size_t k = 1;
    for (; k <= static_cast<std::size_t>(need); ++k) {
      if (i + k >= n) return Utf8Fault{i, k, "unexpected end of data"};
      const unsigned char c = p[i + k];
      const unsigned char min = k == 1 ? lo : 0x80;
      const unsigned char max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) return Utf8Fault{i, 1, "invalid continuation byte"};
    }
    i += k;
  }
  return std::nullopt;
}

std::string decode_fault(std::string_view codec, std::string_view bytes, std::size_t start,
                         std::size_t length, std::string_view reason) {
  std::string text = "'" + std::string(codec) + "' codec can't decode ";
  if (length > 1) {
    text += "bytes in position " + std::to_string(start) + "-" + std::to_string(start + length - 1);
  } else {
    text += "byte " + hex_byte(static_cast<unsigned char>(bytes[start])) + " in position " +
            std::to_string(start);
  }
  return text + ": " + std::string(reason);
}

std::optional<std::string> decode_with_icu(std::string_view bytes, const std::string& encoding,
                                           std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(encoding.c_str(), &status),
                                                               ucnv_close);
  if (U_FAILURE(status) || !converter) {
    error = "unknown encoding: " + encoding;
    return std::nullopt;
  }
  ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  std::u16string units;
  const char* begin = bytes.data();
  const char* source = begin;
  const char* source_end = begin + bytes.size();
  char16_t chunk[4096];
  while (true) {
    UChar* target = reinterpret_cast<UChar*>(chunk);
    UChar* target_end = target + std::size(chunk);
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, target_end, &source, source_end, nullptr, true,
                   &status);
    units.append(chunk, static_cast<std::size_t>(target - reinterpret_cast<UChar*>(chunk)));
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) {
      char invalid[32];
      int8_t invalid_length = sizeof invalid;
      UErrorCode ignored = U_ZERO_ERROR;
      ucnv_getInvalidChars(converter.get(), invalid, &invalid_length, &ignored);
      std::size_t consumed = static_cast<std::size_t>(source - begin);
      std::size_t length = invalid_length > 0 ? static_cast<std::size_t>(invalid_length) : 1;
      std::size_t start = consumed >= length ? consumed - length : 0;
      if (start >= bytes.size()) start = bytes.empty() ? 0 : bytes.size() - 1;
      if (bytes.empty()) {
        error = "'" + encoding + "' codec can't decode: " + u_errorName(status);
      } else {
        error = decode_fault(
            encoding, bytes, start, std::min(length, bytes.size() - start),
            status == U_TRUNCATED_CHAR_FOUND ? "truncated data" : "invalid byte sequence");
      }
      return std::nullopt;
    }
    break;
  }
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      error = "'" + encoding + "' codec can't decode: unpaired surrogate";
      return std::nullopt;
    }
    support::append_utf8(out, cp);
  }
  return out;
}

// --- Messages -----------------------------------------------------------------------

ParseStatistics statistics_from(const Json& j) {
  ParseStatistics s;
  s.lines_processed = j.at("lines_processed").get<std::int64_t>();
  s.tokens_processed = j.at("tokens_processed").get<std::int64_t>();
  s.parse_time_seconds = j.at("parse_time_seconds").get<double>();
  s.memory_peak_mb = j.at("memory_peak_mb").get<double>();
  return s;
}

std::optional<double> optional_real(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  return it->get<double>();
}

ProfilingResult profiling_from(const Json& j) {
  ProfilingResult p;
  p.wall_clock_s = j.at("wall_clock_s").get<double>();
  p.cpu_user_s = optional_real(j, "cpu_user_s");
  p.cpu_system_s = optional_real(j, "cpu_system_s");
  p.peak_memory_mb = j.at("peak_memory_mb").get<double>();
  if (auto it = j.find("prof_file"); it != j.end() && !it->is_null())
    p.prof_file = it->get<std::string>();
  for (const Json& row : j.at("top_functions")) {
    FunctionProfile f;
    f.function = row.at("function").get<std::string>();
    f.calls = row.at("calls").get<std::int64_t>();
    f.total_time_s = row.at("total_time_s").get<double>();
    f.cumul_time_s = row.at("cumul_time_s").get<double>();
    f.per_call_total_s = row.at("per_call_total_s").get<double>();
    f.per_call_cumul_s = row.at("per_call_cumul_s").get<double>();
    p.top_functions.push_back(std::move(f));
  }
  return p;
}

std::vector<std::string> strings_from(const Json& j) {
  std::vector<std::string> out;
  for (const Json& s : j) out.push_back(s.get<std::string>());
  return out;
}

// --- Pipes ----------------------------------------------------------------------------

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// False at end of file (or on an error) before `size` bytes arrived.
bool read_exact(int fd, void* data, std::size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::string death_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    const char* name = ::strsignal(sig);
    return "killed by signal " + std::to_string(sig) +
           (name ? std::string(": ") + name : std::string());
  }
  if (WIFEXITED(wait_status)) return "exit status " + std::to_string(WEXITSTATUS(wait_status));
  return "ended abnormally";
}

// SIGPIPE ignored while the pool runs: a write to a worker that has died must
// come back as EPIPE, not end the parent.
class IgnoreSigpipe {
 public:
  IgnoreSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~IgnoreSigpipe() { ::sigaction(SIGPIPE, &previous_, nullptr); }
  IgnoreSigpipe(const IgnoreSigpipe&) = delete;
  IgnoreSigpipe& operator=(const IgnoreSigpipe&) = delete;

 private:
  struct sigaction previous_ {};
};

class WorkerPool {
 public:
  WorkerPool(const std::vector<std::string>& paths, const BatchOptions& options,
             const std::vector<std::optional<std::string>>& prof_files, const BatchRenderer& render,
             const BatchSink& sink, std::size_t lookahead)
      : paths_(paths),
        options_(options),
        prof_files_(prof_files),
        render_(render),
        sink_(sink),
        lookahead_(lookahead) {}

  ~WorkerPool() {
    // Normal runs have reaped every worker; this covers an error mid-run.
    for (Worker& w : workers_) {
      close_fd(w.task_fd);
      close_fd(w.result_fd);
      if (w.pid > 0) {
        ::kill(w.pid, SIGKILL);
        int status = 0;
        while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    close_fd(notice_read_);
    close_fd(notice_write_);
    close_fd(relay_read_);
    close_fd(relay_write_);
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void run(std::size_t worker_count) {
    int notice[2];
    if (::pipe2(notice, O_CLOEXEC | O_NONBLOCK) != 0)
      throw Error(std::string("batch: cannot create a pipe: ") + std::strerror(errno));
    notice_read_ = notice[0];
    notice_write_ = notice[1];
    for (std::size_t i = 0; i < worker_count && has_work(); ++i) {
      if (!spawn() && live_count() == 0) throw Error(spawn_error_);
    }
    // Each worker has its first file; now the next ones go out.
    top_up_all();
    std::vector<pollfd> fds;
    std::vector<std::size_t> owners;
    while (next_out_ < paths_.size()) {
      fds.clear();
      owners.clear();
      fds.push_back({notice_read_, POLLIN, 0});
      bool live = false;
      for (std::size_t i = 0; i < workers_.size(); ++i) {
        const Worker& w = workers_[i];
        if (w.result_fd < 0) continue;
        live = true;
        // A parked frame's pipe has data that stays there: only its end
        // is of interest.
        if (w.parked && w.hung_up) continue;
        fds.push_back({w.result_fd, static_cast<short>(w.parked ? 0 : POLLIN), 0});
        owners.push_back(i);
      }
      if (!live) {
        // Every worker is gone and none can be started.
        throw Error(spawn_error_.empty() ? "batch: no worker process left" : spawn_error_);
      }
      int ready = ::poll(fds.data(), fds.size(), -1);
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw Error(std::string("batch: poll failed: ") + std::strerror(errno));
      }
      if (fds[0].revents != 0) take_notices();
      for (std::size_t k = 1; k < fds.size(); ++k) {
        if (fds[k].revents == 0) continue;
        Worker& w = workers_[owners[k - 1]];
        if (w.parked) {
          // The worker ended while its frame waits for its turn. The
          // frame is whole, so it still goes out then; the pipe's end is
          // read after it. No more files go to this worker.
          w.hung_up = true;
          close_fd(w.task_fd);
          continue;
        }
        drain(owners[k - 1]);
      }
    }
    // Every file is out: let the workers run out of work and end.
    for (Worker& w : workers_) close_fd(w.task_fd);
    for (Worker& w : workers_) {
      close_fd(w.result_fd);
      reap(w);
    }
  }

 private:
  // A result frame: the file's index, 1 when the file failed (else 0) and the
  // entry's length (8 bytes each, host order: both ends are the same
  // program), then the entry's bytes.
  static constexpr std::size_t kHeader = 24;

  struct Worker {
    pid_t pid = -1;
    int task_fd = -1;    // parent writes file indices
    int result_fd = -1;  // parent reads result frames
    // The files handed to this worker whose frames have not been read from
    // its pipe, in the order it takes them, and how many of them at the
    // front it has said it finished (their frames wait in the pipe behind
    // one that waits for its turn); the next one is the one it works on.
    std::deque<std::size_t> queue;
    std::size_t noticed = 0;
    // The frame coming in: its header, then (when it comes through this
    // process's memory) its entry, read straight into a buffer of the
    // announced size.
    std::uint64_t header[3] = {0, 0, 0};
    std::size_t header_got = 0;
    bool copying = false;
    std::string entry;
    std::size_t entry_got = 0;
    // The frame is whole in the pipe and waits there for its turn.
    bool parked = false;
    // While parked, the pipe's write end closed: the worker is gone.
    bool hung_up = false;
    // The worker waits for room in its pipe: its frames come through this
    // process's memory until the pipe is found empty.
    bool nudged = false;
    // Sent a frame for another file: killed, and whatever else comes from it
    // is dropped until its pipe ends.
    bool broken = false;
  };

  std::size_t live_count() const {
    std::size_t n = 0;
    for (const Worker& w : workers_) n += w.result_fd >= 0 ? 1 : 0;
    return n;
  }

  // Starts one worker and gives it a file. False when it cannot be started
  // (the reason is kept for the error).
  bool spawn() {
    int task[2], result[2];
    if (::pipe2(task, O_CLOEXEC) != 0) {
      spawn_error_ = std::string("batch: cannot create a pipe: ") + std::strerror(errno);
      return false;
    }
    if (::pipe2(result, O_CLOEXEC) != 0) {
      spawn_error_ = std::string("batch: cannot create a pipe: ") + std::strerror(errno);
      ::close(task[0]);
      ::close(task[1]);
      return false;
    }
    // A roomy pipe holds a worker's results while they wait for their
    // turn, so that they need not pass through this process's memory, and
    // lets a worker hand over a large entry in one write; refused sizes
    // keep the default.
    (void)::fcntl(result[0], F_SETPIPE_SZ, 1 << 20);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) {
      spawn_error_ = std::string("batch: cannot start a worker process: ") + std::strerror(errno);
      for (int fd : {task[0], task[1], result[0], result[1]}) ::close(fd);
      return false;
    }
    if (pid == 0) {
      // The child keeps only its own two ends: a pipe end of another worker
      // held open here would hide that worker's death from the parent.
      for (Worker& w : workers_) {
        close_fd(w.task_fd);
        close_fd(w.result_fd);
      }
      close_fd(notice_read_);
      close_fd(relay_read_);
      close_fd(relay_write_);
      ::close(task[1]);
      ::close(result[0]);
      worker_main(task[0], result[1]);
    }
    ::close(task[0]);
    ::close(result[1]);
    ::fcntl(result[0], F_SETFL, ::fcntl(result[0], F_GETFL) | O_NONBLOCK);
    Worker w;
    w.pid = pid;
    w.task_fd = task[1];
    w.result_fd = result[0];
    workers_.push_back(std::move(w));
    top_up(workers_.back(), 1);
    return true;
  }

  [[noreturn]] void worker_main(int task_fd, int result_fd) noexcept {
    ::fcntl(result_fd, F_SETFL, ::fcntl(result_fd, F_GETFL) | O_NONBLOCK);
    const std::uint64_t self = static_cast<std::uint64_t>(::getpid()) << 32;
    // The last file's program text buffer, for the next file's text: a new
    // one would grow afresh, copying itself at every doubling into pages
    // the system must first fault in and clear.
    std::string text_buffer;
    while (true) {
      std::uint64_t index = 0;
      if (!read_exact(task_fd, &index, sizeof index)) ::_exit(0);
      if (index >= paths_.size()) ::_exit(3);
      BatchFileResult file =
          parse_one_file(paths_[index], options_, prof_files_[index], std::move(text_buffer));
      BatchEntry entry = render_(static_cast<std::size_t>(index), std::move(file));
      // The renderer copied the text into the entry; what it left of the
      // buffer serves the next file.
      if (file.result && file.result->ast_json) text_buffer = std::move(*file.result->ast_json);
      std::uint64_t header[3] = {index, entry.failed ? 1u : 0u, entry.bytes.size()};
      // One write for the whole frame: the parent then finds it whole when
      // it wakes, instead of waking once for the header.
      iovec pieces[2] = {{header, sizeof header}, {entry.bytes.data(), entry.bytes.size()}};
      // Behind a frame still in the pipe this one is out of the parent's
      // sight until that one goes: a notice tells it the file is done, so
      // that the next files come in time.
      const bool behind = in_pipe(result_fd) > 0;
      if (!send_frame(result_fd, pieces, 2, self)) ::_exit(4);
      if (behind && index < kNudge) notify(self | index);
    }
  }

  // Messages on the notice pipe: the sender's pid in the upper half, and in
  // the lower one the index of a file it finished, or kNudge.
  static constexpr std::uint64_t kNudge = 0xFFFFFFFFu;

  void notify(std::uint64_t message) {
    // Eight bytes go in whole or not at all; a full pipe means the parent
    // has notices to read anyway.
    (void)!::write(notice_write_, &message, sizeof message);
  }

  // Writes a frame while the pipe has room. Without room the frame may be
  // stuck behind earlier ones that wait in the pipe for their turn: the
  // worker says so on the notice pipe, then waits for room.
  bool send_frame(int fd, iovec* pieces, int count, std::uint64_t self) {
    bool told = false;
    while (count > 0) {
      ssize_t n = ::writev(fd, pieces, count);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!told) {
          notify(self | kNudge);
          told = true;
        }
        pollfd room{fd, POLLOUT, 0};
        if (::poll(&room, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      auto done = static_cast<std::size_t>(n);
      while (count > 0 && done >= pieces->iov_len) {
        done -= pieces->iov_len;
        ++pieces;
        --count;
      }
      if (count > 0) {
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
        pieces->iov_len -= done;
      }
    }
    return true;
  }

  bool has_work() const { return next_task_ < paths_.size() || !retry_.empty(); }

  // Whether a file may go out now: a dead worker's unstarted file, or the
  // next one when it lies inside the window past the first file not yet
  // passed on. Waiting here is what bounds the results held, in this
  // process or in the workers' pipes.
  bool may_hand_out() const {
    return !retry_.empty() || (next_task_ < paths_.size() && next_task_ < next_out_ + lookahead_);
  }

  // How many files a worker may have: two, so that it finds its next file
  // waiting when it sends a result instead of waiting on this process; one
  // near the end, where a file queued behind a busy worker could keep an
  // idle one waiting.
  std::size_t queue_limit() const {
    const std::size_t left = paths_.size() - next_task_ + retry_.size();
    return left > 2 * live_count() ? 2 : 1;
  }

  // Hands the worker files up to `limit` (or its queue limit) while the
  // window allows; once every file is out it closes the task pipe, so the
  // worker ends after its last file.
  void top_up(Worker& w, std::size_t limit = 0) {
    if (w.task_fd < 0) return;
    const std::size_t most = limit ? limit : queue_limit();
    while (w.queue.size() - w.noticed < most && may_hand_out()) {
      std::size_t index;
      if (!retry_.empty()) {
        index = retry_.front();
        retry_.pop_front();
      } else {
        index = next_task_++;
      }
      w.queue.push_back(index);
      // A worker that is already gone fails this file; its end of file on
      // the result pipe reports that.
      const std::uint64_t message = index;
      (void)write_all(w.task_fd, &message, sizeof message);
    }
    if (!has_work()) close_fd(w.task_fd);
  }

  // Idle workers first, then the others' queues.
  void top_up_all() {
    for (Worker& w : workers_) {
      if (w.result_fd >= 0 && w.queue.size() == w.noticed) top_up(w, 1);
    }
    for (Worker& w : workers_) {
      if (w.result_fd >= 0) top_up(w);
    }
  }

  // The descriptor entries may go to straight from the pipes, asked for
  // once, when the first frame has come; -1 for none.
  int direct_fd() {
    if (!direct_asked_) {
      direct_asked_ = true;
      if (options_.output_fd) direct_fd_ = options_.output_fd();
      struct stat st;
      int relay[2];
      if (direct_fd_ >= 0 && ::fstat(direct_fd_, &st) == 0 && !S_ISFIFO(st.st_mode) &&
          ::pipe2(relay, O_CLOEXEC) == 0) {
        // Entries for anything but a pipe pass through a relay pipe (see
        // send_front).
        (void)::fcntl(relay[0], F_SETPIPE_SZ, 1 << 20);
        const int size = ::fcntl(relay[0], F_GETPIPE_SZ);
        relay_read_ = relay[0];
        relay_write_ = relay[1];
        relay_size_ = size > 0 ? static_cast<std::size_t>(size) : 65536;
      }
    }
    return direct_fd_;
  }

  static std::size_t in_pipe(int fd) {
    int n = 0;
    if (::ioctl(fd, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
  }

  void drain(std::size_t i) {
    while (true) {
      Worker& w = workers_[i];
      if (w.result_fd < 0 || w.parked) return;
      if (w.broken) {
        char discard[4096];
        ssize_t n = ::read(w.result_fd, discard, sizeof discard);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;  // the worker is gone
        continue;
      }
      if (!w.copying) {
        ssize_t n = ::read(w.result_fd, reinterpret_cast<char*>(w.header) + w.header_got,
                           kHeader - w.header_got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          // Empty at a frame's start: nothing of this worker's is stuck.
          if (w.header_got == 0) w.nudged = false;
          return;
        }
        if (n <= 0) break;  // end of file, or a read error: the worker is gone
        w.header_got += static_cast<std::size_t>(n);
        if (w.header_got < kHeader) continue;
        if (w.queue.empty() || w.queue.front() != w.header[0] || w.header[2] > kMaxEntry) {
          // Not the file this worker was given: treat it as broken.
          ::kill(w.pid, SIGKILL);
          w.broken = true;
          continue;
        }
        const auto size = static_cast<std::size_t>(w.header[2]);
        if (!w.nudged && direct_fd() >= 0 && in_pipe(w.result_fd) >= size) {
          // The whole entry is in the pipe: the worker is done with the
          // file. The entry goes out from there now if its turn has come,
          // else it waits there for it.
          w.queue.pop_front();
          if (w.noticed > 0) --w.noticed;
          top_up(w);
          if (w.header[0] == next_out_) {
            send_front(i);
            advance();
          } else {
            w.parked = true;
          }
          continue;
        }
        w.copying = true;
        w.entry = take_buffer(size);
        w.entry_got = 0;
      }
      if (w.entry_got < w.entry.size()) {
        ssize_t n = ::read(w.result_fd, w.entry.data() + w.entry_got, w.entry.size() - w.entry_got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) break;
        w.entry_got += static_cast<std::size_t>(n);
        if (w.entry_got < w.entry.size()) continue;
      }
      // A whole frame. The worker gets its next file before the entry is
      // written out, which may take a while.
      const std::size_t index = w.queue.front();
      w.queue.pop_front();
      if (w.noticed > 0) --w.noticed;
      BatchEntry entry{std::move(w.entry), w.header[1] != 0};
      w.entry = std::string();
      w.header_got = 0;
      w.entry_got = 0;
      w.copying = false;
      top_up(w);
      deliver(index, std::move(entry));
    }
    bury(i);
  }

  // Notices from the workers. A finished file whose frame waits behind
  // another makes room in its worker's queue. A nudge names a worker that
  // waits for room in its pipe: a frame parked there is taken into this
  // process's memory to make room, and the worker's next frames come the
  // same way until its pipe is empty.
  void take_notices() {
    std::uint64_t messages[64];
    while (true) {
      ssize_t n = ::read(notice_read_, messages, sizeof messages);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      for (std::size_t k = 0; k < static_cast<std::size_t>(n) / sizeof messages[0]; ++k) {
        const std::uint64_t pid = messages[k] >> 32;
        const std::uint64_t what = messages[k] & kNudge;
        for (std::size_t i = 0; i < workers_.size(); ++i) {
          Worker& w = workers_[i];
          if (w.result_fd < 0 || static_cast<std::uint64_t>(w.pid) != pid) continue;
          if (what != kNudge) {
            const auto at = std::find(w.queue.begin(), w.queue.end(), what);
            if (at != w.queue.end())
              w.noticed = std::max(w.noticed, static_cast<std::size_t>(at - w.queue.begin()) + 1);
            top_up(w);
            continue;
          }
          w.nudged = true;
          if (w.parked) {
            w.parked = false;
            w.hung_up = false;
            w.header_got = 0;
            const auto size = static_cast<std::size_t>(w.header[2]);
            deliver(w.header[0], BatchEntry{read_whole(w.result_fd, size), w.header[1] != 0});
          }
        }
      }
    }
  }

  // The next `size` bytes of a pipe that holds them, in a buffer.
  std::string read_whole(int fd, std::size_t size) {
    std::string bytes = take_buffer(size);
    std::size_t got = 0;
    while (got < size) {
      ssize_t n = ::read(fd, bytes.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd more{fd, POLLIN, 0};
        (void)::poll(&more, 1, -1);
        continue;
      }
      // Cannot happen: the pipe held the whole entry.
      if (n <= 0) throw Error("batch: a worker's result ended early");
      got += static_cast<std::size_t>(n);
    }
    return bytes;
  }

  // Passes on the worker's front frame, whole in its pipe and next in
  // order: straight from the pipe to the output when it takes that, else
  // through this process's memory.
  void send_front(std::size_t i) {
    Worker& w = workers_[i];
    const auto index = static_cast<std::size_t>(w.header[0]);
    const bool failed = w.header[1] != 0;
    auto left = static_cast<std::size_t>(w.header[2]);
    w.parked = false;
    w.hung_up = false;
    w.header_got = 0;
    std::string refused;  // what the output did not take, in order
    while (direct_fd_ >= 0 && left > 0) {
      if (relay_read_ < 0) {
        move_out(w.result_fd, left);
        continue;
      }
      // Into the relay first, which only moves pages: the worker's pipe is
      // then free again at once, while the write to the output (which may
      // wait for the disk) holds only the relay.
      ssize_t n =
          ::splice(w.result_fd, nullptr, relay_write_, nullptr, std::min(left, relay_size_), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        direct_fd_ = -1;
        break;
      }
      left -= static_cast<std::size_t>(n);
      auto relayed = static_cast<std::size_t>(n);
      move_out(relay_read_, relayed);
      if (relayed > 0) refused = read_whole(relay_read_, relayed);
    }
    if (direct_fd_ >= 0) {
      BatchEntry sent;
      sent.failed = failed;
      sent.written = true;
      pass_on(index, std::move(sent));
      return;
    }
    if (refused.empty()) {
      refused = read_whole(w.result_fd, left);
    } else {
      refused += read_whole(w.result_fd, left);
    }
    pass_on(index, BatchEntry{std::move(refused), failed});
  }

  // Moves `left` bytes from the pipe `from`, which holds them, to the
  // output. When the output takes no splice (a terminal, an append-only
  // file) or fails, direct output ends there, with `left` what remains:
  // that and every later entry go through the sink, whose own write reports
  // a real failure the usual way.
  void move_out(int from, std::size_t& left) {
    while (left > 0) {
      ssize_t n = ::splice(from, nullptr, direct_fd_, nullptr, left, 0);
      if (n > 0) {
        left -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && in_pipe(from) > 0) {
        // The output is a pipe or socket that is full for now.
        pollfd room{direct_fd_, POLLOUT, 0};
        (void)::poll(&room, 1, -1);
        continue;
      }
      direct_fd_ = -1;
      return;
    }
  }

  // Holds the entry when an earlier one is still to come; otherwise passes
  // it on, and every held or parked one that follows it.
  void deliver(std::size_t index, BatchEntry&& entry) {
    if (index != next_out_) {
      held_.emplace(index, std::move(entry));
      return;
    }
    pass_on(index, std::move(entry));
    advance();
  }

  // Passes on every entry whose turn has come, held here or parked in a
  // pipe.
  void advance() {
    while (next_out_ < paths_.size()) {
      if (auto it = held_.begin(); it != held_.end() && it->first == next_out_) {
        BatchEntry entry = std::move(it->second);
        held_.erase(it);
        pass_on(next_out_, std::move(entry));
        continue;
      }
      std::size_t parked = workers_.size();
      for (std::size_t i = 0; i < workers_.size(); ++i) {
        if (workers_[i].parked && workers_[i].header[0] == next_out_) parked = i;
      }
      if (parked == workers_.size()) return;
      send_front(parked);
    }
  }

  // Each entry passed on moves the window, which may free a waiting worker.
  void pass_on(std::size_t index, BatchEntry&& entry) {
    sink_(index, std::move(entry));
    ++next_out_;
    give_back(std::move(entry.bytes));
    if (next_task_ < paths_.size()) top_up_all();
  }

  // A buffer for an entry of `size` bytes. Entries are read into buffers
  // that earlier entries used: fresh memory costs a page fault per page and
  // a fill, which for the parent were as dear as the reading itself.
  std::string take_buffer(std::size_t size) {
    auto fit = spare_.end();
    for (auto it = spare_.begin(); it != spare_.end(); ++it) {
      if (it->capacity() >= size && (fit == spare_.end() || it->capacity() < fit->capacity()))
        fit = it;
    }
    std::string buffer;
    if (fit != spare_.end()) {
      buffer = std::move(*fit);
      spare_.erase(fit);
    } else if (!spare_.empty()) {
      // None is large enough: one spare makes room for the new buffer, so
      // that the spares never add up to more than the entries ever held.
      spare_.pop_back();
    }
    // Zero-fills only the part past the buffer's last length.
    buffer.resize(size);
    return buffer;
  }

  // Keeps a passed-on entry's buffer (its length too) for a later entry: as
  // many as can be in use at once, one per worker and one per held entry;
  // once every file is out, no more than the results still to come, so that
  // the buffers go while the workers still work rather than at the end.
  void give_back(std::string&& buffer) {
    std::size_t keep = workers_.size() + lookahead_;
    if (!has_work()) {
      const std::size_t unfinished = next_task_ - next_out_;
      keep = std::min(keep, unfinished > held_.size() ? unfinished - held_.size() : 0);
    }
    if (buffer.capacity() == 0 || spare_.size() >= keep) return;
    spare_.push_back(std::move(buffer));
  }

  void reap(Worker& w) {
    if (w.pid <= 0) return;
    int status = 0;
    while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    last_status_ = status;
  }

  // The worker's result pipe has ended: reap it, fail the file it was
  // working on, hand the ones it had not started to the others, and start a
  // replacement while files are left.
  void bury(std::size_t i) {
    Worker& w = workers_[i];
    close_fd(w.task_fd);
    close_fd(w.result_fd);
    reap(w);
    w.entry = std::string();
    w.copying = false;
    w.nudged = false;
    w.noticed = 0;
    std::optional<std::size_t> failed_index;
    if (!w.queue.empty()) {
      failed_index = w.queue.front();
      w.queue.pop_front();
      retry_.insert(retry_.end(), w.queue.begin(), w.queue.end());
      std::sort(retry_.begin(), retry_.end());
      w.queue.clear();
    }
    if (has_work()) spawn();
    if (failed_index) {
      BatchFileResult failed;
      failed.path = paths_[*failed_index];
      failed.read_error =
          "worker process died before the file was parsed (" + death_text(last_status_) + ")";
      deliver(*failed_index, render_(*failed_index, std::move(failed)));
    }
    top_up_all();
  }

  // Above this an announced entry length is a broken frame, not a result.
  static constexpr std::uint64_t kMaxEntry = std::uint64_t{1} << 40;

  const std::vector<std::string>& paths_;
  const BatchOptions& options_;
  const std::vector<std::optional<std::string>>& prof_files_;
  const BatchRenderer& render_;
  const BatchSink& sink_;
  const std::size_t lookahead_;
  std::vector<Worker> workers_;
  // Finished entries that wait for an earlier file, by index.
  std::map<std::size_t, BatchEntry> held_;
  // Buffers of entries already passed on, for the next ones to arrive.
  std::vector<std::string> spare_;
  // Files handed to a worker that died before starting them, in order.
  std::deque<std::size_t> retry_;
  std::size_t next_task_ = 0;  // next file to hand out
  std::size_t next_out_ = 0;   // next file to pass on
  int last_status_ = 0;
  std::string spawn_error_;
  // The workers' notices (see worker_main and send_frame).
  int notice_read_ = -1;
  int notice_write_ = -1;
  bool direct_asked_ = false;
  // Where entries go straight from the pipes, or -1; the relay pipe on the
  // way to anything but a pipe.
  int direct_fd_ = -1;
  int relay_read_ = -1;
  int relay_write_ = -1;
  std::size_t relay_size_ = 0;
};

}  // namespace

// --- Results ------------------------------------------------------------------------

BatchParseResult BatchParseResult::from(const ParseResult& result, int ast_indent,
                                        std::string text_buffer) {
  BatchParseResult r;
  r.success = result.success;
  if (result.ast) {
    r.ast_indent = ast_indent < 0 ? -1 : ast_indent;
    // Written as the tree is walked: a Json value of the whole program would
    // cost many times its text in allocations.
    text_buffer.clear();
    {
      support::JsonStream stream(text_buffer, r.ast_indent);
      result.ast->write_json(stream, models::SerializationConfig());
    }
    r.ast_json = std::move(text_buffer);
    r.program_name = result.ast->program_name;
  }
  for (const ParseError& e : result.errors) r.errors.push_back(e.text());
  r.warnings = result.warnings;
  r.statistics = result.statistics;
  return r;
}

Json statistics_json(const ParseStatistics& stats) {
  Json j = Json::object();
  j["lines_processed"] = stats.lines_processed;
  j["tokens_processed"] = stats.tokens_processed;
  j["parse_time_seconds"] = stats.parse_time_seconds;
  j["memory_peak_mb"] = stats.memory_peak_mb;
  return j;
}

std::string BatchFileResult::to_wire() const {
  Json j = Json::object();
  j["path"] = path;
  if (read_error) j["read_error"] = *read_error;
  if (result) {
    Json r = Json::object();
    r["success"] = result->success;
    if (result->ast_json) r["program_name"] = support::json_or_null(result->program_name);
    r["has_ast"] = result->ast_json.has_value();
    if (result->ast_json) r["ast_indent"] = result->ast_indent;
    r["errors"] = result->errors;
    r["warnings"] = result->warnings;
    if (result->statistics) r["statistics"] = statistics_json(*result->statistics);
    j["result"] = std::move(r);
  }
  if (profiling) j["profiling"] = profiling->to_dict();
  const std::string meta = support::dumps(j);
  const std::uint64_t length = meta.size();
  std::string wire(reinterpret_cast<const char*>(&length), sizeof length);
  wire += meta;
  if (result && result->ast_json) wire += *result->ast_json;
  return wire;
}

BatchFileResult BatchFileResult::from_wire(std::string_view wire) {
  std::uint64_t length = 0;
  if (wire.size() < sizeof length) throw Error("batch: truncated worker message");
  std::memcpy(&length, wire.data(), sizeof length);
  if (wire.size() - sizeof length < length) throw Error("batch: truncated worker message");
  const Json message = support::loads(std::string(wire.substr(sizeof length, length)));
  BatchFileResult f;
  f.path = message.at("path").get<std::string>();
  if (auto it = message.find("read_error"); it != message.end())
    f.read_error = it->get<std::string>();
  if (auto it = message.find("result"); it != message.end()) {
    const Json& r = *it;
    BatchParseResult p;
    p.success = r.at("success").get<bool>();
    if (r.at("has_ast").get<bool>()) {
      p.ast_json = std::string(wire.substr(sizeof length + length));
      p.ast_indent = r.at("ast_indent").get<int>();
      const Json& name = r.at("program_name");
      if (!name.is_null()) p.program_name = name.get<std::string>();
    }
    p.errors = strings_from(r.at("errors"));
    p.warnings = strings_from(r.at("warnings"));
    if (auto s = r.find("statistics"); s != r.end()) p.statistics = statistics_from(*s);
    f.result = std::move(p);
  }
  if (auto it = message.find("profiling"); it != message.end()) f.profiling = profiling_from(*it);
  return f;
}

// --- Reading ----------------------------------------------------------------------------

std::optional<std::string> decode_text(std::string_view bytes, std::string_view encoding,
                                       std::string& error) {
  const std::string key = codec_key(encoding);
  if (key == "utf8" || key == "utf8sig") {
    if (auto fault = find_utf8_fault(bytes)) {
      error = decode_fault(key == "utf8" ? "utf-8" : "utf-8-sig", bytes, fault->start,
                           fault->length, fault->reason);
      return std::nullopt;
    }
    if (key == "utf8sig" && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return std::string(bytes);
  }
  if (key.empty()) {
    error = "unknown encoding: " + std::string(encoding);
    return std::nullopt;
  }
  return decode_with_icu(bytes, std::string(encoding), error);
}

std::optional<std::string> read_source_file(const std::string& path, std::string_view encoding,
                                            std::string& error) {
  int err = 0;
  bool not_regular = false;
  std::optional<std::string> bytes = support::read_regular_file_bytes(path, err, not_regular);
  if (!bytes) {
    error = not_regular ? "not a regular file: " + support::py_repr(path)
                        : support::os_error(err, path);
    return std::nullopt;
  }
  std::optional<std::string> text = decode_text(*bytes, encoding, error);
  if (!text) return std::nullopt;
  return support::universal_newlines(std::move(*text));
}

// --- One file ---------------------------------------------------------------------------

BatchFileResult parse_one_file(const std::string& path, const BatchOptions& options,
                               const std::optional<std::string>& prof_file,
                               std::string text_buffer) {
  BatchFileResult r;
  r.path = path;
  if (options.before_file) options.before_file(path);
  std::string error;
  std::optional<std::string> source = read_source_file(path, options.encoding, error);
  if (!source) {
    r.read_error = std::move(error);
    return r;
  }
  auto parse = [&] { return parse_cobol(*source, path, options.dialect, options.error_recovery); };
  try {
    if (options.enable_profiling) {
      ProfilerContext context(options.top_n, prof_file);
      ParseResult result = context.run(parse);
      r.result = BatchParseResult::from(result, options.ast_indent, std::move(text_buffer));
      r.profiling = context.result;
    } else {
      r.result = BatchParseResult::from(parse(), options.ast_indent, std::move(text_buffer));
    }
  } catch (const std::exception& e) {
    // One file's failure stays that file's: it did not parse.
    BatchParseResult failed;
    failed.errors.push_back(std::string("Unexpected error parsing file: ") + e.what());
    r.result = std::move(failed);
    r.profiling.reset();
  }
  return r;
}

std::vector<std::string> profile_dump_paths(const std::vector<std::string>& paths,
                                            const std::string& directory) {
  std::vector<std::string> out;
  // Compared lower-cased: on a case-insensitive file system A.cbl.prof and
  // a.cbl.prof are one file, and the later dump would replace the earlier.
  std::set<std::string> used;
  for (const std::string& path : paths) {
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty() || name == "." || name == "..") name = "file";
    std::string candidate = name + ".prof";
    for (int k = 2; used.count(support::lower(candidate)) != 0; ++k)
      candidate = name + "." + std::to_string(k) + ".prof";
    used.insert(support::lower(candidate));
    out.push_back((std::filesystem::path(directory) / candidate).string());
  }
  return out;
}

// --- The pool ---------------------------------------------------------------------------

void stream_files(const std::vector<std::string>& paths, const BatchOptions& options,
                  const BatchRenderer& render, const BatchSink& sink) {
  if (options.workers && *options.workers < 1) throw Error("workers must be greater than 0");
  if (paths.empty()) return;
  std::vector<std::optional<std::string>> prof_files(paths.size());
  support::MadeFolders made;
  if (options.enable_profiling && options.prof_output && !options.prof_output->empty()) {
    // Made before any worker starts: a folder that cannot be made ends the
    // run with the reason, before any file is parsed. A run that fails (or
    // is ended by a signal) before a dump is in them takes them away again.
    int err = 0;
    try {
      made = support::MadeFolders(*options.prof_output);
    } catch (const support::OutputError& e) {
      err = e.err;
    }
    struct stat st {};
    if (err == 0 && ::stat(options.prof_output->c_str(), &st) != 0) err = errno;
    if (err == 0 && !S_ISDIR(st.st_mode)) err = ENOTDIR;
    if (err != 0)
      throw Error("cannot write profile dumps to " + *options.prof_output + ": " +
                  std::strerror(err));
    std::vector<std::string> dumps = profile_dump_paths(paths, *options.prof_output);
    for (std::size_t i = 0; i < paths.size(); ++i) prof_files[i] = dumps[i];
  }
  std::size_t count = 1;
  if (options.workers) {
    count = static_cast<std::size_t>(*options.workers);
  } else {
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    count = cpus > 0 ? static_cast<std::size_t>(cpus) : 1;
  }
  count = std::min(count, paths.size());
  // Six files per worker: two of them wait in the workers' queues, and the
  // other four let the rest run on while one works through a file up to
  // about four times the usual size. The parent holds at most that many
  // finished entries.
  const std::size_t lookahead = std::max(options.lookahead ? options.lookahead : 6 * count, count);
  IgnoreSigpipe sigpipe;
  WorkerPool pool(paths, options, prof_files, render, sink, lookahead);
  pool.run(count);
  made.keep();
}

std::vector<BatchFileResult> parse_files(const std::vector<std::string>& paths,
                                         const BatchOptions& options) {
  std::vector<BatchFileResult> results;
  results.reserve(paths.size());
  stream_files(
      paths, options,
      [](std::size_t, BatchFileResult&& r) {
        return BatchEntry{r.to_wire(), false};
      },
      [&](std::size_t, BatchEntry&& entry) {
        results.push_back(BatchFileResult::from_wire(entry.bytes));
      });
  return results;
}

}  // namespace korvane::frontend
