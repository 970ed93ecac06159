// The process-wide diagnostic context, its report path and entry points.
#include "diagnostics/diagnostic.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "diagnostics/backtrace.h"
#include "diagnostics/line-map.h"
#include "support/alloc.h"
#include "support/assert.h"
#include "support/concat.h"
#include "support/filenames.h"
#include "zor-config.h"

// Runs the report path: a message with a location and kind is filtered, counted, printed with its
// prefix and source line, and may end the process. The variadic entry points pack their arguments
// into a diag_info and hand it to diag_report, which works on the shared context;
// diag_context_init fills that context, or the first use of its printer does. The history built by
// diag_classify, diag_push_state and diag_pop_state decides per location how an option's
// diagnostics are issued. Fatal and internal errors end in report_exit, whose status
// finish_exiting reuses when a further one arrives during exit.
diag_context diag_global_context;
diag_context *diag_global = &diag_global_context;
const char *diag_program_name = "";
const char *const diag_bug_report_url = ZOR_BUG_REPORT_URL;
// The location used by the entry points that take none, such as diag_error, diag_sorry,
// fatal_error and internal_error.
loc_id loc_current = 0;
// Both backtrace steps are called through pointers, so a replacement can be installed. A
// replacement demangler must return null or memory that std::free accepts, because
// diag_backtrace_frame frees the result.
bool (*diag_backtrace_walker)(int skip, backtrace_frame_fn frame,
                              backtrace_error_fn error,
                              void *data) = backtrace_walk;
char *(*diag_backtrace_demangler)(const char *name) = backtrace_demangle;

// Failed checks anywhere in the program, the support library's included,
// are reported through the diagnostics once this unit is part of it.
[[maybe_unused]] static const bool assert_reporter_installed =
    (assert_set_reporter(diag_abort_at), true);

namespace {

// Indexed directly by kind, so the order here must follow the order of the kinds. A new kind needs
// its text at the same position; the size check below catches a missing entry but not a swapped
// one.
const char *const kind_texts[] = {
    "",                          // unspecified
    "",                          // ignored
    "fatal error: ",             //
    "internal compiler error: ", //
    "error: ",                   //
    "sorry, unimplemented: ",    //
    "warning: ",                 //
    "anachronism: ",             //
    "note: ",                    //
    "debug: ",                   //
    "pedwarn: ",                 //
    "permerror: ",               //
    "must-not-happen",           // the count of kinds
};
static_assert(sizeof kind_texts / sizeof *kind_texts == DIAG_LAST_KIND + 1);

// This file's path as the build records it; assertion paths are trimmed
// against it, and the backtrace skips this file's own frames.
constexpr const char *own_source_path = __FILE__;

// The exit status chosen by the report path that ended the process.
int exiting_status = 0;

// Ends the process from inside the report path.  The context is marked as
// exiting first, so that anything reported by clean-up at exit prints
// normally instead of re-entering the report path and exiting again.
[[noreturn]] void report_exit(diag_context *context, int status) {
  context->exiting = true;
  exiting_status = status;
  exit_with_hook(status);
}

// After a fatal or internal error while the process is already exiting:
// the report returned, but the caller must not; keep the status chosen
// first.
[[noreturn]] void finish_exiting() {
  // _exit neither flushes stdio buffers nor runs exit handlers, so stderr is flushed by hand.
  // Calling exit here would start exit processing a second time while it is still running.
  std::fflush(stderr);
  _exit(exiting_status);
}

// Builds a zero-initialised diag_info, so the fields not set here, such as column_override and
// extra, start out empty. The caller keeps ownership of args and does the va_end.
bool report(const char *format, va_list *args, int saved_errno, loc_id location,
            int kind, int option) {
  diag_info info{};
  info.request.format = format;
  info.request.args = args;
  info.request.saved_errno = saved_errno;
  info.location = location;
  info.kind = kind;
  info.option = option;
  return diag_report(diag_global, &info);
}

// The context's printer.  Output before the program set the context up (an
// assertion in the start-up code) sets it up with no options.
printer *context_printer(diag_context *context) {
  // diag_context_init resets the settings as well as creating the printer. It therefore runs here
  // only while no printer exists; later calls leave the configured context alone.
  if (!context->printer)
    diag_context_init(context, 0);
  return context->printer;
}

// Ends the current line and writes it out.
void end_line(printer *pp) {
  printer_newline(pp);
  printer_flush(pp);
  // Clears the pending-newline mark, since the line has just been ended. Otherwise
  // diag_report_include_chain would put an empty line before the next report.
  pp->need_newline = false;
}

// The kind a permerror is issued as.
int permerror_kind(const diag_context *context) {
  // Read at the time of each call, so a change of the permissive setting affects the next
  // permerror.
  return context->permissive ? DIAG_WARNING : DIAG_ERROR;
}

// Parses COLUMNS like a decimal number; text that is no number, or one
// out of the int range, counts as unset.
bool parse_columns(const char *text, long *value) {
  if (!text)
    return false;
  // strtol reports overflow only through errno, so errno is cleared first to tell a new ERANGE
  // from an old one, then restored so that the caller's value survives.
  int saved_errno = errno;
  errno = 0;
  char *end;
  long v = std::strtol(text, &end, 10);
  bool range_error = errno == ERANGE;
  errno = saved_errno;
  // Text after the digits is accepted: "80x" gives 80. Empty text or "x80" converts nothing and
  // leaves end at the start, which fails. On failure *value is not written.
  if (end == text || range_error || v > INT_MAX || v < INT_MIN)
    return false;
  *value = v;
  return true;
}

} // namespace

