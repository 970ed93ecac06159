// The pipeline object shared by the pipeline (support/pex.h) and its back
// ends (support/pex-unix.h): the pipeline and stage flags, the record of one
// pipeline and the operation table through which the pipeline reaches the
// operating system.  The back end builds on this header alone, so that the
// pipeline, which binds new objects to the POSIX table, sits above it.
#ifndef ZOR_SUPPORT_PEX_OBJECT_H
#define ZOR_SUPPORT_PEX_OBJECT_H

#include <cstdint>
#include <cstdio>
#include <sys/types.h>

// Pipeline flags (pex_init).
enum : int {
  PEX_KEEP_TIMES = 0x1, // record each child's user and system time
  PEX_PIPES = 0x2,      // join stages by pipes, else by temporary files
  PEX_KEEP_TEMPS = 0x4, // do not remove intermediate temporary files
};

// Stage flags (pex_start_stage).
enum : int {
  PEX_FINAL_STAGE = 0x1,     // output to the named file or standard output
  PEX_USE_PATH = 0x2,        // search PATH for the program
  PEX_NAME_IS_SUFFIX = 0x4,  // the output name is appended to the temp base
  PEX_ERR_TO_OUT = 0x8,      // standard error joins standard output
  PEX_BIN_INPUT = 0x10,      // binary input (no effect on POSIX)
  PEX_BIN_OUTPUT = 0x20,     // binary output (no effect on POSIX)
  PEX_STDERR_TO_PIPE = 0x40, // standard error to a pipe the caller reads
  PEX_BIN_ERRFILE = 0x80,    // binary error file or pipe (no effect on POSIX)
};

struct pex_child_time {
  std::int64_t user_sec;
  std::int64_t user_usec;
  std::int64_t sys_sec;
  std::int64_t sys_usec;
};

struct pex_object;

// The back end's operations.  Descriptors handed to start_child (input,
// output, error) belong to it from then on: it closes those that are not
// 0, 1 and 2 respectively in the parent, whether it succeeds or fails.
// start_child returns the id of every child it started, also when it
// reports a failure (a close in the parent) after the start; -1 only when
// no child runs.  Descriptors that open_input, open_output and make_pipe
// return are never 0, 1 or 2, the numbers of the caller's own standard
// descriptors.
struct pex_ops {
  int (*open_input)(pex_object *obj, const char *name, int binary);
  int (*open_output)(pex_object *obj, const char *name, int binary);
  pid_t (*start_child)(pex_object *obj, int flags, const char *program,
                       char *const *argv, char *const *env, int in, int out,
                       int err, int to_close, const char **errmsg, int *errnum);
  int (*close_fd)(pex_object *obj, int fd);
  int (*wait_child)(pex_object *obj, pid_t pid, int *status,
                    pex_child_time *time, int terminate_first,
                    const char **errmsg, int *errnum);
  int (*make_pipe)(pex_object *obj, int *fds, int binary);
  FILE *(*read_stream)(pex_object *obj, int fd, int binary);
  FILE *(*write_stream)(pex_object *obj, int fd, int binary);
  void (*clean_up)(pex_object *obj);
};

struct pex_object {
  int flags;
  const char *program_name; // not owned; starts the child's exec-failure line
  const char *temp_base;    // not owned; base of intermediate file names
  int next_stage_fd;        // next stage's input; -1 once complete
  char *next_stage_file;    // next stage's input file instead of a descriptor
  int next_stage_file_owned;
  int stderr_pipe_fd; // read end of the PEX_STDERR_TO_PIPE pipe, or -1
  int child_count;
  pid_t *child_ids;
  int *statuses;         // null until the first reaping
  pex_child_time *times; // only under PEX_KEEP_TIMES
  int waited_count;      // children reaped so far, from the first
  FILE *input_stream;    // from pex_open_input_file
  FILE *output_stream;   // handed out by pex_read_stdout
  FILE *error_stream;    // handed out by pex_read_stderr
  int temp_count;
  char **temp_names; // owned; removed by pex_destroy
  const pex_ops *ops;
  void *backend_data;
  // Not owned: the file that the next stage's program writes as its output
  // (pex_set_stage_output), or null.
  const char *stage_output;
};

#endif
