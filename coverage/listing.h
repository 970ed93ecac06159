// Line counts and annotated listings (".ravo"), written after the last
// operand for every source met.
#ifndef ZOR_COVERAGE_LISTING_H
#define ZOR_COVERAGE_LISTING_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coverage/records.h"

struct cov_session;

// Line counts, function summaries, source summaries and listings of the
// whole run.
void cov_sum_line_counts(cov_session *s);

void cov_write_listing(cov_session *s, cov_source *source);
// Appends the listing-name form of path to out.
void cov_encode_path(const cov_session *s, const char *path, std::string *out);
int cov_write_branch_line(const cov_session *s, FILE *stream, int number,
                          const cov_arc *arc);
// The next line of the stream without its newline, or none at the end.  The
// text lives in the session's line buffer until the next call.
const char *cov_read_source_line(cov_session *s, FILE *stream);

// The count a line gets with -a, from the blocks that name the line: what
// enters them from blocks that do not, plus each pass around a loop that
// stays among them.  line_index marks the blocks while the count is made.
// Exposed for tests.
int64_t cov_all_blocks_line_count(cov_session *s,
                                  const std::vector<cov_block *> &blocks,
                                  uint32_t line_index);

#endif
