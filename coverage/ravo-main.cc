// The coverage reporter's main program: the operands' notes and data files
// are read into one session, then every source met gets its summary and
// annotated listing with the combined counts.
#include "coverage/ravo-main.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "coverage/command-line.h"
#include "coverage/listing.h"
#include "coverage/ravo-io.h"
#include "coverage/session.h"
#include "coverage/solve.h"
#include "coverage/sources.h"
#include "coverage/summary.h"
#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/concat.h"
#include "support/filenames.h"
#include "support/output-check.h"
#include "support/unlocked-io.h"

namespace {

// The notes and data names of one operand.
void operand_names(cov_session *s, const char *operand) {
  free(s->notes_name);
  free(s->data_name);
  s->notes_name = s->data_name = nullptr;
  s->notes_mtime = 0;
  s->notes_stamp = 0;
  s->operand_without_data = false;

  char *base;
  const char *dir = s->opts.object_directory;
  struct stat st;
  if (dir != nullptr && *dir != 0) {
    if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) {
      size_t len = strlen(dir);
      base = cat_alloc(dir, dir[len - 1] == '/' ? "" : "/",
                       base_name_of(operand), nullptr);
    } else {
      base = strdup_or_exit(dir);
    }
  } else {
    base = strdup_or_exit(operand);
  }
  // Cut the extension of the last path component only.
  char *last = base_name_of(base);
  char *dot = strrchr(last, '.');
  if (dot != nullptr)
    *dot = 0;
  s->notes_name = cat_alloc(base, ".rvno", nullptr);
  s->data_name = cat_alloc(base, ".rvda", nullptr);
  free(base);
}

void process_operand(cov_session *s, const char *operand) {
  operand_names(s, operand);
  cov_function *functions = cov_read_notes_file(s, s->notes_name);
  if (functions == nullptr)
    return;
  cov_read_data_file(s, functions);
  cov_add_operand_functions(s, functions);
}

// With one operand, the name -l puts in front of listing names.
void resolve_operand_name(cov_session *s, const char *operand) {
  for (const cov_name_entry &entry : s->name_map)
    if (strcmp(entry.name, operand) == 0) {
      s->operand_name =
          strdup_or_exit(s->sources[entry.source_index].summary.name);
      return;
    }
  s->operand_name = cov_canonical_path(operand);
}

} // namespace

int cov_main(int argc, char **argv) {
  const char *name = base_name_of(argv[0]);
  // Before anything is opened, so that no file takes a closed standard
  // output or error: a listing must never receive the summaries meant for
  // standard output.  Standard input is never read, so a notes, data or
  // source file or a listing may take descriptor 0 when a closed standard
  // input cannot be held: each is read and written through its own stream.
  if (!std_descriptors_hold_closed(false)) {
    std::fprintf(stderr,
                 "%s: cannot hold a closed standard stream open on /dev/null: "
                 "%s\n",
                 name, error_text(errno));
    return 1;
  }
  alloc_set_program_name(name);
  diag_program_name = name;

  std_streams_set_unlocked();
  diag_context_init(diag_global, 0);
  char **given_argv = argv;
  argv_expand_response_files(&argc, &argv);

  cov_session session;
  cov_session *s = &session;
  s->name_map.reserve(10);
  s->sources.reserve(10);

  int first = cov_process_args(&s->opts, argc, argv);
  int operands = argc - first;
  s->several_operands = operands > 1;

  for (int i = first; i < argc; i++) {
    if (s->opts.progress)
      diag_notice(stdout, "Processing file %d out of %d\n", i - first + 1,
                  operands);
    process_operand(s, argv[i]);
  }

  if (!s->several_operands)
    resolve_operand_name(s, argv[first]);
  cov_sum_line_counts(s);
  if (s->several_operands) {
    if (s->total_lines != 0)
      cov_print_lines_executed(s->total_lines, s->total_lines_executed);
    else
      diag_notice(stdout, "No executable lines\n");
  }

  // A listing that could not be written fails the run, after every other
  // source has had its listing.
  int status = s->listing_failed ? 1 : 0;
  cov_release_run(s);
  // The options point into the arguments, so an expanded vector goes last.
  if (argv != given_argv)
    argv_release(argv);
  return std_streams_written(diag_program_name) ? status : 1;
}
