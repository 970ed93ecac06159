// The installed executor and the recording executor of tests and fuzzing.
#include "driver/execute-seam.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "driver/switches.h"
#include "options/opts-common.h"
#include "support/alloc.h"

// Carries finished commands and environment assignments from the spec interpreter to whichever
// executor is installed, through its two function pointers. The switch export builds one quoted
// text from the session's switch list and sends it along the same path as other assignments. The
// recording executor fills both hooks with functions that append to one event list, so commands
// and assignments keep their relative order; its accessors filter that list afterwards.
spec_executor *spec_executor_current = nullptr;

int execute() {
  zor_assert(session().interp.spec_function_depth == 0);
  zor_assert(spec_executor_current != nullptr);
  return spec_executor_current->run(spec_executor_current);
}

void env_put_process(spec_executor *, char *assignment) { putenv(assignment); }

void env_put_echo(char *assignment) {
  if (opt_global_values.x_v)
    diag_notice(stderr, "%s\n", assignment);
  // Unlike execute(), this works with no executor installed and then changes the driver's own
  // environment directly.
  if (spec_executor_current)
    spec_executor_current->put_env(spec_executor_current, assignment);
  else
    putenv(assignment);
}

namespace {

// Appends TEXT in single quotes, each quote inside written as '\''.
void append_quoted(std::string &out, const char *text) {
  out += '\'';
  for (const char *p = text; *p; p++) {
    if (*p == '\'')
      out += "'\\''";
    else
      out += *p;
  }
  out += '\'';
}

} // namespace

// With switches "O2", a skipped one, and "o" with argument "a.o", the value is '-O2', two blanks,
// then '-o' 'a.o'.
void env_export_switches() {
  std::string text = "BROVIK_ZOR_OPTIONS=";
  for (int i = 0; i < session().work.switch_count; i++) {
    // A skipped switch keeps its separating blank.
    if (i > 0)
      text += ' ';
    const driver_switch &sw = session().work.switches[i];
    if ((sw.flags & SWITCH_IGNORE) && !(sw.flags & SWITCH_KEEP_FOR_EXPORT))
      continue;
    std::string word = "-";
    word += sw.text;
    append_quoted(text, word.c_str());
    if (sw.args)
      for (const char *const *a = sw.args; *a; a++) {
        text += ' ';
        append_quoted(text, *a);
      }
  }
  // putenv keeps the pointer instead of copying, so the text needs a heap block that outlives this
  // call.
  char *assignment = static_cast<char *>(malloc_or_exit(text.size() + 1));
  std::memcpy(assignment, text.c_str(), text.size() + 1);
  env_put_echo(assignment);
  // The environment now points at the new text; the old one is unused.
  std::free(session().work.previous_options_text);
  session().work.previous_options_text = assignment;
}

char *path_escape_blanks(char *text) {
  static const char special[] = " \t\n%\\|";
  std::size_t extra = 0;
  for (const char *p = text; *p; p++)
    if (std::strchr(special, *p))
      extra++;
  if (extra == 0)
    return text;
  std::size_t length = std::strlen(text);
  char *escaped = static_cast<char *>(malloc_or_exit(length + extra + 1));
  char *out = escaped;
  for (const char *p = text; *p; p++) {
    if (std::strchr(special, *p))
      *out++ = '\\';
    *out++ = *p;
  }
  *out = '\0';
  std::free(text);
  return escaped;
}

namespace {

// A null argument is recorded as "|", like a literal separator.
int record_run(spec_executor *self) {
  auto *rec = static_cast<spec_recording_executor *>(self);
  spec_recording_executor::event e{false, {}};
  for (const char *arg : session().interp.spec_args)
    e.words.push_back(arg ? arg : "|");
  rec->events.push_back(std::move(e));
  std::size_t n = rec->commands_run++;
  return n < rec->results.size() ? rec->results[n] : 0;
}

// The event copies the text, so it stays valid after the exporter frees the assignment.
void record_env(spec_executor *self, char *assignment) {
  auto *rec = static_cast<spec_recording_executor *>(self);
  rec->events.push_back({true, {assignment}});
}

} // namespace

spec_recording_executor::spec_recording_executor() {
  run = record_run;
  put_env = record_env;
}

std::vector<std::string> spec_recording_executor::commands() const {
  std::vector<std::string> out;
  for (const event &e : events) {
    if (e.is_env)
      continue;
    std::string line;
    for (const std::string &w : e.words) {
      // Empty words at the start leave no blank, while a later empty word leaves two in a row.
      if (!line.empty())
        line += ' ';
      line += w;
    }
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> spec_recording_executor::assignments() const {
  std::vector<std::string> out;
  for (const event &e : events)
    if (e.is_env)
      out.push_back(e.words[0]);
  return out;
}
