// The preprocessor's diagnostics front: every warning, error and note goes
// through the host's on_diagnostic callback with a level, a reason, a
// location and a printf-style format.  The library itself prints nothing.
#ifndef ZOR_PREPROCESSOR_REPORT_H
#define ZOR_PREPROCESSOR_REPORT_H

#include <cstdarg>
#include <cstdint>

#include "diagnostics/location.h"

struct prep_instance;

// The location a diagnostic without an explicit one is given: the token
// lexed last (or, in traditional mode, the directive or the highest line).
loc_id prep_diagnostic_location(prep_instance *reader);

bool prep_emit_diagnostic(prep_instance *reader, int level, int reason,
                          const char *format, va_list *args);
bool prep_emit_diagnostic_at(prep_instance *reader, int level, int reason,
                             loc_id location, std::uint32_t column,
                             const char *format, va_list *args);

bool prep_report(prep_instance *reader, int level, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
bool prep_warn(prep_instance *reader, int reason, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
bool prep_pedwarn(prep_instance *reader, int reason, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
bool prep_warn_in_system_header(prep_instance *reader, int reason,
                                const char *format, ...)
    __attribute__((format(printf, 3, 4)));
bool prep_report_at(prep_instance *reader, int level, loc_id location,
                    std::uint32_t column, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
bool prep_warn_at(prep_instance *reader, int reason, loc_id location,
                  std::uint32_t column, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
bool prep_pedwarn_at(prep_instance *reader, int reason, loc_id location,
                     std::uint32_t column, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
bool prep_warn_in_system_header_at(prep_instance *reader, int reason,
                                   loc_id location, std::uint32_t column,
                                   const char *format, ...)
    __attribute__((format(printf, 5, 6)));
// "%s: %s" with the name ("stdout" when empty) and the current errno's text.
bool prep_errno_report(prep_instance *reader, int level, const char *name);

#endif
