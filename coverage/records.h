// The coverage reporter's records: functions, blocks, arcs, sources, lines,
// the sorted name map, summaries and the option settings.
#ifndef ZOR_COVERAGE_RECORDS_H
#define ZOR_COVERAGE_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct cov_arc;
struct cov_function;

struct cov_block {
  cov_arc *out_arcs;   // successors, linked by next_out
  cov_arc *in_arcs;    // predecessors, linked by next_in
  int64_t out_unknown; // successor arcs whose count is not yet known
  int64_t in_unknown;  // predecessor arcs whose count is not yet known
  int64_t count;
  unsigned count_known : 1;
  unsigned on_known_chain : 1;
  unsigned on_unknown_chain : 1;
  unsigned exceptional : 1;
  unsigned call_site : 1;   // the block ends in a call
  unsigned call_return : 1; // the block is the return point of a call
  // Line encoding from the notes file: runs of 0, source index, line, ...
  uint32_t *line_words;
  uint32_t line_word_count;
  // While lines are accumulated: the arc by which the -a cycle search
  // entered the block, and the index of the block's line.
  cov_arc *cycle_arc;
  uint32_t line_index;
  // Scratch of the cycle search: the block's position among its line's
  // blocks and the mark of the blocks that can still close a cycle.
  uint32_t line_pos;
  uint64_t reach_mark;
  cov_block *chain; // solver worklists and the per-line block lists
};

struct cov_arc {
  cov_block *source;
  cov_block *dest;
  int64_t count;
  int64_t cycle_count; // working copy for the -a cycle search
  unsigned counted : 1;
  unsigned on_tree : 1;
  unsigned fake : 1;
  unsigned fall_through : 1;
  unsigned is_throw : 1;
  unsigned call_no_return : 1;
  unsigned unconditional : 1;
  unsigned cycle_removed : 1;
  cov_arc *next_on_line;
  cov_arc *next_out;
  cov_arc *next_in;
};

struct cov_function {
  char *name;
  uint32_t ident;
  uint32_t line_checksum;
  uint32_t graph_checksum;
  unsigned has_catch : 1;
  cov_block *blocks;
  uint32_t block_count;
  uint32_t blocks_executed;
  int64_t *counts; // one per off-tree arc; none until the data file has some
  uint32_t counter_count;
  uint32_t first_line;
  uint32_t source_index;
  cov_function *next_in_source;
  cov_function *next;
};

struct cov_summary {
  uint32_t lines;
  uint32_t lines_executed;
  uint32_t branches;
  uint32_t branches_executed;
  uint32_t branches_taken;
  uint32_t calls;
  uint32_t calls_executed;
  const char *name;
};

struct cov_line {
  int64_t count;
  union {
    cov_arc *branches; // the line's branch arcs, linked by next_on_line
    cov_block *blocks; // with -a: the line's blocks, linked by chain
  };
  unsigned has_code : 1;
  unsigned normal : 1;
};

// With -a: a line that a block's encoding names.
struct cov_named_line {
  uint32_t line;
  cov_block *block;
};

struct cov_source {
  char *path; // canonical name
  int64_t mtime;
  cov_line *lines;
  uint32_t line_count;
  cov_summary summary;     // its name is the display name
  cov_function *functions; // linked by next_in_source once listed
  // Functions registered for this source, in the order they were solved.
  // The listing orders them by first line (a stable sort keeps the reading
  // order among equal first lines), which is the order the descending
  // insertion and later reversal produce, without a quadratic list walk.
  std::vector<cov_function *> registered;
  // With -a: every line of this source that a block other than the entry
  // and exit names, in the order met.  A block spanning several lines is
  // listed under its last line only, but each of its lines counts it.
  std::vector<cov_named_line> named_lines;
};

struct cov_name_entry {
  char *name;
  uint32_t source_index;
};

// Option settings, fixed before the first operand (command-line.h reads
// them).
struct cov_options {
  bool all_blocks{};
  bool branches{};
  bool branch_counts{};
  bool progress{};
  bool function_summaries{};
  bool long_names{};
  bool write_listings = true;
  bool preserve_paths{};
  bool relative_only{};
  bool unconditional{};
  const char *object_directory{};
  const char *source_prefix{};
  std::size_t source_prefix_length{};
};

// Largest line number accepted from a notes file (about four million).  A
// line array is allocated for every line up to the highest number met and
// each is listed, so a damaged number near 2^32 must not reach that far.
constexpr uint32_t cov_max_line = (1u << 22) - 1;

// Reverses a list linked through next_field: lists built by pushing at
// their heads come back to the order of their making.
template <typename T, T *T::*next_field> T *cov_reverse_list(T *list) {
  T *reversed = nullptr;
  while (list != nullptr) {
    T *following = list->*next_field;
    list->*next_field = reversed;
    reversed = list;
    list = following;
  }
  return reversed;
}

// Counter arithmetic.  Counts come from files and may be anything; they
// wrap like the machine's 64-bit words instead of overflowing.
inline int64_t cov_add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) +
                              static_cast<uint64_t>(b));
}
inline int64_t cov_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) -
                              static_cast<uint64_t>(b));
}

#endif
