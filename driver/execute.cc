// The driver's executor over the pipeline library.
#include "driver/execute.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/fatal.h"
#include "driver/prefix.h"
#include "driver/run-files.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/temp-list.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/pex.h"

namespace {

int run_pipeline(spec_executor *) { return execute_pipeline(); }

} // namespace

spec_executor pipeline_executor = {run_pipeline, env_put_process};

void execute_install() { spec_executor_current = &pipeline_executor; }

void time_report_open(const char *file) {
  time_report_close();
  session().request.time_report_stream = std::fopen(file, "a");
  session().request.time_report_name = file;
  session().request.time_report_errno = 0;
  // Timing is a report about the build, never a reason to fail it: without
  // its file the run goes on unreported.
  if (!session().request.time_report_stream)
    diag_warning(0, "%s: %m", file);
}

void time_report_close() {
  driver_request &request = session().request;
  if (!request.time_report_stream)
    return;
  bool written = !std::ferror(request.time_report_stream);
  int err = request.time_report_errno;
  if (std::fclose(request.time_report_stream) != 0 && written) {
    written = false;
    err = errno;
  }
  request.time_report_stream = nullptr;
  if (!written) {
    errno = err != 0 ? err : EIO;
    diag_warning(0, "%s: %m", request.time_report_name.c_str());
  }
}

void insert_wrapper(const char *wrapper) {
  // Count the words: runs of commas separate them, leading commas are
  // skipped and a trailing comma leaves an empty last word.
  std::uint32_t count = 0;
  bool in_separator = true;
  for (const char *p = wrapper; *p; p++) {
    if (*p == ',') {
      if (!in_separator)
        in_separator = true;
    } else if (in_separator) {
      in_separator = false;
      count++;
    }
  }
  std::size_t length = std::strlen(wrapper);
  if (length > 0 && wrapper[length - 1] == ',')
    count++;
  if (count == 0)
    return;

  // The words stay in the buffer, whose texts live until exit.
  char *copy = static_cast<char *>(spec_keep_block(length + 1));
  std::memcpy(copy, wrapper, length + 1);
  std::uint32_t old_size = session().interp.spec_args.size();
  session().interp.spec_args.reserve(count, true);
  for (std::uint32_t i = 0; i < count; i++)
    session().interp.spec_args.push(nullptr);
  const char **args = session().interp.spec_args.data();
  std::memmove(args + count, args, old_size * sizeof(const char *));

  std::uint32_t placed = 0;
  char *p = copy;
  while (*p == ',')
    p++;
  for (;;) {
    if (placed < count)
      args[placed] = p;
    placed++;
    char *comma = std::strchr(p, ',');
    if (!comma)
      break;
    *comma = '\0';
    p = comma + 1;
    while (*p == ',')
      p++;
    if (*p == '\0') {
      // A trailing comma: an empty last word.
      if (placed < count)
        args[placed] = p;
      placed++;
      break;
    }
  }
  zor_assert(placed == count);
}

namespace {

bool is_plain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/';
}

bool is_plain(const char *text) {
  for (const char *p = text; *p; p++)
    if (!is_plain_char(*p))
      return false;
  return true;
}

// Appends TEXT in double quotes with a backslash before each double quote,
// backslash and dollar sign.
void append_double_quoted(std::string &out, const char *text) {
  out += '"';
  for (const char *p = text; *p; p++) {
    if (*p == '"' || *p == '\\' || *p == '$')
      out += '\\';
    out += *p;
  }
  out += '"';
}

void append_echoed_argument(std::string &out, const char *arg) {
  out += ' ';
  if (*arg == '\0')
    out += "\"\"";
  else if (session().request.verbose_only_count == 0 || is_plain(arg))
    out += arg;
  else
    append_double_quoted(out, arg);
}

bool needs_time_quotes(const char *text) {
  for (const char *p = text; *p; p++)
    if (*p == '"' || *p == '\\' || *p == '$' ||
        std::isspace(static_cast<unsigned char>(*p)))
      return true;
  return false;
}

void append_time_word(std::string &out, const char *text) {
  out += ' ';
  if (needs_time_quotes(text))
    append_double_quoted(out, text);
  else
    out += text;
}

struct stage {
  const char *program; // as the spec named it
  const char **argv;   // slice of the argument buffer, null-terminated
  char *found;         // the path found along the exec prefixes, or none
};

// Looks argument 0 of a stage up along the exec prefixes; a found path
// replaces it.
void find_program(stage &s) {
  s.program = s.argv[0];
  s.found = prefix_list_find_file(&session().search.exec_prefixes, s.argv[0],
                                  X_OK, false);
  if (s.found)
    s.argv[0] = s.found;
}

// The file that a stage writes as its output: the argument after its last
// "-o" (the specs always write the two apart; a joined "-oFILE" comes only
// from words passed through to a tool, where it may be another option),
// unless it is standard output ("-") or an input of the run, which nothing
// may remove.  Null when there is none.
const char *stage_output(const stage &s) {
  const char *output = nullptr;
  for (const char **a = s.argv + 1; *a; a++)
    if (std::strcmp(*a, "-o") == 0 && a[1])
      output = *++a;
  if (!output || std::strcmp(output, "-") == 0 || run_files_input_named(output))
    return nullptr;
  return output;
}

} // namespace

