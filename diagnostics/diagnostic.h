// The process-wide diagnostic context, its report path and the entry
// points through which every subsystem reports errors, warnings, notes,
// fatal and internal errors.
#ifndef ZOR_DIAGNOSTICS_DIAGNOSTIC_H
#define ZOR_DIAGNOSTICS_DIAGNOSTIC_H

#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diagnostics/location.h"
#include "diagnostics/pretty-print.h"

// The kinds of diagnostic; the kind text is the prefix word of the line.
enum diag_kind : std::int32_t {
  DIAG_UNSPECIFIED = 0,
  DIAG_IGNORED = 1,
  DIAG_FATAL = 2,
  DIAG_ICE = 3,
  DIAG_ERROR = 4,
  DIAG_SORRY = 5,
  DIAG_WARNING = 6,
  DIAG_ANACHRONISM = 7,
  DIAG_NOTE = 8,
  DIAG_DEBUG = 9,
  DIAG_PEDWARN = 10,
  DIAG_PERMERROR = 11,
  DIAG_LAST_KIND = 12, // the count of kinds, not a kind
  DIAG_POP = 13,       // a pop entry of the classification history
};

// The kind's prefix text ("error: "); kinds outside 0..12 get "".
const char *diag_kind_text(int kind);

// One entry of the classification history.
struct diag_history_entry {
  loc_id location;
  std::int32_t option; // for a pop: the history index to resume at
  std::int32_t kind;   // a diag_kind, or DIAG_POP
};

// One diagnostic, built on the caller's stack.
struct diag_info {
  printer_request request;
  loc_id location;
  std::uint32_t column_override; // 0 = none
  void *extra;
  std::int32_t kind;
  std::int32_t option; // option index, 0 = none
};

struct diag_context;

using diag_starter_fn = void (*)(diag_context *context, diag_info *info);
using diag_finalizer_fn = void (*)(diag_context *context, diag_info *info);
using diag_internal_error_fn = void (*)(diag_context *context,
                                        const char *format, va_list *args);
using diag_option_enabled_fn = bool (*)(int option, void *state);
using diag_option_name_fn = char *(*)(diag_context *context, int option,
                                      diag_kind issued, diag_kind printed);

struct diag_context {
  ::printer *printer;
  std::int32_t counts[DIAG_LAST_KIND];
  bool warning_turned_error;
  bool werror;
  std::int32_t option_count;
  diag_kind *option_kinds;
  diag_history_entry *history;
  std::int32_t history_count;
  std::int32_t *push_stack;
  std::int32_t push_depth;
  bool show_caret;
  std::int32_t caret_width;
  bool show_option;
  bool abort_on_error;
  bool show_column;
  bool pedantic_errors;
  bool permissive;
  std::int32_t permissive_option;
  bool fatal_errors;
  bool inhibit_warnings;
  bool warn_system_headers;
  std::uint32_t max_errors;
  diag_starter_fn starter;
  diag_finalizer_fn finalizer;
  diag_internal_error_fn internal_error_hook;
  diag_option_enabled_fn option_enabled;
  void *option_state;
  diag_option_name_fn option_name;
  void *client_data;
  loc_id last_caret_location;
  const void *last_include_entry;
  std::int32_t reentry_depth;
  bool inhibit_notes;
  // Set once the process has decided to exit from the report path, so that
  // reports made by clean-up at exit print normally and never exit again.
  bool exiting;
};

extern diag_context diag_global_context;
extern diag_context *diag_global;

// Program name used in prefixes and the warnings-as-errors notice.
extern const char *diag_program_name;

// The bug-report address printed after an internal error.
extern const char *const diag_bug_report_url;

// The current input location used by entry points that take none.
extern loc_id loc_current;

// Context set-up and settings.
void diag_context_init(diag_context *context, int option_count);
void diag_set_caret_width(diag_context *context, int message_length);
// Ends a run: prints the warnings-as-errors notice when a warning was
// reported as an error.
void diag_context_finish(diag_context *context);

