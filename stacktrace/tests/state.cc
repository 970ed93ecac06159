// Tests of the stack-trace state: walking and symbolising.
//
// Compares the library's address -> function/file/line answers, inline
// chains included, with llvm-symbolizer over every byte of the fixture
// programs' functions, for each DWARF flavour the fixtures are built in and
// for the fixtures written by hand as assembly, which are also checked
// against the answers they were written to give.
#include "stacktrace/state.h"

#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ucontext.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "stacktrace/tests/elf-builder.h"
#include "stacktrace/tests/runtime-noise.h"
#include "tests/support/names.h"
#include "tests/support/process.h"

namespace {

// One callback report, copied into strings because the test reads it after the walk has returned.
// record_frame fills it from a walk or a line lookup; record_symbol reuses it with the symbol's
// start address in pc.
struct reported {
  std::uintptr_t pc;
  std::string file, function;
  int line;
};

// Passed as the data pointer to both callbacks, so the frames and the error text of one test end
// up together. The state pointer and the skip count travel along so that the walk_* functions need
// a single argument.
struct probe {
  stackwalk_state *state = nullptr;
  int skip = 0;
  int stop_at = 0; // frame number whose callback returns 1, 0 for none
  std::vector<reported> frames;
  std::string errors;
};

// Keeps the error number beside the message, so a test can pin both, as in "close 9". Negative
// numbers are kept too, unlike in collect_error.
void record_error(void *data, const char *message, int errnum) {
  if (from_sanitizer_runtime(message))
    return;
  auto *p = static_cast<probe *>(data);
  p->errors += std::string(message) + " " + std::to_string(errnum) + "\n";
}

int record_frame(void *data, std::uintptr_t pc, const char *file, int line,
                 const char *function) {
  // A null file or function becomes an empty string, since building a std::string from a null
  // pointer is undefined.
  auto *p = static_cast<probe *>(data);
  p->frames.push_back({pc, file != nullptr ? file : "",
                       function != nullptr ? function : "", line});
  // The size is compared after the push, so with stop_at 3 the third call returns 1 and exactly
  // three frames have been stored.
  return p->stop_at != 0 && static_cast<int>(p->frames.size()) == p->stop_at;
}

// Written by walk_leaf just before it walks the stack; the test compares it with the line reported
// for the innermost frame.
int walk_call_line;

} // namespace

// A chain of three calls that cannot be inlined or turned into jumps, so
// that each keeps its frame.
extern "C" __attribute__((noinline)) int walk_leaf(probe *p) {
  // __LINE__ + 1 names the line right after this one, so the call must stay directly below: a line
  // put between the two would make the line check fail.
  walk_call_line = __LINE__ + 1;
  int r = stackwalk_walk_full(p->state, p->skip, record_frame, record_error, p);
  // Work left to do after the call keeps it from becoming a tail call, which would replace this
  // frame with the callee's. The empty statement emits no instruction of its own.
  __asm__ volatile("" ::: "memory");
  return r;
}

// C linkage keeps the symbol name unmangled, so the tests can compare it with the plain text
// "walk_middle".
extern "C" __attribute__((noinline)) int walk_middle(probe *p) {
  int r = walk_leaf(p);
  __asm__ volatile("" ::: "memory");
  return r;
}

extern "C" __attribute__((noinline)) int walk_outer(probe *p) {
  int r = walk_middle(p);
  __asm__ volatile("" ::: "memory");
  return r;
}

namespace {

// Names in the order the callback received them, innermost first. A frame reported without a
// function name shows as an empty string, so the indexes still match p.frames.
std::vector<std::string> names(const probe &p) {
  std::vector<std::string> n;
  for (const reported &r : p.frames)
    n.push_back(r.function);
  return n;
}

TEST(StackwalkWalk, ReportsTheCallersFramesWithOurFunctionsFilesAndLines) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
  ASSERT_NE(p.state, nullptr);
  EXPECT_EQ(walk_outer(&p), 0);
  // Four frames are needed because n[3] is read below; a shorter walk stops here and prints the
  // recorded errors.
  ASSERT_GE(p.frames.size(), 4u) << p.errors;
  std::vector<std::string> n = names(p);
  EXPECT_EQ(n[0], "walk_leaf");
  EXPECT_EQ(n[1], "walk_middle");
  EXPECT_EQ(n[2], "walk_outer");
  // The caller is the member function that gtest generates for this test. Its name carries the
  // test's class name and mangling as well, so the check looks for a part of it.
  EXPECT_NE(n[3].find("TestBody"), std::string::npos) << n[3];
  // The directory in front depends on how the build names its sources, so the end of the path is
  // what gets compared. The size check comes first because a shorter path would make the
  // subtraction wrap around and substr throw.
  const std::string suffix = "stacktrace/tests/state.cc";
  ASSERT_GE(p.frames[0].file.size(), suffix.size());
  EXPECT_EQ(p.frames[0].file.substr(p.frames[0].file.size() - suffix.size()),
            suffix);
  EXPECT_EQ(p.frames[0].line, walk_call_line)
      << "the return address is looked up one byte back, in the call";
  EXPECT_EQ(p.errors, "");
}

