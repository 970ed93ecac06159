// The pipeline's back end for POSIX processes: files, pipes, streams, child
// start with vfork and exec, and waiting with or without resource usage.
#ifndef ZOR_SUPPORT_PEX_UNIX_H
#define ZOR_SUPPORT_PEX_UNIX_H

#include <cstdio>
#include <sys/types.h>

#include "support/pex-object.h"

extern const pex_ops pex_posix_ops;

int pex_posix_open_input(pex_object *obj, const char *name, int binary);
int pex_posix_open_output(pex_object *obj, const char *name, int binary);
// Starts program in a child with in, out and err as its descriptors 0, 1
// and 2 and to_close (when 0 or more) closed.  Retries a failed vfork up to
// four times, sleeping 1, 2, 4 and 8 seconds.  In the parent the three
// descriptors (other than 0, 1 and 2 themselves) are closed whatever the
// outcome; when one of those closes fails, the child runs all the same and
// its id is returned with "close" and the error number.  A child that
// cannot set up its descriptors or exec writes
// "NAME: error trying to exec 'PROGRAM': CALL: REASON" on its standard error
// and exits with status 255 (254 when that write failed).  No handler of
// the caller ever runs in the child: it starts with every signal blocked,
// gives each signal that has a handler its default action (ignored ones
// stay ignored) and then takes back the caller's mask; the caller's own
// signals wait until the child is listed among the running children.
pid_t pex_posix_start_child(pex_object *obj, int flags, const char *program,
                            char *const *argv, char *const *env, int in,
                            int out, int err, int to_close, const char **errmsg,
                            int *errnum);
int pex_posix_close_fd(pex_object *obj, int fd);
// Waits for one child, after SIGTERM when terminate_first is set; with a
// time slot its user and system times are stored there.  A wait
// interrupted by a signal is made again.
int pex_posix_wait_child(pex_object *obj, pid_t pid, int *status,
                         pex_child_time *time, int terminate_first,
                         const char **errmsg, int *errnum);
int pex_posix_make_pipe(pex_object *obj, int *fds, int binary);

// For a process that is about to end of a signal: sends SIGNAL_NUMBER to
// every child that this back end started and that has not been reaped, and
// waits for them; those still running after GRACE_MS milliseconds are
// killed (SIGKILL) and reaped.  Each child counts as cut short unless it
// had already exited with status 0 before the call: one still running then
// (however it ends afterwards), one that had failed and one that had died
// of a signal.  The output recorded for a child cut short
// (pex_set_stage_output) goes to CUT_SHORT_OUTPUT, when that is not null.
// Only async-signal-safe calls, so a signal handler may call it, provided
// CUT_SHORT_OUTPUT makes only such calls too.  The children are reaped
// here: pipelines can no longer wait for them.
void pex_stop_running_children(int signal_number, int grace_ms,
                               void (*cut_short_output)(const char *output));
FILE *pex_posix_read_stream(pex_object *obj, int fd, int binary);
FILE *pex_posix_write_stream(pex_object *obj, int fd, int binary);
void pex_posix_clean_up(pex_object *obj);

// The child's exec-failure report on descriptor 2, then _exit.
[[noreturn]] void pex_posix_exec_failed(const char *pipeline_name,
                                        const char *program, const char *call,
                                        int errnum);

// Seams for tests of the vfork retry: the number of coming vfork attempts
// that fail with EAGAIN without being made, and the sleep between attempts.
extern int pex_posix_failing_vforks;
extern unsigned (*pex_posix_sleep)(unsigned seconds);

#endif
