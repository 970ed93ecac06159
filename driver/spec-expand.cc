// The spec interpreter: spec texts to argument vectors and commands.
#include "driver/spec-expand.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/execute-seam.h"
#include "driver/prefix.h"
#include "driver/run-files.h"
#include "driver/session.h"
#include "driver/spec-braces.h"
#include "driver/spec-functions.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "driver/temp-list.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/chartab.h"
#include "support/filenames.h"
#include "support/regex.h"

// Finished arguments and the other texts the interpreter makes are kept in
// chunks reachable from the interpreter; they go when the session ends.
struct arena_chunk {
  arena_chunk *next;
  std::size_t used, size;
  char data[1];
};

// A spec function being called: its name and argument vector, and the
// caller's argument buffer and partial argument, given back when the
// function has run.  The records hang from the interpreter, innermost
// first, instead of living on the stack, so that an error that ends the
// run midway leaves them to the session, which frees them.
struct spec_function_call {
  spec_function_call *outer;
  std::string name;
  std::vector<const char *> argv;
  arg_buffer args;
  std::string pending;
};

namespace {

// The interpreter part of the session, which this unit works on.
spec_interpreter &interp() { return session().interp; }

// ---- Texts that live as long as the session ------------------------------

char *arena_alloc(std::size_t n) {
  if (!interp().arena || interp().arena->size - interp().arena->used < n) {
    std::size_t size = n > 8000 ? n : 8000;
    auto *c = static_cast<arena_chunk *>(
        malloc_or_exit(offsetof(arena_chunk, data) + size));
    c->next = interp().arena;
    c->used = 0;
    c->size = size;
    interp().arena = c;
  }
  char *p = interp().arena->data + interp().arena->used;
  interp().arena->used += n;
  return p;
}

char *arena_copy(const char *text, std::size_t n) {
  char *p = arena_alloc(n + 1);
  std::memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

// ---- The argument under construction and its flags -----------------------

// How deeply spec texts are nested inside one another (named specs, brace
// bodies, spec-function results).  A spec that refers to itself would
// otherwise recurse until the stack runs out.
constexpr int max_nesting = 200;

// Expansions made for one outermost text.  Nested %* bodies and named specs
// that refer to each other twice can multiply the work without nesting
// deeply; past this bound the text is given up on.  Emitting a switch costs
// a few expansions, so the bound grows with the number of switches (see
// spec_expand_range).

void clear_arg_flags() {
  interp().delete_this_arg = false;
  interp().this_is_output_file = false;
  interp().this_is_library_file = false;
  interp().this_is_linker_script = false;
}

void append(const char *p, std::size_t n) {
  interp().pending.append(p, n);
  interp().arg_begun = true;
}
void append(const char *text) { append(text, std::strlen(text)); }

// The texts that fatal messages show are copied to the keep arena: the
// fatal error does not return, and the session frees what it keeps.
[[noreturn]] void fatal_spec(const char *format, const char *spec,
                             std::size_t length) {
  fatal_error(format, arena_copy(spec, length));
}

[[noreturn]] void fatal_spec_char(const char *format, const char *spec,
                                  std::size_t length, char c) {
  fatal_error(format, arena_copy(spec, length), c);
}

bool is_suffix_char(char c) {
  return c == '.' || char_has_class(static_cast<unsigned char>(c), CC_ALNUM);
}

// Expands TEXT literally and finishes the argument: one argument per call.
void emit_word(const char *text) {
  spec_expand(text, true, nullptr);
  spec_expand(" ", false, nullptr);
}

// ---- Search directories (%I and %D) ---------------------------------------

struct search_dir_info {
  const char *option;
  const char *append;
  std::size_t append_length;
  bool omit_relative;
  bool separate_options;
};

void *spec_search_dir_callback(char *dir, void *data) {
  auto *info = static_cast<search_dir_info *>(data);
  if (info->omit_relative && dir[0] != '/')
    return nullptr;
  std::size_t len = std::strlen(dir);
  if (info->append_length)
    std::memcpy(dir + len, info->append, info->append_length + 1);
  if (!path_is_directory(dir, true)) {
    dir[len] = '\0';
    return nullptr;
  }
  spec_expand(info->option, true, nullptr);
  if (info->separate_options)
    spec_expand(" ", false, nullptr);
  if (info->append_length == 0 && len > 0 && dir[len - 1] == '/') {
    dir[len - 1] = '\0';
    spec_expand(dir, true, nullptr);
    dir[len - 1] = '/';
  } else {
    spec_expand(dir, true, nullptr);
    dir[len] = '\0';
  }
  spec_expand(" ", false, nullptr);
  return nullptr;
}

void walk_search_dirs(search_path_list *list, bool multilib,
                      search_dir_info *info) {
  prefix_list_walk(list, multilib, info->append_length + 1,
                   spec_search_dir_callback, info);
}

void expand_include_options() {
  if (session().search.multilib_dir) {
    emit_word("-imultilib");
    emit_word(session().search.multilib_dir);
  }
  if (session().search.multiarch_dir) {
    emit_word("-imultiarch");
    emit_word(session().search.multiarch_dir);
  }
  if (session().search.exec_prefix_dir) {
    emit_word("-iprefix");
    emit_word(session().search.exec_prefix_dir);
  }
  if (session().search.target_system_root_changed ||
      (session().search.target_system_root &&
       session().search.target_sysroot_hdrs_suffix)) {
    emit_word("-isysroot");
    std::string root = session().search.target_system_root
                           ? session().search.target_system_root
                           : "";
    if (session().search.target_sysroot_hdrs_suffix)
      root += session().search.target_sysroot_hdrs_suffix;
    emit_word(root.c_str());
  }
  search_dir_info info{"-isystem", "include", 7, false, true};
  walk_search_dirs(&session().search.include_prefixes, false, &info);
  std::string fixed = "include-fixed";
  const char *hdrs_spec = spec_text_of("sysroot_hdrs_suffix_spec");
  if (hdrs_spec && *hdrs_spec) {
    fixed += '/';
    if (session().search.multilib_dir)
      fixed += session().search.multilib_dir;
  }
  info.append = fixed.c_str();
  info.append_length = fixed.size();
  walk_search_dirs(&session().search.include_prefixes, false, &info);
}

// ---- Temporary file names --------------------------------------------------

bool dev_null_usable() {
  struct stat st;
  return stat("/dev/null", &st) == 0 && !S_ISDIR(st.st_mode) &&
         access("/dev/null", W_OK) == 0;
}

// Whether %b (or %B, LETTER) followed by the text at P (up to END), naming
// an intermediate file that -save-temps keeps, would name one that must
// not be written: an input of the run (-o %b.i for -x c x.i would have the
// preprocessor write over its source), an -o file or a file that another
// input kept.
bool saved_base_name_refused(char letter, const char *p, const char *end) {
  const char *suffix_end = p;
  while (suffix_end < end && is_suffix_char(*suffix_end))
    suffix_end++;
  if (suffix_end == p || !interp().current_input.name)
    return false;
  std::string candidate =
      session().request.save_temps_prefix
          ? std::string(session().request.save_temps_prefix,
                        session().request.save_temps_prefix_length)
          : std::string(interp().current_input.base_name,
                        letter == 'b'
                            ? interp().current_input.base_length
                            : interp().current_input.suffixed_base_length);
  if (session().request.compare_debug_mode < 0)
    candidate += ".gk";
  candidate.append(p, suffix_end);
  return !run_files_may_save(candidate.c_str());
}

// The temporary-name record of %LETTER with SUFFIX, found or made, and
// whether the escape makes a new file for it (MAKE_FILE); none when
// -save-temps keeps the file under its own name, which is appended then.
temp_name_record *temp_name_for(char letter, std::string suffix,
                                bool &make_file) {
  if (session().request.compare_debug_mode < 0)
    suffix = ".gk" + suffix;

  if (session().request.save_temps_mode &&
      (session().request.save_temps_prefix || interp().current_input.name)) {
    std::string candidate =
        session().request.save_temps_prefix
            ? std::string(session().request.save_temps_prefix,
                          session().request.save_temps_prefix_length)
            : std::string(interp().current_input.base_name,
                          interp().current_input.base_length);
    candidate += suffix;
    if (run_files_may_save(candidate.c_str())) {
      append(candidate.c_str());
      interp().delete_this_arg = false;
      return nullptr;
    }
  }

  bool unique = letter == 'u' || letter == 'U' || letter == 'j';
  temp_name_record *t = interp().temp_names;
  for (; t; t = t->next)
    if (t->suffix_length == suffix.size() && t->unique == unique &&
        std::memcmp(t->suffix, suffix.data(), suffix.size()) == 0)
      break;
  bool fresh = false;
  if (!t) {
    t = static_cast<temp_name_record *>(
        calloc_or_exit(1, sizeof(temp_name_record)));
    t->next = interp().temp_names;
    interp().temp_names = t;
    fresh = true;
  }
  make_file = fresh || letter == 'u' || letter == 'j';
  if (make_file) {
    t->suffix = arena_copy(suffix.data(), suffix.size());
    t->suffix_length = suffix.size();
    t->unique = unique;
  }
  return t;
}

// %g, %u, %U, %j, %m, %| with the text after the letter at P (up to END).
// Returns the position after what the escape consumed.  The errors here
// end the run, so no heap text is alive when they are reported.
const char *expand_temp_name(char letter, const char *p, const char *end,
                             const char *spec, std::size_t spec_length) {
  if (letter == 'j' && !session().request.save_temps_mode &&
      dev_null_usable()) {
    append("/dev/null");
    interp().delete_this_arg = false;
    return p;
  }
  const char *suffix_start = p;
  while (p < end && is_suffix_char(*p))
    p++;
  const char *suffix_end = p;
  bool object_suffix = end - p >= 2 && p[0] == '%' && p[1] == 'O';
  if (object_suffix) {
    p += 2;
    if (p < end && is_suffix_char(*p))
      fatal_spec_char("spec %qs has invalid %<%%0%c%>", spec, spec_length, *p);
  }
  if (opt_global_values.x_pipe && (letter == '|' || letter == 'm')) {
    if (letter == '|') {
      append("-");
      interp().delete_this_arg = false;
    }
    return p;
  }

  bool make_file = false;
  temp_name_record *t = temp_name_for(letter,
                                      std::string(suffix_start, suffix_end) +
                                          (object_suffix ? ".o" : ""),
                                      make_file);
  if (!t)
    return p;
  if (make_file) {
    // The file made is deleted whatever the argument around it becomes: a
    // suffix that stops at a '/' (%gx/y.s) names ccXXXXXXx, not the
    // argument's ccXXXXXXx/y.s.
    char *name = tempfile_create_registered(t->suffix, true, false);
    t->file_name = arena_copy(name, std::strlen(name));
    t->file_name_length = std::strlen(name);
    std::free(name);
    interp().spec_last_temp_name = t->file_name;
  }
  append(t->file_name, t->file_name_length);
  interp().delete_this_arg = true;
  return p;
}

// ---- Inputs and outputs ----------------------------------------------------

void expand_inputs() {
  if (!session().work.combine_inputs) {
    if (interp().current_input.name)
      append(interp().current_input.name, interp().current_input.length);
    else
      interp().arg_begun = true;
    return;
  }
  std::vector<const char *> names;
  for (int i = 0; i < session().work.input_count; i++) {
    input_file &in = session().work.inputs[i];
    if (in.language && in.language[0] == '*')
      continue;
    if (in.row != session().work.current_compiler_row)
      continue;
    in.compiled = 1;
    names.push_back(in.name);
  }
  if (session().request.response_file_given) {
    names.push_back(nullptr);
    arg_buffer_to_response_file(names.data());
  } else {
    for (const char *n : names)
      arg_buffer_push(n, false, false);
  }
}

void expand_outputs() {
  std::vector<const char *> names;
  for (int i = 0; i < session().work.input_count; i++)
    if (session().work.outfiles && session().work.outfiles[i])
      names.push_back(session().work.outfiles[i]);
  if (session().request.response_file_given) {
    names.push_back(nullptr);
    arg_buffer_to_response_file(names.data());
  } else {
    for (const char *n : names)
      arg_buffer_push(n, false, false);
  }
}

// ---- %< and %> ------------------------------------------------------------

const char *remove_switches(const char *p, const char *end, bool keep) {
  const char *word = p;
  while (p < end && *p != ' ' && *p != '\t')
    p++;
  std::size_t len = p - word;
  bool prefix = len > 0 && word[len - 1] == '*';
  if (prefix)
    len--;
  for (int i = 0; i < session().work.switch_count; i++) {
    driver_switch &sw = session().work.switches[i];
    if (std::strncmp(sw.text, word, len) != 0)
      continue;
    if (!prefix && sw.text[len] != '\0')
      continue;
    sw.flags |= SWITCH_IGNORE;
    if (keep)
      sw.flags |= SWITCH_KEEP_FOR_EXPORT;
    if (sw.known)
      sw.validated = 1;
  }
  return p;
}

// ---- Spec functions --------------------------------------------------------

int expand_fresh(const char *spec, std::size_t length);

// %:NAME(ARGS) with P just after the ':'.  Returns the position after the
// ')' or none when the function's result failed to expand.
const char *call_spec_function(const char *p, const char *end) {
  interp().spec_function_depth++;
  const char *name = p;
  while (p < end && *p != '(') {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!char_has_class(c, CC_ALNUM) && c != '-' && c != '_')
      fatal_error("malformed spec function name");
    p++;
  }
  if (p >= end)
    fatal_error("no arguments for spec function");
  auto *call = new spec_function_call{
      interp().function_calls, std::string(name, p), {}, {}, {}};
  interp().function_calls = call;
  const std::string &fname = call->name;
  p++; // '('
  const char *args = p;
  int depth = 1;
  while (p < end) {
    if (*p == '(')
      depth++;
    else if (*p == ')' && --depth == 0)
      break;
    p++;
  }
  if (p >= end)
    fatal_error("malformed spec function arguments");
  // The arguments are expanded where they stand: a copy per call would
  // cost memory by the size of the text for every level of nested calls.
  std::size_t args_length = p - args;
  p++; // ')'

  const spec_function_row *row = spec_function_lookup(fname.c_str());
  if (!row)
    fatal_error("unknown spec function %qs", fname.c_str());

  // Run the arguments in a buffer of their own, leaving the caller's
  // buffer, flags, suffix substitute and partial argument as they were.
  arg_buffer &saved_args = call->args;
  saved_args = std::move(interp().spec_args);
  bool saved_delete = interp().delete_this_arg,
       saved_output = interp().this_is_output_file;
  bool saved_library = interp().this_is_library_file,
       saved_script = interp().this_is_linker_script;
  const char *saved_subst = interp().suffix_subst;
  std::string &saved_pending = call->pending;
  saved_pending = std::move(interp().pending);
  bool saved_begun = interp().arg_begun;
  interp().pending.clear();
  interp().arg_begun = false;
  interp().spec_args.reserve(10, true);

  if (expand_fresh(args, args_length) != 0)
    fatal_error("error in args to spec function %qs", fname.c_str());

  std::vector<const char *> &argv = call->argv;
  argv.assign(interp().spec_args.begin(), interp().spec_args.end());
  argv.push_back(nullptr);
  const char *result =
      row->handler(static_cast<int>(interp().spec_args.size()), argv.data());

  interp().spec_args = std::move(saved_args);
  interp().delete_this_arg = saved_delete;
  interp().this_is_output_file = saved_output;
  interp().this_is_library_file = saved_library;
  interp().this_is_linker_script = saved_script;
  interp().suffix_subst = saved_subst;
  interp().pending = std::move(saved_pending);
  interp().arg_begun = saved_begun;
  interp().function_calls = call->outer;
  delete call;

  if (result && spec_expand(result, false, nullptr) != 0) {
    interp().spec_function_depth--;
    return nullptr;
  }
  interp().spec_function_depth--;
  return p;
}

// ---- The interpreter -------------------------------------------------------

// Expands the named-spec text TEXT (of the spec NAME, for the message).
int expand_nested(const char *text, const char *name, std::size_t name_length) {
  if (!text)
    return 0;
  if (interp().nesting >= max_nesting)
    fatal_error("spec %qs is nested too deeply (does it refer to itself?)",
                arena_copy(name, name_length));
  return spec_expand(text, false, nullptr);
}

int expand_named(const char *name) {
  spec_node *node = spec_lookup(name, std::strlen(name));
  return expand_nested(node ? *node->text_slot : nullptr, name,
                       std::strlen(name));
}

} // namespace