// Unlike the checks in the report path, this accepts DIAG_LAST_KIND, whose text is the table's
// last entry, and answers an empty text for anything outside the table.
const char *diag_kind_text(int kind) {
  if (kind < 0 || kind > DIAG_LAST_KIND)
    return "";
  return kind_texts[kind];
}

// Context set-up and settings.

void diag_context_init(diag_context *context, int option_count) {
  // An existing printer is kept, so a second set-up resets the settings without losing the output
  // stream. It must exist before diag_set_caret_width runs below: that call may ask
  // context_printer for it, which would otherwise come back into this function.
  if (!context->printer) {
    context->printer = static_cast<printer *>(malloc_or_exit(sizeof(printer)));
    printer_init(context->printer, nullptr, 0);
  }
  context->printer->prefix_rule = PRINTER_PREFIX_ONCE;
  std::memset(context->counts, 0, sizeof context->counts);
  context->warning_turned_error = false;
  context->werror = false;
  if (option_count < 0)
    option_count = 0;
  context->option_count = option_count;
  // Frees the table of an earlier set-up before making a new one. The new entries are zero, which
  // is the unspecified kind, so no option starts with a classification of its own.
  std::free(context->option_kinds);
  context->option_kinds =
      static_cast<diag_kind *>(calloc_or_exit(option_count, sizeof(diag_kind)));
  context->show_caret = false;
  diag_set_caret_width(context, context->printer->line_cutoff);
  context->show_option = false;
  context->abort_on_error = false;
  context->show_column = false;
  context->pedantic_errors = false;
  context->permissive = false;
  context->permissive_option = 0;
  context->fatal_errors = false;
  context->inhibit_warnings = false;
  context->warn_system_headers = false;
  context->max_errors = 0;
  context->starter = diag_default_starter;
  context->finalizer = diag_default_finalizer;
  context->internal_error_hook = nullptr;
  context->option_enabled = nullptr;
  context->option_state = nullptr;
  context->option_name = nullptr;
  context->client_data = nullptr;
  context->last_caret_location = 0;
  context->last_include_entry = nullptr;
  context->reentry_depth = 0;
  context->inhibit_notes = false;
  context->exiting = false;
}

// Sets how many characters of a source line are shown. A non-zero message length gives one less,
// so 80 gives 79. Zero means no limit was set: a terminal then uses COLUMNS minus one if that is a
// positive number, and other streams are practically unlimited. A result of zero or below, as from
// a length of 1, becomes INT_MAX.
void diag_set_caret_width(diag_context *context, int message_length) {
  long long width;
  if (message_length != 0) {
    width = static_cast<long long>(message_length) - 1;
  } else if (isatty(fileno(context_printer(context)->buffer->stream))) {
    long columns;
    if (parse_columns(std::getenv("COLUMNS"), &columns) && columns > 0)
      width = columns - 1;
    else
      width = INT_MAX - 1;
  } else {
    width = INT_MAX;
  }
  context->caret_width = width <= 0 ? INT_MAX : static_cast<int>(width);
}

// Prints the closing notice for runs that end normally. Runs ended by an error print it in
// diagnostic_action_after_output, before the process exits.
void diag_context_finish(diag_context *context) {
  if (context->warning_turned_error)
    diag_warnings_as_errors_notice(context);
}

// The report path.

