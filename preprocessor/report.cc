// Diagnostics: levels, locations and the host's on_diagnostic callback.
#include "preprocessor/report.h"
#include "preprocessor/instance.h"

#include <cerrno>
#include <cstdlib>

#include "preprocessor/lexer.h"
#include "preprocessor/reader.h"
#include "support/alloc.h"

// Passes diagnostics to the host's callback, which decides what becomes of them. The variadic
// functions differ in level, reason and location, and all end up in prep_emit_diagnostic_at. Those
// without a location argument use this function, which takes the latest token's location, or in
// traditional mode the directive or highest line. Their result is whatever the host returned, or
// false once the input is abandoned.
loc_id prep_diagnostic_location(prep_instance *reader) {
  if (reader->settings.traditional_mode) {
    if (reader->input.lexing_directive) {
      return reader->directives.directive_loc;
    }
    return prep_highest_line(reader);
  }
  // At the start of a run the latest token is the last one of the previous run, and limit points
  // one past it. With no previous run nothing has been read, and the location is 0.
  if (reader->input.next_token_slot == reader->input.current_run->base) {
    const prep_token_run *previous = reader->input.current_run->prev;
    return previous ? previous->limit[-1].location : 0;
  }
  return reader->input.next_token_slot[-1].location;
}

bool prep_emit_diagnostic_at(prep_instance *reader, int level, int reason,
                             loc_id location, std::uint32_t column,
                             const char *format, va_list *args) {
  // A host must install the callback before anything can be reported. This test precedes the
  // abandoned check, so a missing callback aborts in either case.
  if (!reader->host_hooks.on_diagnostic) {
    std::abort();
  }
  if (reader->directives.input_abandoned) {
    return false;
  }
  return reader->host_hooks.on_diagnostic(reader, level, reason, location,
                                          column, format, args);
}

bool prep_emit_diagnostic(prep_instance *reader, int level, int reason,
                          const char *format, va_list *args) {
  return prep_emit_diagnostic_at(
      reader, level, reason, prep_diagnostic_location(reader), 0, format, args);
}

// Supplies the whole body of a variadic function, return included, so nothing can follow it. The
// function's last named parameter must be called format, and the call must use args. The result is
// held in a variable so that va_end runs before the return.
#define PREP_VARIADIC(call)                                                    \
  va_list args;                                                                \
  va_start(args, format);                                                      \
  bool result = call;                                                          \
  va_end(args);                                                                \
  return result

bool prep_report(prep_instance *reader, int level, const char *format, ...) {
  PREP_VARIADIC(
      prep_emit_diagnostic(reader, level, PREP_DR_NONE, format, &args));
}

bool prep_warn(prep_instance *reader, int reason, const char *format, ...) {
  PREP_VARIADIC(
      prep_emit_diagnostic(reader, PREP_DL_WARNING, reason, format, &args));
}

bool prep_pedwarn(prep_instance *reader, int reason, const char *format, ...) {
  PREP_VARIADIC(
      prep_emit_diagnostic(reader, PREP_DL_PEDWARN, reason, format, &args));
}

// Differs from prep_warn in the level alone; whether the location lies in a system header is not
// checked here.
bool prep_warn_in_system_header(prep_instance *reader, int reason,
                                const char *format, ...) {
  PREP_VARIADIC(prep_emit_diagnostic(reader, PREP_DL_WARNING_SYSHDR, reason,
                                     format, &args));
}

// The caller gives the location, so the token run is not consulted and the report can point at
// something read earlier.
bool prep_report_at(prep_instance *reader, int level, loc_id location,
                    std::uint32_t column, const char *format, ...) {
  PREP_VARIADIC(prep_emit_diagnostic_at(reader, level, PREP_DR_NONE, location,
                                        column, format, &args));
}

bool prep_warn_at(prep_instance *reader, int reason, loc_id location,
                  std::uint32_t column, const char *format, ...) {
  PREP_VARIADIC(prep_emit_diagnostic_at(reader, PREP_DL_WARNING, reason,
                                        location, column, format, &args));
}

bool prep_pedwarn_at(prep_instance *reader, int reason, loc_id location,
                     std::uint32_t column, const char *format, ...) {
  PREP_VARIADIC(prep_emit_diagnostic_at(reader, PREP_DL_PEDWARN, reason,
                                        location, column, format, &args));
}

bool prep_warn_in_system_header_at(prep_instance *reader, int reason,
                                   loc_id location, std::uint32_t column,
                                   const char *format, ...) {
  PREP_VARIADIC(prep_emit_diagnostic_at(reader, PREP_DL_WARNING_SYSHDR, reason,
                                        location, column, format, &args));
}

// errno is read first, so call this straight after the failure, before another library call can
// change it. A null or empty name is shown as stdout. The name is passed as an argument, not as
// the format, so percent signs in it are harmless.
bool prep_errno_report(prep_instance *reader, int level, const char *name) {
  const char *text = error_text(errno);
  return prep_report(reader, level, "%s: %s", (name && *name) ? name : "stdout",
                     text);
}