void *spec_keep_block(std::size_t n) {
  if (interp().arena)
    interp().arena->used =
        (interp().arena->used + 7) & ~static_cast<std::size_t>(7);
  if (interp().arena && interp().arena->used > interp().arena->size)
    interp().arena->used = interp().arena->size;
  return arena_alloc(n);
}

const char *spec_keep_text(const char *text, std::size_t n) {
  return arena_copy(text, n);
}

void spec_clear_suffix_substitute() { interp().suffix_subst = nullptr; }

void arg_buffer_push(const char *text, bool delete_always,
                     bool delete_failure) {
  interp().spec_args.push(text);
  if (delete_always || delete_failure) {
    const char *name = text;
    if (text[0] == '-') {
      const char *eq = std::strrchr(text, '=');
      if (eq)
        name = eq + 1;
    }
    // An input of the run is never removed, whatever a spec marks.
    if (!run_files_input_named(name))
      tempfile_register(name, delete_always, delete_failure);
  }
}

void arg_buffer_finish_arg() {
  if (!interp().arg_begun)
    return;
  const char *text =
      arena_copy(interp().pending.data(), interp().pending.size());
  interp().pending.clear();
  interp().arg_begun = false;
  if (interp().this_is_library_file) {
    char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                        text, R_OK, true);
    if (found) {
      text = arena_copy(found, std::strlen(found));
      std::free(found);
    }
  }
  if (interp().this_is_linker_script) {
    char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                        text, R_OK, true);
    if (!found) {
      diag_error("unable to locate default linker script %qs in the library "
                 "search paths",
                 text);
      return;
    }
    arg_buffer_push("--script", false, false);
    text = arena_copy(found, std::strlen(found));
    std::free(found);
  }
  arg_buffer_push(text, interp().delete_this_arg, interp().this_is_output_file);
  if (interp().this_is_output_file && session().work.outfiles)
    session().work.outfiles[session().work.input_index] = text;
}

