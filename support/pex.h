// A pipeline of child processes.  Stages are started one after another; each
// stage's standard output feeds the next stage's standard input, through pipes
// (PEX_PIPES) or through intermediate temporary files.  Afterwards the caller
// collects every child's wait status and, on request, its user and system
// times.  Process creation, waiting and descriptor handling go through the
// back end's operation table (pex_posix_ops in support/pex-unix.h); the
// object, its flags and the table's type are in support/pex-object.h, which
// the back end builds on.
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

#include <cstdio>

#include "support/pex-object.h"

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

// The file that the program of the next stage started writes as its output
// (the argument after its "-o"), or null for none; it holds for that stage
// only.  Should a signal cut the child short, pex_stop_running_children
// (support/pex-unix.h) hands the name on, so that the partial file can be
// removed.  A name too long to open is not recorded.
void pex_set_stage_output(pex_object *obj, const char *name);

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
