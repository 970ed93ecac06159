// Summaries per function, per source and for the run, and the percentage
// formatter shared with the listings.
#ifndef ZOR_COVERAGE_SUMMARY_H
#define ZOR_COVERAGE_SUMMARY_H

#include <cstdint>

#include "coverage/records.h"

void cov_count_arc_stats(cov_summary *summary, const cov_arc *arc);

// top over bottom as a percentage with the given decimals, or top as a
// plain number when decimals is negative.  The text lives in a shared
// buffer that the next call overwrites.
const char *cov_format_ratio(int64_t top, int64_t bottom, int decimals);

void cov_print_lines_executed(uint32_t lines, uint32_t executed);
void cov_print_coverage_summary(const cov_summary *summary, const char *title);

#endif