TEST(StackwalkWalk, SkippedFramesAreNeverReported) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
  // Without skipping, the first two frames are walk_leaf and walk_middle, as the test above shows;
  // skipping 2 must therefore make walk_outer the first one reported.
  p.skip = 2;
  walk_outer(&p);
  ASSERT_FALSE(p.frames.empty());
  EXPECT_EQ(names(p)[0], "walk_outer");
  for (const std::string &n : names(p)) {
    EXPECT_NE(n, "walk_leaf");
    EXPECT_NE(n, "walk_middle");
    EXPECT_EQ(n.find("stackwalk_walk_full"), std::string::npos);
  }
}

TEST(StackwalkWalk, NonZeroCallbackResultEndsTheWalk) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
  p.stop_at = 3;
  // The callback's 1 comes back as the result of stackwalk_walk_full and is passed up unchanged
  // through the three walk_* functions.
  EXPECT_EQ(walk_outer(&p), 1);
  EXPECT_EQ(p.frames.size(), 3u);
}

#if defined(__x86_64__)
// A signal handler has no parameter for user data, so the test hands its probe over through this
// variable, which must be set before the signal is raised.
probe *signal_probe;
volatile std::uintptr_t interrupted_pc;

void on_signal(int, siginfo_t *, void *context) {
  // RIP in the saved context is the instruction at which the interrupted code will resume. It is
  // stored before the walk so that the test can look for exactly this value among the frames.
  interrupted_pc =
      static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP];
  stackwalk_walk_full(signal_probe->state, 0, record_frame, record_error,
                      signal_probe);
}

TEST(StackwalkWalk, InterruptedInstructionIsLookedUpUnchanged) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
  signal_probe = &p;
  // The braces zero both structures, which on Linux also leaves sa_mask empty, so no further
  // signals are blocked while the handler runs.
  struct sigaction sa {
  }, old{};
  sa.sa_sigaction = on_signal;
  // SA_SIGINFO selects the three-argument handler; without it on_signal would not be given a valid
  // context pointer.
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR1, &sa, &old);
  // raise returns after the handler has run in this thread, so p.frames is complete when the old
  // action is put back and the frames are examined.
  raise(SIGUSR1);
  sigaction(SIGUSR1, &old, nullptr);
  // A return address is looked up one byte back to land in the call, but an interrupted pc is no
  // return address. If RIP is 0x1000, a frame with 0x1000 must be there, and 0xfff would mean that
  // it was adjusted like one.
  bool exact = false, minus_one = false;
  for (const reported &r : p.frames) {
    exact |= r.pc == interrupted_pc;
    minus_one |= r.pc == interrupted_pc - 1;
  }
  EXPECT_TRUE(exact) << "the frame a signal interrupted keeps its pc";
  EXPECT_FALSE(minus_one);
}
#endif

// The path cannot be opened, yet the walk still names walk_leaf, and the empty error text shows
// that the fallback is silent.
TEST(StackwalkState, MissingExecutableNameFallsBackToTheRunningProgram) {
  probe p;
  p.state =
      stackwalk_new_state("/nonexistent/zor-program", 0, record_error, &p);
  walk_outer(&p);
  ASSERT_FALSE(p.frames.empty());
  EXPECT_EQ(names(p)[0], "walk_leaf");
  EXPECT_EQ(p.errors, "");
}

TEST(StackwalkState, UnreadableExecutableIsReportedOnceThenMarkedFailed) {
  // The file exists and opens, so the fallback for a missing name does not apply and the failure
  // comes from its contents.
  elf_test::temp_file text("not an executable\n");
  probe p;
  p.state = stackwalk_new_state(text.path.c_str(), 0, record_error, &p);
  EXPECT_EQ(
      stackwalk_pc_to_lines(p.state, 0x1000, record_frame, record_error, &p),
      0);
  EXPECT_EQ(
      stackwalk_pc_to_lines(p.state, 0x1000, record_frame, record_error, &p),
      0);
  // Two failing lookups leave two different lines: the ELF error with number 0 appears once, and
  // the general failure with -1 follows. Lookups return 0 and call back with no frame.
  EXPECT_EQ(p.errors, "executable file is not ELF 0\n"
                      "failed to read executable information -1\n");
  EXPECT_TRUE(p.frames.empty());
  EXPECT_EQ(p.state->init_failed, 1);
}

TEST(StackwalkState, ExecutableWithoutDebugInformationSaysSoAtEveryLookup) {
  elf_test::elf_file e;
  // The file is a valid ELF image with a .text section of 16 bytes and no debug sections, so
  // reading it succeeds and only the line information is lacking. This state is not a failed one,
  // and the same message comes back at the second lookup.
  e.sections.push_back({".text", SHT_PROGBITS, std::string(16, '\xc3')});
  elf_test::temp_file stripped(e.bytes());
  probe p;
  p.state = stackwalk_new_state(stripped.path.c_str(), 0, record_error, &p);
  ASSERT_EQ(p.state->lines_fn, nullptr) << "nothing is read at creation";
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(
        stackwalk_pc_to_lines(p.state, 0x1000, record_frame, record_error, &p),
        0);
  EXPECT_EQ(p.errors, "no debug info in ELF executable -1\n"
                      "no debug info in ELF executable -1\n");
  EXPECT_TRUE(p.frames.empty());
}

