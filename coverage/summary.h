// Summaries per function, per source and for the run, and the percentage
// formatter shared with the listings.
#ifndef ZOR_COVERAGE_SUMMARY_H
#define ZOR_COVERAGE_SUMMARY_H

#include <cstdint>

#include "coverage/records.h"

struct cov_session;

void cov_count_arc_stats(cov_summary *summary, const cov_arc *arc);

// The text of a ratio, held in the value itself.
struct cov_ratio_text {
  char text[24];
};

// top over bottom as a percentage with the given decimals, or top as a
// plain number when decimals is negative.
cov_ratio_text cov_format_ratio(int64_t top, int64_t bottom, int decimals);

void cov_print_lines_executed(uint32_t lines, uint32_t executed);
// Prints one summary under title ("Function" or "File"); branch and call
// lines only when the session's options ask for branches.
void cov_print_coverage_summary(const cov_session *s,
                                const cov_summary *summary, const char *title);

#endif
