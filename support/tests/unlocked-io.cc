// Tests of unlocked standard I/O streams.
#include "support/unlocked-io.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio_ext.h>

namespace {

// The FSETLOCKING_QUERY request reads a stream's locking mode without changing it, so the tests
// below can check a stream before and after it is switched to caller locking.
bool caller_locked(FILE *f) {
  return __fsetlocking(f, FSETLOCKING_QUERY) == FSETLOCKING_BYCALLER;
}

TEST(UnlockedIo, StandardStreamsAreSwitched) {
  std_streams_set_unlocked();
  EXPECT_TRUE(caller_locked(stdin));
  EXPECT_TRUE(caller_locked(stdout));
  EXPECT_TRUE(caller_locked(stderr));
  // A null stream must be accepted; the test only needs this call to return.
  stream_set_unlocked(nullptr);
}

TEST(UnlockedIo, OpenersSwitchTheirStreams) {
  FILE *plain = fopen("/dev/null", "r");
  ASSERT_NE(plain, nullptr);
  // A plain fopen stream starts with internal locking, which proves the later true result comes
  // from the switch.
  EXPECT_FALSE(caller_locked(plain));
  stream_set_unlocked(plain);
  EXPECT_TRUE(caller_locked(plain));
  fclose(plain);

  FILE *f = open_stream_unlocked("/dev/null", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(caller_locked(f));
  // From here g stands for the reopened stream, so only g is closed.
  FILE *g = reopen_stream_unlocked("/dev/null", "w", f);
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(caller_locked(g));
  EXPECT_EQ(fputs("x", g), 1);
  fclose(g);

  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  FILE *h = fd_stream_unlocked(fd, "r");
  ASSERT_NE(h, nullptr);
  EXPECT_TRUE(caller_locked(h));
  EXPECT_EQ(fgetc(h), EOF);
  fclose(h);
}

TEST(UnlockedIo, FailuresKeepErrno) {
  errno = 0;
  EXPECT_EQ(open_stream_unlocked("/no/such/dir/file", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(fd_stream_unlocked(-1, "r"), nullptr);
  EXPECT_EQ(errno, EBADF);
}

} // namespace