bool diag_report(diag_context *context, diag_info *info) {
  printer *pp = context_printer(context);
  // Every later step indexes tables by the kind.
  zor_assert(info->kind >= 0 && info->kind < DIAG_LAST_KIND);

  // 1-2. Dropped warnings and notes; pedwarns become errors or warnings.
  if (info->kind == DIAG_WARNING || info->kind == DIAG_PEDWARN) {
    // These tests come before the depth is raised and before anything is counted, so a dropped
    // warning leaves the context unchanged. A pedwarn is dropped by them too, even when
    // pedantic_errors would have made it an error.
    if (context->inhibit_warnings)
      return false;
    if (!context->warn_system_headers && loc_in_system_header(info->location))
      return false;
    if (info->kind == DIAG_PEDWARN)
      info->kind = context->pedantic_errors ? DIAG_ERROR : DIAG_WARNING;
  }
  if (info->kind == DIAG_NOTE && context->inhibit_notes)
    return false;
  // Taken after pedwarns are converted but before -Werror and the option settings apply. A pedwarn
  // issued as an error therefore does not count as a warning turned into an error, while one
  // issued as a warning and raised later does.
  const int issued_kind = info->kind;

  // 3. A report while another is in progress: only an internal error
  // raised at depth 1 (an assertion below the report path) goes on.
  if (context->reentry_depth > 0 && !context->exiting) {
    if (context->reentry_depth == 1 && info->kind == DIAG_ICE) {
      end_line(pp);
    } else {
      // Up to depth 2 the unfinished line is still ended through the printer. Deeper than that the
      // printer itself may be what keeps failing, so it is left alone and the notice goes straight
      // to stderr.
      if (context->reentry_depth <= 2) {
        end_line(pp);
      }
      diag_notice(stderr, "Internal compiler error: Error reporting routines "
                          "re-entered.\n");
      // Does not return here: the context is not exiting, so the internal-error case prints a
      // backtrace and then aborts or exits with status 4.
      diagnostic_action_after_output(context, DIAG_ICE);
      std::abort();
    }
  }

  // 4. Warnings as errors.
  if (context->werror && info->kind == DIAG_WARNING)
    info->kind = DIAG_ERROR;

  // 5. Diagnostics controlled by an option: enabled state and
  // classification.  Without an enabled hook every option is enabled.
  if (info->option != 0 && info->option != context->permissive_option) {
    // A disabled option drops the report whatever its kind. This is asked after the werror step,
    // so raising a warning to an error does not bring back a disabled one.
    if (context->option_enabled &&
        !context->option_enabled(info->option, context->option_state))
      return false;
    bool decided = false;
    // Walks from the newest entry back to the one in force at the report's location. Entries that
    // compare as later than the report are skipped, since a change does not act on earlier code.
    // The first entry for the option ends the search; if its kind is unspecified, the context-wide
    // setting below decides.
    for (int i = context->history_count - 1; i >= 0;) {
      const diag_history_entry &entry = context->history[i];
      if (locmap_compare(locmap_current_table, entry.location, info->location) <
          0) {
        i--;
        continue;
      }
      if (entry.kind == DIAG_POP) {
        // A pop entry keeps in its option field the history length at the matching push, so the
        // walk jumps over everything in between. Example: entry 0 makes option 5 an error, a push
        // saves 1, entry 1 ignores option 5, entry 2 is the pop with 1. A report after the pop
        // goes from 2 to 0 and is an error; one between entries 1 and 2 is ignored.
        i = entry.option - 1;
        continue;
      }
      if (entry.option == info->option) {
        if (entry.kind != DIAG_UNSPECIFIED) {
          info->kind = entry.kind;
          decided = true;
        }
        break;
      }
      i--;
    }
    // Used when the history has no answer. It can override the werror step: an option set to
    // DIAG_WARNING here stays a warning although all warnings were made errors.
    if (!decided && info->option > 0 && info->option < context->option_count &&
        context->option_kinds[info->option] != DIAG_UNSPECIFIED)
      info->kind = context->option_kinds[info->option];
    if (info->kind == DIAG_IGNORED)
      return false;
  }

  // 6.
  if (issued_kind == DIAG_WARNING && info->kind == DIAG_ERROR)
    context->warning_turned_error = true;
  // Raised only after the last point that returns false, so each increment is matched by the
  // decrement at the end or by the end of the process.
  context->reentry_depth++;

  // 7. An internal error after earlier errors is most likely their
  // consequence: say so briefly and stop.
  if (info->kind == DIAG_ICE) {
    // With abort_on_error the full report is wanted, so this shortcut is not taken. During exit it
    // is skipped as well, because report_exit would then start a second exit.
    if ((context->counts[DIAG_ERROR] > 0 || context->counts[DIAG_SORRY] > 0) &&
        !context->abort_on_error && !context->exiting) {
      locmap_expanded where = loc_expand_expansion_point(info->location);
      diag_notice(stderr, "%s:%d: confused by earlier errors, bailing out\n",
                  where.file ? where.file : diag_program_name, where.line);
      report_exit(context, 4);
    }
    if (context->internal_error_hook)
      context->internal_error_hook(context, info->request.format,
                                   info->request.args);
  }

  // 8.
  context->counts[info->kind]++;

  // 9. The option's name after the message.
  const char *issued_format = info->request.format;
  // Stays null when no name is added, which makes the free at the end harmless. Otherwise it owns
  // the lengthened format until the report is finished.
  char *format_with_option = nullptr;
  if (context->show_option && context->option_name) {
    // The hook gets both the issued and the final kind, so its text can depend on whether a
    // warning became an error. Its result is heap memory freed here and is joined to the format
    // itself, so it is interpreted along with the message.
    char *name = context->option_name(context, info->option,
                                      static_cast<diag_kind>(issued_kind),
                                      static_cast<diag_kind>(info->kind));
    if (name) {
      format_with_option = cat_alloc(issued_format, " [", name, "]", nullptr);
      info->request.format = format_with_option;
      std::free(name);
    }
  }

  // 10. Format, prefix, write.
  info->request.location_ptr = &info->location;
  info->request.extra_ptr = &info->extra;
  info->extra = nullptr;
  // Formatting comes before the starter builds the prefix, so a location changed through
  // location_ptr during formatting is the one the prefix and the caret line use. The text is
  // written afterwards, behind the prefix.
  pp_base_format(pp, &info->request);
  if (context->starter)
    context->starter(context, info);
  pp_base_output_formatted_text(pp);
  diag_show_caret_line(context, info);
  if (context->finalizer)
    context->finalizer(context, info);
  printer_free_prefix(pp);
  end_line(pp);

  // 11.
  diagnostic_action_after_output(context, info->kind);
  // Reached only when the action returned. The caller's format is put back before the joined one
  // is freed, so info does not keep a pointer to freed memory.
  info->request.format = issued_format;
  std::free(format_with_option);
  info->extra = nullptr;
  context->reentry_depth--;
  return true;
}