// Matches the symbol callback's signature. It drops the pc that was looked up and stores the
// symbol's start address in its place; file and line stay empty and 0.
void record_symbol(void *data, std::uintptr_t, const char *name,
                   std::uintptr_t address) {
  auto *p = static_cast<probe *>(data);
  p->frames.push_back({address, "", name != nullptr ? name : "", 0});
}

TEST(StackwalkState, SymbolLookupFindsOurFunctionsAtTheirLoadedAddresses) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
  // The address is that of the running function, load offset included. Looking up 2 bytes past it
  // must still report the start, so both the search within the symbol's range and the adjustment
  // for the load address are exercised.
  auto address = reinterpret_cast<std::uintptr_t>(&walk_middle);
  EXPECT_EQ(stackwalk_pc_to_symbol(p.state, address + 2, record_symbol,
                                   record_error, &p),
            1);
  ASSERT_EQ(p.frames.size(), 1u);
  EXPECT_EQ(p.frames[0].function, "walk_middle");
  EXPECT_EQ(p.frames[0].pc, address);
}

TEST(StackwalkState, OpenFileReportsAllButAMissingFileWhenAsked) {
  probe p;
  // Starts at a value that is neither 0 nor 1, so the checks below prove that the function wrote
  // to it.
  int not_found = 7;
  EXPECT_EQ(stackwalk_open_file("/nonexistent/x", record_error, &p, &not_found),
            -1);
  EXPECT_EQ(not_found, 1);
  EXPECT_EQ(p.errors, "");
  // With a null pointer in place of the flag there is no other way to tell the caller, so the same
  // missing file goes to the error callback with errno 2, ENOENT.
  EXPECT_EQ(stackwalk_open_file("/nonexistent/x", record_error, &p, nullptr),
            -1);
  EXPECT_EQ(p.errors, "/nonexistent/x 2\n");
  int fd = stackwalk_open_file("/proc/self/exe", record_error, &p, &not_found);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(not_found, 0);
  // Close-on-exec keeps the descriptor from leaking into programs the process starts.
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(stackwalk_close_file(fd, record_error, &p), 1);
  // The descriptor is closed already, so the second close fails with errno 9, EBADF, and must
  // return 0 and report it. This holds as long as nothing else in the process opens a file between
  // the two calls.
  EXPECT_EQ(stackwalk_close_file(fd, record_error, &p), 0);
  EXPECT_EQ(p.errors, "/nonexistent/x 2\nclose 9\n");
}

} // namespace

namespace {

struct frame {
  std::string function, file;
  int line;
  bool operator==(const frame &o) const {
    return function == o.function && file == o.file && line == o.line;
  }
};

// Found by gtest when a comparison of frames fails, so that the message shows readable text
// instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const frame &f) {
  return out << f.function << " " << f.file << ":" << f.line;
}

