// Fuzz target: arbitrary spec texts and switch sets through spec_run with
// the recording executor.  The input is the switch list (one switch per
// line, "text" or "text<TAB>argument"), a 0x01 byte, then the spec text;
// without 0x01 the whole input is the spec.  Fatal and internal errors end
// the iteration instead of the process; what the interpreter held then
// belongs to the session, which the next fresh session frees, so that the
// target runs with leak detection on.  The temporary files that specs
// make go to a directory of the run's own, emptied after every input and
// removed at exit, so that the run leaves nothing in TMPDIR whatever the
// interpreter creates or fails to delete.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/execute-seam.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "support/alloc.h"
#include "support/tempfile.h"

namespace {

std::jmp_buf on_exit_jump;

void jump_back(int) { std::longjmp(on_exit_jump, 1); }

bool no_backtrace(int,
                  int (*)(void *, std::uintptr_t, const char *, int,
                          const char *),
                  void (*)(void *, const char *, int), void *) {
  return false;
}

spec_recording_executor *recorder;
std::vector<std::string> *texts;
std::string *private_temp_dir;

void empty_private_temp_dir() {
  DIR *dir = opendir(private_temp_dir->c_str());
  if (!dir)
    return;
  std::vector<std::string> names;
  while (dirent *entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 &&
        std::strcmp(entry->d_name, "..") != 0)
      names.push_back(*private_temp_dir + "/" + entry->d_name);
  closedir(dir);
  std::error_code ignored;
  for (const std::string &name : names)
    std::filesystem::remove_all(name, ignored);
}

void remove_private_temp_dir() {
  std::error_code ignored;
  std::filesystem::remove_all(*private_temp_dir, ignored);
}

// A fresh directory inside the inherited TMPDIR (or /tmp) becomes TMPDIR
// for the interpreter, before anything has picked a temporary directory.
void make_private_temp_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/zor-spec-fuzz.XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("spec_expand_fuzz: cannot make a temporary directory");
    std::abort();
  }
  private_temp_dir = new std::string(pattern);
  std::atexit(remove_private_temp_dir);
  if (setenv("TMPDIR", pattern.c_str(), 1) != 0 ||
      std::string(temp_dir_pick()) != pattern + "/") {
    std::fprintf(stderr, "spec_expand_fuzz: the interpreter does not use %s\n",
                 pattern.c_str());
    std::abort();
  }
}

void set_up() {
  make_private_temp_dir();
  diag_program_name = "zor";
  diag_context_init(diag_global, 0);
  diag_backtrace_walker = no_backtrace;
  // Messages are expected by the thousand; the printer writes them to
  // /dev/null, leaving standard error to the fuzzer's own reports.
  if (!std::getenv("ZOR_FUZZ_MESSAGES")) {
    diag_global->printer->buffer->stream = std::fopen("/dev/null", "w");
    if (!diag_global->printer->buffer->stream)
      std::abort();
  }
  recorder = new spec_recording_executor;
  texts = new std::vector<std::string>;
  spec_executor_current = recorder;
  exit_cleanup_hook = jump_back;
}

// A fresh session (the last input may have ended in a fatal error midway)
// with the built-in specs and compilers table.
void fresh_session() {
  driver_session_fresh();
  spec_list_init_builtin();
  compilers_init();
}

void clean_up() {
  recorder->events.clear();
  diag_global->exiting = false;
  diag_global->reentry_depth = 0;
  for (int &count : diag_global->counts)
    count = 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  static bool ready = false;
  if (!ready) {
    set_up();
    ready = true;
  }
  fresh_session();
  std::string input(reinterpret_cast<const char *>(data), size);
  std::string spec = input;
  texts->clear();
  std::size_t split = input.find('\x01');
  if (split != std::string::npos) {
    spec = input.substr(split + 1);
    std::string list = input.substr(0, split);
    std::size_t at = 0;
    while (at <= list.size() && texts->size() < 32) {
      std::size_t nl = list.find('\n', at);
      if (nl == std::string::npos)
        nl = list.size();
      texts->push_back("-" + list.substr(at, nl - at));
      at = nl + 1;
    }
  }
  // Texts first, so that no pointer into the vector moves afterwards.
  std::vector<std::string> args;
  for (std::string &t : *texts) {
    std::size_t tab = t.find('\t');
    args.push_back(tab == std::string::npos ? "" : t.substr(tab + 1));
    if (tab != std::string::npos)
      t.resize(tab);
  }
  for (std::size_t i = 0; i < texts->size(); i++) {
    const char *arg = args[i].c_str();
    switch_list_append((*texts)[i].c_str(), args[i].empty() ? 0 : 1, &arg,
                       false, true);
  }
  input_list_append("dir/x.c", nullptr);
  outfiles_reset(1);
  input_set_current("dir/x.c");
  session().work.inputs[0].row = compiler_for_input("dir/x.c", 7, nullptr);
  session().work.current_compiler_row = session().work.inputs[0].row;

  if (setjmp(on_exit_jump) == 0)
    spec_run(spec.c_str());
  clean_up();
  driver_session_fresh(); // removes the temporary files of this input
  empty_private_temp_dir();
  return 0;
}