void arg_buffer_to_response_file(const char *const *texts) {
  // Registered as soon as it exists, so that a failed write below does not
  // leave it behind.
  bool delete_it = !session().request.save_temps_mode;
  char *name = tempfile_create_registered(nullptr, delete_it, delete_it);
  std::FILE *f = std::fopen(name, "w");
  if (!f)
    fatal_error("could not open temporary response file %s", name);
  if (argv_write_escaped(texts, f) != 0)
    fatal_error("could not write to temporary response file %s", name);
  if (std::fclose(f) != 0)
    fatal_error("could not close temporary response file %s", name);
  std::string at = "@";
  at += name;
  arg_buffer_push(arena_copy(at.data(), at.size()), false, false);
  std::free(name);
}

void input_set_current(const char *name) {
  interp().current_input.name = name;
  interp().current_input.length = std::strlen(name);
  interp().current_input.base_name = base_name_of(name);
  interp().current_input.suffixed_base_length =
      std::strlen(interp().current_input.base_name);
  // A '.' that begins the base name does not start a suffix.
  const char *dot = std::strrchr(interp().current_input.base_name, '.');
  if (dot && dot != interp().current_input.base_name) {
    interp().current_input.base_length = dot - interp().current_input.base_name;
    interp().current_input.suffix = dot + 1;
  } else {
    interp().current_input.base_length =
        interp().current_input.suffixed_base_length;
    interp().current_input.suffix = "";
  }
}