int execute_pipeline() {
  zor_assert(session().interp.spec_function_depth == 0);
  const char *wrapper = opt_global_values.x_wrapper;

  if (wrapper && session().interp.spec_args.size() > 0) {
    // The wrapped program is looked up first; the wrapper's own first word
    // is then the program run.
    char *found =
        prefix_list_find_file(&session().search.exec_prefixes,
                              session().interp.spec_args[0], X_OK, false);
    if (found) {
      // The buffer's texts live until exit.
      session().interp.spec_args[0] = spec_keep_text(found, std::strlen(found));
      std::free(found);
    }
    insert_wrapper(wrapper);
  }

  int stage_count = 1;
  for (const char *arg : session().interp.spec_args)
    if (arg && std::strcmp(arg, "|") == 0)
      stage_count++;
  session().interp.spec_args.push(nullptr);

  // Each "|" ends the previous stage's vector.  A stage with no program (a
  // spec text with a leading or doubled "|") is left out rather than run.
  stage *stages = static_cast<stage *>(
      calloc_or_exit(static_cast<std::size_t>(stage_count), sizeof(stage)));
  const char **args = session().interp.spec_args.data();
  std::uint32_t total = session().interp.spec_args.size() - 1;
  for (std::uint32_t i = 0; i < total; i++)
    if (args[i] && std::strcmp(args[i], "|") == 0)
      args[i] = nullptr;
  int n = 0;
  for (std::uint32_t i = 0; i < total; i++) {
    if (!args[i] || (i > 0 && args[i - 1]))
      continue;
    stages[n].argv = args + i;
    if (n == 0 && wrapper) {
      stages[n].program = args[i];
      stages[n].found = nullptr;
    } else {
      find_program(stages[n]);
    }
    n++;
  }
  stage_count = n;
  if (stage_count == 0) {
    std::free(stages);
    return 0;
  }

  if (opt_global_values.x_v) {
    // Each line is written at once: standard error is unbuffered, and a
    // write per argument is costly when it is a pipe.
    std::string line;
    if (session().request.print_help_given)
      line += '\n';
    for (int s = 0; s < stage_count; s++) {
      for (const char **a = stages[s].argv; *a; a++)
        append_echoed_argument(line, *a);
      if (s + 1 < stage_count)
        line += " |";
      line += '\n';
      std::fwrite(line.data(), 1, line.size(), stderr);
      line.clear();
    }
    std::fflush(stderr);
    if (session().request.verbose_only_count) {
      session().work.execute_count++;
      for (int s = 0; s < stage_count; s++)
        std::free(stages[s].found);
      std::free(stages);
      return 0;
    }
  }

  bool timing =
      opt_global_values.x_time || session().request.time_report_stream;
  pex_object *px =
      pex_init(PEX_PIPES | (timing ? PEX_KEEP_TIMES : 0), diag_program_name,
               session().interp.spec_last_temp_name);
  for (int s = 0; s < stage_count; s++) {
    int flags = (s + 1 == stage_count ? PEX_FINAL_STAGE : 0) |
                (stages[s].found ? 0 : PEX_USE_PATH);
    int err = 0;
    // Should the driver be signalled while the stage runs, the stage's
    // partial output is removed (driver_signal_handler).
    pex_set_stage_output(px, stage_output(stages[s]));
    const char *msg = pex_start_stage(px, flags, stages[s].argv[0],
                                      const_cast<char *const *>(stages[s].argv),
                                      nullptr, nullptr, &err);
    if (msg) {
      if (err == 0)
        fatal_error("%s", msg);
      errno = err;
      driver_fatal_errno(msg);
    }
    if (stages[s].found) {
      stages[s].argv[0] = stages[s].program;
      std::free(stages[s].found);
      stages[s].found = nullptr;
    }
  }
  session().work.execute_count++;

  int *statuses = static_cast<int *>(
      calloc_or_exit(static_cast<std::size_t>(stage_count), sizeof(int)));
  if (!pex_get_status(px, stage_count, statuses))
    fatal_error("failed to get exit status: %m");
  pex_child_time *times = nullptr;
  if (timing) {
    times = static_cast<pex_child_time *>(calloc_or_exit(
        static_cast<std::size_t>(stage_count), sizeof(pex_child_time)));
    if (!pex_child_times(px, stage_count, times))
      fatal_error("failed to get process times: %m");
  }
  pex_destroy(px);

  int result = 0;
  for (int s = 0; s < stage_count; s++) {
    int status = statuses[s];
    const char *program = stages[s].program;
    if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      if (sig == SIGPIPE) {
        session().work.child_signal_count++;
        result = -1;
      } else {
        // No partial output of the killed command may survive.
        tempfile_purge_failure_list();
        tempfile_purge_all();
        internal_error("%s (program %s)", strsignal(sig), program);
      }
    } else if (WIFEXITED(status) && WEXITSTATUS(status) >= 1) {
      result = -1;
      if (WEXITSTATUS(status) > session().work.greatest_exit_status)
        session().work.greatest_exit_status = WEXITSTATUS(status);
    }
    if (times) {
      double user = static_cast<double>(times[s].user_sec) +
                    static_cast<double>(times[s].user_usec) / 1.0e6;
      double system = static_cast<double>(times[s].sys_sec) +
                      static_cast<double>(times[s].sys_usec) / 1.0e6;
      if (user + system != 0) {
        if (opt_global_values.x_time)
          diag_notice(stderr, "# %s %.2f %.2f\n", program, user, system);
        if (session().request.time_report_stream) {
          char numbers[64];
          std::snprintf(numbers, sizeof numbers, "%g %g", user, system);
          std::string record = numbers;
          append_time_word(record, program);
          for (const char **a = stages[s].argv + 1; *a; a++)
            append_time_word(record, *a);
          record += '\n';
          std::fwrite(record.data(), 1, record.size(),
                      session().request.time_report_stream);
          // The first failure's reason is kept for the warning at close.
          if (std::fflush(session().request.time_report_stream) != 0 &&
              session().request.time_report_errno == 0)
            session().request.time_report_errno = errno;
        }
      }
    }
  }
  std::free(times);
  std::free(statuses);
  std::free(stages);
  return result;
}
