// libFuzzer target for copybook expansion: the bytes are a main source text
// expanded against a small fixed copybook folder (nested, self-copying,
// REPLACING-friendly and over-wide copybooks), in fixed and free form;
// REPLACE, the blanking of COPY statements, the decoders and the 72-column
// re-fit run on the same bytes. Expected refusals are korvane errors;
// anything else is a finding.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "korvane/preprocess/include_engine.hpp"
#include "korvane/preprocess/word_swap.hpp"
#include "korvane/support/text.hpp"

namespace {

const std::string& copybook_dir() {
  static const std::string dir = [] {
    const auto d = std::filesystem::temp_directory_path() /
                   ("korvane_fuzz_expand_" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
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
