// One run of the coverage reporter: the options, the reader of the notes
// and data files, the sources and their name map, the solved functions, the
// totals and the listings written.  cov_main owns one session; the
// reading, solving and listing functions all work on the session they are
// given, so that runs in one process never share anything.
#ifndef ZOR_COVERAGE_SESSION_H
#define ZOR_COVERAGE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "coverage/ravo-io.h"
#include "coverage/records.h"

struct cov_session {
  // What the command line asked for.
  cov_options opts{};
  // The reader of the one open notes or data file; idle between files.
  ravo_reader reader{};

  // The run, from the first operand to the results.
  bool several_operands{};   // more than one operand was given
  cov_function *functions{}; // solved functions of every operand, in order
  cov_function **functions_tail = &functions;
  std::vector<cov_source> sources;      // the source table
  std::vector<cov_name_entry> name_map; // sorted by name (strcmp)
  uint32_t run_total{};                 // runs summed over program summaries
  uint32_t program_count{};             // program summaries read
  bool no_data_file{};                  // some data file could not be opened
  uint32_t total_lines{};               // lines with code of listed sources
  uint32_t total_lines_executed{};      // ... of which were executed
  bool listing_failed{}; // some listing could not be created or written
  // The "(the message is only displayed one per source file)" line was
  // shown.
  bool newer_message_shown{};
  // With a single operand: the name that -l puts in front of listing names.
  char *operand_name{};

  // The current operand, reset when the next one starts.
  char *notes_name{};
  char *data_name{};
  int64_t notes_mtime{};
  uint32_t notes_stamp{};
  // Set by the reader when the operand's data file could not be opened.
  bool operand_without_data{};

  // Listing files created in this run: a later source whose listing would
  // carry the same name and has no lines must not remove them.
  std::unordered_set<std::string> created_listings;
  // The line buffer cov_read_source_line returns lines in, and its size.
  char *source_line{};
  std::size_t source_line_size{};
  // The last mark the -a cycle search gave blocks (marks only grow, so a
  // block's old mark never passes for a new one).
  uint64_t reach_generation{};

  cov_session() = default;
  cov_session(const cov_session &) = delete;
  cov_session &operator=(const cov_session &) = delete;
};

// Frees what the session holds (sources, name map, functions, names and
// buffers) and closes the reader, after the results have been written.
void cov_release_run(cov_session *s);

#endif
