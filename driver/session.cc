// The process-wide driver session and the state operations of its parts.
#include "driver/session.h"

#include <cstdlib>
#include <unistd.h>

#include "driver/spec-expand.h"
#include "driver/temp-list.h"
#include "support/alloc.h"

driver_session *driver_session_current = nullptr;

driver_session &driver_session_first() {
  driver_session_current = new driver_session;
  return *driver_session_current;
}

driver_session &driver_session_fresh() {
  // The files of the old session go with it.
  tempfile_purge_all();
  tempfile_purge_failure_list();
  tempfile_clear_failure_list();
  delete driver_session_current;
  driver_session_current = nullptr;
  return driver_session_first();
}

bool in_process_environment(const char *text) {
  for (char **e = environ; text && e && *e; ++e)
    if (*e == text)
      return true;
  return false;
}

namespace {

// The copies live in the interpreter's keep arena.
void passthrough_add(vec<char *> &list, const char *text, std::size_t length) {
  list.push(const_cast<char *>(spec_keep_text(text, length)));
}

} // namespace

void preprocessor_passthrough_add(const char *text, std::size_t length) {
  passthrough_add(session().work.preprocessor_options, text, length);
}

void assembler_passthrough_add(const char *text, std::size_t length) {
  passthrough_add(session().work.assembler_options, text, length);
}

void linker_passthrough_add(const char *text, std::size_t length) {
  passthrough_add(session().work.linker_options, text, length);
}

void outfiles_reset(int count) {
  // Slots are plain pointers into texts that live as long as the session.
  driver_work &work = session().work;
  std::free(work.outfiles);
  work.outfiles = static_cast<const char **>(calloc_or_exit(
      count > 0 ? static_cast<std::size_t>(count) : 1, sizeof *work.outfiles));
}
