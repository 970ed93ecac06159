// The pipeline's back end for POSIX processes.
#include "support/pex-unix.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/alloc.h"

extern char **environ;

int pex_posix_failing_vforks = 0;
unsigned (*pex_posix_sleep)(unsigned seconds) = sleep;

const pex_ops pex_posix_ops = {
    pex_posix_open_input,  pex_posix_open_output,  pex_posix_start_child,
    pex_posix_close_fd,    pex_posix_wait_child,   pex_posix_make_pipe,
    pex_posix_read_stream, pex_posix_write_stream, pex_posix_clean_up,
};

namespace {

// A descriptor the pipeline makes lands on 0, 1 or 2 when the caller has
// closed its own standard descriptor.  The pipeline treats those numbers as
// the caller's descriptors, which it never closes and never moves in a
// child, so such a descriptor would stay open in the parent (a reader that
// never sees the end of a pipe hangs) or be taken for the caller's stream.
// It is moved to the lowest free number above 2.
int above_standard(int fd) {
  if (fd < 0 || fd > 2)
    return fd;
  int moved = fcntl(fd, F_DUPFD, 3);
  int saved = errno;
  close(fd);
  errno = saved;
  return moved;
}

} // namespace

int pex_posix_open_input(pex_object *, const char *name, int) {
  return above_standard(open(name, O_RDONLY));
}

int pex_posix_open_output(pex_object *, const char *name, int) {
  return above_standard(open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

int pex_posix_close_fd(pex_object *, int fd) { return close(fd); }

int pex_posix_make_pipe(pex_object *, int *fds, int) {
  if (pipe(fds) < 0)
    return -1;
  // The read end first: moving it may free a low number that the write
  // end's move must not take, so each move asks for a number above 2.
  fds[0] = above_standard(fds[0]);
  fds[1] = above_standard(fds[1]);
  if (fds[0] < 0 || fds[1] < 0) {
    int saved = errno;
    if (fds[0] >= 0)
      close(fds[0]);
    if (fds[1] >= 0)
      close(fds[1]);
    errno = saved;
    return -1;
  }
  return 0;
}

FILE *pex_posix_read_stream(pex_object *, int fd, int) {
  return fdopen(fd, "r");
}

FILE *pex_posix_write_stream(pex_object *, int fd, int) {
  // Children must not inherit the write end, or the reader never sees the
  // end of its input.
  if (fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    return nullptr;
  return fdopen(fd, "w");
}

void pex_posix_clean_up(pex_object *) {}

namespace {

// Raw write of a whole text; false when it could not be written.
bool write_all(int fd, const char *text) {
  std::size_t length = std::strlen(text);
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// Moves fd onto target in the child and closes the original.
void child_move_fd(const pex_object *obj, const char *program, int fd,
                   int target) {
  if (fd == target)
    return;
  if (dup2(fd, target) < 0)
    pex_posix_exec_failed(obj->program_name, program, "dup2", errno);
  if (close(fd) < 0)
    pex_posix_exec_failed(obj->program_name, program, "close", errno);
}

} // namespace

void pex_posix_exec_failed(const char *pipeline_name, const char *program,
                           const char *call, int errnum) {
  const char *pieces[] = {pipeline_name ? pipeline_name : "",
                          ": error trying to exec '",
                          program,
                          "': ",
                          call,
                          ": ",
                          error_text(errnum),
                          "\n"};
  bool written = true;
  for (const char *piece : pieces)
    written = write_all(2, piece) && written;
  _exit(written ? 255 : 254);
}

pid_t pex_posix_start_child(pex_object *obj, int flags, const char *program,
                            char *const *argv, char *const *env, int in,
                            int out, int err, int to_close, const char **errmsg,
                            int *errnum) {
  char **saved_environ = environ;

  // volatile: the vfork child runs on this frame until it execs.
  pid_t pid = -1;
  volatile unsigned interval = 1;
  volatile int attempts = 0;
  while (attempts < 4) {
    attempts = attempts + 1;
    if (pex_posix_failing_vforks > 0) {
      --pex_posix_failing_vforks;
      errno = EAGAIN;
      pid = -1;
    } else {
      pid = vfork();
    }
    if (pid >= 0)
      break;
    int saved = errno;
    pex_posix_sleep(interval);
    errno = saved;
    interval = interval * 2;
  }

  if (pid < 0) {
    *errmsg = "vfork";
    *errnum = errno;
    // Nothing was started; the descriptors are ours to close all the same.
    if (in != 0)
      close(in);
    if (out != 1)
      close(out);
    if (err != 2)
      close(err);
    return -1;
  }

  if (pid == 0) {
    // The child shares the parent's memory until it execs: descriptors and
    // the environment pointer only, and out through _exit.
    child_move_fd(obj, program, in, 0);
    child_move_fd(obj, program, out, 1);
    child_move_fd(obj, program, err, 2);
    if (to_close >= 0 && close(to_close) < 0)
      pex_posix_exec_failed(obj->program_name, program, "close", errno);
    if ((flags & PEX_ERR_TO_OUT) != 0 && dup2(1, 2) < 0)
      pex_posix_exec_failed(obj->program_name, program, "dup2", errno);
    if (env != nullptr)
      environ = const_cast<char **>(env);
    if ((flags & PEX_USE_PATH) != 0) {
      execvp(program, argv);
      pex_posix_exec_failed(obj->program_name, program, "execvp", errno);
    }
    execv(program, argv);
    pex_posix_exec_failed(obj->program_name, program, "execv", errno);
  }

  // Undo the child's environment assignment in the shared memory.
  environ = saved_environ;

  // Every descriptor is closed even after a failing close, so that none is
  // left open or closed twice by the caller; the first failure is reported.
  // The child runs all the same, so its id is returned with the report: the
  // caller must still wait for it.
  const char *failed = nullptr;
  int failed_errno = 0;
  int fds[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    if (fds[i] != i && close(fds[i]) < 0 && failed == nullptr) {
      failed = "close";
      failed_errno = errno;
    }
  }
  if (failed != nullptr) {
    *errmsg = failed;
    *errnum = failed_errno;
  }
  return pid;
}

int pex_posix_wait_child(pex_object *, pid_t pid, int *status,
                         pex_child_time *time, int terminate_first,
                         const char **errmsg, int *errnum) {
  if (terminate_first)
    kill(pid, SIGTERM);

  // A signal caught while waiting (by a handler installed without
  // SA_RESTART) interrupts the wait, not the child: wait again, or the
  // child is never reaped.
  pid_t waited;
  if (time != nullptr) {
    struct rusage usage;
    do
      waited = wait4(pid, status, 0, &usage);
    while (waited < 0 && errno == EINTR);
    if (waited >= 0) {
      time->user_sec = usage.ru_utime.tv_sec;
      time->user_usec = usage.ru_utime.tv_usec;
      time->sys_sec = usage.ru_stime.tv_sec;
      time->sys_usec = usage.ru_stime.tv_usec;
    }
  } else {
    do
      waited = waitpid(pid, status, 0);
    while (waited < 0 && errno == EINTR);
  }
  if (waited < 0) {
    *errmsg = "wait";
    *errnum = errno;
    return -1;
  }
  return 0;
}
