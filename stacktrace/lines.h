// DWARF line programs and function lookup: maps a pc to the source file and
// line of its unit's line program and to the function holding it, with one
// frame per inlined call, innermost first.  It also adds an image's address
// map (built by stacktrace/dwarf.h) to the state together with this lookup,
// so that the DWARF reader below needs nothing of it.
#ifndef ZOR_STACKTRACE_LINES_H
#define ZOR_STACKTRACE_LINES_H

#include "stacktrace/dwarf.h"

#include <cstdint>

// One row of a unit's sorted line table; the table ends with an extra row
// whose pc is all ones (not counted).
struct stackwalk_line {
  std::uint64_t pc; // load address included
  const char *file;
  int line;
};

struct stackwalk_function {
  const char *name;
  const char *caller_file; // call site, for an inlined instance
  int caller_line;
  stackwalk_function_range *function_ranges; // inlined calls, sorted
  std::uint64_t function_range_count;
};

struct stackwalk_function_range {
  std::uint64_t low;
  std::uint64_t high; // exclusive
  stackwalk_function *function;
};

// The header of one unit's line program (freed after the program ran).
struct stackwalk_line_header {
  int version;
  std::uint8_t min_insn_len;
  std::uint8_t max_ops_per_insn;
  std::int8_t line_base;
  std::uint8_t line_range;
  std::uint8_t opcode_base;
  const unsigned char *opcode_lengths;
  std::uint64_t dir_count;
  const char **dirs;
  std::uint64_t file_count;
  const char **files;
};

// The mark of a unit whose line program could not be read.
extern stackwalk_line *const stackwalk_lines_failed;

// Builds the address map of one image's DWARF data
// (stackwalk_dwarf_build_module), appends the module to state->lines_data
// and sets *lookup_fn to the DWARF lookup below.  0 on failure (reported),
// when nothing is added.
int stackwalk_dwarf_add_module(
    stackwalk_state *state, std::uintptr_t load_address,
    const unsigned char *dwarf_info, std::uint64_t dwarf_info_size,
    const unsigned char *dwarf_line, std::uint64_t dwarf_line_size,
    const unsigned char *dwarf_abbrev, std::uint64_t dwarf_abbrev_size,
    const unsigned char *dwarf_ranges, std::uint64_t dwarf_ranges_size,
    const unsigned char *dwarf_str, std::uint64_t dwarf_str_size,
    int big_endian, stackwalk_error_cb error_cb, void *data,
    stackwalk_lookup_fn *lookup_fn);

// The DWARF lookup installed in the state.
int stackwalk_dwarf_lookup_any_module(stackwalk_state *state, std::uintptr_t pc,
                                      stackwalk_frame_cb frame_cb,
                                      stackwalk_error_cb error_cb, void *data);
int stackwalk_dwarf_lookup_module(stackwalk_state *state,
                                  stackwalk_dwarf_module *module,
                                  std::uintptr_t pc,
                                  stackwalk_frame_cb frame_cb,
                                  stackwalk_error_cb error_cb, void *data,
                                  int *found);
int stackwalk_dwarf_report_inlined(std::uintptr_t pc,
                                   const stackwalk_function_range *ranges,
                                   std::uint64_t count,
                                   stackwalk_frame_cb frame_cb, void *data,
                                   const char **file, int *line);
int stackwalk_dwarf_add_line(stackwalk_state *state,
                             stackwalk_dwarf_module *module, std::uint64_t pc,
                             const char *file, int line,
                             stackwalk_error_cb error_cb, void *data,
                             stackwalk_vec *vec);
int stackwalk_dwarf_add_function_range(stackwalk_state *state,
                                       std::uintptr_t load_address,
                                       stackwalk_function *function,
                                       std::uint64_t low, std::uint64_t high,
                                       stackwalk_error_cb error_cb, void *data,
                                       stackwalk_vec *vec);
void stackwalk_dwarf_free_line_header(stackwalk_state *state,
                                      stackwalk_line_header *header,
                                      stackwalk_error_cb error_cb, void *data);
bool stackwalk_dwarf_line_order(const stackwalk_line &a,
                                const stackwalk_line &b);
bool stackwalk_dwarf_function_order(const stackwalk_function_range &a,
                                    const stackwalk_function_range &b);

// Reads a unit's line table into `lines` (sorted, with the end row) and
// its header into `header`.  1, or 0 after a report.
int stackwalk_dwarf_read_line_info(stackwalk_state *state,
                                   stackwalk_dwarf_module *module,
                                   stackwalk_dwarf_unit *unit,
                                   stackwalk_error_cb error_cb, void *data,
                                   stackwalk_line_header *header,
                                   stackwalk_line **lines,
                                   std::uint64_t *line_count);

#endif