void spec_emit_switch(int index, bool omit_first) {
  driver_switch &sw = session().work.switches[index];
  if (sw.flags & SWITCH_IGNORE)
    return;
  if (!omit_first) {
    spec_expand("-", true, nullptr);
    spec_expand(sw.text, true, nullptr);
  }
  if (sw.args) {
    for (const char *const *a = sw.args; *a; a++) {
      spec_expand(" ", false, nullptr);
      const char *arg = *a;
      if (interp().suffix_subst) {
        const char *slash = std::strrchr(arg, '/');
        const char *dot = std::strrchr(arg, '.');
        if (dot && (!slash || dot > slash)) {
          std::string cut(arg, dot);
          spec_expand(cut.c_str(), true, nullptr);
        } else {
          spec_expand(arg, true, nullptr);
        }
        spec_expand(interp().suffix_subst, true, nullptr);
      } else {
        spec_expand(arg, true, nullptr);
      }
    }
  }
  spec_expand(" ", false, nullptr);
  sw.validated = 1;
}

void spec_expand_list(const char *const *texts, std::size_t count) {
  for (std::size_t i = 0; i < count; i++) {
    spec_expand(texts[i], true, nullptr);
    spec_expand(" ", false, nullptr);
  }
}

int spec_expand(const char *spec, bool literal, const char *matched) {
  return spec_expand_range(spec, std::strlen(spec), literal, matched);
}

