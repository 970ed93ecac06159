// The coverage reporter program.  Each operand names
// one notes file and one data file; after the last operand every source
// met gets a summary and an annotated listing with the combined counts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <sys/stat.h>

#include "coverage/listing.h"
#include "coverage/ravo-io.h"
#include "coverage/records.h"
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
#include "zor-config.h"

namespace {

const char package_version[] = ZOR_PACKAGE;
const char version_string[] = ZOR_VERSION;

// Ends the run after the help or version text, with status 1 when the
// text did not arrive.
[[noreturn]] void exit_after_text(int status) {
  exit_with_hook(std_streams_written(diag_program_name) ? status : 1);
}

[[noreturn]] void cov_show_usage(int status) {
  FILE *out = status == 0 ? stdout : stderr;
  diag_notice(out, "Usage: ravo [OPTION]... SOURCE|OBJ...\n\n");
  diag_notice(out, "Print code coverage information.\n\n");
  diag_notice(out, "  -h, --help                      Print this help, then "
                   "exit\n");
  diag_notice(out, "  -v, --version                   Print version number, "
                   "then exit\n");
  diag_notice(out, "  -a, --all-blocks                Show information for "
                   "every basic block\n");
  diag_notice(out, "  -b, --branch-probabilities      Include branch "
                   "probabilities in output\n");
  diag_notice(out, "  -c, --branch-counts             Given counts of branches "
                   "taken\n                                    rather than "
                   "percentages\n");
  diag_notice(out, "  -n, --no-output                 Do not create an output "
                   "file\n");
  diag_notice(out, "  -l, --long-file-names           Use long output file "
                   "names for included\n                                    "
                   "source files\n");
  diag_notice(out,
              "  -f, --function-summaries        Output summaries for each "
              "function\n");
  diag_notice(out, "  -o, --object-directory DIR|FILE Search for object files "
                   "in DIR or called FILE\n");
  diag_notice(out,
              "  -s, --source-prefix DIR         Source prefix to elide\n");
  diag_notice(out, "  -r, --relative-only             Only show data for "
                   "relative sources\n");
  diag_notice(out, "  -p, --preserve-paths            Preserve all pathname "
                   "components\n");
  diag_notice(out, "  -u, --unconditional-branches    Show unconditional "
                   "branch counts too\n");
  diag_notice(out, "  -d, --display-progress          Display progress "
                   "information\n");
  diag_notice(out, "\nFor bug reporting instructions, please see:\n%s.\n",
              diag_bug_report_url);
  exit_after_text(status);
}

[[noreturn]] void print_version() {
  diag_notice(stdout, "ravo %s%s\n", package_version, version_string);
  diag_notice(stdout, "%s\n", ZOR_COPYRIGHT);
  diag_notice(stdout,
              "This is free software; see the source for copying "
              "conditions.\nThere is NO warranty; not even for "
              "MERCHANTABILITY or \nFITNESS FOR A PARTICULAR PURPOSE.\n\n");
  exit_after_text(0);
}

const struct option long_options[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'v'},
    {"all-blocks", no_argument, nullptr, 'a'},
    {"branch-probabilities", no_argument, nullptr, 'b'},
    {"branch-counts", no_argument, nullptr, 'c'},
    {"no-output", no_argument, nullptr, 'n'},
    {"long-file-names", no_argument, nullptr, 'l'},
    {"function-summaries", no_argument, nullptr, 'f'},
    {"preserve-paths", no_argument, nullptr, 'p'},
    {"relative-only", no_argument, nullptr, 'r'},
    {"object-directory", required_argument, nullptr, 'o'},
    {"object-file", required_argument, nullptr, 'o'},
    {"source-prefix", required_argument, nullptr, 's'},
    {"unconditional-branches", no_argument, nullptr, 'u'},
    {"display-progress", no_argument, nullptr, 'd'},
    {nullptr, 0, nullptr, 0},
};

