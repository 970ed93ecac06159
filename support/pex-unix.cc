// The pipeline's back end for POSIX processes.
#include "support/pex-unix.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <sys/resource.h>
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

// The children started and not yet reaped, for pex_stop_running_children,
// which a signal handler calls: slots are linked in complete and never
// freed, and each holds a child's id, 0 when free, or -1 while its child
// is being started, with the output file the child writes ("" for none).
// The output is written while the slot is -1, before the id makes it
// visible.
struct running_slot {
  std::atomic<pid_t> pid;
  running_slot *next;
  char output[PATH_MAX];
};

std::atomic<running_slot *> running_children{nullptr};

// A slot marked as being started, holding OUTPUT (none when null, or too
// long to be a name that a child could open).
running_slot *running_slot_take(const char *output) {
  running_slot *taken = nullptr;
  for (running_slot *s = running_children.load(); s && !taken; s = s->next) {
    pid_t free_slot = 0;
    if (s->pid.compare_exchange_strong(free_slot, -1))
      taken = s;
  }
  if (!taken) {
    taken = static_cast<running_slot *>(malloc_or_exit(sizeof(running_slot)));
    new (taken) running_slot{{-1}, running_children.load(), {}};
    running_children.store(taken);
  }
  std::size_t length = output ? std::strlen(output) : 0;
  if (length >= sizeof taken->output)
    length = 0;
  if (length > 0)
    std::memcpy(taken->output, output, length);
  taken->output[length] = '\0';
  return taken;
}

void running_forget(pid_t pid) {
  for (running_slot *s = running_children.load(); s; s = s->next)
    if (s->pid.load() == pid)
      s->pid.store(0);
}

// waitpid without blocking, made again when a signal interrupts it.
pid_t reap_if_ended(pid_t pid, int *status) {
  pid_t waited;
  do
    waited = waitpid(pid, status, WNOHANG);
  while (waited < 0 && errno == EINTR);
  return waited;
}

// Frees SLOT, whose child has ended.  When the child was cut short, its
// output goes to CUT_SHORT_OUTPUT first.
void running_slot_release(running_slot *s, bool cut_short,
                          void (*cut_short_output)(const char *output)) {
  if (cut_short && cut_short_output && s->output[0] != '\0')
    cut_short_output(s->output);
  s->pid.store(0);
}

long milliseconds_since(const struct timespec &start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000L +
         (now.tv_nsec - start.tv_nsec) / 1000000L;
}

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

// In the child of vfork, first thing: every signal that has a handler gets
// its default action.  Until it execs, the child runs on the parent's
// memory, where the parent's handler (caught for instance from a Ctrl-C to
// the process group) would work on the parent's data as if it were the
// parent.  An ignored signal stays ignored, across the exec too.  These
// calls change only the child's own dispositions: vfork does not share the
// handler table.
void child_default_handlers() {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current;
    if (sigaction(sig, nullptr, &current) != 0 ||
        current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN)
      continue;
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(sig, &default_action, nullptr);
  }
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

void pex_stop_running_children(int signal_number, int grace_ms,
                               void (*cut_short_output)(const char *output)) {
  int saved_errno = errno;
  // A child that had ended before this call keeps its output when it
  // exited with status 0; one that failed or died of a signal (the same
  // signal sent to the whole group may have reached it first) was cut
  // short.  A slot whose child is no child of this process any more was
  // reaped elsewhere and is only freed, so no signal reaches a process that
  // merely took over an old id.  A child still running cannot lose its id
  // before it is reaped here.
  for (running_slot *s = running_children.load(); s; s = s->next) {
    pid_t pid = s->pid.load();
    if (pid <= 0)
      continue;
    int status;
    pid_t waited = reap_if_ended(pid, &status);
    if (waited == 0) {
      kill(pid, signal_number);
      continue;
    }
    bool ended_well =
        waited < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
    running_slot_release(s, !ended_well, cut_short_output);
  }
  // The children left were running when the signal came: however they end
  // now, they were cut short.
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    bool busy = false;
    for (running_slot *s = running_children.load(); s; s = s->next) {
      pid_t pid = s->pid.load();
      if (pid <= 0)
        continue;
      int status;
      if (reap_if_ended(pid, &status) == 0)
        busy = true;
      else
        running_slot_release(s, true, cut_short_output);
    }
    if (!busy)
      break;
    if (milliseconds_since(start) >= grace_ms) {
      // The rest ignore or outlast the signal.
      for (running_slot *s = running_children.load(); s; s = s->next) {
        pid_t pid = s->pid.load();
        if (pid <= 0)
          continue;
        kill(pid, SIGKILL);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        running_slot_release(s, true, cut_short_output);
      }
      break;
    }
    poll(nullptr, 0, 10);
  }
  errno = saved_errno;
}

pid_t pex_posix_start_child(pex_object *obj, int flags, const char *program,
                            char *const *argv, char *const *env, int in,
                            int out, int err, int to_close, const char **errmsg,
                            int *errnum) {
  char **saved_environ = environ;
  running_slot *volatile slot = running_slot_take(obj->stage_output);

  // Every signal is blocked from before vfork until the child has given up
  // the parent's handlers (child_default_handlers), and in the parent until
  // the child's id is in its slot: a handler of the parent then never runs
  // in the child, and always finds the child listed.
  sigset_t all_signals;
  sigset_t parent_mask;
  sigfillset(&all_signals);

  // volatile: the vfork child runs on this frame until it execs.
  pid_t pid = -1;
  volatile unsigned interval = 1;
  volatile int attempts = 0;
  while (attempts < 4) {
    attempts = attempts + 1;
    sigprocmask(SIG_BLOCK, &all_signals, &parent_mask);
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
    sigprocmask(SIG_SETMASK, &parent_mask, nullptr);
    pex_posix_sleep(interval);
    errno = saved;
    interval = interval * 2;
  }

  if (pid < 0) {
    slot->pid.store(0);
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
    // The child shares the parent's memory until it execs: its own signal
    // state, descriptors and the environment pointer only, and out through
    // _exit.
    child_default_handlers();
    sigprocmask(SIG_SETMASK, &parent_mask, nullptr);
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
  slot->pid.store(pid);
  sigprocmask(SIG_SETMASK, &parent_mask, nullptr);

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

  // The child is waited for without being reaped first, and then reaped
  // and forgotten with every signal blocked: a signal handler that looks
  // at the running children (pex_stop_running_children) finds this one
  // either not yet reaped, with its status still to be read, or gone, but
  // never reaped and still listed.  A signal caught while waiting (by a
  // handler installed without SA_RESTART) interrupts the wait, not the
  // child: wait again, or the child is never reaped.
  siginfo_t info;
  int ended;
  do
    ended = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  while (ended < 0 && errno == EINTR);
  sigset_t all;
  sigset_t old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid_t waited;
  if (ended < 0) {
    waited = -1;
  } else if (time != nullptr) {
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
  // Reaped, or no child of this process: either way no longer running.
  int wait_errno = errno;
  running_forget(pid);
  sigprocmask(SIG_SETMASK, &old, nullptr);
  errno = wait_errno;
  if (waited < 0) {
    *errmsg = "wait";
    *errnum = errno;
    return -1;
  }
  return 0;
}
