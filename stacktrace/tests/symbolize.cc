// Compares the library's address -> function/file/line answers, inline
// chains included, with llvm-symbolizer over every byte of the fixture
// programs' functions, for each DWARF flavour the fixtures are built in.
#include "stacktrace/state.h"

#include "stacktrace/tests/runtime_noise.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Two independent answers for the same addresses meet here as vectors of this type, innermost
// frame first, and are compared with ==. The ELF symbol table supplies the addresses;
// llvm-symbolizer answers them in one batch run whose JSON is parsed into frames, while the
// library answers one address at a time through the collect callback. File names are cut to their
// last component on both sides. Library errors reach the first test through the global last_error,
// which has to be set before the state is created and cleared before the string it points to goes
// away. A fixture that is not built skips its test.
struct frame {
  std::string function, file;
  int line;
  bool operator==(const frame &o) const {
    return function == o.function && file == o.file && line == o.line;
  }
};

// A path without a slash comes back whole; "src/chain.c" gives "chain.c". This removes build
// directory differences before file names are compared.
std::string base_name(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string describe(const std::vector<frame> &frames) {
  std::string s;
  for (const frame &f : frames)
    s += "[" + f.function + " " + f.file + ":" + std::to_string(f.line) + "]";
  return s;
}

struct symbol {
  std::uint64_t address, size;
  std::string name;
};

// The function symbols of a 64-bit ELF file, read independently of the
// library under test.
std::vector<symbol> function_symbols(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  std::vector<symbol> out;
  // A missing or truncated file gives an empty list, which the caller has to notice for itself.
  if (bytes.size() < sizeof(Elf64_Ehdr))
    return out;
  const char *base = bytes.data();
  Elf64_Ehdr eh;
  // Headers and symbols are copied out with memcpy because a byte buffer at an arbitrary offset
  // need not be aligned for the ELF structures.
  std::memcpy(&eh, base, sizeof eh);
  for (int i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, base + eh.e_shoff + i * sizeof sh, sizeof sh);
    if (sh.sh_type != SHT_SYMTAB)
      continue;
    Elf64_Shdr str;
    // For a symbol table section, sh_link is the index of the string table that holds its names.
    std::memcpy(&str, base + eh.e_shoff + sh.sh_link * sizeof str, sizeof str);
    for (std::size_t j = 0; j < sh.sh_size / sizeof(Elf64_Sym); ++j) {
      Elf64_Sym s;
      std::memcpy(&s, base + sh.sh_offset + j * sizeof s, sizeof s);
      // Undefined and zero-sized symbols cover no bytes of this file, so they would give no
      // address to look up. Aliases are kept, so two entries may share one address range.
      if (ELF64_ST_TYPE(s.st_info) == STT_FUNC && s.st_size > 0 &&
          s.st_shndx != SHN_UNDEF)
        out.push_back({s.st_value, s.st_size,
                       std::string(base + str.sh_offset + s.st_name)});
    }
  }
  return out;
}

// A minimal reader for llvm-symbolizer's JSON lines: objects, arrays,
// strings and numbers.
struct json {
  // The reader gives each value it parses another kind; null is left for the placeholder that
  // operator[] returns.
  enum kind { null, number, string, array, object } k = null;
  double num = 0;
  std::string str;
  std::vector<json> items;
  std::map<std::string, json> fields;