std::string base_name(const std::string &path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The function's bytes are the half-open range from address to address + size.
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
  if (bytes.size() < sizeof(Elf64_Ehdr))
    return out;
  const char *base = bytes.data();
  Elf64_Ehdr eh;
  // Headers and symbols are copied out with memcpy, since the string's buffer gives no alignment
  // guarantee for a structure at an arbitrary file offset.
  std::memcpy(&eh, base, sizeof eh);
  for (int i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, base + eh.e_shoff + i * sizeof sh, sizeof sh);
    if (sh.sh_type != SHT_SYMTAB)
      continue;
    Elf64_Shdr str;
    // For a symbol table, sh_link is the section index of the string table that holds its names;
    // st_name is an offset into that table.
    std::memcpy(&str, base + eh.e_shoff + sh.sh_link * sizeof str, sizeof str);
    for (std::size_t j = 0; j < sh.sh_size / sizeof(Elf64_Sym); ++j) {
      Elf64_Sym s;
      std::memcpy(&s, base + sh.sh_offset + j * sizeof s, sizeof s);
      // Sizeless symbols cover no byte to look up, and undefined ones have their code in another
      // object, so neither yields addresses to test.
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
  // The kind tells which member is filled: num, str, items or fields. The others keep their
  // defaults, so reading the wrong one gives 0 or an empty value.
  enum kind { null, number, string, array, object } k = null;
  double num = 0;
  std::string str;
  std::vector<json> items;
  std::map<std::string, json> fields;

  // A missing key yields a shared empty value instead of being inserted, so lookups can be chained
  // on a const object: an absent "Line" reads as 0 and an absent "Symbol" has no items.
  const json &operator[](const std::string &key) const {
    static const json none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
  }
};

// A recursive-descent reader that moves p forward through a null-terminated text it does not own;
// that text must outlive the reader. It assumes the well-formed output of a tool and does not
// diagnose errors.
struct json_reader {
  const char *p;
  void blank() {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
      ++p;
  }
  std::string text() {
    std::string s;
    ++p; // opening quote
    while (*p != '\0' && *p != '"') {
      // Skipping the backslash makes the next character ordinary, so an escaped quote is added to
      // the text instead of ending it.
      if (*p == '\\' && p[1] != '\0')
        ++p;
      s += *p++;
    }
    if (*p == '"')
      ++p;
    return s;
  }
  json value() {
    json v;
    blank();
    if (*p == '{') {
      v.k = json::object;
      ++p;
      // blank runs before each test of the loop condition, so spaces before a key or the closing
      // brace do not matter. The end of the text also ends the loop.
      for (blank(); *p != '\0' && *p != '}'; blank()) {
        std::string key = text();
        blank();
        ++p; // colon
        // The nested call leaves p just behind the value, where the comma or the closing brace is
        // expected.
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
      // If no number starts here, strtod leaves end at p; stepping over one character keeps the
      // loop of an enclosing array moving.
      p = end == p ? p + 1 : end;
    }
    return v;
  }
};

// Returns the first executable found in a fixed list of directories. An empty string means that
// there is none, and the comparison is then skipped.
std::string symbolizer() {
  for (const char *dir :
       {"/usr/bin/", "/usr/local/bin/", "/usr/lib/llvm-14/bin/"}) {
    std::string path = std::string(dir) + "llvm-symbolizer";
    if (access(path.c_str(), X_OK) == 0)
      return path;
  }
  return "";
}

// llvm-symbolizer's frames for each address: inlined frames, linkage names
// as they stand, whole paths.  It runs on the fixture's copy without a
// symbol table: otherwise it names every outermost frame after the ELF
// symbol holding the address rather than after its DWARF entry, and would
// hide a wrong or missing DWARF name wherever the two usually agree.
std::map<std::uint64_t, std::vector<frame>>
llvm_frames(const std::string &tool, const std::string &exe,
            const std::vector<std::uint64_t> &addresses) {
  std::string text;
  for (std::uint64_t a : addresses) {
    // The longest line is "0x", 16 digits, a newline and the terminator, 20 bytes in all.
    char line[32];
    std::snprintf(line, sizeof line, "0x%llx\n",
                  static_cast<unsigned long long>(a));
    text += line;
  }
  std::optional<std::string> answer = zor_test::oracle_output(
      {tool, "--obj=" + exe, "--inlines", "--functions=linkage",
       "--no-demangle", "--output-style=JSON"},
      text);
  // A non-fatal check, because gtest's fatal ones need a function returning void. After a failure
  // the output counts as empty and so does the returned map.
  EXPECT_TRUE(answer.has_value()) << tool << " failed on " << exe;
  std::string output = answer.value_or("");

  std::map<std::uint64_t, std::vector<frame>> result;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    // The last line may lack its newline; it then runs to the end, and start moves past the size
    // and ends the loop.
    if (end == std::string::npos)
      end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.empty())
      continue;
    json_reader r{line.c_str()};
    json o = r.value();
    // The tool repeats the address as hexadecimal text. Keying the map by it makes the result
    // independent of the order of the answers.
    std::uint64_t address =
        std::strtoull(o["Address"].str.c_str(), nullptr, 16);
    std::vector<frame> frames;
    // An address in no function has an empty name here, where the
    // symboliser's text output (and the library's caller) says "??".
    for (const json &f : o["Symbol"].items)
      frames.push_back(
          {f["FunctionName"].str.empty() ? "??" : f["FunctionName"].str,
           f["FileName"].str, static_cast<int>(f["Line"].num)});
    result[address] = frames;
  }
  return result;
}

// The names demangled by llvm-cxxfilt, one run for all of them (names
// that are not mangled come back unchanged); for readable reports.
std::map<std::string, std::string>
demangled(const std::set<std::string> &names) {
  std::map<std::string, std::string> out;
  std::string text;
  for (const std::string &n : names) {
    // Each name first stands for itself, so a missing tool or a short answer still leaves
    // something to print.
    out[n] = n;
    text += n + "\n";
  }
  std::optional<std::string> answer =
      zor_test::oracle_output({"llvm-cxxfilt"}, text);
  if (!answer)
    return out;
  std::vector<std::string> lines = zor_test::lines_of(*answer);
  // The set is walked in the same order as when the input was written, so line i of the answer
  // belongs to the i-th name.
  std::size_t i = 0;
  for (const std::string &n : names)
    if (i < lines.size())
      out[n] = lines[i++];
  return out;
}

// Where collect_error writes. Lookups pass one data pointer to both callbacks and collect needs it
// for the frames, so errors take this route. While it is null they are dropped, which also keeps
// concurrent lookups from writing to a shared string.
std::string *last_error;

