// Line counts and annotated listings (".ravo"), written after the last
// operand for every source met.
#ifndef ZOR_COVERAGE_LISTING_H
#define ZOR_COVERAGE_LISTING_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coverage/records.h"

// Line counts, function summaries, source summaries and listings of the
// whole run.
void cov_sum_line_counts();

// Frees the run's sources, name map and functions and clears the run
// state, after the results have been written.
void cov_release_run();

void cov_write_listing(cov_source *source);
// Appends the listing-name form of path to out.
void cov_encode_path(const char *path, std::string *out);
int cov_write_branch_line(FILE *stream, int number, const cov_arc *arc);
// The next line of the stream without its newline, or none at the end.
const char *cov_read_source_line(FILE *stream);

// The count a line gets with -a, from the blocks that name the line: what
// enters them from blocks that do not, plus each pass around a loop that
// stays among them.  line_index marks the blocks while the count is made.
// Exposed for tests.
int64_t cov_all_blocks_line_count(const std::vector<cov_block *> &blocks,
                                  uint32_t line_index);

#endif
