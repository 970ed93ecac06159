// Tests of the check that a program's standard streams took its text.
#include "support/output-check.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Points descriptor FD at PATH, or closes it when PATH is null.
void redirect(int fd, const char *path) {
  if (!path) {
    close(fd);
    return;
  }
  int to = open(path, O_WRONLY);
  if (to < 0 || dup2(to, fd) < 0)
    _exit(3);
  close(to);
}

// Writes TEXT to standard output (flushing it first when FLUSH_FIRST, so
// that the stream drops its buffer), then exits with 0 when the streams
// took everything, else 1.
[[noreturn]] void write_and_check(const char *out, const char *err,
                                  bool flush_first) {
  redirect(1, out);
  redirect(2, err);
  std::fputs("answer\n", stdout);
  if (flush_first)
    stream_flush_checked(stdout);
  std::fputs("more\n", stderr);
  _exit(std_streams_written("prog") ? 0 : 1);
}

std::string report(int err) {
  return std::string("^prog: error writing to standard output: ") +
         std::strerror(err) + "\n$";
}

TEST(OutputCheckDeathTest, StandardOutputFailureIsReportedWithItsReason) {
  // The report names the reason even after an earlier flush lost the text.
  for (bool flush_first : {false, true}) {
    SCOPED_TRACE(flush_first);
    EXPECT_EXIT(write_and_check("/dev/full", "/dev/stderr", flush_first),
                testing::ExitedWithCode(1), "more\n" + report(ENOSPC));
    EXPECT_EXIT(write_and_check(nullptr, "/dev/stderr", flush_first),
                testing::ExitedWithCode(1), "more\n" + report(EBADF));
  }
}

TEST(OutputCheckDeathTest, FailingStandardErrorOnlyFails) {
  EXPECT_EXIT(write_and_check("/dev/null", "/dev/full", false),
              testing::ExitedWithCode(1), "");
  EXPECT_EXIT(write_and_check("/dev/null", nullptr, false),
              testing::ExitedWithCode(1), "");
}

// A file opened after standard output was closed does not take its place:
// the stream's writes still fail.
TEST(OutputCheckDeathTest, ClosedDescriptorIsHeld) {
  EXPECT_EXIT(
      {
        close(1);
        std_descriptors_hold_closed(true);
        int fd = open("/dev/null", O_WRONLY);
        if (fd == 1)
          _exit(2);
        std::fputs("answer\n", stdout);
        _exit(std_streams_written("prog") ? 0 : 1);
      },
      testing::ExitedWithCode(1), report(EBADF));
}

// A closed descriptor that cannot be held (no descriptor is left for
// /dev/null) is reported to the caller, which must then open nothing.
// Standard input is held; standard output cannot be.
[[noreturn]] void hold_under_a_limit_of_one() {
  close(0);
  close(1);
  struct rlimit limit = {1, 1};
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    _exit(3);
  bool held = std_descriptors_hold_closed(true);
  int err = errno;
  _exit(!held && err == EMFILE && fcntl(0, F_GETFD) != -1 &&
                fcntl(1, F_GETFD) == -1
            ? 0
            : 1);
}

TEST(OutputCheckDeathTest, DescriptorThatCannotBeHeldIsReported) {
  EXPECT_EXIT(hold_under_a_limit_of_one(), testing::ExitedWithCode(0), "");
}

// With no descriptor left at all, a program that never reads standard
// input leaves it closed and goes on; one that reads it must not.  A
// closed standard output still cannot be held, whoever asks.
[[noreturn]] void hold_without_descriptors(bool close_output, bool input_read,
                                           bool expected) {
  close(0);
  if (close_output)
    close(1);
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
    _exit(3);
  limit.rlim_cur = 0;
  if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
    _exit(3);
  errno = 0;
  bool held = std_descriptors_hold_closed(input_read);
  int err = errno;
  _exit(held == expected && (held || err == EMFILE) && fcntl(0, F_GETFD) == -1
            ? 0
            : 1);
}

TEST(OutputCheckDeathTest, UnreadInputThatCannotBeHeldIsLeftClosed) {
  EXPECT_EXIT(hold_without_descriptors(false, false, true),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(hold_without_descriptors(false, true, false),
              testing::ExitedWithCode(0), "");
  EXPECT_EXIT(hold_without_descriptors(true, false, false),
              testing::ExitedWithCode(0), "");
}

TEST(OutputCheckDeathTest, WrittenStreamsPass) {
  EXPECT_EXIT(write_and_check("/dev/null", "/dev/stderr", true),
              testing::ExitedWithCode(0), "^more\n$");
}

} // namespace