void collect_error(void *, const char *message, int errnum) {
  // Negative numbers mark missing information rather than a failure, as in "no debug info in ELF
  // executable -1", and are left out.
  if (errnum >= 0 && last_error != nullptr)
    *last_error += std::string(message) + "\n";
}

// Leaves out the reports about the sanitizer runtimes loaded into
// sanitizer builds of this test.
std::string without_runtime_noise(const std::string &errors) {
  // Expects lines that end in a newline, as collect_error writes them, and keeps the lines that
  // are not noise in their order. Outside sanitizer builds the text comes back unchanged.
  std::string kept;
  std::size_t at = 0;
  while (at < errors.size()) {
    std::size_t end = errors.find('\n', at);
    std::string line = errors.substr(at, end - at);
    if (!from_sanitizer_runtime(line.c_str()))
      kept += line + "\n";
    at = end + 1;
  }
  return kept;
}

// The compile directory of the fixtures (the build directory of this
// component): a relative file name from the library is joined with it, as
// llvm-symbolizer joins it.
std::string fixture_compile_dir() {
  return zor_test::binary_dir() + "/stacktrace";
}
std::string fixture_source_dir() {
  // The final slash matters: the path serves both as a prefix to test with and as something to put
  // a file name behind.
  return zor_test::source_dir() + "/stacktrace/tests/fixtures/";
}

int collect(void *data, std::uintptr_t, const char *file, int line,
            const char *function) {
  auto *frames = static_cast<std::vector<frame> *>(data);
  // A missing file stays empty and is not joined with the directory, so it compares equal to the
  // empty name llvm-symbolizer gives.
  std::string path = file != nullptr ? file : "";
  if (!path.empty() && path[0] != '/')
    path = fixture_compile_dir() + "/" + path;
  frames->push_back({function != nullptr ? function : "??", path, line});
  // Returning 0 lets the lookup go on, so the whole inline chain of the address is collected.
  return 0;
}

std::string fixture_path(const std::string &name) {
  return zor_test::binary_dir() + "/stacktrace/fixtures/" + name;
}

struct fixture_case {
  const char *name;
  // Sources compiled to DWARF 5: their units cannot be read, and their
  // addresses get one frame without file, line or function.
  std::set<std::string> dwarf5_sources;
  // The two minimums guard against a test that passes because nearly everything was skipped or no
  // inlined call was found.
  int min_compared;      // addresses compared at least
  int min_inline_chains; // addresses with inlined frames at least
};

std::ostream &operator<<(std::ostream &out, const fixture_case &c) {
  return out << c.name;
}

class Symbolize : public ::testing::TestWithParam<fixture_case> {};

TEST_P(Symbolize, AgreesWithLlvmSymbolizerOnEveryFunctionByte) {
  const fixture_case &param = GetParam();
  std::string tool = symbolizer();
  if (tool.empty())
    GTEST_SKIP() << "llvm-symbolizer is not installed";
  std::string exe = fixture_path(param.name);
  // The copy without symbols goes to llvm-symbolizer; the full file supplies the function ranges
  // and is what the library reads.
  std::string nosym = fixture_path(std::string("nosym/") + param.name);
  if (access(exe.c_str(), R_OK) != 0 || access(nosym.c_str(), R_OK) != 0)
    GTEST_SKIP() << "fixture " << exe << " was not built";

  // Symbols sharing an address, such as aliases, put it in the list more than once; it is then
  // looked up and counted again with the same expected answer.
  std::vector<std::uint64_t> addresses;
  for (const symbol &s : function_symbols(exe))
    for (std::uint64_t a = s.address; a < s.address + s.size; ++a)
      addresses.push_back(a);
  auto expected = llvm_frames(tool, nosym, addresses);

  std::string errors;
  last_error = &errors;
  // A file that is not the running program is read at its file addresses.
  stackwalk_state *state =
      stackwalk_new_state(exe.c_str(), 0, collect_error, nullptr);
  ASSERT_NE(state, nullptr);

  int compared = 0, unreadable = 0, inline_chains = 0;
  struct mismatch {
    std::uint64_t address;
    std::vector<frame> want, got;
  };
  std::vector<mismatch> mismatches;
  int mismatch_count = 0;
  std::set<std::string> names;
  for (std::uint64_t a : addresses) {
    // An address without an answer gets an empty list from the map and is skipped. The last frame
    // is the outermost, so its file tells which source the function was compiled from even when
    // the inner frames lie in headers; rfind from position 0 tests for the directory as a prefix.
    std::vector<frame> want = expected[a];
    // Only the fixture's own code: the C runtime's start-up code has no
    // DWARF.
    if (want.empty() || want.back().file.rfind(fixture_source_dir(), 0) != 0)
      continue;
    std::vector<frame> got;
    stackwalk_pc_to_lines(state, a, collect, collect_error, &got);
    // llvm-symbolizer can read these units and the library cannot, so the tool's answer only
    // serves to recognise the source, and is then replaced by the single nameless frame expected
    // of the library.
    if (param.dwarf5_sources.count(base_name(want.back().file)) != 0) {
      ++unreadable;
      want = {{"??", "", 0}};
    } else {
      ++compared;
    }
    if (got.size() > 1)
      ++inline_chains;
    // The counter goes up at each mismatch because it is evaluated whenever the lists differ; only
    // the first ten are stored, to keep the report short.
    if (got != want && ++mismatch_count <= 10) {
      mismatches.push_back({a, want, got});
      for (const auto *list : {&want, &got})
        for (const frame &f : *list)
          names.insert(f.function);
    }
  }
  // The string is local to this test, so the global must not keep pointing at it for later tests.
  last_error = nullptr;
  EXPECT_GE(compared, param.min_compared);
  if (!param.dwarf5_sources.empty()) {
    EXPECT_GT(unreadable, 100);
    // Checked on the unfiltered text: in sanitizer builds the filter below removes this very
    // message, because it starts like the runtime's.
    EXPECT_NE(errors.find("unrecognized DWARF version in .debug_info at 6\n"),
              std::string::npos);
  }
  std::string want_errors =
      param.dwarf5_sources.empty()
          ? ""
          : "unrecognized DWARF version in .debug_info at 6\n";
  // The expected text passes through the same filter. In a sanitizer build it would otherwise
  // still hold the message that was removed from the actual errors, and the two could not match.
  EXPECT_EQ(without_runtime_noise(errors), without_runtime_noise(want_errors))
      << "the first unreadable unit is reported, once";
  EXPECT_GE(inline_chains, param.min_inline_chains);

  // Names compared as they stand, linkage names mangled; reported
  // demangled.
  std::map<std::string, std::string> readable = demangled(names);
  // Gives both the raw name, which was compared, and the demangled one. The names of the stored
  // mismatches were gathered in the loop above.
  auto show = [&](const std::vector<frame> &frames) {
    std::string s;
    for (const frame &f : frames)
      s += "\n    [" + f.function + " (" + readable[f.function] + ") " +
           f.file + ":" + std::to_string(f.line) + "]";
    return s;
  };
  EXPECT_EQ(mismatch_count, 0) << "addresses answered differently";
  for (const mismatch &m : mismatches) {
    char where[32];
    std::snprintf(where, sizeof where, "0x%llx",
                  static_cast<unsigned long long>(m.address));
    ADD_FAILURE() << where << ": llvm-symbolizer" << show(m.want) << "\n  ours"
                  << show(m.got);
  }
}