  // An absent key yields a shared empty value instead of inserting one, so chained lookups need no
  // checks: a missing "Symbol" has no items and a missing "Line" reads as 0.
  const json &operator[](const std::string &key) const {
    static const json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
};

struct json_reader {
  // Cursor into a NUL-terminated string owned by the caller, which must outlive the reader. Each
  // method leaves it just after what it consumed.
  const char *p;
  void blank() {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
      ++p;
  }
  std::string text() {
    std::string s;
    ++p; // opening quote
    while (*p != '\0' && *p != '"') {
      // The backslash is dropped and the next character is taken literally, so an escaped quote
      // joins the text instead of ending it.
      if (*p == '\\' && p[1] != '\0')
        ++p;
      s += *p++;
    }
    if (*p == '"')
      ++p;
    return s;
  }
  // Chooses the kind from the first non-blank character and calls itself for members and elements.
  // The loops also stop at the terminating NUL, so an unclosed object or array returns what was
  // read so far.
  json value() {
    json v;
    blank();
    if (*p == '{') {
      v.k = json::object;
      ++p;
      for (blank(); *p != '\0' && *p != '}'; blank()) {
        std::string key = text();
        blank();
        ++p; // colon
        v.fields[key] = value();
        blank();
        if (*p == ',')
          ++p;
      }
      if (*p == '}')
        ++p;
    } else if (*p == '[') {
      v.k = json::array;
      ++p;
      for (blank(); *p != '\0' && *p != ']'; blank()) {
        v.items.push_back(value());
        blank();
        if (*p == ',')
          ++p;
      }
      if (*p == ']')
        ++p;
    } else if (*p == '"') {
      v.k = json::string;
      v.str = text();
    } else {
      v.k = json::number;
      char *end;
      v.num = std::strtod(p, &end);
      // When strtod consumes nothing, end equals p; stepping one character keeps the enclosing
      // array loop moving forward.
      p = end == p ? p + 1 : end;
    }
    return v;
  }
};

// Returns the first executable candidate in the order listed, or an empty string, on which the
// caller skips the test.
std::string symbolizer() {
  for (const char *dir : {"/usr/bin/", "/usr/local/bin/", "/usr/lib/llvm-14/bin/"}) {
    std::string path = std::string(dir) + "llvm-symbolizer";
    if (access(path.c_str(), X_OK) == 0)
      return path;
  }
  return "";
}

// llvm-symbolizer's frames for each address.
std::map<std::uint64_t, std::vector<frame>>
llvm_frames(const std::string &tool, const std::string &exe,
            const std::vector<std::uint64_t> &addresses) {
  std::string text;
  for (std::uint64_t a : addresses) {
    // The longest line is "0x", 16 hex digits, a newline and the NUL: 20 bytes.
    char line[32];
    std::snprintf(line, sizeof line, "0x%llx\n",
                  static_cast<unsigned long long>(a));
    text += line;
  }
  // One process answers the whole list, since a run per address would be far slower. Names stay
  // mangled because collect stores the library's names unchanged.
  std::optional<std::string> answer = zor_test::oracle_output(
      {tool, "--obj=" + exe, "--no-demangle", "--output-style=JSON"}, text);
  EXPECT_TRUE(answer.has_value()) << tool << " failed on " << exe;
  std::string output = answer.value_or("");
  std::map<std::uint64_t, std::vector<frame>> result;

  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos)
      end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty())
      continue;
    json_reader r{line.c_str()};
    json o = r.value();
    // The address arrives as a JSON string; base 16 accepts its 0x prefix, so "0x1139" becomes the
    // same number that was asked for and can serve as the key.
    std::uint64_t address = std::strtoull(o["Address"].str.c_str(), nullptr, 16);
    std::vector<frame> frames;
    for (const json &f : o["Symbol"].items)
      frames.push_back({f["FunctionName"].str, base_name(f["FileName"].str),
                        static_cast<int>(f["Line"].num)});
    // An address asked twice, as happens with aliased symbols, just overwrites its entry.
    result[address] = frames;
  }
  return result;
}

// While this is null, record_error drops its messages.
std::string *last_error;

// Messages with a negative errnum, and those recognised as sanitizer runtime noise, are left out
// of the text that the first test requires to be empty.
void record_error(void *, const char *message, int errnum) {
  if (errnum >= 0 && last_error != nullptr && !from_sanitizer_runtime(message))
    *last_error += std::string(message) + "\n";
}