// Returns a new heap text. Location parts are left out when unknown: without a file it is
// "program: error: ", with one "a.c:12: error: ", and with show_column "a.c:12:5: error: ". A
// non-zero column_override replaces the column of the location.
char *diagnostic_build_prefix(diag_context *context, const diag_info *info) {
  locmap_expanded where = loc_expand_spelling_point(info->location);
  if (info->column_override)
    where.column = info->column_override;
  const char *text = diag_kind_text(info->kind);
  zor_assert(info->kind >= 0 && info->kind < DIAG_LAST_KIND);
  if (!where.file)
    return diag_format_alloc("%s: %s", diag_program_name, text);
  if (context->show_column)
    return diag_format_alloc("%s:%d:%d: %s", where.file, where.line,
                             where.column, text);
  return diag_format_alloc("%s:%d: %s", where.file, where.line, text);
}

void diag_default_starter(diag_context *context, diag_info *info) {
  diag_report_include_chain(context, info->location);
  printer_set_prefix(context->printer, diagnostic_build_prefix(context, info));
}

void diag_default_finalizer(diag_context *, diag_info *) {}

// Prints the chain of includes leading to the location's file, for example "In file included from
// b.h:3," followed by "from a.c:1:" on the next line. Built-in and unknown locations have none.
void diag_report_include_chain(diag_context *context, loc_id location) {
  printer *pp = context->printer;
  if (pp->need_newline)
    printer_newline(pp);
  if (location <= LOC_BUILTIN)
    return;
  const locmap_table *table = locmap_current_table;
  const locmap_entry *map = nullptr;
  locmap_resolve(table, location, LOCMAP_DEFINITION_POINT, &map);
  if (!map || map == context->last_include_entry)
    return;
  // Remembered even when the file has no includer, so consecutive reports from the same map entry
  // print the chain once. A report from another entry replaces it, and coming back prints the
  // chain again.
  context->last_include_entry = map;
  const locmap_entry *includer = locmap_includer(table, map);
  if (!includer)
    return;
  bool first = true;
  for (; includer; includer = locmap_includer(table, includer)) {
    locmap_expanded where =
        locmap_expand(table, includer, locmap_last_location(table, includer));
    // Only the first line of the chain carries a column, and it is a constant 0. Later lines start
    // with the comma and newline that close the one before.
    if (first && context->show_column)
      printer_verbatim(pp, "In file included from %s:%d:%d", where.file,
                       where.line, 0);
    else if (first)
      printer_verbatim(pp, "In file included from %s:%d", where.file,
                       where.line);
    else
      printer_verbatim(pp, ",\n                 from %s:%d", where.file,
                       where.line);
    first = false;
  }
  printer_verbatim(pp, ":");
  printer_newline(pp);
}

