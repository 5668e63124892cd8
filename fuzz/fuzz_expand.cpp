// libFuzzer target for copybook expansion: the bytes are a main source text
// expanded against a small fixed copybook folder (nested, self-copying,
// REPLACING-friendly and over-wide copybooks), in fixed and free form;
// REPLACE, the blanking of COPY statements, the decoders and the 72-column
// re-fit run on the same bytes. Expected refusals are korvane errors;
// anything else is a finding.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "korvane/preprocess/copybook_expansion.hpp"
#include "korvane/preprocess/replace_statement.hpp"
#include "korvane/support/text.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDirPrefix = "korvane_fuzz_expand_";

// Folders left by runs that ended without their exit handlers (a crash, a
// timeout): their process is gone.
void sweep_stale_dirs() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kDirPrefix, 0) != 0) continue;
    const std::string digits = name.substr(kDirPrefix.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const long pid = std::strtol(digits.c_str(), nullptr, 10);
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    fs::remove_all(entry.path(), ec);
  }
}

std::string& made_dir() {
  static std::string dir;
  return dir;
}

void remove_made_dir() {
  std::error_code ec;
  if (!made_dir().empty()) fs::remove_all(made_dir(), ec);
}

const std::string& copybook_dir() {
  static const std::string dir = [] {
    sweep_stale_dirs();
    const auto d =
        fs::temp_directory_path() / (std::string(kDirPrefix) + std::to_string(::getpid()));
    fs::create_directories(d);
    // libFuzzer ends a run that reaches its time or run limit through exit().
    made_dir() = d.string();
    std::atexit(remove_made_dir);
    const std::pair<const char*, const char*> books[] = {
        {"REC.cpy", "       01 :P:-REC.\n           05 :P:-ID PIC 9(4).\n"},
        {"NEST.cpy", "       COPY REC.\n       COPY LEAF REPLACING ==X== BY ==Y==.\n"},
        {"LEAF.cpy", "       05 X PIC X.\n"},
        {"SELF.cpy", "       COPY SELF.\n"},
        {"EMPTY.cpy", ""},
        {"WIDE.cpy",
         "       05 :P:-A PIC X(30) VALUE 'A  LITERAL  WITH  BLANKS  '.           \n"
         "      D    DISPLAY :P:-A :P:-A :P:-A :P:-A :P:-A :P:-A :P:-A :P:-A.\n"},
    };
    for (const auto& [name, text] : books) std::ofstream(d / name, std::ios::binary) << text;
    return d.string();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Any bytes go through the decoders, both policies.
  for (const char* encoding : {"utf-8-sig", "utf-16", "cp037", "ascii"}) {
    std::vector<std::string> decode_warnings;
    korvane::preprocess::convert_to_utf8(text, encoding, "<fuzz>", &decode_warnings);
    try {
      korvane::preprocess::convert_to_utf8(text, encoding, "<fuzz>", nullptr, "strict");
    } catch (const korvane::Error&) {
    }
  }
  if (!korvane::support::is_valid_utf8(text)) return 0;
  for (const auto line : korvane::support::splitlines(text))
    korvane::preprocess::include_engine_detail::fit_fixed_format_width(line);
  std::vector<std::string> warnings;
  korvane::preprocess::apply_word_swaps(text, &warnings);
  korvane::preprocess::strip_unexpanded_copy_statements(text, &warnings);
  for (bool free_form : {false, true}) {
    korvane::preprocess::ExpansionOptions options;
    options.free_form = free_form;
    options.max_nesting_depth = 8;
    options.max_total_size = 1 << 20;
    try {
      korvane::preprocess::expand_copybooks(text, {copybook_dir()}, options);
    } catch (const korvane::Error&) {
      // Refusals (not found, cycles, limits, traversal) are expected.
    }
  }
  return 0;
}
