// Flow-graph solving: every function of an operand is released or solved
// for its block and arc counts and added to the session's function list.
#ifndef ZOR_COVERAGE_SOLVE_H
#define ZOR_COVERAGE_SOLVE_H

#include <cstdint>

#include "coverage/records.h"

struct cov_session;

// Releases or solves each function of an operand's list, in order, and
// appends the solved ones to the session's function list.
void cov_add_operand_functions(cov_session *s, cov_function *functions);

// Solves one function for its block and arc counts and raises the line
// counts of the session's sources it names.
void cov_propagate_counts(cov_session *s, cov_function *fn);
void cov_mark_exceptional_blocks(cov_block *blocks, uint32_t block_count);
void cov_free_function(cov_function *fn);

#endif