// The hand-written fixtures (asm_*) are compared on every byte of their
// functions with debug information, and on every byte of their inlined
// calls.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Symbolize,
    ::testing::Values(fixture_case{"dwarf2", {}, 900, 0},
                      fixture_case{"dwarf3", {}, 900, 0},
                      fixture_case{"dwarf4", {}, 1000, 0},
                      fixture_case{"dwarf64", {}, 900, 0},
                      fixture_case{"inline", {}, 1000, 10},
                      fixture_case{"nested", {}, 200, 10},
                      fixture_case{"nested_inline", {}, 50, 10},
                      fixture_case{
                          "mixed_dwarf5", {"main.c", "mixes.cc"}, 250, 0},
                      fixture_case{"ctors", {}, 200, 0},
                      fixture_case{"ctors_inline", {}, 50, 10},
                      fixture_case{"asm_nested", {}, 144, 20},
                      fixture_case{"asm_spec_chain", {}, 64, 16},
                      fixture_case{"asm_no_linkage", {}, 80, 16},
                      fixture_case{"asm_dwarf64", {}, 80, 20},
                      fixture_case{"asm_split_inline", {}, 64, 29}),
    zor_test::case_name);

// The answers the hand-written fixtures were written to give, innermost
// frame first, at addresses given as a function symbol and an offset: they
// hold whether or not llvm-symbolizer is there to compare with.
struct written_answer {
  // The ELF symbol that anchors the offset, which may differ from the expected DWARF name:
  // nested_run is the symbol of _ZN6nested3runEi.
  const char *fixture, *symbol;
  std::uint64_t offset;
  std::vector<frame> frames; // files relative to the fixture sources
};

std::ostream &operator<<(std::ostream &out, const written_answer &a) {
  return out << a.fixture << " " << a.symbol << "+" << a.offset;
}

