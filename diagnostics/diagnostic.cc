#include "diagnostics/diagnostic.h"

#include <cerrno>
#include <cstdlib>

#include "support/alloc.h"

// First cut: entry points with their final signatures; the report path
// proper follows.
diag_context diag_global_context;
diag_context *diag_global = &diag_global_context;
const char *diag_program_name = "";
const char *const diag_bug_report_url = "<https://bugs.zor.invalid/>";
loc_id loc_current = 0;

namespace {
const char *const kind_texts[] = {
    "", "", "fatal error: ", "internal compiler error: ", "error: ",
    "sorry, unimplemented: ", "warning: ", "anachronism: ", "note: ",
    "debug: ", "pedwarn: ", "permerror: ", "must-not-happen"};

bool report_va(int kind, const char *format, va_list *args) {
  std::fprintf(stderr, "%s: %s", diag_program_name, diag_kind_text(kind));
  std::vfprintf(stderr, format, *args);
  std::fputc('\n', stderr);
  if (kind >= 0 && kind < DIAG_LAST_KIND) diag_global->counts[kind]++;
  if (kind == DIAG_FATAL) {
    std::fputs("compilation terminated.\n", stderr);
    exit_with_hook(1);
  }
  if (kind == DIAG_ICE) exit_with_hook(4);
  return true;
}
}  // namespace

#define ZOR_REPORT(kind, format)          \
  va_list ap;                             \
  va_start(ap, format);                   \
  bool printed = report_va(kind, format, &ap); \
  va_end(ap);                             \
  return printed

const char *diag_kind_text(int kind) {
  return kind >= 0 && kind <= DIAG_LAST_KIND ? kind_texts[kind] : "";
}

void diag_context_init(diag_context *context, int option_count) {
  *context = diag_context{};
  context->option_count = option_count;
}
void diag_set_caret_width(diag_context *context, int length) {
  context->caret_width = length;
}
void diag_context_finish(diag_context *) {}
bool diag_report(diag_context *, diag_info *info) {
  return report_va(info->kind, info->request.format, info->request.args);
}
char *diagnostic_build_prefix(diag_context *, const diag_info *info) {
  return diag_format_alloc("%s: %s", diag_program_name,
                           diag_kind_text(info->kind));
}
void diag_default_starter(diag_context *, diag_info *) {}
void diag_default_finalizer(diag_context *, diag_info *) {}
void diag_report_include_chain(diag_context *, loc_id) {}
void diag_show_caret_line(diag_context *, const diag_info *) {}
diag_kind diag_classify(diag_context *, int, diag_kind, loc_id) {
  return DIAG_UNSPECIFIED;
}
void diag_push_state(diag_context *) {}
void diag_pop_state(diag_context *, loc_id) {}
void diagnostic_action_after_output(diag_context *, int) {}
void diag_warnings_as_errors_notice(diag_context *) {}
void diag_backtrace_error(void *, const char *, int) {}
int diag_backtrace_frame(void *, std::uintptr_t, const char *, int,
                         const char *) {
  return 0;
}

bool diag_note(loc_id, const char *format, ...) { ZOR_REPORT(DIAG_NOTE, format); }
bool diag_note_plural(loc_id, unsigned long count, const char *singular,
                      const char *plural, ...) {
  const char *format = text_plural_choice(singular, plural, count);
  va_list ap;
  va_start(ap, plural);
  bool printed = report_va(DIAG_NOTE, format, &ap);
  va_end(ap);
  return printed;
}
bool diag_warning(int, const char *format, ...) { ZOR_REPORT(DIAG_WARNING, format); }
bool diag_warning_at(loc_id, int, const char *format, ...) {
  ZOR_REPORT(DIAG_WARNING, format);
}
bool diag_pedwarn(loc_id, int, const char *format, ...) {
  ZOR_REPORT(DIAG_WARNING, format);
}
bool diag_permerror(loc_id, const char *format, ...) { ZOR_REPORT(DIAG_ERROR, format); }
bool diag_error(const char *format, ...) { ZOR_REPORT(DIAG_ERROR, format); }
bool diag_error_plural(loc_id, unsigned long, const char *, const char *plural,
                       ...) {
  ZOR_REPORT(DIAG_ERROR, plural);
}
bool diag_error_at(loc_id, const char *format, ...) { ZOR_REPORT(DIAG_ERROR, format); }
bool diag_sorry(const char *format, ...) { ZOR_REPORT(DIAG_SORRY, format); }
bool diag_emit_kind(diag_kind kind, loc_id, int, const char *format, ...) {
  ZOR_REPORT(kind, format);
}
void fatal_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  report_va(DIAG_FATAL, format, &ap);
  va_end(ap);
  std::abort();
}
void internal_error(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  report_va(DIAG_ICE, format, &ap);
  va_end(ap);
  std::abort();
}
void diag_abort_at(const char *source_path, int line, const char *function) {
  internal_error("in %s, at %s:%d", function, diag_trim_source_path(source_path),
                 line);
}
const char *diag_trim_source_path(const char *path) { return path; }
int diag_notice(std::FILE *stream, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int n = std::vfprintf(stream, format, ap);
  va_end(ap);
  return n;
}
void diag_verbatim(const char *, ...) {}
void diag_note_plain(diag_context *, loc_id, const char *, ...) {}
char *diag_format_alloc(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  char *text = nullptr;
  if (vasprintf(&text, format, ap) < 0) text = nullptr;
  va_end(ap);
  return text;
}
char *diag_file_prefix(const char *file) {
  return diag_format_alloc("%s: ", file);
}
bool diag_error_seen() {
  return diag_global->counts[DIAG_ERROR] > 0 || diag_global->counts[DIAG_SORRY] > 0;
}
void diag_info_init(diag_info *info, const char *format, va_list *args,
                    loc_id location, diag_kind kind) {
  *info = diag_info{};
  info->request.format = format;
  info->request.args = args;
  info->request.saved_errno = errno;
  info->location = location;
  info->kind = kind;
}