// The report path.
bool diag_report(diag_context *context, diag_info *info);
char *diagnostic_build_prefix(diag_context *context, const diag_info *info);
void diag_default_starter(diag_context *context, diag_info *info);
void diag_default_finalizer(diag_context *context, diag_info *info);
void diag_report_include_chain(diag_context *context, loc_id location);
void diag_show_caret_line(diag_context *context, const diag_info *info);
diag_kind diag_classify(diag_context *context, int option, diag_kind kind,
                        loc_id location);
void diag_push_state(diag_context *context);
void diag_pop_state(diag_context *context, loc_id location);
void diagnostic_action_after_output(diag_context *context, int kind);
void diag_warnings_as_errors_notice(diag_context *context);
void diag_backtrace_error(void *data, const char *message, int errnum);
int diag_backtrace_frame(void *data, std::uintptr_t pc, const char *file,
                         int line, const char *function);

// Counted entry points; each returns whether the diagnostic was printed.
bool diag_note(loc_id location, const char *format, ...);
bool diag_note_plural(loc_id location, unsigned long count,
                      const char *singular, const char *plural, ...);
bool diag_warning(int option, const char *format, ...);
bool diag_warning_at(loc_id location, int option, const char *format, ...);
bool diag_pedwarn(loc_id location, int option, const char *format, ...);
bool diag_permerror(loc_id location, const char *format, ...);
bool diag_error(const char *format, ...);
bool diag_error_plural(loc_id location, unsigned long count,
                       const char *singular, const char *plural, ...);
bool diag_error_at(loc_id location, const char *format, ...);
bool diag_sorry(const char *format, ...);
bool diag_emit_kind(diag_kind kind, loc_id location, int option,
                    const char *format, ...);
[[noreturn]] void fatal_error(const char *format, ...);
[[noreturn]] void internal_error(const char *format, ...);

// The assertion reporter: an internal error "in FUNCTION, at FILE:LINE".
// Every program that carries this unit has it installed as the reporter of
// failed checks (assert_set_reporter in support/assert.h).
[[noreturn]] void diag_abort_at(const char *source_path, int line,
                                const char *function);
const char *diag_trim_source_path(const char *path);

// The stack walk and the demangler of internal-error reports:
// backtrace_walk and backtrace_demangle (see diagnostics/backtrace.h) unless
// a test puts scripted ones in their place.
extern bool (*diag_backtrace_walker)(
    int skip,
    int (*frame)(void *, std::uintptr_t, const char *, int, const char *),
    void (*error)(void *, const char *, int), void *data);
extern char *(*diag_backtrace_demangler)(const char *name);

// Uncounted output.
int diag_notice(std::FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
void diag_verbatim(const char *format, ...);
void diag_note_plain(diag_context *context, loc_id location, const char *format,
                     ...);

// Text helpers.

// The singular text when count is exactly 1, else the plural text.
const char *text_plural_choice(const char *singular, const char *plural,
                               unsigned long count);

// New heap text of as many blanks as text has bytes.
char *text_spaces_like(const char *text);

// The precision of a "%.*s" directive that shows the first LENGTH bytes of
// a text: LENGTH, or INT_MAX when the text is longer than an int counts.
inline int text_precision(std::size_t length) {
  return length > static_cast<std::size_t>(INT_MAX) ? INT_MAX
                                                    : static_cast<int>(length);
}

// Line `line` of `file` without its newline, or null.  The text lives in a
// buffer shared by all calls and stays valid until the next call.
const char *loc_read_source_line(const locmap_expanded &where);

// Message helpers.
char *diag_format_alloc(const char *format, ...)
    __attribute__((format(printf, 1, 2)));
char *diag_file_prefix(const char *file);
bool diag_error_seen();
void diag_info_init(diag_info *info, const char *format, va_list *args,
                    loc_id location, diag_kind kind);

#endif
