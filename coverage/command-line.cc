// The coverage reporter's command line: options, usage and version texts.
#include "coverage/command-line.h"

#include <cstdio>
#include <cstring>
#include <getopt.h>

#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/output-check.h"
#include "zor-config.h"

namespace {

// Turns the command line into a filled cov_options, or ends the run with the usage or version
// text. getopt_long reduces short and long spellings to one letter, and a single switch stores its
// effect. The two text printers share exit_after_text, so a text that could not be written changes
// the exit status. The caller gets back the index of the first operand and reads the operands from
// argv itself.
const char package_version[] = ZOR_PACKAGE;
const char version_string[] = ZOR_VERSION;

// Ends the run after the help or version text, with status 1 when the
// text did not arrive.
[[noreturn]] void exit_after_text(int status) {
  exit_with_hook(std_streams_written(diag_program_name) ? status : 1);
}

} // namespace

[[noreturn]] void cov_show_usage(int status) {
  // The status picks the stream too: help that was asked for is normal output, while usage after a
  // mistake goes to standard error and stays out of a pipe.
  FILE *out = status == 0 ? stdout : stderr;
  // The text is written by hand, not built from long_options. A new option needs a row here, a
  // table entry, a letter in the getopt string and a case in the switch.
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

[[noreturn]] void cov_print_version() {
  // Nothing separates the two strings in the format, so any space between them has to come from
  // the package string.
  diag_notice(stdout, "ravo %s%s\n", package_version, version_string);
  diag_notice(stdout, "%s\n", ZOR_COPYRIGHT);
  diag_notice(stdout,
              "This is free software; see the source for copying "
              "conditions.\nThere is NO warranty; not even for "
              "MERCHANTABILITY or \nFITNESS FOR A PARTICULAR PURPOSE.\n\n");
  exit_after_text(0);
}

namespace {

// A null flag field makes getopt_long return the letter in the last column, so a long option lands
// in the same case as its short form. Both object-directory and object-file give 'o'. The zero row
// ends the table.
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

} // namespace

int cov_process_args(cov_options *opts, int argc, char **argv) {
  // A new scan of a new vector, also when an earlier run in this process
  // left getopt part-way through another one.
  optind = 0;
  int opt;
  // The colons after o and s mark the options that take an argument; optarg is set for those.
  while ((opt = getopt_long(argc, argv, "abcdfhlno:s:pruv", long_options,
                            nullptr)) != -1) {
    switch (opt) {
    case 'a':
      opts->all_blocks = true;
      break;
    case 'b':
      opts->branches = true;
      break;
    case 'c':
      opts->branch_counts = true;
      break;
    case 'd':
      opts->progress = true;
      break;
    case 'f':
      opts->function_summaries = true;
      break;
    // No break is needed, since the call does not return. Options after -h are not looked at, so a
    // bad one there goes unreported.
    case 'h':
      cov_show_usage(0);
    case 'l':
      opts->long_names = true;
      break;
    case 'n':
      opts->write_listings = false;
      break;
    case 'o':
      opts->object_directory = optarg;
      break;
    case 'p':
      opts->preserve_paths = true;
      break;
    case 'r':
      opts->relative_only = true;
      break;
    case 's':
      opts->source_prefix = optarg;
      // Prefix and length are set together and must stay in step: "-s /src" gives length 4. A
      // repeated -s replaces both.
      opts->source_prefix_length = strlen(optarg);
      break;
    case 'u':
      opts->unconditional = true;
      break;
    case 'v':
      cov_print_version();
    default:
      // getopt_long returns '?' for an unknown option or a missing argument, which ends here.
      cov_show_usage(1);
    }
  }
  // "ravo -b" has argc 2 and leaves optind at 2, so no operand remains; "ravo -b a.c" has argc 3
  // and returns 2.
  if (optind == argc)
    cov_show_usage(1);
  return optind;
}
