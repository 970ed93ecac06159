// The driver's lists of files to delete at exit or on failure.
#include "driver/temp-list.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

#include "diagnostics/diagnostic.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/pex-unix.h"
#include "support/tempfile.h"

temp_file_node *volatile tempfile_always_list = nullptr;
temp_file_node *volatile tempfile_failure_list = nullptr;
char *(*tempfile_create_file)(const char *suffix) = temp_file_create;

namespace {

// The signals that driver_signal_handler removes the files on.
const int handled_signals[] = {SIGINT, SIGHUP, SIGTERM, SIGPIPE};

// The names in each list, so that registering stays constant-time however
// many files a run makes (file names compare byte for byte on this host).
std::unordered_set<std::string> *always_names;
std::unordered_set<std::string> *failure_names;

// Adds NAME to the set of LIST; false when it was there already.
bool first_time(std::unordered_set<std::string> *&names, const char *name) {
  if (!names)
    names = new std::unordered_set<std::string>;
  return names->insert(name).second;
}

void list_push(temp_file_node *volatile *list, const char *name) {
  // The node is complete before it is linked in: the fence keeps the
  // compiler from moving the stores into it past the store of the head.
  auto *node =
      static_cast<temp_file_node *>(malloc_or_exit(sizeof(temp_file_node)));
  node->name = strdup_or_exit(name);
  node->next = *list;
  std::atomic_signal_fence(std::memory_order_release);
  *list = node;
}

void list_free(temp_file_node *volatile *list,
               std::unordered_set<std::string> *names) {
  if (names)
    names->clear();
  temp_file_node *node = *list;
  *list = nullptr;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  while (node) {
    temp_file_node *next = node->next;
    std::free(node->name);
    std::free(node);
    node = next;
  }
}

} // namespace

void tempfile_register(const char *name, bool delete_always,
                       bool delete_failure) {
  if (delete_always && first_time(always_names, name))
    list_push(&tempfile_always_list, name);
  if (delete_failure && first_time(failure_names, name))
    list_push(&tempfile_failure_list, name);
}

char *tempfile_create_registered(const char *suffix, bool delete_always,
                                 bool delete_failure) {
  // A signal handled between the making and the listing would find the file
  // on no list and leave it behind; blocked, it waits until the file is
  // listed.
  sigset_t handled;
  sigset_t previous;
  sigemptyset(&handled);
  for (int sig : handled_signals)
    sigaddset(&handled, sig);
  sigprocmask(SIG_BLOCK, &handled, &previous);
  char *name = tempfile_create_file(suffix);
  tempfile_register(name, delete_always, delete_failure);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return name;
}

void tempfile_unlink_regular(const char *name) {
  struct stat st;
  if (stat(name, &st) < 0 || !S_ISREG(st.st_mode))
    return;
  if (unlink(name) < 0 && opt_global_values.x_v)
    diag_error("%s: %m", name);
}

void tempfile_purge_failure_list() {
  for (temp_file_node *n = tempfile_failure_list; n; n = n->next)
    tempfile_unlink_regular(n->name);
}

void tempfile_clear_failure_list() {
  list_free(&tempfile_failure_list, failure_names);
}

void tempfile_purge_all() {
  for (temp_file_node *n = tempfile_always_list; n; n = n->next)
    tempfile_unlink_regular(n->name);
  list_free(&tempfile_always_list, always_names);
}

namespace {

// tempfile_unlink_regular without any report: only stat and unlink, both
// async-signal-safe.
void unlink_regular_quietly(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode))
    unlink(name);
}

void unlink_list_quietly(temp_file_node *node) {
  for (; node; node = node->next)
    unlink_regular_quietly(node->name);
}

} // namespace

void driver_signal_handler(int signal_number) {
  int saved_errno = errno;
  signal(signal_number, SIG_DFL);
  // A driver signalled alone (kill PID rather than the process group) must
  // not leave its children writing files after it is gone: they get the
  // same signal, and those that do not end of it within the grace are
  // killed.  Only then are their files removed.  A command cut short by
  // the signal has failed: the output it was writing goes as well, since a
  // truncated file newer than its sources would pass for up to date.
  pex_stop_running_children(signal_number, driver_child_grace_ms,
                            unlink_regular_quietly);
  unlink_list_quietly(tempfile_failure_list);
  unlink_list_quietly(tempfile_always_list);
  errno = saved_errno;
  // The signal is blocked while its handler runs: unblocked, it ends the
  // driver here.
  kill(getpid(), signal_number);
  sigset_t own;
  sigemptyset(&own);
  sigaddset(&own, signal_number);
  sigprocmask(SIG_UNBLOCK, &own, nullptr);
}

void driver_signal_handlers_install() {
  struct sigaction action = {};
  action.sa_handler = driver_signal_handler;
  // One handler at a time: another of these signals waits until the first
  // has ended the driver.
  sigemptyset(&action.sa_mask);
  for (int sig : handled_signals)
    sigaddset(&action.sa_mask, sig);
  for (int sig : handled_signals) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
      continue;
    sigaction(sig, &action, nullptr);
  }
}
