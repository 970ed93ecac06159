// A pipeline of child processes.  Stages are started one after another; each
// stage's standard output feeds the next stage's standard input, through pipes
// (PEX_PIPES) or through intermediate temporary files.  Afterwards the caller
// collects every child's wait status and, on request, its user and system
// times.  Process creation, waiting and descriptor handling go through the
// back end's operation table (pex_posix_ops in support/pex-unix.h).
//
// Typical use:
//   pex_object *px = pex_init(PEX_PIPES, "zor", nullptr);
//   int err;
//   const char *msg = pex_start_stage(px, PEX_FINAL_STAGE | PEX_USE_PATH,
//                                     "as", argv, nullptr, nullptr, &err);
//   int status;
//   if (msg == nullptr && pex_get_status(px, 1, &status)) ...
//   pex_destroy(px);
#ifndef ZOR_SUPPORT_PEX_H
#define ZOR_SUPPORT_PEX_H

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
};

// A new pipeline on the POSIX back end.  Never fails.
pex_object *pex_init(int flags, const char *program_name,
                     const char *temp_base);
// A new pipeline on the given back end.
pex_object *pex_new_object(int flags, const char *program_name,
                           const char *temp_base, const pex_ops *ops);

// Starts one stage running program with argv (argv[0] is the name the child
// sees).  out_name is the output file (or, under PEX_NAME_IS_SUFFIX, a suffix
// of the temp base); err_name the error file.  Returns null on success, else
// a static text with *errnum set (0 when no system call failed).  A program
// that cannot be executed still starts: its child reports on its standard
// error and exits with status 255.
const char *pex_start_stage(pex_object *obj, int flags, const char *program,
                            char *const *argv, const char *out_name,
                            const char *err_name, int *errnum);
// The same with an environment (null-terminated "NAME=value" entries, or
// null to inherit the caller's).
const char *pex_start_stage_env(pex_object *obj, int flags, const char *program,
                                char *const *argv, char *const *env,
                                const char *out_name, const char *err_name,
                                int *errnum);

// Copies the wait statuses of the first count children into vector, zero
// beyond the children started.  Waits first for every child not yet waited
// for.  Returns 1, or 0 with errno set when a wait failed.
int pex_get_status(pex_object *obj, int count, int *vector);
// The same for the times; 0 also when the pipeline lacks PEX_KEEP_TIMES.
int pex_child_times(pex_object *obj, int count, pex_child_time *vector);

// Closes what the pipeline holds, terminates (SIGTERM) and reaps every child
// never waited for, removes the intermediate files (unless kept) and frees
// the object.
void pex_destroy(pex_object *obj);

// A stream whose contents become the first stage's standard input: a file
// named by pex_temp_name(temp base, flags, name).  Only before the first
// stage; else null with errno EINVAL.
FILE *pex_open_input_file(pex_object *obj, int flags, const char *name);
// A stream writing into a pipe that the first stage reads.  Needs PEX_PIPES
// and no stage yet; else null with errno EINVAL.  The caller closes it.
FILE *pex_open_input_pipe(pex_object *obj, int binary);
// A stream reading the last stage's output (the pipe after a non-final
// stage, or its temporary file once every child has ended).  Owned by the
// pipeline: pex_destroy closes it.
FILE *pex_read_stdout(pex_object *obj, int binary);
// A stream reading the PEX_STDERR_TO_PIPE pipe.  Owned by the pipeline.
FILE *pex_read_stderr(pex_object *obj, int binary);

// The name of an intermediate file (see pex.cc); null when none could be
// made.  The result is name itself when neither a suffix rule nor a new
// file applies; otherwise a new text owned by the caller.
const char *pex_temp_name(const char *temp_base, int flags, const char *name);

#endif
