// Optimisation-level defaults and the option help printer.
#ifndef ZOR_OPTIONS_OPTS_HELP_H
#define ZOR_OPTIONS_OPTS_HELP_H

#include <cstddef>
#include <cstdint>

#include "options/opts-common.h"

// Level kinds of opt_level_default_row::level_kind.
enum opt_level_kind : std::int32_t {
  OPT_LEVELS_NONE = 0, // ends a table
  OPT_LEVELS_ALL = 1,
  OPT_LEVELS_0_ONLY = 2,
  OPT_LEVELS_1_PLUS = 3,
  OPT_LEVELS_1_PLUS_SPEED_ONLY = 4, // neither size nor debug
  OPT_LEVELS_1_PLUS_NOT_DEBUG = 5,
  OPT_LEVELS_2_PLUS = 6,
  OPT_LEVELS_2_PLUS_SPEED_ONLY = 7, // neither size nor debug
  OPT_LEVELS_3_PLUS = 8,
  OPT_LEVELS_3_PLUS_AND_SIZE = 9,
  OPT_LEVELS_SIZE = 10,
  OPT_LEVELS_FAST = 11,
};

// The common level-default table: 72 rows and the end row.
extern const opt_level_default_row opt_level_defaults[73];

struct opt_help_class_row {
  const char *name;
  std::uint32_t flag;
};
// The --help= classes, in matching order.
extern const opt_help_class_row opt_help_classes[8];

// Sets the optimisation level from the decoded options (after the program
// name) and applies both level-default tables and the level-dependent
// parameters.
void opt_values_apply_levels(opt_values *values, opt_explicit *explicit_marks,
                             const opt_decoded *decoded, std::size_t count,
                             loc_id location, std::uint32_t lang_mask,
                             const opt_handler_set *handlers,
                             diag_context *context);

// Applies one row at the given level and settings: the row's value when
// the row is enabled there, else its inverse for a negatable option.
void maybe_default_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_level_default_row *row, int level,
                          bool size, bool fast, bool debug,
                          std::uint32_t lang_mask,
                          const opt_handler_set *handlers, loc_id location,
                          diag_context *context);

// Prints the help section of the options whose flags contain every
// `include` bit or any `any` bit and no `exclude` bit, on standard output.
void print_specific_help(std::uint32_t include, std::uint32_t exclude,
                         std::uint32_t any, opt_values *values,
                         std::uint32_t lang_mask);

// Prints one help entry: the item in a 27-column left column and the help
// text wrapped to `columns`.
void opt_help_wrap_line(const char *help, const char *item,
                        std::size_t item_width, unsigned columns);

#endif