void diag_show_caret_line(diag_context *context, const diag_info *info) {
  if (!context->show_caret || info->location <= LOC_BUILTIN ||
      info->location == context->last_caret_location)
    return;
  // Recorded before the source is read, so a second report at the same location does not repeat
  // the line, nor retry a file that could not be read.
  context->last_caret_location = info->location;
  locmap_expanded where = loc_expand_spelling_point(info->location);
  const char *line = loc_read_source_line(where);
  if (!line)
    return;

  long long width = context->caret_width;
  long long length = static_cast<long long>(std::strlen(line));
  long long column = where.column;
  // Keeps up to 10 characters visible to the right of the caret, fewer near the end of the line.
  // With width 79, length 120 and column 100 the margin is 10 and the caret may stand at 69 at
  // most, so the line starts 31 characters later and the caret moves to column 69.
  long long margin = length - column < 10 ? length - column : 10;
  long long shown_margin = width - margin;
  if (column > shown_margin && length >= width) {
    line += column - shown_margin;
    column = shown_margin;
  }

  printer *pp = context->printer;
  printer_newline(pp);
  // The prefix is taken off so that "file:line: error:" does not appear in front of the source
  // text, and put back afterwards because the report path still has to free it.
  char *kept_prefix = pp->prefix;
  pp->prefix = nullptr;
  printer_put_char(pp, ' ');
  // A tab is written as one space so that each byte takes one column and the caret, placed by
  // counting columns, stands under the right character.
  for (long long i = 0; i < width && line[i]; i++)
    printer_put_char(pp, line[i] == '\t' ? ' ' : line[i]);
  printer_newline(pp);
  // The leading space matches the one put before the source line; the field width then
  // right-aligns the caret at the column.
  char *caret = diag_format_alloc(" %*c", static_cast<int>(column), '^');
  printer_put_text(pp, caret);
  std::free(caret);
  pp->prefix = kept_prefix;
}

// Sets how an option's diagnostics are issued and returns the earlier kind. With LOC_UNKNOWN the
// setting is for the whole run; with a location it becomes a history entry, acting from there on.
// An option or kind out of range changes nothing and returns DIAG_UNSPECIFIED. Option 0 is refused
// because it stands for no option.
diag_kind diag_classify(diag_context *context, int option, diag_kind kind,
                        loc_id location) {
  if (option < 1 || option >= context->option_count || kind < 0 ||
      kind >= DIAG_LAST_KIND)
    return DIAG_UNSPECIFIED;
  diag_kind previous = context->option_kinds[option];
  if (location == LOC_UNKNOWN) {
    context->option_kinds[option] = kind;
    return previous;
  }
  for (int i = context->history_count - 1; i >= 0; i--) {
    const diag_history_entry &entry = context->history[i];
    if (entry.kind != DIAG_POP && entry.option == option) {
      previous = static_cast<diag_kind>(entry.kind);
      break;
    }
  }
  context->history = static_cast<diag_history_entry *>(realloc_or_exit(
      context->history, (static_cast<std::size_t>(context->history_count) + 1) *
                            sizeof(diag_history_entry)));
  // Entries must be added in source order, because diag_report searches backwards and takes the
  // first one that matches.
  context->history[context->history_count++] = {location, option, kind};
  return previous;
}

// Saves only the history length. Settings made after the push are appended beyond it, so the
// matching pop can undo them without copying or removing anything.
void diag_push_state(diag_context *context) {
  context->push_stack = static_cast<std::int32_t *>(realloc_or_exit(
      context->push_stack, (static_cast<std::size_t>(context->push_depth) + 1) *
                               sizeof(std::int32_t)));
  context->push_stack[context->push_depth++] = context->history_count;
}

void diag_pop_state(diag_context *context, loc_id location) {
  // A pop without a push resumes at 0. The backward walk then stops at once, and reports after the
  // pop use the settings for the whole run.
  std::int32_t resume =
      context->push_depth > 0 ? context->push_stack[--context->push_depth] : 0;
  context->history = static_cast<diag_history_entry *>(realloc_or_exit(
      context->history, (static_cast<std::size_t>(context->history_count) + 1) *
                            sizeof(diag_history_entry)));
  context->history[context->history_count++] = {location, resume, DIAG_POP};
}

// Decides after each printed report whether the process goes on. Errors normally return, unless a
// limit ends the run with status 1; fatal errors exit with 1 and internal errors with 4. With
// abort_on_error these kinds abort instead, an internal error only after its backtrace.
void diagnostic_action_after_output(diag_context *context, int kind) {
  // Late reports of clean-up at exit print and return.
  if (context->exiting)
    return;
  switch (kind) {
  case DIAG_WARNING:
  case DIAG_ANACHRONISM:
  case DIAG_NOTE:
  case DIAG_DEBUG:
    return;
  case DIAG_ERROR:
  case DIAG_SORRY:
    if (context->abort_on_error)
      std::abort();
    if (context->fatal_errors) {
      diag_notice(stderr, "compilation terminated due to -Wfatal-errors.\n");
    } else if (context->max_errors != 0 &&
               static_cast<std::uint64_t>(context->counts[DIAG_ERROR]) +
                       static_cast<std::uint64_t>(
                           context->counts[DIAG_SORRY]) >=
                   context->max_errors) {
      diag_notice(stderr, "compilation terminated due to -fmax-errors=%u.\n",
                  context->max_errors);
    } else {
      return;
    }
    if (context->warning_turned_error)
      diag_warnings_as_errors_notice(context);
    report_exit(context, 1);
  case DIAG_FATAL:
    if (context->abort_on_error)
      std::abort();
    if (context->warning_turned_error)
      diag_warnings_as_errors_notice(context);
    diag_notice(stderr, "compilation terminated.\n");
    report_exit(context, 1);
  case DIAG_ICE: {
    // Counts the frames accepted for printing. The walker hands its address to
    // diag_backtrace_frame as data, and that function uses it both as a limit and to know whether
    // printing has begun.
    int frames = 0;
    diag_backtrace_walker(2, diag_backtrace_frame, diag_backtrace_error,
                          &frames);
    if (context->abort_on_error)
      std::abort();
    diag_notice(stderr, "Please submit a full bug report,\n"
                        "with preprocessed source if appropriate.\n");
    if (frames > 0)
      diag_notice(stderr, "Please include the complete backtrace with any bug "
                          "report.\n");
    diag_notice(stderr, "See %s for instructions.\n", diag_bug_report_url);
    report_exit(context, 4);
  }
  default:
    zor_unreachable();
  }
}

