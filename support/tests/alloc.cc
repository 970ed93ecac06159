// Tests of allocation, the exit path and the stack-limit raise.
#include "support/alloc.h"
#include "tests/support/names.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// The out-of-memory cases need a failed allocation to come back as null,
// as it does from the C library, rather than end the process inside
// AddressSanitizer.  Read only by sanitizer builds.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1";
}

namespace {

TEST(Alloc, ZeroSizesGiveUsableDistinctBlocks) {
  char *a = static_cast<char *>(malloc_or_exit(0));
  char *b = static_cast<char *>(realloc_or_exit(nullptr, 0));
  unsigned char *c = static_cast<unsigned char *>(calloc_or_exit(0, 8));
  ASSERT_NE(a, b);
  a[0] = 'x';
  b[0] = 'y';
  EXPECT_EQ(c[0], 0);
  free(a);
  free(b);
  free(c);
}

TEST(Alloc, ReallocKeepsContents) {
  char *p = static_cast<char *>(malloc_or_exit(4));
  std::memcpy(p, "abc", 4);
  p = static_cast<char *>(realloc_or_exit(p, 1 << 20));
  EXPECT_STREQ(p, "abc");
  free(p);
}

TEST(Alloc, MemdupZeroFillsTheRest) {
  unsigned char *p = static_cast<unsigned char *>(memdup_or_exit("ab", 2, 6));
  EXPECT_EQ(p[0], 'a');
  EXPECT_EQ(p[1], 'b');
  for (int i = 2; i < 6; ++i)
    EXPECT_EQ(p[i], 0);
  free(p);
  char *s = strdup_or_exit("hello");
  EXPECT_STREQ(s, "hello");
  free(s);
}

// The out-of-memory line, with and without a program name, and status 1.
struct oom_case {
  const char *name;   // nullptr: alloc_set_program_name never called
  const char *prefix; // expected text between the newline and "out of"
};

class OutOfMemory : public ::testing::TestWithParam<oom_case> {};

TEST_P(OutOfMemory, PrintsLineAndExitsOne) {
  oom_case c = GetParam();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 2);
    if (c.name != nullptr)
      alloc_set_program_name(c.name);
    malloc_or_exit(static_cast<std::size_t>(-1) / 2);
    _exit(99);
  }
  close(fds[1]);
  std::string out;
  char buf[256];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, n);
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string expect = std::string("\n") + c.prefix +
                       "out of memory allocating " +
                       std::to_string(static_cast<std::size_t>(-1) / 2) +
                       " bytes after a total of ";
  // Under AddressSanitizer a warning of its own may come first.
  std::size_t at = out.find(expect);
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_TRUE(at == 0 || out[at - 1] == '\n') << out;
  EXPECT_EQ(out.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Names, OutOfMemory,
                         ::testing::Values(oom_case{nullptr, ""},
                                           oom_case{"zor", "zor: "}),
                         [](const auto &info) {
                           return info.param.name
                                      ? zor_test::test_name(info.param.name)
                                      : std::string("no_program_name");
                         });

// The allocated block escapes into a volatile global: a new-expression whose
// result is never used may be removed by the compiler, and then no operator
// new runs at all.
static char *volatile new_expression_result;

TEST(Alloc, OperatorNewGoesThroughTheExitPath) {
  EXPECT_EXIT(
      {
        alloc_set_program_name("t");
        volatile std::size_t huge = static_cast<std::size_t>(-1) / 4;
        new_expression_result = new char[huge];
      },
      ::testing::ExitedWithCode(1), "t: out of memory allocating");
}

TEST(ErrorText, KnownNumbersUseTheLibraryText) {
  EXPECT_STREQ(error_text(ENOENT), strerror(ENOENT));
  EXPECT_STREQ(error_text(EACCES), strerror(EACCES));
}

TEST(ExitWithHook, RunsHookThenExits) {
  EXPECT_EXIT(
      {
        exit_cleanup_hook = [](int status) {
          fprintf(stderr, "hook %d\n", status);
        };
        exit_with_hook(3);
      },
      ::testing::ExitedWithCode(3), "hook 3");
}

// raise_stack_limit, run in a child so the test process keeps its limits.
struct stack_case {
  rlim_t soft, hard, expect_soft;
};

class RaiseStackLimit : public ::testing::TestWithParam<stack_case> {};

TEST_P(RaiseStackLimit, FollowsTheRule) {
  stack_case c = GetParam();
  struct rlimit now;
  ASSERT_EQ(getrlimit(RLIMIT_STACK, &now), 0);
  if (now.rlim_max != RLIM_INFINITY &&
      (c.hard == RLIM_INFINITY || c.hard > now.rlim_max))
    GTEST_SKIP() << "hard stack limit too low here";
  EXPECT_EXIT(
      {
        struct rlimit set;
        set.rlim_cur = c.soft;
        set.rlim_max = c.hard;
        if (setrlimit(RLIMIT_STACK, &set) != 0)
          _exit(2);
        raise_stack_limit(64ul << 20);
        struct rlimit got;
        getrlimit(RLIMIT_STACK, &got);
        _exit(got.rlim_cur == c.expect_soft && got.rlim_max == c.hard ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

constexpr rlim_t MiB = 1 << 20;
INSTANTIATE_TEST_SUITE_P(
    Limits, RaiseStackLimit,
    ::testing::Values(stack_case{8 * MiB, RLIM_INFINITY, 64 * MiB},
                      stack_case{8 * MiB, 16 * MiB, 16 * MiB},
                      stack_case{RLIM_INFINITY, RLIM_INFINITY, RLIM_INFINITY},
                      stack_case{100 * MiB, RLIM_INFINITY, 100 * MiB},
                      stack_case{16 * MiB, 16 * MiB, 16 * MiB}),
    [](const testing::TestParamInfo<stack_case> &info) {
      auto size = [](rlim_t limit) {
        return limit == RLIM_INFINITY ? std::string("unlimited")
                                      : std::to_string(limit / MiB) + "MiB";
      };
      return "soft_" + size(info.param.soft) + "_hard_" + size(info.param.hard);
    });

} // namespace