namespace {

struct nesting_guard {
  nesting_guard() { interp().nesting++; }
  ~nesting_guard() { interp().nesting--; }
};

int expand_range(const char *spec, std::size_t length, const char *matched);

} // namespace

int spec_expand_range(const char *spec, std::size_t length, bool literal,
                      const char *matched) {
  if (literal) {
    append(spec, length);
    return 0;
  }
  if (interp().nesting == 0) {
    interp().expansions = 0;
    interp().max_expansions = 200000 + 50L * session().work.switch_count;
  }
  nesting_guard guard;
  if (interp().nesting > max_nesting) {
    // The text may run to megabytes: its beginning identifies it.
    std::size_t shown = length;
    if (shown > 60) {
      shown = 60;
      while (shown > 0 &&
             (static_cast<unsigned char>(spec[shown]) & 0xC0) == 0x80)
        shown--;
    }
    // Made in the session's arena, which a host that goes on after the
    // fatal error still frees.
    char *text = arena_alloc(shown + 4);
    std::memcpy(text, spec, shown);
    std::strcpy(text + shown, shown < length ? "..." : "");
    fatal_error("spec %qs is nested too deeply", text);
  }
  if (++interp().expansions > interp().max_expansions)
    fatal_error("spec expansion does not end: more than %ld nested expansions",
                interp().max_expansions);
  return expand_range(spec, length, matched);
}