int collect(void *data, std::uintptr_t, const char *file, int line,
            const char *function) {
  auto *frames = static_cast<std::vector<frame> *>(data);
  frames->push_back({function != nullptr ? function : "??",
                     file != nullptr ? base_name(file) : "", line});
  return 0;
}

std::string fixture_path(const std::string &name) {
  return zor_test::binary_dir() + "/stacktrace/fixtures/" + name;
}

class Symbolize : public ::testing::TestWithParam<const char *> {};

TEST_P(Symbolize, AgreesWithLlvmSymbolizerOnEveryFunctionByte) {
  std::string tool = symbolizer();
  if (tool.empty())
    GTEST_SKIP() << "llvm-symbolizer is not installed";
  std::string exe = fixture_path(GetParam());
  if (access(exe.c_str(), R_OK) != 0)
    GTEST_SKIP() << "fixture " << exe << " was not built";

  std::vector<symbol> symbols = function_symbols(exe);
  std::vector<std::uint64_t> addresses;
  std::map<std::uint64_t, std::string> symbol_at;
  for (const symbol &s : symbols)
    for (std::uint64_t a = s.address; a < s.address + s.size; ++a) {
      addresses.push_back(a);
      // With aliases the later symbol's name wins; the name adjustment further down compares
      // against this one.
      symbol_at[a] = s.name;
    }
  // Stops an unreadable or nearly empty symbol table from passing with nothing compared.
  ASSERT_GT(addresses.size(), 200u);
  auto expected = llvm_frames(tool, exe, addresses);

  std::string errors;
  last_error = &errors;
  // A file that is not the running program is read at its file addresses.
  stackwalk_state *state =
      stackwalk_new_state(exe.c_str(), 0, record_error, nullptr);
  ASSERT_NE(state, nullptr);

  // Matched against the outermost frame's file, so code inlined from elsewhere still counts when
  // its containing function is in one of these.
  const std::set<std::string> sources = {"main.c", "chain.c", "chain.h",
                                         "shapes.cc", "mixes.cc"};
  int compared = 0, inline_chains = 0;
  std::vector<std::string> mismatches;
  for (std::uint64_t a : addresses) {
    const std::vector<frame> &want = expected[a];
    // Only the fixture's own code: llvm-symbolizer falls back to the
    // symbol table for the C runtime's start-up code, which has no DWARF.
    if (want.empty() || sources.count(want.back().file) == 0)
      continue;
    std::vector<frame> got;
    stackwalk_pc_to_lines(state, a, collect, record_error, &got);
    ++compared;
    // More than one frame for an address means at least one inlined call.
    if (got.size() > 1)
      ++inline_chains;
    // A copy, because only the outermost name may be replaced, and only when llvm's name equals
    // the ELF symbol. File, line and the inner frames must still agree exactly.
    std::vector<frame> adjusted = want;
    // llvm-symbolizer names the outermost frame after the ELF symbol when
    // the DWARF entry has no linkage name (constructor aliases, clones):
    // accept our DWARF name there.
    if (!got.empty() && got.size() == want.size() &&
        adjusted.back().function == symbol_at[a] &&
        adjusted.back().function != got.back().function)
      adjusted.back().function = got.back().function;
    // Only the first ten differences are kept for the report; the loop still visits the remaining
    // addresses, so the counts below stay complete.
    if (got != adjusted && mismatches.size() < 10) {
      char where[32];
      std::snprintf(where, sizeof where, "0x%llx",
                    static_cast<unsigned long long>(a));
      mismatches.push_back(std::string(where) + ": llvm " + describe(want) +
                           " ours " + describe(got));
    }
  }
  last_error = nullptr;
  EXPECT_EQ(errors, "");
  // Guards against the source filter discarding nearly everything, which would leave no mismatches
  // to report.
  EXPECT_GT(compared, 200);
  for (const std::string &m : mismatches)
    ADD_FAILURE() << m;
  if (std::string(GetParam()) == "gcc_inline") {
    EXPECT_GT(inline_chains, 10) << "the optimised fixture has inlined calls";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Symbolize,
                         ::testing::Values("gcc_dwarf2", "gcc_dwarf3",
                                           "gcc_dwarf4", "gcc_dwarf64",
                                           "gcc_inline", "clang_dwarf2",
                                           "clang_dwarf4"),
                         zor_test::value_name);

// The optimised fixture inlines chain_g (and chain_h within it) into
// chain_f: some address inside chain_f reports all three, innermost first,
// each caller at the call site of the function inlined into it.
TEST(Symbolize, ReportsInlineChainsInnermostFirst) {
  std::string exe = fixture_path("gcc_inline");
  if (access(exe.c_str(), R_OK) != 0)
    GTEST_SKIP() << "fixture " << exe << " was not built";
  stackwalk_state *state =
      stackwalk_new_state(exe.c_str(), 0, record_error, nullptr);
  ASSERT_NE(state, nullptr);
  // Set by the first matching address, which ends the scan; the final expectation fails if no
  // address in chain_f has the full chain.
  bool seen = false;
  for (const symbol &s : function_symbols(exe)) {
    if (s.name != "chain_f")
      continue;
    for (std::uint64_t a = s.address; a < s.address + s.size && !seen; ++a) {
      std::vector<frame> got;
      stackwalk_pc_to_lines(state, a, collect, record_error, &got);
      if (got.size() == 3 && got[0].function == "chain_h") {
        seen = true;
        EXPECT_EQ(got[0].file, "chain.h");
        EXPECT_EQ(got[1].function, "chain_g");
        EXPECT_EQ(got[1].file, "chain.h"); // chain_h's call site in chain_g
        EXPECT_EQ(got[2].function, "chain_f");
        EXPECT_EQ(got[2].file, "chain.c"); // chain_g's call site in chain_f
        // Tied to the line of the call in the fixture's chain.c, so moving that call means
        // updating this number.
        EXPECT_EQ(got[2].line, 6);
      }
    }
  }
  EXPECT_TRUE(seen);
}

// In threaded mode several threads share one state from its first lookup
// on: each gets the answers a state of its own gives.
TEST(Symbolize, ThreadsSharingOneStateGetTheSingleThreadedAnswers) {
  std::string exe = fixture_path("gcc_inline");
  if (access(exe.c_str(), R_OK) != 0)
    GTEST_SKIP() << "fixture " << exe << " was not built";
  std::vector<std::uint64_t> addresses;
  for (const symbol &s : function_symbols(exe))
    for (std::uint64_t a = s.address; a < s.address + s.size; a += 2)
      addresses.push_back(a);

  // Adds one entry per address even when no frame is reported, so results from different states
  // line up by position.
  auto answers = [&](stackwalk_state *state) {
    std::vector<std::vector<frame>> all;
    for (std::uint64_t a : addresses) {
      all.emplace_back();
      stackwalk_pc_to_lines(state, a, collect, record_error, &all.back());
    }
    return all;
  };
  auto expected = answers(stackwalk_new_state(exe.c_str(), 0, record_error,
                                              nullptr));
  // No lookup is made on this state before the threads start; one made here would hide the
  // concurrent first use that the test is meant to exercise.
  stackwalk_state *shared =
      stackwalk_new_state(exe.c_str(), 1, record_error, nullptr);
  // Sized up front so that each thread assigns to its own element and the vector does not
  // reallocate underneath them.
  std::vector<std::vector<std::vector<frame>>> got(4);
  std::vector<std::thread> threads;
  for (auto &g : got)
    threads.emplace_back([&] { g = answers(shared); });
  // All threads must finish before their results are read below.
  for (std::thread &t : threads)
    t.join();
  for (const auto &g : got)
    EXPECT_TRUE(g == expected);
}

} // namespace
