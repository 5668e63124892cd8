// The CSV directory form of a fixture bundle: one folder per scenario, one
// CSV file per file-shaped fixture, MANIFEST.json last; for a file of
// several programs, one such folder per program.
//
// Every path is reached through directory descriptors with O_NOFOLLOW, so a
// symbolic link planted under the root can never redirect a write; names are
// made unique per folder so nothing written by one run replaces another part
// of the same run. Files are written under a temporary name and renamed into
// place (copied over a file with other names) once all of them are
// complete, so a failure leaves the earlier bundle as it was. A rerun removes the files the earlier
// manifest named and this run does not write again: nothing stale stays beside the new bundle. Only
// a manifest of this program's bundle counts as an earlier run's: a file korvane did not write is
// never removed nor overwritten.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvane/generators/data/fixture_bundle.hpp"
#include "korvane/generators/data/fixture_bundle_csv.hpp"
#include "korvane/generators/data/fixture_bundle_internal.hpp"
#include "korvane/support/csv.hpp"
#include "korvane/support/files.hpp"
#include "korvane/support/json.hpp"
#include "korvane/support/pyrepr.hpp"
#include "korvane/support/text.hpp"

namespace korvane::generators::data {

BundleDirError::BundleDirError(const std::string& message) : Error(message) {}
BundleDirError::~BundleDirError() = default;

std::string _slugify(std::string_view name) {
  const std::u32string lowered = support::to_u32(support::lower(name));
  std::string out;
  bool after_separator = false;
  for (const char32_t c : lowered) {
    if (support::is_alnum(c)) {
      support::append_utf8(out, c);
      after_separator = false;
    } else if (!after_separator) {
      out += '-';
      after_separator = true;
    }
  }
  const std::string_view trimmed = support::strip_chars(out, "-");
  return trimmed.empty() ? std::string("scenario") : std::string(trimmed);
}

std::string _sanitize_key(std::string_view key) {
  // A run of backslashes, slashes and NULs becomes one "_".
  std::string replaced;
  bool in_run = false;
  for (const char c : key) {
    if (c == '/' || c == '\\' || c == '\0') {
      if (!in_run) replaced += '_';
      in_run = true;
    } else {
      replaced += c;
      in_run = false;
    }
  }
  const std::string_view trimmed = support::strip(replaced);
  return trimmed.empty() ? std::string("boundary") : std::string(trimmed);
}

std::string _fit_stem(std::string stem) {
  if (stem.size() <= kMaxStemBytes) return stem;
  std::size_t cut = kMaxStemBytes;
  // Never split a UTF-8 sequence: back up over continuation bytes.
  while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
  stem.resize(cut);
  return stem;
}

std::vector<std::string> _unique_slugs(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  std::set<std::string> used;
  for (const std::string& name : names) {
    out.push_back(_unique_name(_fit_stem(_slugify(name)), "", used));
  }
  return out;
}

std::string _unique_name(const std::string& stem, const std::string& suffix,
                         std::set<std::string>& used) {
  // Compared lower-cased: on a case-insensitive file system X.csv and x.csv
  // are one file.
  std::string name = stem + suffix;
  for (int n = 2; used.count(support::lower(name)) != 0; ++n) {
    name = stem + "-" + std::to_string(n) + suffix;
  }
  used.insert(support::lower(name));
  return name;
}

namespace {

namespace fs = std::filesystem;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the failure of close itself.
  int close_now() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

std::string shown(const fs::path& root, const std::string& dir, const std::string& name = {}) {
  fs::path p = root;
  if (!dir.empty()) p /= dir;
  if (!name.empty()) p /= name;
  return p.string();
}

[[noreturn]] void fail_os(int err, const std::string& path) {
  throw BundleDirError(support::os_error(err, path));
}

[[noreturn]] void fail_link(const std::string& path) {
  throw BundleDirError("refusing to write through symbolic link " + support::py_repr(path));
}

// What sits at `name` under `dirfd`, links not followed: 0 when nothing.
mode_t kind_at(int dirfd, const std::string& name, const std::string& path) {
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st.st_mode & S_IFMT;
  if (errno == ENOENT) return 0;
  fail_os(errno, path);
}

// Opens the real folder `name` under `dirfd`; a link there is refused.
Fd open_folder(int dirfd, const std::string& name, const std::string& path) {
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) return Fd(fd);
  const int err = errno;
  if (kind_at(dirfd, name, path) == S_IFLNK) fail_link(path);
  fail_os(err, path);
}

void write_all(int fd, const std::string& bytes, const std::string& path) {
  if (const int err = support::write_all_fd(fd, bytes); err != 0) fail_os(err, path);
}

// Reserves `size` bytes for the file `name` in `dirfd` without changing
// it, where the file system can; a full disk fails here, before anything
// of the bundle changes.
void reserve_at(int dirfd, const std::string& name, std::size_t size, const std::string& path) {
#ifdef FALLOC_FL_KEEP_SIZE
  if (size == 0) return;
  Fd fd(::openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) fail_os(errno, path);
  if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) != 0 &&
      (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
    fail_os(errno, path);
#else
  (void)dirfd, (void)name, (void)size, (void)path;
#endif
}

// A temporary file's name, and its removal should a signal end the run
// before it is in place.
struct TempFile {
  std::string name;
  support::RemovedOnSignal removed;
  // The file it replaces has other names (hard links): its text is copied
  // over that file's, so that every name sees it, where a rename would
  // leave the others with the old text.
  bool copy_in = false;
};

// Writes `bytes` to a fresh temporary file in `dirfd`, the folder `dir`
// under the root `rootfd` (never through a link), to replace `final_name`
// there: a file already at that name passes its mode (and owner, where
// this user may give it) on, as a rewritten file keeps them; one with
// other names gets the space for the text reserved, so that the copy over
// it (put_in_place) does not fail half way for want of it.
TempFile write_temp(int rootfd, int dirfd, const std::string& bytes,
                    const std::set<std::string>& avoid, const fs::path& root,
                    const std::string& dir, const std::string& suffix,
                    const std::string& final_name) {
  static int counter = 0;
  std::string name;
  support::RemovedOnSignal removed;
  int fd = -1;
  while (fd < 0) {
    name = ".korvane-tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + suffix;
    if (avoid.count(support::lower(name)) != 0) continue;
    const support::SignalHold hold;
    fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) fail_os(errno, shown(root, dir, final_name));
    if (fd >= 0) removed = support::RemovedOnSignal(rootfd, dir.empty() ? name : dir + "/" + name);
  }
  Fd file(fd);
  bool copy_in = false;
  try {
    struct stat old {};
    if (::fstatat(dirfd, final_name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
      // The mode after the owner: a change of owner clears the set-id bits.
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
        (void)::fchown(fd, old.st_uid, old.st_gid);
      if (::fchmod(fd, old.st_mode & 07777) != 0) fail_os(errno, shown(root, dir, final_name));
      copy_in = old.st_nlink > 1;
    }
    if (copy_in) reserve_at(dirfd, final_name, bytes.size(), shown(root, dir, final_name));
    // A failure names the file being written, not its temporary name.
    write_all(fd, bytes, shown(root, dir, final_name));
    // On the disk before the rename: after a crash the name holds the old
    // text or the new, never an empty file.
    if (::fsync(fd) != 0) fail_os(errno, shown(root, dir, final_name));
    if (file.close_now() != 0) fail_os(errno, shown(root, dir, final_name));
  } catch (...) {
    ::unlinkat(dirfd, name.c_str(), 0);
    throw;
  }
  return {std::move(name), std::move(removed), copy_in};
}

// How to take back a file put in place, should a later one of the bundle
// fail: the earlier bundle comes back whole rather than mixed with this
// one's files.
struct PutBack {
  enum class Kind { Nothing, Remove, Restore, Rewrite };
  Kind kind = Kind::Nothing;
  std::string backup;  // Restore: another name of the old file, beside it
  std::string old;     // Rewrite: the old text of a file copied over
};

// Puts the finished temporary file `temp` in place as `name` in `dirfd`
// (`path` as the user sees it): renamed over it, or copied over a file
// with other names; `back` tells how to undo it. Run with the signals
// held: a copy cut short would leave half of each text.
void put_in_place(int dirfd, TempFile& temp, const std::string& name, const std::string& path,
                  PutBack& back) {
  back = PutBack{};
  if (!temp.copy_in) {
    // The old file keeps a hidden name until the bundle is complete.
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      back.kind = PutBack::Kind::Remove;
    } else if (S_ISREG(st.st_mode)) {
      static int counter = 0;
      for (int attempt = 0; attempt < 100 && back.kind == PutBack::Kind::Nothing; ++attempt) {
        const std::string backup =
            ".korvane-old-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
        if (::linkat(dirfd, name.c_str(), dirfd, backup.c_str(), 0) == 0) {
          back.kind = PutBack::Kind::Restore;
          back.backup = backup;
        } else if (errno != EEXIST) {
          break;  // no second name here (a file system without links): no way back
        }
      }
    }
    if (::renameat(dirfd, temp.name.c_str(), dirfd, name.c_str()) != 0) {
      const int err = errno;
      if (!back.backup.empty()) ::unlinkat(dirfd, back.backup.c_str(), 0);
      back = PutBack{};
      fail_os(err, path);
    }
    temp.removed.keep();
    return;
  }
  Fd from(::openat(dirfd, temp.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (from.get() < 0) fail_os(errno, path);
  // Read back too: a copy that fails half way (a disk error, a full disk
  // the reservation did not prevent) puts the old text back, so that no
  // name of the file is left with half of each. A file the user may write
  // but not read is copied over without that.
  bool readable = true;
  int out = ::openat(dirfd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (out < 0 && errno == EACCES) {
    readable = false;
    out = ::openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (out < 0) fail_os(errno, path);
  Fd to(out);
  std::string old;
  char buffer[65536];
  while (readable) {
    const ssize_t n = ::pread(to.get(), buffer, sizeof buffer, static_cast<off_t>(old.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_os(errno, path);
    if (n == 0) break;
    old.append(buffer, static_cast<std::size_t>(n));
  }
  auto fail_restoring = [&](int err) {
    if (readable) {
      std::size_t done = 0;
      while (done < old.size()) {
        const ssize_t n =
            ::pwrite(to.get(), old.data() + done, old.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (done == old.size() && ::ftruncate(to.get(), static_cast<off_t>(old.size())) == 0)
        (void)::fsync(to.get());
    }
    fail_os(err, path);
  };
  off_t size = 0;
  while (true) {
    const ssize_t n = ::read(from.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail_restoring(errno);
    if (n == 0) break;
    if (const int err =
            support::write_all_fd(to.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
        err != 0)
      fail_restoring(err);
    size += n;
  }
  if (::ftruncate(to.get(), size) != 0) fail_restoring(errno);
  if (::fsync(to.get()) != 0) fail_restoring(errno);
  if (to.close_now() != 0) fail_os(errno, path);
  ::unlinkat(dirfd, temp.name.c_str(), 0);
  temp.removed.keep();
  if (readable) {
    back.kind = PutBack::Kind::Rewrite;
    back.old = std::move(old);
  }
}

// Undoes what `back` records for the file `name` in `dirfd`, as far as the
// system lets it.
void take_back(int dirfd, const std::string& name, const PutBack& back) noexcept {
  switch (back.kind) {
    case PutBack::Kind::Nothing:
      return;
    case PutBack::Kind::Remove:
      ::unlinkat(dirfd, name.c_str(), 0);
      return;
    case PutBack::Kind::Restore:
      ::renameat(dirfd, back.backup.c_str(), dirfd, name.c_str());
      return;
    case PutBack::Kind::Rewrite: {
      const int fd = ::openat(dirfd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) return;
      std::size_t done = 0;
      while (done < back.old.size()) {
        const ssize_t n =
            ::pwrite(fd, back.old.data() + done, back.old.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      if (done == back.old.size() && ::ftruncate(fd, static_cast<off_t>(done)) == 0)
        (void)::fsync(fd);
      ::close(fd);
      return;
    }
  }
}

// The final name must not be a link (refused) nor a folder.
void check_target(int dirfd, const std::string& name, const std::string& path) {
  const mode_t kind = kind_at(dirfd, name, path);
  if (kind == S_IFLNK) fail_link(path);
  if (kind == S_IFDIR) fail_os(EISDIR, path);
}

// A file the user may not write (made read-only since the earlier run) is
// refused, as a plain write would refuse it, where the rename would
// replace it regardless.
void check_writable(int dirfd, const std::string& name, const std::string& path) {
  if (::faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS) != 0) fail_os(errno, path);
}

// A file this run reads (the program, a copybook, a callee) under a name
// the bundle writes, by a hard link: the copy over it would put a CSV in
// place of the program's own text.
bool is_run_input_at(int dirfd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         support::is_input_file(st);
}

void refuse_run_input_at(int dirfd, const std::string& name, const std::string& path) {
  if (is_run_input_at(dirfd, name))
    throw BundleDirError(support::py_repr(path) + " is an input of this run");
}

bool safe_component(const std::string& s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string::npos &&
         s.find('\0') == std::string::npos;
}

// What an earlier manifest says its run wrote: folders, and files as
// (folder, name). Only a manifest this program's bundle wrote is trusted
// (a bundle version and the same program name); anything in it that is not
// a plain folder/name.csv pair is ignored, so a doctored manifest cannot
// point outside the root.
struct EarlierBundle {
  enum class State { Absent, Ours, Foreign };
  State state = State::Absent;
  std::vector<std::string> folders;
  std::set<std::pair<std::string, std::string>> files;
};

EarlierBundle read_earlier_manifest(int rootfd, const std::optional<std::string>& program_name,
                                    const std::string& manifest_path) {
  EarlierBundle earlier;
  const int fd = ::openat(rootfd, "MANIFEST.json", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return earlier;
    fail_os(errno, manifest_path);
  }
  earlier.state = EarlierBundle::State::Foreign;
  Fd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return earlier;
  std::string text;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_os(errno, manifest_path);
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  Json manifest;
  try {
    manifest = support::loads(text);
  } catch (const std::exception&) {
    return earlier;
  }
  if (!manifest.is_object() || !manifest.contains("bundle_version") ||
      !manifest["bundle_version"].is_number_integer() || !manifest.contains("program_name") ||
      !manifest.contains("scenarios") || !manifest["scenarios"].is_array())
    return earlier;
  const Json& name = manifest["program_name"];
  const bool same_program =
      program_name ? name.is_string() && name.get<std::string>() == *program_name : name.is_null();
  if (!same_program) return earlier;
  std::vector<std::string> names;
  for (const Json& scenario : manifest["scenarios"]) {
    if (!scenario.is_object()) return earlier;
    const Json* scenario_name = scenario.contains("name") ? &scenario["name"] : nullptr;
    names.push_back(scenario_name && scenario_name->is_string() ? scenario_name->get<std::string>()
                                                                : std::string());
    if (!scenario.contains("fixtures") || !scenario["fixtures"].is_array()) continue;
    for (const Json& fixture : scenario["fixtures"]) {
      if (!fixture.is_object() || !fixture.contains("csv_path")) continue;
      const Json& csv = fixture["csv_path"];
      if (!csv.is_string()) continue;
      const std::string path = csv.get<std::string>();
      const std::size_t slash = path.find('/');
      if (slash == std::string::npos) continue;
      const std::string dir = path.substr(0, slash);
      const std::string file_name = path.substr(slash + 1);
      if (!safe_component(dir) || !safe_component(file_name) || file_name.size() <= 4 ||
          file_name.compare(file_name.size() - 4, 4, ".csv") != 0)
        continue;
      earlier.files.emplace(dir, file_name);
    }
  }
  earlier.folders = _unique_slugs(names);
  earlier.state = EarlierBundle::State::Ours;
  return earlier;
}

[[noreturn]] void fail_not_ours(const std::string& path) {
  throw BundleDirError("refusing to overwrite " + support::py_repr(path) +
                       ": an earlier fixture bundle of this program did not write it");
}

struct PlannedFile {
  std::size_t scenario = 0;
  std::string name;
  TempFile temp;
};

}  // namespace

namespace {

// Header and rows of one file-shaped fixture, every record ended by "\n".
std::string csv_text(const BoundaryFixture& fixture) {
  std::vector<std::string> header;
  for (const auto& layout_field : fixture.layout) header.push_back(layout_field->column);
  std::string text = support::csv_row(header, "\n");
  std::vector<std::string> cells(header.size());
  for (const auto& row : fixture.sequence) {
    for (std::size_t c = 0; c < header.size(); ++c) {
      const std::string* cell = text_map_get(row, header[c]);
      cells[c] = cell ? *cell : std::string();
    }
    text += support::csv_row(cells, "\n");
  }
  return text;
}

bool file_shaped(const BoundaryFixture& fixture) {
  return !fixture.layout.empty() && !fixture.sequence.empty();
}

// Best effort on a failing run: what this run made and did not finish goes.
void discard(int rootfd, const std::vector<std::string>& slugs,
             const std::vector<PlannedFile>& temps, std::size_t from,
             const std::vector<std::string>& created) {
  for (std::size_t k = from; k < temps.size(); ++k) {
    const int d = ::openat(rootfd, slugs[temps[k].scenario].c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) continue;
    Fd dir(d);
    ::unlinkat(dir.get(), temps[k].temp.name.c_str(), 0);
  }
  for (auto it = created.rbegin(); it != created.rend(); ++it)
    ::unlinkat(rootfd, it->c_str(), AT_REMOVEDIR);
}

}  // namespace

namespace {

// One bundle's files, written under temporary names in the folder `root`
// (open as `rootfd`) and checked, ready to be put in place; discarded
// unless committed.
struct StagedBundle {
  Fd rootfd;
  fs::path root;
  std::string manifest_path;
  std::vector<std::string> slugs;
  std::vector<std::vector<std::optional<std::string>>> files;
  EarlierBundle earlier;
  TempFile manifest_temp;
  std::vector<std::string> created;
  std::vector<support::RemovedOnSignal> created_removed;
  std::vector<PlannedFile> temps;
  bool done = false;

  StagedBundle(Fd fd, fs::path path) : rootfd(std::move(fd)), root(std::move(path)) {}
  StagedBundle(const StagedBundle&) = delete;
  StagedBundle& operator=(const StagedBundle&) = delete;
  ~StagedBundle() {
    if (done) return;
    discard(rootfd.get(), slugs, temps, 0, created);
    if (!manifest_temp.name.empty()) ::unlinkat(rootfd.get(), manifest_temp.name.c_str(), 0);
  }
  // Puts every file in place, then the manifest, then removes what the
  // earlier bundle named and this one does not write again. Run with the
  // signals held.
  void commit();
};

// Checks the bundle's names against what the folder holds and writes its
// files under temporary names; the folder's bundle stays as it was.
std::unique_ptr<StagedBundle> stage_bundle(const FixtureBundle& bundle, Fd rootfd,
                                           const fs::path& root) {
  auto staged = std::make_unique<StagedBundle>(std::move(rootfd), root);
  StagedBundle& st = *staged;
  const int rfd = st.rootfd.get();
  st.manifest_path = shown(root, "MANIFEST.json");
  const std::string& manifest_path = st.manifest_path;
  check_target(rfd, "MANIFEST.json", manifest_path);

  // Every name first, so a clash is settled before anything is written.
  std::vector<std::string> names;
  for (const Scenario& scenario : bundle.scenarios) names.push_back(scenario.name);
  st.slugs = _unique_slugs(names);
  const std::vector<std::string>& slugs = st.slugs;
  auto& files = st.files;
  files.resize(bundle.scenarios.size());
  for (std::size_t i = 0; i < bundle.scenarios.size(); ++i) {
    std::set<std::string> used;
    for (const BoundaryFixture& fixture : bundle.scenarios[i].fixtures) {
      if (!file_shaped(fixture)) {
        files[i].emplace_back();
        continue;
      }
      const std::string name =
          _unique_name(_fit_stem(_sanitize_key(fixture.ref.key)), ".csv", used);
      // Escape guard: the file must land directly in its scenario folder.
      if (!safe_component(name))
        throw std::invalid_argument("boundary key " + support::py_repr(fixture.ref.key) +
                                    " would escape the output directory");
      files[i].emplace_back(name);
    }
  }
  refuse_run_input_at(rfd, "MANIFEST.json", manifest_path);
  st.earlier = read_earlier_manifest(rfd, bundle.program_name, manifest_path);
  const EarlierBundle& earlier = st.earlier;
  // Nothing korvane did not write is replaced: a manifest that is not this
  // program's bundle, or a file at a name this run writes that the earlier
  // bundle did not list, stops the run before anything is written.
  if (earlier.state == EarlierBundle::State::Foreign) fail_not_ours(manifest_path);
  if (earlier.state == EarlierBundle::State::Ours)
    check_writable(rfd, "MANIFEST.json", manifest_path);
  for (std::size_t i = 0; i < bundle.scenarios.size(); ++i) {
    const int d = ::openat(rfd, slugs[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) continue;  // made by this run, or refused with its reason below
    Fd dir(d);
    for (const auto& name : files[i]) {
      if (!name) continue;
      const std::string path = shown(root, slugs[i], *name);
      const mode_t kind = kind_at(dir.get(), *name, path);
      if (kind == S_IFLNK) fail_link(path);
      if (kind != 0 && earlier.files.count({slugs[i], *name}) == 0) fail_not_ours(path);
      if (kind == S_IFREG) {
        check_writable(dir.get(), *name, path);
        refuse_run_input_at(dir.get(), *name, path);
      }
    }
  }

  // The manifest: the bundle's JSON form without rows, naming each file.
  Json manifest = bundle.to_dict();
  Json& scenarios = manifest["scenarios"];
  for (std::size_t i = 0; i < files.size(); ++i) {
    Json& fixtures = scenarios[i]["fixtures"];
    for (std::size_t j = 0; j < files[i].size(); ++j) {
      fixtures[j]["sequence"] = Json::array();
      fixtures[j]["csv_path"] = files[i][j] ? Json(slugs[i] + "/" + *files[i][j]) : Json(nullptr);
    }
  }

  // Every CSV and the manifest under a temporary name; the earlier bundle
  // stays whole until all of them are complete (CSV files in place without
  // the manifest naming them would be files of nobody's bundle).
  for (std::size_t i = 0; i < bundle.scenarios.size(); ++i) {
    const std::string& slug = slugs[i];
    const support::SignalHold hold;
    if (::mkdirat(rfd, slug.c_str(), 0777) == 0) {
      st.created.push_back(slug);
      st.created_removed.emplace_back(rfd, slug, true);
    } else if (errno != EEXIST) {
      fail_os(errno, shown(root, slug));
    }
    Fd dir = open_folder(rfd, slug, shown(root, slug));
    std::set<std::string> avoid;
    for (const auto& name : files[i])
      if (name) avoid.insert(support::lower(*name));
    const auto& fixtures = bundle.scenarios[i].fixtures;
    for (std::size_t j = 0; j < fixtures.size(); ++j) {
      if (!files[i][j]) continue;
      check_target(dir.get(), *files[i][j], shown(root, slug, *files[i][j]));
      st.temps.push_back({i, *files[i][j],
                          write_temp(rfd, dir.get(), csv_text(fixtures[j]), avoid, root, slug,
                                     ".csv", *files[i][j])});
    }
  }
  check_target(rfd, "MANIFEST.json", manifest_path);
  st.manifest_temp = write_temp(rfd, rfd, support::dumps(manifest, 2) + "\n", {"manifest.json"},
                                root, "", ".json", "MANIFEST.json");
  return staged;
}

void StagedBundle::commit() {
  const int rfd = rootfd.get();
  std::size_t renamed = 0;
  std::vector<PutBack> backs(temps.size());
  PutBack manifest_back;
  // A file that cannot be put in place (or a manifest) takes back those put
  // in place before it, the last first, and the folders this run made: the
  // earlier bundle stays as it was, not mixed with part of this one.
  auto take_all_back = [&] {
    for (std::size_t k = renamed; k-- > 0;) {
      const int d = ::openat(rfd, slugs[temps[k].scenario].c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (d < 0) continue;
      Fd dir(d);
      take_back(dir.get(), temps[k].name, backs[k]);
    }
    discard(rfd, slugs, temps, renamed, created);
  };
  try {
    std::optional<Fd> dir;
    std::size_t dir_scenario = 0;
    for (; renamed < temps.size(); ++renamed) {
      const PlannedFile& p = temps[renamed];
      const std::string& slug = slugs[p.scenario];
      if (!dir || dir_scenario != p.scenario) {
        dir.emplace(open_folder(rfd, slug, shown(root, slug)));
        dir_scenario = p.scenario;
      }
      check_target(dir->get(), p.name, shown(root, slug, p.name));
      put_in_place(dir->get(), temps[renamed].temp, p.name, shown(root, slug, p.name),
                   backs[renamed]);
    }
    put_in_place(rfd, manifest_temp, "MANIFEST.json", manifest_path, manifest_back);
  } catch (...) {
    done = true;
    take_all_back();
    ::unlinkat(rfd, manifest_temp.name.c_str(), 0);
    throw;
  }
  done = true;
  // The bundle is whole: the old files' hidden names go.
  for (std::size_t k = 0; k < temps.size(); ++k) {
    if (backs[k].kind != PutBack::Kind::Restore) continue;
    const int d = ::openat(rfd, slugs[temps[k].scenario].c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) continue;
    Fd dir(d);
    ::unlinkat(dir.get(), backs[k].backup.c_str(), 0);
  }
  if (manifest_back.kind == PutBack::Kind::Restore)
    ::unlinkat(rfd, manifest_back.backup.c_str(), 0);

  // What the earlier manifest named and this run did not write again goes,
  // and so do its folders once empty. Only plain files in real folders.
  std::set<std::string> written;
  for (std::size_t i = 0; i < files.size(); ++i)
    for (const auto& name : files[i])
      if (name) written.insert(support::lower(slugs[i] + "/" + *name));
  for (const auto& [folder, name] : earlier.files) {
    if (written.count(support::lower(folder + "/" + name)) != 0) continue;
    const int d = ::openat(rfd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (d < 0) continue;
    Fd dir(d);
    if (kind_at(dir.get(), name, shown(root, folder, name)) != S_IFREG) continue;
    if (is_run_input_at(dir.get(), name)) continue;
    if (::unlinkat(dir.get(), name.c_str(), 0) != 0 && errno != ENOENT)
      fail_os(errno, shown(root, folder, name));
  }
  std::set<std::string> current;
  for (const std::string& slug : slugs) current.insert(slug);
  for (const std::string& folder : earlier.folders) {
    if (current.count(folder) != 0) continue;
    if (::unlinkat(rfd, folder.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
        errno != ENOTEMPTY && errno != EEXIST && errno != ENOTDIR)
      fail_os(errno, shown(root, folder));
  }
}

Fd open_root(const fs::path& path) {
  const std::string root_text = path.string();
  const int rfd = ::open(root_text.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rfd < 0) fail_os(errno, root_text);
  return Fd(rfd);
}

// The folders a run makes on the way to the root `path`, which go again
// when it fails or a signal ends it: a failed run leaves nothing of its own.
support::MadeFolders make_folders_to(const fs::path& path) {
  try {
    return support::MadeFolders(path.string());
  } catch (const support::OutputError& e) {
    fail_os(e.err, path.string());
  }
}

}  // namespace

void FixtureBundle::write_csv_dir(const std::filesystem::path& path) const {
  support::MadeFolders made = make_folders_to(path);
  const fs::path root(path.string());
  const std::unique_ptr<StagedBundle> staged = stage_bundle(*this, open_root(root), root);
  // Into place with the signals held: a signal half way would leave a
  // bundle of two runs.
  const support::SignalHold hold;
  staged->commit();
  made.keep();
}

std::string _program_folder(const std::optional<std::string>& program_name) {
  if (!program_name || support::strip(*program_name).empty()) return "program";
  const std::string name = _sanitize_key(*program_name);
  if (name == "." || name == "..") return "program";
  return _fit_stem(name);
}

void write_program_csv_dirs(const std::filesystem::path& path,
                            const std::vector<const FixtureBundle*>& bundles) {
  support::MadeFolders made = make_folders_to(path);
  const fs::path root(path.string());
  const Fd rootfd = open_root(root);
  std::vector<std::string> folders;
  std::set<std::string> used;
  for (const FixtureBundle* bundle : bundles)
    folders.push_back(_unique_name(_program_folder(bundle->program_name), "", used));
  // Every program's bundle is checked and written aside before any is put
  // in place: a program whose folder refuses it leaves every folder as it
  // was.
  std::vector<std::string> created;
  std::vector<support::RemovedOnSignal> created_removed;
  // The program folders this run made go again when it fails (after the
  // staged bundles inside them, declared later).
  struct Remove {
    int fd;
    std::vector<std::string>& names;
    bool keep = false;
    ~Remove() {
      if (keep) return;
      for (auto it = names.rbegin(); it != names.rend(); ++it)
        ::unlinkat(fd, it->c_str(), AT_REMOVEDIR);
    }
  } remove{rootfd.get(), created};
  std::vector<std::unique_ptr<StagedBundle>> staged;
  for (std::size_t i = 0; i < bundles.size(); ++i) {
    const std::string& folder = folders[i];
    {
      const support::SignalHold hold;
      if (::mkdirat(rootfd.get(), folder.c_str(), 0777) == 0) {
        created.push_back(folder);
        created_removed.emplace_back(rootfd.get(), folder, true);
      } else if (errno != EEXIST) {
        fail_os(errno, shown(root, folder));
      }
    }
    Fd dir = open_folder(rootfd.get(), folder, shown(root, folder));
    staged.push_back(stage_bundle(*bundles[i], std::move(dir), root / folder));
  }
  // Into place with the signals held; a bundle not committed when one
  // fails is discarded (its temporary files, the folders it made).
  const support::SignalHold hold;
  try {
    for (const auto& each : staged) each->commit();
  } catch (...) {
    staged.clear();
    throw;
  }
  remove.keep = true;
  made.keep();
}

}  // namespace korvane::generators::data