// Goes through the printer but not through diag_report, so the notice is neither counted nor able
// to trigger another exit.
void diag_warnings_as_errors_notice(diag_context *context) {
  printer *pp = context_printer(context);
  printer_verbatim(pp,
                   context->werror
                       ? "%s: all warnings being treated as errors"
                       : "%s: some warnings being treated as errors",
                   diag_program_name);
  end_line(pp);
}

// Must not use its data argument: backtrace_walk passes null when creating the state fails. It
// writes directly to stderr, since the printer may be in the middle of a report.
void diag_backtrace_error(void *, const char *message, int errnum) {
  // errnum -1: the debug information is simply missing.
  if (errnum < 0)
    return;
  std::fprintf(stderr, "%s%s%s\n", message, errnum == 0 ? "" : ": ",
               errnum == 0 ? "" : error_text(errnum));
}

// Prints one frame; returning 0 goes on with the walk and 1 ends it. A frame with neither file nor
// function is passed over without being counted.
int diag_backtrace_frame(void *data, std::uintptr_t pc, const char *file,
                         int line, const char *function) {
  int *frames = static_cast<int *>(data);
  if (!file && !function)
    return 0;
  // The report path's own frames before the first printed one.
  if (*frames == 0 && file &&
      std::strcmp(base_name_of(file), base_name_of(own_source_path)) == 0)
    return 0;
  // Ends the walk after 20 frames, which keeps the output short when the fault is a runaway
  // recursion.
  if (*frames >= 20)
    return 1;
  ++*frames;

  char *demangled = nullptr;
  if (function) {
    demangled = diag_backtrace_demangler(function);
    if (demangled)
      function = demangled;
    // Frames from the program's main outwards say nothing about the fault.
    static const char *const outermost[] = {"main", "toplev_main",
                                            "execute_one_pass", "compile_file"};
    for (const char *name : outermost) {
      // The name must match up to its end or up to the parameter list the demangler adds: "main"
      // and "main(int, char**)" stop the walk, while "main_loop" does not.
      std::size_t n = std::strlen(name);
      if (std::strncmp(function, name, n) == 0 &&
          (function[n] == '\0' || function[n] == '(')) {
        std::free(demangled);
        return 1;
      }
    }
  }
  std::fprintf(stderr, "0x%lx %s\n\t%s:%d\n", static_cast<unsigned long>(pc),
               function ? function : "???", file ? file : "???", line);
  // function may point into this text, so it is freed only after printing. It is null when the
  // name was not demangled, which std::free accepts.
  std::free(demangled);
  return 0;
}

// Counted entry points.

#define DIAG_ENTRY(last, format, location, kind, option)                       \
  int saved_errno = errno;                                                     \
  va_list ap;                                                                  \
  va_start(ap, last);                                                          \
  bool printed = report(format, &ap, saved_errno, location, kind, option);     \
  va_end(ap);                                                                  \
  return printed

bool diag_note(loc_id location, const char *format, ...) {
  DIAG_ENTRY(format, format, location, DIAG_NOTE, 0);
}

// The arguments start after plural, and the same ones serve both texts, so singular and plural
// must take the same directives in the same order.
bool diag_note_plural(loc_id location, unsigned long count,
                      const char *singular, const char *plural, ...) {
  DIAG_ENTRY(plural, text_plural_choice(singular, plural, count), location,
             DIAG_NOTE, 0);
}

bool diag_warning(int option, const char *format, ...) {
  DIAG_ENTRY(format, format, loc_current, DIAG_WARNING, option);
}

bool diag_warning_at(loc_id location, int option, const char *format, ...) {
  DIAG_ENTRY(format, format, location, DIAG_WARNING, option);
}

bool diag_pedwarn(loc_id location, int option, const char *format, ...) {
  DIAG_ENTRY(format, format, location, DIAG_PEDWARN, option);
}

