// A small program that reports through the real process-wide diagnostic
// context, as the drivers and the coverage reporter do.  The first argument
// names a scenario; the tests run it and check its standard error and exit
// status byte for byte.  Counters are printed on standard output.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "support/alloc.h"
#include "support/assert.h"
#include "support/vec.h"

namespace {

void print_counts(bool printed) {
  const diag_context *c = diag_global;
  std::printf("printed=%d errors=%d sorries=%d warnings=%d notes=%d seen=%d\n",
              printed, c->counts[DIAG_ERROR], c->counts[DIAG_SORRY],
              c->counts[DIAG_WARNING], c->counts[DIAG_NOTE], diag_error_seen());
  std::fflush(stdout);
}

int arg_int(int argc, char **argv, int i, int fallback) {
  return i < argc ? std::atoi(argv[i]) : fallback;
}

// A decoder for %Z that reports while the message is being formatted.
// %Y raises an internal error whose own message holds %Y again.
bool reporting_decoder(printer *, printer_request *, const char *spec, int,
                       bool, bool, bool) {
  if (*spec == 'Z') {
    diag_warning(0, "reported from inside formatting");
    return true;
  }
  if (*spec == 'Y')
    internal_error("inner %Y");
  return false;
}

// A scripted stack walk: frames given as "function@file:line" in the
// environment variable PROBE_FRAMES, separated by ';'.  "-" stands for no
// function or no file.  Error reports are "!message#errnum".
bool scripted_walk(int,
                   int (*frame)(void *, std::uintptr_t, const char *, int,
                                const char *),
                   void (*error)(void *, const char *, int), void *data) {
  const char *script = std::getenv("PROBE_FRAMES");
  std::string all = script ? script : "";
  std::uintptr_t pc = 0x1000;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find(';', start);
    if (end == std::string::npos)
      end = all.size();
    std::string item = all.substr(start, end - start);
    start = end + 1;
    if (item[0] == '!') {
      std::size_t hash = item.find('#');
      std::string message = item.substr(1, hash - 1);
      error(data, message.c_str(), std::atoi(item.c_str() + hash + 1));
      continue;
    }
    std::size_t at = item.find('@'), colon = item.rfind(':');
    std::string function = item.substr(0, at);
    std::string file = item.substr(at + 1, colon - at - 1);
    int line = std::atoi(item.c_str() + colon + 1);
    if (frame(data, pc, file == "-" ? nullptr : file.c_str(), line,
              function == "-" ? nullptr : function.c_str()))
      break;
    pc += 0x10;
  }
  return true;
}

// Demangled names for the scripted walk's mangled ones.
char *scripted_demangle(const char *name) {
  static const char *const names[][2] = {
      {"_Z3foov", "foo()"},
      {"_Z4mainv", "main()"},
      {"_Z8mainloopv", "mainloop()"},
  };
  for (const auto &n : names)
    if (std::strcmp(name, n[0]) == 0)
      return strdup_or_exit(n[1]);
  return nullptr;
}

void late_error() { diag_error("reported by clean-up at exit"); }
void late_fatal() { fatal_error("fatal in clean-up at exit"); }
void late_internal() { internal_error("internal in clean-up at exit"); }

} // namespace

