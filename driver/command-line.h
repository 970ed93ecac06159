// Command-line processing: turns the decoded command line into the
// driver's state (installation prefixes, prefixes from the environment, the
// effects of the driver's own options, the saved switches and the inputs),
// through the build's language hook and the option handlers.
#ifndef ZOR_DRIVER_COMMAND_LINE_H
#define ZOR_DRIVER_COMMAND_LINE_H

#include <cstdint>

#include "diagnostics/diagnostic.h"

struct opt_decoded;
struct opt_values;
struct opt_explicit;
struct opt_handler_set;

// The signature shared by the three builds' language hooks: the option
// array and its count (both may be replaced; the old array is not freed)
// and the count of libraries the hook added.
using driver_language_hook = void (*)(opt_decoded **options, unsigned *count,
                                      int *added_libraries);

// The build's language hooks, installed by each program before it calls
// driver_main: the command-line hook (none leaves the command line as it
// is) and the pre-link hook (none counts as success).
extern driver_language_hook process_command_hook;
extern int (*lang_before_link_hook)();

// Processes the COUNT decoded options (argv[0]'s record first).  The hook
// may replace the array; the caller's variables are updated.
void process_command(unsigned *count, opt_decoded **options);

// The driver class's option handler; always answers true.
bool driver_handle_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_decoded *decoded, std::uint32_t lang_mask,
                          diag_kind kind, loc_id location,
                          const opt_handler_set *handlers,
                          diag_context *context);

// The driver's handler set: its own handler, then the common and target
// handlers; self specs go through it too once process_command has run.
extern const opt_handler_set driver_handlers;

#endif