// The split_f rows follow ranges that interrupt each other: step_b holds 0x12 and 0x14, step_a
// 0x15, and step_b again 0x1b. At 0x1d step_c sits inside step_b, which shows alone at 0x24 before
// step_c returns at 0x29. The wide_gap row expects a file and line although no function name is
// known.
const written_answer written_answers[] = {
    {"asm_nested", "nested_run", 0, {{"_ZN6nested3runEi", "asm-nested.S", 10}}},
    {"asm_nested",
     "nested_run",
     20,
     {{"_ZN6nested3runEi", "asm-nested.S", 12}}},
    {"asm_nested",
     "nested_lambda",
     0,
     {{"_ZZN6nested3runEiENKUliE_clEi", "asm-nested.S", 11}}},
    {"asm_nested",
     "nested_lambda",
     10,
     {{"_ZN6nestedL5scaleEi", "asm-nested.S", 5},
      {"_ZZN6nested3runEiENKUliE_clEi", "asm-nested.S", 11}}},
    {"asm_nested",
     "nested_bump",
     5,
     {{"_ZZN6nested3runEiEN7counter4bumpEi", "asm-nested.S", 14}}},
    {"asm_nested",
     "nested_twice",
     4,
     {{"_ZN6nestedL5scaleEi", "asm-nested.S", 5},
      {"_ZZZN6nested3runEiEN7counter4bumpEiENKUliE_clEi", "asm-nested.S", 16}}},
    {"asm_nested",
     "nested_twice",
     12,
     {{"_ZZZN6nested3runEiEN7counter4bumpEiENKUliE_clEi", "asm-nested.S", 16}}},
    {"asm_spec_chain",
     "chain_method",
     0,
     {{"_ZN5chain6Widget6methodEv", "asm-spec-chain.S", 30}}},
    {"asm_spec_chain",
     "chain_method",
     16,
     {{"_ZNK5chain6Widget3getEv", "asm-spec-chain.S", 12},
      {"_ZN5chain6Widget6methodEv", "asm-spec-chain.S", 31}}},
    {"asm_spec_chain",
     "chain_method",
     40,
     {{"_ZN5chain6Widget6methodEv", "asm-spec-chain.S", 32}}},
    {"asm_spec_chain",
     "chain_get",
     8,
     {{"_ZNK5chain6Widget3getEv", "asm-spec-chain.S", 12}}},
    {"asm_no_linkage", "plain_c", 0, {{"plain_c", "asm-no-linkage.S", 3}}},
    {"asm_no_linkage",
     "plain_c",
     4,
     {{"c_helper", "asm-no-linkage.S", 1}, {"plain_c", "asm-no-linkage.S", 4}}},
    {"asm_no_linkage",
     "lambda_body",
     0,
     {{"operator()", "asm-no-linkage.S", 40}}},
    {"asm_no_linkage",
     "lambda_body",
     8,
     {{"helper", "asm-no-linkage.S", 30},
      {"operator()", "asm-no-linkage.S", 41}}},
    {"asm_no_linkage", "helper_copy", 15, {{"helper", "asm-no-linkage.S", 30}}},
    {"asm_dwarf64", "wide_v3", 0, {{"_Z7wide_v3v", "asm-dwarf64.S", 20}}},
    {"asm_dwarf64",
     "wide_v3",
     8,
     {{"_ZL11wide_inlinev", "asm-dwarf64.S", 10},
      {"_Z7wide_v3v", "asm-dwarf64.S", 21}}},
    {"asm_dwarf64", "wide_v3", 31, {{"_Z7wide_v3v", "asm-dwarf64.S", 22}}},
    {"asm_dwarf64", "wide_v4", 0, {{"_Z7wide_v4v", "asm-dwarf64.S", 50}}},
    {"asm_dwarf64", "wide_gap", 0, {{"??", "asm-dwarf64.S", 60}}},
    {"asm_dwarf64",
     "wide_v4_cold",
     4,
     {{"_ZL11wide_inlinev", "asm-dwarf64.S", 10},
      {"_Z7wide_v4v", "asm-dwarf64.S", 52}}},
    {"asm_dwarf64", "wide_v4_cold", 12, {{"_Z7wide_v4v", "asm-dwarf64.S", 53}}},
    {"asm_split_inline",
     "split_f",
     0x12,
     {{"step_b", "asm-split-inline.S", 20},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x14,
     {{"step_b", "asm-split-inline.S", 20},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x15,
     {{"step_a", "asm-split-inline.S", 30},
      {"split_f", "asm-split-inline.S", 11}}},
    {"asm_split_inline",
     "split_f",
     0x1b,
     {{"step_b", "asm-split-inline.S", 21},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x1d,
     {{"step_c", "asm-split-inline.S", 40},
      {"step_b", "asm-split-inline.S", 22},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x24,
     {{"step_b", "asm-split-inline.S", 23},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x29,
     {{"step_c", "asm-split-inline.S", 41},
      {"step_b", "asm-split-inline.S", 22},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x2e,
     {{"step_b", "asm-split-inline.S", 24},
      {"split_f", "asm-split-inline.S", 12}}},
    {"asm_split_inline",
     "split_f",
     0x2f,
     {{"split_f", "asm-split-inline.S", 13}}},
};

TEST(Symbolize, HandWrittenFixturesGiveTheAnswersWrittenForThem) {
  // One state per fixture is reused for its rows, so later rows also test lookups in a state that
  // has read its file already.
  std::map<std::string, stackwalk_state *> states;
  for (const written_answer &a : written_answers) {
    SCOPED_TRACE(::testing::PrintToString(a));
    std::string exe = fixture_path(a.fixture);
    // A missing fixture is a failure here, not a reason to skip, since this test needs no outside
    // tool.
    ASSERT_EQ(access(exe.c_str(), R_OK), 0)
        << "fixture " << exe << " was not built";
    // Stays empty if the symbol is not found, so a renamed symbol fails the test instead of
    // leading to a lookup at the bare offset.
    std::optional<std::uint64_t> address;
    for (const symbol &s : function_symbols(exe))
      if (s.name == a.symbol)
        address = s.address + a.offset;
    ASSERT_TRUE(address.has_value());
    std::string errors;
    last_error = &errors;
    // A reference into the map: a new entry starts as null, and the state created below is stored
    // there for the next row.
    stackwalk_state *&state = states[a.fixture];
    if (state == nullptr)
      state = stackwalk_new_state(exe.c_str(), 0, collect_error, nullptr);
    ASSERT_NE(state, nullptr);
    std::vector<frame> got;
    stackwalk_pc_to_lines(state, *address, collect, collect_error, &got);
    // The error string lives for one row, so the pointer is cleared before the string goes away.
    last_error = nullptr;
    // The table is constant and holds bare file names, so a copy is completed with the source
    // directory.
    std::vector<frame> want = a.frames;
    for (frame &f : want)
      f.file = fixture_source_dir() + f.file;
    EXPECT_EQ(got, want);
    EXPECT_EQ(without_runtime_noise(errors), "");
  }
}

// The optimised fixture inlines chain_g (and chain_h within it) into
// chain_f: some address inside chain_f reports all three, innermost first,
// each caller at the call site of the function inlined into it.
TEST(Symbolize, ReportsInlineChainsInnermostFirst) {
  std::string exe = fixture_path("inline");
  if (access(exe.c_str(), R_OK) != 0)
    GTEST_SKIP() << "fixture " << exe << " was not built";
  stackwalk_state *state =
      stackwalk_new_state(exe.c_str(), 0, collect_error, nullptr);
  ASSERT_NE(state, nullptr);
  bool seen = false;
  for (const symbol &s : function_symbols(exe)) {
    if (s.name != "chain_f")
      continue;
    // Which addresses carry the full chain depends on the compiler's layout, so the function is
    // scanned byte by byte until the first one is found.
    for (std::uint64_t a = s.address; a < s.address + s.size && !seen; ++a) {
      std::vector<frame> got;
      stackwalk_pc_to_lines(state, a, collect, collect_error, &got);
      // The depth and the innermost name pick the address; the outer frames are then checked, so a
      // wrong caller fails instead of being passed over.
      if (got.size() == 3 && got[0].function == "chain_h") {
        seen = true;
        EXPECT_EQ(got[0].file, fixture_source_dir() + "chain.h");
        EXPECT_EQ(got[1].function, "chain_g");
        // chain_h's call site in chain_g
        EXPECT_EQ(got[1].file, fixture_source_dir() + "chain.h");
        EXPECT_EQ(got[2].function, "chain_f");
        // chain_g's call site in chain_f
        EXPECT_EQ(got[2].file, fixture_source_dir() + "chain.c");
        EXPECT_EQ(got[2].line, 6);
      }
    }
  }
  // Without this the test would pass when no three-level chain turns up.
  EXPECT_TRUE(seen);
}

// In threaded mode several threads share one state from its first lookup
// on: each gets the answers a state of its own gives.
TEST(Symbolize, ThreadsSharingOneStateGetTheSingleThreadedAnswers) {
  std::string exe = fixture_path("inline");
  if (access(exe.c_str(), R_OK) != 0)
    GTEST_SKIP() << "fixture " << exe << " was not built";
  std::vector<std::uint64_t> addresses;
  for (const symbol &s : function_symbols(exe))
    for (std::uint64_t a = s.address; a < s.address + s.size; a += 2)
      addresses.push_back(a);

  auto answers = [&](stackwalk_state *state) {
    std::vector<std::vector<frame>> all;
    for (std::uint64_t a : addresses) {
      // The new element's address is used for this one lookup, so it does not matter that the
      // vector may move its elements when it grows later.
      all.emplace_back();
      stackwalk_pc_to_lines(state, a, collect, collect_error, &all.back());
    }
    return all;
  };
  auto expected =
      answers(stackwalk_new_state(exe.c_str(), 0, collect_error, nullptr));
  // The 1 turns on threaded mode. No lookup is made before the threads start, so the first reading
  // of the file happens while they compete for it.
  stackwalk_state *shared =
      stackwalk_new_state(exe.c_str(), 1, collect_error, nullptr);
  // Sized before the threads start, so its elements stay in place and each thread writes to one of
  // its own.
  std::vector<std::vector<std::vector<frame>>> got(4);
  std::vector<std::thread> threads;
  // Capturing g by reference refers to the element it is bound to, which outlives the loop
  // iteration.
  for (auto &g : got)
    threads.emplace_back([&] { g = answers(shared); });
  // The joins must come before the comparison: they make the threads' results complete and visible
  // here.
  for (std::thread &t : threads)
    t.join();
  // EXPECT_TRUE on the comparison keeps a failure from printing the long lists of frames.
  for (const auto &g : got)
    EXPECT_TRUE(g == expected);
}

} // namespace
