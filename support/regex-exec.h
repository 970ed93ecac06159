// Regular-expression matcher and searcher: runs a compiled program against
// a text given as two byte strings treated as one (the first followed by
// the second), with a stop position beyond which no match may extend.
#ifndef ZOR_SUPPORT_REGEX_EXEC_H
#define ZOR_SUPPORT_REGEX_EXEC_H

#include "support/regex-pattern.h"

#include <cstdint>

// Backtracking steps a search may take before the matcher starts
// remembering the states it has finished exploring (a search as a whole
// gets five times this, plus a share per start position).  Lowering it
// changes no result, only how soon the bound on the work sets in.
extern std::uint64_t rgx_memo_budget;

// Gives the pattern an analysis if it has none (without one, each call
// works things out afresh), so that copies of the record share it.
void rgx_prepare_analysis(rgx_pattern *pattern);
// Frees the pattern's analysis, if any, and sets it to none.
void rgx_drop_analysis(rgx_pattern *pattern);

// Matches at one start position.  Returns the number of bytes matched, -1
// for no match, or -2 when memory for the failure stack or the register
// arrays runs out.  Registers are written only on
// success.
int rgx_match_core(rgx_pattern *pattern, const char *string1, int size1,
                   const char *string2, int size2, int start,
                   rgx_registers *registers, int stop);

// Tries start positions from start to start + range (backwards when range
// is negative).  Returns the first position that matches, -1, or -2.
int rgx_search_core(rgx_pattern *pattern, const char *string1, int size1,
                    const char *string2, int size2, int start, int range,
                    rgx_registers *registers, int stop);

#endif
