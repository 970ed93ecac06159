// Tests of the stack-trace state: walking and symbolising.
#include "stacktrace/state.h"

#include "stacktrace/tests/elf_builder.h"
#include "stacktrace/tests/runtime_noise.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <ucontext.h>
#include <vector>

namespace {

struct reported {
  std::uintptr_t pc;
  std::string file, function;
  int line;
};

struct probe {
  stackwalk_state *state = nullptr;
  int skip = 0;
  int stop_at = 0; // frame number whose callback returns 1, 0 for none
  std::vector<reported> frames;
  std::string errors;
};

void record_error(void *data, const char *message, int errnum) {
  if (from_sanitizer_runtime(message))
    return;
  auto *p = static_cast<probe *>(data);
  p->errors += std::string(message) + " " + std::to_string(errnum) + "\n";
}

int record_frame(void *data, std::uintptr_t pc, const char *file, int line,
                 const char *function) {
  auto *p = static_cast<probe *>(data);
  p->frames.push_back({pc, file != nullptr ? file : "",
                       function != nullptr ? function : "", line});
  return p->stop_at != 0 && static_cast<int>(p->frames.size()) == p->stop_at;
}

int walk_call_line;

} // namespace

// A chain of three calls that cannot be inlined or turned into jumps, so
// that each keeps its frame.
extern "C" __attribute__((noinline)) int walk_leaf(probe *p) {
  walk_call_line = __LINE__ + 1;
  int r = stackwalk_walk_full(p->state, p->skip, record_frame, record_error, p);
  __asm__ volatile("" ::: "memory");
  return r;
}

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
  ASSERT_GE(p.frames.size(), 4u) << p.errors;
  std::vector<std::string> n = names(p);
  EXPECT_EQ(n[0], "walk_leaf");
  EXPECT_EQ(n[1], "walk_middle");
  EXPECT_EQ(n[2], "walk_outer");
  EXPECT_NE(n[3].find("TestBody"), std::string::npos) << n[3];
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
  EXPECT_EQ(walk_outer(&p), 1);
  EXPECT_EQ(p.frames.size(), 3u);
}

#if defined(__x86_64__)
probe *signal_probe;
volatile std::uintptr_t interrupted_pc;

void on_signal(int, siginfo_t *, void *context) {
  interrupted_pc =
      static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP];
  stackwalk_walk_full(signal_probe->state, 0, record_frame, record_error,
                      signal_probe);
}

TEST(StackwalkWalk, InterruptedInstructionIsLookedUpUnchanged) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
  signal_probe = &p;
  struct sigaction sa {
  }, old{};
  sa.sa_sigaction = on_signal;
  sa.sa_flags = SA_SIGINFO;
  sigaction(SIGUSR1, &sa, &old);
  raise(SIGUSR1);
  sigaction(SIGUSR1, &old, nullptr);
  bool exact = false, minus_one = false;
  for (const reported &r : p.frames) {
    exact |= r.pc == interrupted_pc;
    minus_one |= r.pc == interrupted_pc - 1;
  }
  EXPECT_TRUE(exact) << "the frame a signal interrupted keeps its pc";
  EXPECT_FALSE(minus_one);
}
#endif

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
  elf_test::temp_file text("not an executable\n");
  probe p;
  p.state = stackwalk_new_state(text.path.c_str(), 0, record_error, &p);
  EXPECT_EQ(
      stackwalk_pc_to_lines(p.state, 0x1000, record_frame, record_error, &p),
      0);
  EXPECT_EQ(
      stackwalk_pc_to_lines(p.state, 0x1000, record_frame, record_error, &p),
      0);
  EXPECT_EQ(p.errors, "executable file is not ELF 0\n"
                      "failed to read executable information -1\n");
  EXPECT_TRUE(p.frames.empty());
  EXPECT_EQ(p.state->init_failed, 1);
}

TEST(StackwalkState, ExecutableWithoutDebugInformationSaysSoAtEveryLookup) {
  elf_test::elf_file e;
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

void record_symbol(void *data, std::uintptr_t, const char *name,
                   std::uintptr_t address) {
  auto *p = static_cast<probe *>(data);
  p->frames.push_back({address, "", name != nullptr ? name : "", 0});
}

TEST(StackwalkState, SymbolLookupFindsOurFunctionsAtTheirLoadedAddresses) {
  probe p;
  p.state = stackwalk_new_state(nullptr, 0, record_error, &p);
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
  int not_found = 7;
  EXPECT_EQ(stackwalk_open_file("/nonexistent/x", record_error, &p, &not_found),
            -1);
  EXPECT_EQ(not_found, 1);
  EXPECT_EQ(p.errors, "");
  EXPECT_EQ(stackwalk_open_file("/nonexistent/x", record_error, &p, nullptr),
            -1);
  EXPECT_EQ(p.errors, "/nonexistent/x 2\n");
  int fd = stackwalk_open_file("/proc/self/exe", record_error, &p, &not_found);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(not_found, 0);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(stackwalk_close_file(fd, record_error, &p), 1);
  EXPECT_EQ(stackwalk_close_file(fd, record_error, &p), 0);
  EXPECT_EQ(p.errors, "/nonexistent/x 2\nclose 9\n");
}

} // namespace