int main(int argc, char **argv) {
  const char *name = std::strrchr(argv[0], '/');
  name = name ? name + 1 : argv[0];
  diag_program_name = name;
  alloc_set_program_name(name);
  // The backtrace comes from a scripted walk (none by default), so that
  // the report's exact text does not depend on the linked stack walker,
  // unless the real walker is asked for.
  if (!std::getenv("PROBE_REAL_WALKER")) {
    diag_backtrace_walker = scripted_walk;
    diag_backtrace_demangler = scripted_demangle;
  }

  std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "uninitialised-assert") {
    // An assertion before the program set its context up.
    zor_assert(argc < 0);
    return 0;
  }
  // Twenty options for the classification scenarios, none elsewhere (as in
  // the programs).
  bool with_options = scenario == "classified" || scenario == "history";
  diag_context_init(diag_global, with_options ? 20 : 0);
  diag_context *context = diag_global;
  if (std::getenv("PROBE_CUTOFF"))
    printer_set_line_cutoff(context->printer,
                            std::atoi(std::getenv("PROBE_CUTOFF")));

  if (scenario == "emit") {
    // emit KIND: one message of the given kind.
    bool printed =
        diag_emit_kind(static_cast<diag_kind>(arg_int(argc, argv, 2, 0)), 0, 0,
                       "message of kind %d", arg_int(argc, argv, 2, 0));
    print_counts(printed);
  } else if (scenario == "entries") {
    // Every counted entry point that returns.
    print_counts(diag_error("no input files"));
    print_counts(diag_error_at(0, "at %s", "nowhere"));
    print_counts(diag_warning(0, "warning %d", 1));
    print_counts(diag_warning_at(0, 0, "warning at %u", 2u));
    print_counts(diag_pedwarn(0, 0, "pedwarn"));
    print_counts(diag_permerror(0, "permerror"));
    print_counts(diag_note(0, "note"));
    print_counts(diag_note_plural(0, 1, "%lu file", "%lu files", 1ul));
    print_counts(diag_note_plural(0, 2, "%lu file", "%lu files", 2ul));
    print_counts(diag_error_plural(0, 0, "%d error", "%d errors", 0));
    print_counts(diag_sorry("not done: %s", "x"));
  } else if (scenario == "directives") {
    // Directives through the real context: positional arguments, quoting,
    // %m, precisions and numbers.
    errno = EACCES;
    diag_error("%2$s before %1$qs", "first", "second");
    diag_warning(0, "%<-%s%> %m; 100%% %.2s %.*s %lu %wx %c", "Wall", "abc", 1,
                 "xyz", 4294967296ul, 31l, 'Z');
  } else if (scenario == "notice") {
    int n = diag_notice(stderr, "Reading specs from %s\n", "specs");
    std::printf("%d\n", n);
  } else if (scenario == "verbatim") {
    diag_verbatim("plain %qs", "text");
  } else if (scenario == "note-plain") {
    // A note appended to a diagnostic by its finalizer.
    context->finalizer = [](diag_context *c, diag_info *) {
      diag_note_plain(c, 0, "appended note %d", 7);
    };
    print_counts(diag_error("main message"));
    context->inhibit_notes = true;
    print_counts(diag_error("no note"));
  } else if (scenario == "inhibit") {
    context->inhibit_warnings = true;
    context->inhibit_notes = true;
    print_counts(diag_warning(0, "dropped"));
    print_counts(diag_pedwarn(0, 0, "dropped"));
    print_counts(diag_note(0, "dropped"));
    print_counts(diag_error("kept"));
  } else if (scenario == "pedantic") {
    context->pedantic_errors = true;
    print_counts(diag_pedwarn(0, 0, "pedantic"));
  } else if (scenario == "permissive") {
    context->permissive = true;
    print_counts(diag_permerror(0, "permitted"));
    print_counts(diag_emit_kind(DIAG_PERMERROR, 0, 0, "permitted too"));
  } else if (scenario == "fatal") {
    errno = ENOENT;
    fatal_error("cannot open %qs: %m", "specs");
  } else if (scenario == "internal") {
    internal_error("unexpected %s", "state");
  } else if (scenario == "internal-after-error") {
    diag_error("first");
    internal_error("unexpected");
  } else if (scenario == "internal-after-sorry") {
    diag_sorry("first");
    internal_error("unexpected");
  } else if (scenario == "internal-after-error-dH") {
    context->counts[DIAG_ERROR] = 1; // as the driver counts failed inputs
    context->abort_on_error = true;
    internal_error("unexpected");
  } else if (scenario == "error-dH") {
    context->abort_on_error = true;
    diag_error("first");
  } else if (scenario == "internal-hook") {
    context->internal_error_hook = [](diag_context *, const char *format,
                                      va_list *) {
      std::fprintf(stderr, "hook sees %s\n", format);
    };
    internal_error("hooked %d", 1);
  } else if (scenario == "werror") {
    context->werror = true;
    print_counts(diag_warning(0, "unused %qs", "x"));
    fatal_error("stop");
  } else if (scenario == "werror-limit") {
    context->werror = true;
    context->max_errors = 1;
    diag_warning(0, "first warning");
  } else if (scenario == "classified") {
    // Option 5 turned into an error, option 6 ignored, option 25 out of
    // range; then a fatal error shows the notice.
    diag_classify(context, 5, DIAG_ERROR, 0);
    diag_classify(context, 6, DIAG_IGNORED, 0);
    std::printf("previous=%d out-of-range=%d\n",
                diag_classify(context, 5, DIAG_ERROR, 0),
                diag_classify(context, 25, DIAG_ERROR, 0));
    print_counts(diag_warning(5, "promoted"));
    print_counts(diag_warning(6, "ignored"));
    print_counts(diag_warning(25, "unclassified"));
    fatal_error("stop");
  } else if (scenario == "history") {
    // Classification by position (the built-in location; no line maps):
    // the latest entry for the option wins, a pop resumes the search below
    // the pushed point, and entries after the location do not count.
    std::printf("previous=%d\n", diag_classify(context, 3, DIAG_ERROR, 1));
    diag_push_state(context);
    std::printf("previous=%d\n", diag_classify(context, 3, DIAG_IGNORED, 1));
    print_counts(diag_warning_at(1, 3, "while ignored"));
    diag_pop_state(context, 1);
    print_counts(diag_warning_at(1, 3, "after the pop"));
    print_counts(diag_warning_at(0, 3, "before every entry"));
  } else if (scenario == "option-hooks") {
    context->option_enabled = [](int option, void *) { return option != 4; };
    context->show_option = true;
    context->option_name = [](diag_context *, int option, diag_kind,
                              diag_kind) -> char * {
      if (option == 3)
        return nullptr;
      return strdup_or_exit(option == 2 ? "-Wtwo" : "-Wother");
    };
    print_counts(diag_warning(2, "named"));
    print_counts(diag_warning(3, "unnamed"));
    print_counts(diag_warning(4, "disabled"));
  } else if (scenario == "no-option-hooks") {
    // Options without hooks: enabled, and no name is shown.
    context->show_option = true;
    print_counts(diag_warning(2, "no hooks"));
  } else if (scenario == "fatal-errors") {
    context->fatal_errors = true;
    diag_error("first");
  } else if (scenario == "max-errors") {
    context->max_errors = 2;
    diag_error("one");
    diag_sorry("two");
    diag_error("three");
  } else if (scenario == "reentry") {
    context->printer->format_decoder = reporting_decoder;
    diag_error("outer %Z message");
  } else if (scenario == "reentry-internal") {
    context->printer->format_decoder = reporting_decoder;
    diag_warning(0, "outer %Y message");
  } else if (scenario == "format-assert") {
    // A malformed format: the assertion inside formatting reports at
    // depth 1 and keeps its prefix.
    diag_warning(0, argv[2], "a", "b");
  } else if (scenario == "abort-at") {
    diag_abort_at(argv[2], arg_int(argc, argv, 3, 0), "calculate_allocation");
  } else if (scenario == "vec-assert") {
    vec_header header{8, 3};
    calculate_allocation(&header, 5, false);
  } else if (scenario == "exit-clean-up") {
    // The clean-up at exit reports after the report path decided to exit.
    std::atexit(late_internal);
    std::atexit(late_fatal);
    std::atexit(late_error);
    fatal_error("first fatal");
  } else if (scenario == "exit-clean-up-error") {
    std::atexit(late_error);
    context->max_errors = 1;
    diag_error("limit reached");
  } else if (scenario == "kind-out-of-range") {
    diag_emit_kind(static_cast<diag_kind>(arg_int(argc, argv, 2, 0)), 0, 0,
                   "bad kind");
  } else {
    std::fprintf(stderr, "unknown scenario\n");
    return 99;
  }
  return 0;
}