// Passing permissive_option makes diag_report skip the enabled and classification checks, so a
// permerror is not dropped or changed by option settings, yet the option can still be named after
// the message.
bool diag_permerror(loc_id location, const char *format, ...) {
  DIAG_ENTRY(format, format, location, permerror_kind(diag_global),
             diag_global->permissive_option);
}

bool diag_error(const char *format, ...) {
  DIAG_ENTRY(format, format, loc_current, DIAG_ERROR, 0);
}

bool diag_error_plural(loc_id location, unsigned long count,
                       const char *singular, const char *plural, ...) {
  DIAG_ENTRY(plural, text_plural_choice(singular, plural, count), location,
             DIAG_ERROR, 0);
}

bool diag_error_at(loc_id location, const char *format, ...) {
  DIAG_ENTRY(format, format, location, DIAG_ERROR, 0);
}

bool diag_sorry(const char *format, ...) {
  DIAG_ENTRY(format, format, loc_current, DIAG_SORRY, 0);
}

// The option is kept only for warnings and pedwarns. A permerror is turned into an error or
// warning with the permissive option, and other kinds are sent with option 0, so option settings
// cannot silence them.
bool diag_emit_kind(diag_kind kind, loc_id location, int option,
                    const char *format, ...) {
  int option_used = 0;
  if (kind == DIAG_PERMERROR) {
    kind = static_cast<diag_kind>(permerror_kind(diag_global));
    option_used = diag_global->permissive_option;
  } else if (kind == DIAG_WARNING || kind == DIAG_PEDWARN) {
    option_used = option;
  }
  DIAG_ENTRY(format, format, location, kind, option_used);
}

void fatal_error(const char *format, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, format);
  report(format, &ap, saved_errno, loc_current, DIAG_FATAL, 0);
  va_end(ap);
  // The report returns only if the process is already exiting, for example when called from an
  // exit handler. Callers rely on this function not returning, so the process is ended here with
  // the first status.
  if (diag_global->exiting)
    finish_exiting();
  zor_unreachable();
}

void internal_error(const char *format, ...) {
  int saved_errno = errno;
  va_list ap;
  va_start(ap, format);
  report(format, &ap, saved_errno, loc_current, DIAG_ICE, 0);
  va_end(ap);
  if (diag_global->exiting)
    finish_exiting();
  zor_unreachable();
}

// Receives failed checks and turns them into internal errors. A check that fails inside the report
// path comes back through here at depth 1 and is still printed; a further one ends in the re-entry
// notice.
void diag_abort_at(const char *source_path, int line, const char *function) {
  internal_error("in %s, at %s:%d", function,
                 diag_trim_source_path(source_path), line);
}

// Shortens a build path by the directories it shares with this file's own. If this file is
// "../src/diagnostics/diagnostic.cc", then "../src/support/alloc.cc" becomes "support/alloc.cc".
// The result points into the argument, so it lives as long as that does and must not be freed.
const char *diag_trim_source_path(const char *path) {
  const char *own = own_source_path;
  while (std::strncmp(path, "../", 3) == 0)
    path += 3;
  while (std::strncmp(own, "../", 3) == 0)
    own += 3;
  const char *start = path;
  while (*path && *own && *path == *own) {
    path++;
    own++;
  }
  // The match may stop in the middle of a name, so it goes back to the last slash:
  // "diagnostics/dump.cc" shares "diagnostics/d" with this file but yields "dump.cc".
  while (path > start && path[-1] != '/')
    path--;
  return path;
}

// Uncounted output.

int diag_notice(std::FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int written = std::vfprintf(stream, format, ap);
  va_end(ap);
  return written;
}

void diag_verbatim(const char *format, ...) {
  printer *pp = context_printer(diag_global);
  va_list ap;
  va_start(ap, format);
  printer_request request{format, &ap, errno, nullptr, nullptr};
  printer_format_verbatim(pp, &request);
  va_end(ap);
  end_line(pp);
}

// Adds a note without going through diag_report: it is not counted, does not raise the depth and
// so can be used while a report is in progress. The line is not ended here.
void diag_note_plain(diag_context *context, loc_id location, const char *format,
                     ...) {
  if (context->inhibit_notes)
    return;
  printer *pp = context_printer(context);
  va_list ap;
  va_start(ap, format);
  diag_info info{};
  info.request = {format, &ap, errno, nullptr, nullptr};
  info.location = location;
  info.kind = DIAG_NOTE;
  // A report in progress may have its own prefix set. It is kept aside while the note uses another
  // and restored once that one has been freed.
  char *kept_prefix = pp->prefix;
  printer_set_prefix(pp, diagnostic_build_prefix(context, &info));
  printer_newline(pp);
  pp_base_format(pp, &info.request);
  pp_base_output_formatted_text(pp);
  va_end(ap);
  printer_free_prefix(pp);
  printer_set_prefix(pp, kept_prefix);
  diag_show_caret_line(context, &info);
}