namespace {

int expand_range(const char *spec, std::size_t length, const char *matched) {
  const char *p = spec;
  const char *end = spec + length;
  int value;
  while (p < end) {
    char c = *p++;
    switch (c) {
    case '\n':
      // A command cannot end inside the arguments of a spec function:
      // they are being collected, not run.
      if (interp().spec_function_depth > 0)
        fatal_spec("spec %qs has a newline in spec function arguments", spec,
                   length);
      arg_buffer_finish_arg();
      if (!interp().spec_args.empty() &&
          std::strcmp(interp().spec_args.back(), "|") == 0) {
        // A pipeline continues on the next line.
        if (opt_global_values.x_pipe)
          break;
        interp().spec_args.pop();
      }
      env_export_switches();
      if (!interp().spec_args.empty()) {
        value = execute();
        if (value != 0)
          return value;
      }
      interp().spec_args.clear();
      clear_arg_flags();
      break;

    case '|':
      arg_buffer_finish_arg();
      append("|");
      break;

    case ' ':
    case '\t':
      arg_buffer_finish_arg();
      clear_arg_flags();
      break;

    case '\\':
      // A backslash that ends the text quotes nothing.
      if (p < end)
        append(p++, 1);
      else
        interp().arg_begun = true;
      break;

    case '%': {
      if (p >= end)
        fatal_spec("spec %qs invalid", spec, length);
      char e = *p++;
      switch (e) {
      case '1':
        value = expand_named("kesh");
        if (value)
          return value;
        break;
      case '2':
        value = expand_named("keshx");
        if (value)
          return value;
        break;
      case 'a':
        value = expand_named("asm");
        if (value)
          return value;
        break;
      case 'A':
        value = expand_named("asm_final");
        if (value)
          return value;
        break;
      case 'E':
        value = expand_named("endfile");
        if (value)
          return value;
        break;
      case 'G':
        value = expand_named("libzor");
        if (value)
          return value;
        break;
      case 'l':
        value = expand_named("link");
        if (value)
          return value;
        break;
      case 'L':
        value = expand_named("lib");
        if (value)
          return value;
        break;
      case 'S':
        value = expand_named("startfile");
        if (value)
          return value;
        break;
      case 'C': {
        const char *cpp = session().work.current_compiler_row
                              ? session().work.current_compiler_row->cpp_spec
                              : nullptr;
        value = cpp ? expand_nested(cpp, "cpp", 3) : expand_named("cpp");
        if (value)
          return value;
        break;
      }
      case '(': {
        const char *name = p;
        while (p < end && *p != ')')
          p++;
        std::size_t n = p - name;
        if (p < end)
          p++;
        if (n == 0)
          break;
        spec_node *node = spec_lookup(name, n);
        if (node) {
          value = expand_nested(*node->text_slot, name, n);
          if (value)
            return value;
        }
        break;
      }
      case '%':
        interp().pending += '%';
        break;
      case '*':
        if (matched) {
          if (*matched)
            spec_expand(matched, true, nullptr);
          arg_buffer_finish_arg();
        } else {
          diag_error("spec failure: %<%%*%> has not been initialized by "
                     "pattern match");
        }
        break;
      case '.': {
        const char *s = p - 1;
        while (p < end && *p != ' ' && *p != '%')
          p++;
        interp().suffix_subst = arena_copy(s, p - s);
        break;
      }
      case 'b':
      case 'B':
        // A kept intermediate file that may not be written becomes the
        // temporary file that %g with the same suffix gives, so every
        // command of the row names the same one.  Other %b names (the .d of
        // -MD, the .dwo of -gsplit-dwarf) are files the user asked for,
        // named as they are without -save-temps.
        if (session().request.save_temps_mode && interp().in_save_temps_body &&
            saved_base_name_refused(e, p, end)) {
          p = expand_temp_name('g', p, end, spec, length);
          break;
        }
        if (session().request.save_temps_prefix)
          append(session().request.save_temps_prefix,
                 session().request.save_temps_prefix_length);
        else if (interp().current_input.name)
          append(interp().current_input.base_name,
                 e == 'b' ? interp().current_input.base_length
                          : interp().current_input.suffixed_base_length);
        else
          interp().arg_begun = true;
        if (session().request.compare_debug_mode < 0)
          append(".gk");
        break;
      case 'd':
        interp().delete_this_arg = true;
        break;
      case 'w':
        interp().this_is_output_file = true;
        break;
      case 's':
        interp().this_is_library_file = true;
        break;
      case 'T':
        interp().this_is_linker_script = true;
        break;
      case 'O':
        append(".o");
        break;
      case 'V':
        if (session().work.outfiles)
          session().work.outfiles[session().work.input_index] = nullptr;
        break;
      case 'R':
        if (session().search.target_system_root) {
          interp().pending += session().search.target_system_root;
          if (session().search.target_sysroot_suffix)
            interp().pending += session().search.target_sysroot_suffix;
        }
        break;
      case 'M':
        interp().pending += session().search.multilib_os_dir
                                ? session().search.multilib_os_dir
                                : ".";
        break;
      case 'i':
        expand_inputs();
        break;
      case 'o':
        expand_outputs();
        break;
      case 'I':
        expand_include_options();
        break;
      case 'D': {
        search_dir_info info{"-L", "", 0, false, false};
        walk_search_dirs(&session().search.startfile_prefixes, true, &info);
        break;
      }
      case 'g':
      case 'u':
      case 'U':
      case 'j':
      case 'm':
      case '|':
        p = expand_temp_name(e, p, end, spec, length);
        break;
      case 'X':
        spec_expand_list(session().work.linker_options.data(),
                         session().work.linker_options.size());
        break;
      case 'Y':
        spec_expand_list(session().work.assembler_options.data(),
                         session().work.assembler_options.size());
        break;
      case 'Z':
        spec_expand_list(session().work.preprocessor_options.data(),
                         session().work.preprocessor_options.size());
        break;
      case 'x': {
        if (p >= end)
          fatal_spec("spec %qs invalid", spec, length);
        if (*p != '{')
          fatal_spec_char("spec %qs has invalid %<%%x%c%>", spec, length, *p);
        const char *opt = ++p;
        while (p < end && *p != '}')
          p++;
        if (p >= end)
          fatal_spec("spec %qs has an unterminated %<%%x{%>", spec, length);
        std::size_t n = p - opt;
        p++;
        for (char *o : session().work.linker_options)
          if (std::strlen(o) == n && std::memcmp(o, opt, n) == 0)
            return 0;
        linker_passthrough_add(opt, n);
        break;
      }
      case 'W': {
        if (p >= end)
          fatal_spec("spec %qs invalid", spec, length);
        if (*p != '{')
          fatal_spec_char("spec %qs has invalid %<%%W%c%>", spec, length, *p);
        std::uint32_t before = interp().spec_args.size();
        p = spec_eval_braces(p + 1, end);
        if (!p)
          return -1;
        arg_buffer_finish_arg();
        if (interp().spec_args.size() > before &&
            !run_files_input_named(interp().spec_args.back()))
          tempfile_register(interp().spec_args.back(), false, true);
        break;
      }
      case '{':
        p = spec_eval_braces(p, end);
        if (!p)
          return -1;
        break;
      case '<':
      case '>':
        p = remove_switches(p, end, e == '>');
        break;
      case ':':
        p = call_spec_function(p, end);
        if (!p)
          return -1;
        break;
      case 'e': {
        const char *t = p;
        while (p < end && *p != '\n')
          p++;
        std::string text(t, p);
        diag_error("%s", text.c_str());
        return -1;
      }
      case 'n': {
        const char *t = p;
        while (p < end && *p != '\n')
          p++;
        std::string text(t, p);
        diag_note(0, "%s", text.c_str());
        if (p < end)
          p++;
        break;
      }
      default:
        diag_error("spec failure: unrecognized spec option %qc", e);
        break;
      }
      break;
    }

    default:
      append(p - 1, 1);
      break;
    }
  }
  if (interp().spec_function_depth > 0)
    arg_buffer_finish_arg();
  return 0;
}

} // namespace

