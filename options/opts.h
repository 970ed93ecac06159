// Option-value records and the handlers of the common and target option
// classes, with the helpers they share and the final consistency pass.
#ifndef ZOR_OPTIONS_OPTS_H
#define ZOR_OPTIONS_OPTS_H

#include <cstddef>
#include <cstdint>

#include "options/opts-common.h"

// Debug-information formats kept in opt_values::debug_format.
enum opt_debug_format : int {
  DEBUG_FORMAT_NONE = 0,
  DEBUG_FORMAT_STABS = 1,
  DEBUG_FORMAT_COFF = 2,
  DEBUG_FORMAT_DWARF2 = 3,
  DEBUG_FORMAT_XCOFF = 4,
  DEBUG_FORMAT_VMS = 5,
};
// "none", "stabs", "coff", "dwarf-2", "xcoff", "vms".
extern const char *const opt_debug_format_names[6];

// Stack-check kinds kept in opt_values::stack_check_kind.
enum opt_stack_check : int {
  STACK_CHECK_NO = 0,
  STACK_CHECK_GENERIC = 1,
  STACK_CHECK_SPECIFIC = 2,
};

// Usages of struct_debug_ordinary and struct_debug_generic, and the
// values stored there.
enum opt_struct_debug_usage : int {
  STRUCT_DEBUG_DFN = 0,
  STRUCT_DEBUG_DIR = 1,
  STRUCT_DEBUG_IND = 2,
};
enum opt_struct_debug_value : int {
  STRUCT_DEBUG_NONE = 0,
  STRUCT_DEBUG_BASE = 1,
  STRUCT_DEBUG_SYS = 2,
  STRUCT_DEBUG_ANY = 3,
};

// ---- Interfaces ---------------------------------------------------------

// Sets up a pair of records: the template image, parameter arrays, the
// target's defaults.  Starts the option text stack.
void opt_values_init(opt_values *values, opt_explicit *explicit_marks);

bool target_handle_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_decoded *decoded, std::uint32_t lang_mask,
                          diag_kind kind, loc_id location,
                          const opt_handler_set *handlers,
                          diag_context *context);
bool common_handle_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_decoded *decoded, std::uint32_t lang_mask,
                          diag_kind kind, loc_id location,
                          const opt_handler_set *handlers,
                          diag_context *context);

void opt_set_debug_format(int format, int extension_level, const char *arg,
                          opt_values *values, opt_explicit *explicit_marks,
                          loc_id location);
// Appends the comma-separated elements of `text` to the text vector whose
// handle is at `handle` ("\," stands for a literal comma).
void opt_split_comma_list(vec_header **handle, const char *text);
void opt_parse_struct_debug(opt_values *values, loc_id location,
                            const char *text);
// Cuts a dot ending of 1 to 4 characters off `text` of `length` bytes.
void opt_strip_dot_ending(char *text, std::size_t length);
// Length of the base name of `path` up to its last '.'; the base name
// through `base`.
std::size_t opt_base_stem_length(const char *path, const char **base);
void opt_values_finish(opt_values *values, opt_explicit *explicit_marks,
                       loc_id location);
bool opt_values_fast_math_on(const opt_values *values);

// A saved optimisation record holds one byte per flag; these are the flags
// of the fast-math test.
struct opt_saved_fast_math {
  unsigned char trapping_math;
  unsigned char unsafe_math_optimizations;
  unsigned char finite_math_only;
  unsigned char signed_zeros;
  unsigned char math_errno;
};
bool opt_values_fast_math_struct_on(const opt_saved_fast_math *saved);

// The label shown after a diagnostic of `option`: a new text, or none.
char *opt_diagnostic_label(diag_context *context, int option, diag_kind issued,
                           diag_kind now);

#endif