// Message helpers.

char *diag_format_alloc(const char *format, ...) {
  va_list ap, again;
  va_start(ap, format);
  va_copy(again, ap);
  int length = std::vsnprintf(nullptr, 0, format, ap);
  va_end(ap);
  // A text longer than an int can count cannot be made: out of memory.
  if (length < 0)
    alloc_failed(SIZE_MAX);
  std::size_t size = static_cast<std::size_t>(length) + 1;
  char *text = static_cast<char *>(malloc_or_exit(size));
  std::vsnprintf(text, size, format, again);
  va_end(again);
  return text;
}

char *diag_file_prefix(const char *file) {
  return diag_format_alloc("%s: ", file);
}

// Counts are kept by final kind, so a warning issued as an error makes this true, and so does a
// sorry.
bool diag_error_seen() {
  return diag_global->counts[DIAG_ERROR] > 0 ||
         diag_global->counts[DIAG_SORRY] > 0;
}

void diag_info_init(diag_info *info, const char *format, va_list *args,
                    loc_id location, diag_kind kind) {
  // Read before anything else here can change it, so the message can still describe the error the
  // caller met.
  int saved_errno = errno;
  *info = diag_info{};
  info->request.format = format;
  info->request.args = args;
  info->request.saved_errno = saved_errno;
  info->location = location;
  info->kind = kind;
}

// ---- Text helpers and source lines ----------------------------------------

const char *text_plural_choice(const char *singular, const char *plural,
                               unsigned long count) {
  // Zero takes the plural, as in "0 errors".
  return count == 1 ? singular : plural;
}

// One space per byte, not per displayed character. The caller frees the result.
char *text_spaces_like(const char *text) {
  std::size_t n = std::strlen(text);
  char *spaces = static_cast<char *>(malloc_or_exit(n + 1));
  std::memset(spaces, ' ', n);
  spaces[n] = '\0';
  return spaces;
}

namespace {

// The buffer loc_read_source_line returns lines in.
char *source_line_buffer = nullptr;
// Zero means no buffer has been allocated yet. Afterwards the buffer is kept and reused between
// calls, and it never shrinks.
std::size_t source_line_capacity = 0;

void grow_source_line_buffer() {
  if (source_line_capacity == 0) {
    source_line_capacity = 200;
  } else {
    // Checked before doubling, as a wrapped size would allocate less than the text already stored.
    // The sizes run 200, 400, 800 and so on.
    if (source_line_capacity > SIZE_MAX / 2)
      alloc_failed(SIZE_MAX);
    source_line_capacity *= 2;
  }
  source_line_buffer = static_cast<char *>(
      realloc_or_exit(source_line_buffer, source_line_capacity));
}

// Reads one line into the buffer without its newline.  False at the end of
// the file with nothing read.
bool read_one_line(std::FILE *file) {
  std::size_t length = 0;
  for (;;) {
    // fgets stores at most one byte less than this and then a terminator, which the next chunk
    // overwrites. A line of 450 characters arrives as 199, then 200, then the remaining 51 with
    // the newline, with the buffer growing to 400 and then 800.
    std::size_t room = source_line_capacity - length;
    // fgets takes an int count.
    int chunk = room > 0x40000000 ? 0x40000000 : static_cast<int>(room);
    if (!std::fgets(source_line_buffer + length, chunk, file)) {
      // Nothing more could be read. Text from earlier chunks is a last line without a newline and
      // still counts; the terminator also leaves a proper string if the read failed.
      source_line_buffer[length] = '\0';
      return length > 0;
    }
    length += std::strlen(source_line_buffer + length);
    if (length > 0 && source_line_buffer[length - 1] == '\n') {
      source_line_buffer[length - 1] = '\0';
      return true;
    }
    // The end of the file also ends the line. Without it the missing newline would be taken for a
    // full buffer and the buffer would grow for nothing.
    if (std::feof(file))
      return true;
    grow_source_line_buffer();
  }
}

} // namespace

// Returns the text of the given line, or null if the file cannot be opened or is too short. The
// text lies in the shared buffer: the next call overwrites it, and the caller must not free it.
const char *loc_read_source_line(const locmap_expanded &where) {
  if (!where.file)
    return nullptr;
  std::FILE *file = std::fopen(where.file, "r");
  if (!file)
    return nullptr;
  if (source_line_capacity == 0)
    grow_source_line_buffer();
  bool found = read_one_line(file);
  // The file is read from its start on each call, each line replacing the one before in the
  // buffer. A line number of 1 or below gives the first line.
  for (int lines = 1; found && lines < where.line; lines++)
    found = read_one_line(file);
  std::fclose(file);
  return found ? source_line_buffer : nullptr;
}