namespace {

int expand_fresh(const char *spec, std::size_t length) {
  interp().spec_args.clear();
  clear_arg_flags();
  interp().suffix_subst = nullptr;
  int value = spec_expand_range(spec, length, false, nullptr);
  arg_buffer_finish_arg();
  return value;
}

} // namespace

int spec_expand_fresh(const char *spec) {
  return expand_fresh(spec, std::strlen(spec));
}

int spec_run(const char *spec) {
  int value = spec_expand_fresh(spec);
  if (value != 0)
    return value;
  if (!interp().spec_args.empty() &&
      std::strcmp(interp().spec_args.back(), "|") == 0)
    interp().spec_args.pop();
  env_export_switches();
  if (interp().spec_args.empty())
    return 0;
  return execute();
}

spec_interpreter::spec_interpreter()
    : expand_range(spec_expand_range), emit_switch(spec_emit_switch),
      clear_suffix_substitute(spec_clear_suffix_substitute),
      expand_fresh(spec_expand_fresh), keep_text(spec_keep_text) {}

spec_interpreter::~spec_interpreter() {
  while (function_calls) {
    spec_function_call *outer = function_calls->outer;
    delete function_calls;
    function_calls = outer;
  }
  while (temp_names) {
    temp_name_record *next = temp_names->next;
    std::free(temp_names);
    temp_names = next;
  }
  while (arena) {
    arena_chunk *next = arena->next;
    std::free(arena);
    arena = next;
  }
  if (version_pattern_compiled)
    rgx_release(&version_pattern);
}