int process_args(int argc, char **argv) {
  int opt;
  while ((opt = getopt_long(argc, argv, "abcdfhlno:s:pruv", long_options,
                            nullptr)) != -1) {
    switch (opt) {
    case 'a':
      cov_opts.all_blocks = true;
      break;
    case 'b':
      cov_opts.branches = true;
      break;
    case 'c':
      cov_opts.branch_counts = true;
      break;
    case 'd':
      cov_opts.progress = true;
      break;
    case 'f':
      cov_opts.function_summaries = true;
      break;
    case 'h':
      cov_show_usage(0);
    case 'l':
      cov_opts.long_names = true;
      break;
    case 'n':
      cov_opts.write_listings = false;
      break;
    case 'o':
      cov_opts.object_directory = optarg;
      break;
    case 'p':
      cov_opts.preserve_paths = true;
      break;
    case 'r':
      cov_opts.relative_only = true;
      break;
    case 's':
      cov_opts.source_prefix = optarg;
      cov_opts.source_prefix_length = strlen(optarg);
      break;
    case 'u':
      cov_opts.unconditional = true;
      break;
    case 'v':
      print_version();
    default:
      cov_show_usage(1);
    }
  }
  if (optind == argc)
    cov_show_usage(1);
  return optind;
}

// The notes and data names of one operand.
void operand_names(const char *operand) {
  free(cov_run.notes_name);
  free(cov_run.data_name);
  cov_run.notes_name = cov_run.data_name = nullptr;
  cov_run.notes_mtime = 0;
  cov_run.notes_stamp = 0;
  cov_run.operand_without_data = false;

  char *base;
  const char *dir = cov_opts.object_directory;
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
  cov_run.notes_name = cat_alloc(base, ".rvno", nullptr);
  cov_run.data_name = cat_alloc(base, ".rvda", nullptr);
  free(base);
}

void process_operand(const char *operand) {
  operand_names(operand);
  cov_function *functions = cov_read_notes_file(cov_run.notes_name);
  if (functions == nullptr)
    return;
  cov_read_data_file(functions);
  cov_add_operand_functions(functions);
}

// With one operand, the name -l puts in front of listing names.
void resolve_operand_name(const char *operand) {
  for (const cov_name_entry &entry : cov_run.name_map)
    if (strcmp(entry.name, operand) == 0) {
      cov_run.operand_name =
          strdup_or_exit(cov_run.sources[entry.source_index].summary.name);
      return;
    }
  cov_run.operand_name = cov_canonical_path(operand);
}

} // namespace

int cov_main(int argc, char **argv) {
  // Before anything is opened, so that no file takes a closed descriptor.
  std_descriptors_hold_closed();
  const char *name = base_name_of(argv[0]);
  alloc_set_program_name(name);
  diag_program_name = name;

  std_streams_set_unlocked();
  diag_context_init(diag_global, 0);
  char **given_argv = argv;
  argv_expand_response_files(&argc, &argv);

  cov_run.name_map.reserve(10);
  cov_run.sources.reserve(10);

  int first = process_args(argc, argv);
  int operands = argc - first;
  cov_run.several_operands = operands > 1;

  for (int i = first; i < argc; i++) {
    if (cov_opts.progress)
      diag_notice(stdout, "Processing file %d out of %d\n", i - first + 1,
                  operands);
    process_operand(argv[i]);
  }

  if (!cov_run.several_operands)
    resolve_operand_name(argv[first]);
  cov_sum_line_counts();
  if (cov_run.several_operands) {
    if (cov_run.total_lines != 0)
      cov_print_lines_executed(cov_run.total_lines,
                               cov_run.total_lines_executed);
    else
      diag_notice(stdout, "No executable lines\n");
  }

  // A listing that could not be written fails the run, after every other
  // source has had its listing.
  int status = cov_run.listing_failed ? 1 : 0;
  cov_release_run();
  // The options point into the arguments, so an expanded vector goes last.
  if (argv != given_argv)
    argv_release(argv);
  return std_streams_written(diag_program_name) ? status : 1;
}

int main(int argc, char **argv) { return cov_main(argc, argv); }
