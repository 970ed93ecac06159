// The spec functions that %:NAME(ARGS) calls.
#include "driver/spec-functions.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/time.h>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/prefix.h"
#include "driver/session.h"
#include "driver/specfile.h"
#include "driver/switches.h"
#include "support/alloc.h"
#include "support/assert.h"
#include "support/filenames.h"
#include "support/regex.h"

namespace {

// The interpreter part of the session, which the spec functions work on.
spec_interpreter &interp() { return session().interp; }

} // namespace

// Maps the name in a %:NAME(ARGS) call to the routine that computes its replacement text. Some
// handlers just build text, while others change the session: the output file list, the loaded
// specs or the compare-debug fields. Text built in a local string is copied into interpreter
// storage before returning, since the string dies with the call. The compare-debug handlers depend
// on call order: with a negative compare_debug_mode they pick up the random seed and the auxbase
// option that earlier calls left in session().work.
const spec_function_row spec_function_table[17] = {
    {"getenv", getenv_spec_function},
    {"if-exists", if_exists_spec_function},
    {"if-exists-else", if_exists_else_spec_function},
    {"replace-outfile", replace_outfile_spec_function},
    {"remove-outfile", remove_outfile_spec_function},
    {"version-compare", version_compare_spec_function},
    {"include", include_spec_function},
    {"include_noerr", include_noerr_spec_function},
    {"find-file", find_file_spec_function},
    {"find-plugindir", find_plugindir_spec_function},
    {"print-asm-header", print_asm_header_spec_function},
    {"compare-debug-dump-opt", compare_debug_dump_opt_spec_function},
    {"compare-debug-self-opt", compare_debug_self_opt_spec_function},
    {"compare-debug-auxbase-opt", compare_debug_auxbase_opt_spec_function},
    {"pass-through-libs", pass_through_libs_spec_function},
    {"replace-extension", replace_extension_spec_function},
    {nullptr, nullptr},
};

// Scans the table in order and stops at the end row, whose name is null, so a row added after that
// one would not be found.
const spec_function_row *spec_function_lookup(const char *name) {
  for (const spec_function_row *row = spec_function_table; row->name; row++)
    if (std::strcmp(row->name, name) == 0)
      return row;
  return nullptr;
}

namespace {

// A result text that lives as long as the interpreter's arguments.
const char *keep(const std::string &text) {
  return interp().keep_text(text.data(), text.size());
}

// A heap path found by a lookup, kept the same way.
const char *keep_found(char *found) {
  // The copy must come before the free, as the kept text is made from the heap path's own bytes.
  const char *kept = interp().keep_text(found, std::strlen(found));
  std::free(found);
  return kept;
}

// A relative path fails here even if the file exists, because the result would depend on the
// working directory.
bool absolute_and_readable(const char *path) {
  return path[0] == '/' && access(path, R_OK) == 0;
}

} // namespace

// With the value "a%b" and a second argument "/lib" the result is "\a\%\b/lib". The second
// argument is appended unquoted, so spec syntax in it still takes effect when the interpreter
// expands the result.
const char *getenv_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;
  const char *value = std::getenv(argv[0]);
  if (!value)
    fatal_error("environment variable %qs not defined", argv[0]);
  // Every character quoted, so that nothing in the value acts as spec
  // syntax.
  std::string result;
  // Quoting doubles the value's length, hence the factor of two.
  result.reserve(2 * std::strlen(value) + std::strlen(argv[1]));
  for (const char *p = value; *p; p++) {
    result += '\\';
    result += *p;
  }
  result += argv[1];
  return keep(result);
}

const char *if_exists_spec_function(int argc, const char **argv) {
  if (argc == 1 && absolute_and_readable(argv[0]))
    return argv[0];
  return nullptr;
}

const char *if_exists_else_spec_function(int argc, const char **argv) {
  if (argc != 2)
    return nullptr;
  // The fallback is returned without any check that it exists.
  return absolute_and_readable(argv[0]) ? argv[0] : argv[1];
}

// Works by side effect: each recorded output name equal to the first argument is replaced by a
// kept copy of the second, and the call itself inserts nothing. The list may not exist yet and its
// entries may be null, so both are tested before the comparison.
const char *replace_outfile_spec_function(int argc, const char **argv) {
  zor_assert(argc == 2);
  for (int i = 0; i < session().work.input_count; i++)
    if (session().work.outfiles && session().work.outfiles[i] &&
        path_name_compare(session().work.outfiles[i], argv[0]) == 0)
      session().work.outfiles[i] =
          interp().keep_text(argv[1], std::strlen(argv[1]));
  return nullptr;
}

// Like replace_outfile_spec_function, but matching entries become null. The list keeps its length,
// so the other entries stay aligned with their input indices.
const char *remove_outfile_spec_function(int argc, const char **argv) {
  zor_assert(argc == 1);
  for (int i = 0; i < session().work.input_count; i++)
    if (session().work.outfiles && session().work.outfiles[i] &&
        path_name_compare(session().work.outfiles[i], argv[0]) == 0)
      session().work.outfiles[i] = nullptr;
  return nullptr;
}

// Both strings are checked before they are compared. The pattern accepts "10.0.3" but not "", "1."
// or "1.02"; strverscmp orders digit runs with leading zeros by different rules, so excluding them
// keeps the order numeric. For example, "10.9" sorts before "10.10".
int compare_version_strings(const char *v1, const char *v2) {
  // Compiled once and kept for the rest of the session.
  spec_interpreter &in = interp();
  rgx_pattern &pattern = in.version_pattern;
  if (!in.version_pattern_compiled) {
    int rc =
        rgx_compile_posix(&pattern, "^([1-9][0-9]*|0)(\\.([1-9][0-9]*|0))*$",
                          RGX_EXTENDED | RGX_NOSUB);
    zor_assert(rc == 0);
    // Set after the compile is known to have succeeded, so the flag never vouches for an unusable
    // pattern.
    in.version_pattern_compiled = true;
  }
  for (const char *v : {v1, v2}) {
    int rc = rgx_execute_posix(&pattern, v, 0, nullptr, 0);
    if (rc == RGX_ERR_NO_MATCH)
      fatal_error("invalid version number %qs", v);
    zor_assert(rc == 0);
  }
  return strverscmp(v1, v2);
}

// The arguments are an operator, one or two versions, a switch name prefix and the result text.
// The value compared is whatever follows the prefix in the switch: with the prefix "mversion=" the
// switch "mversion=10.4" gives "10.4".
const char *version_compare_spec_function(int argc, const char **argv) {
  if (argc < 3)
    fatal_error("too few arguments to %%:version-compare");
  const char *op = argv[0];
  zor_assert(op[0] != '\0');
  // Just "><" and "<>" take two versions. The test on the first character keeps "!<" and "!>" at
  // one, although their second character matches too.
  int versions = (op[0] != '!' && (op[1] == '<' || op[1] == '>')) ? 2 : 1;
  if (argc != versions + 3)
    fatal_error("too many arguments to %%:version-compare");

  // The name follows the versions, at index 2 for one version and index 3 for two.
  const char *name = argv[versions + 1];
  std::size_t name_length = std::strlen(name);
  int found = -1;
  // The loop does not stop at a match, so the last live switch on the command line wins.
  for (int i = 0; i < session().work.switch_count; i++)
    if (std::strncmp(session().work.switches[i].text, name, name_length) == 0 &&
        switch_is_live(i, static_cast<int>(name_length)))
      found = i;

  // Without a live switch both results stay -1, so ">=" and "><" fail while "<" and "<>" hold; the
  // "!" forms test for absence explicitly. With a switch, "><" is a half-open range: for 10.3 and
  // 10.5, the value 10.4 holds and 10.5 does not.
  int comp1 = -1, comp2 = -1;
  if (found >= 0) {
    const char *value = session().work.switches[found].text + name_length;
    comp1 = compare_version_strings(value, argv[1]);
    if (versions == 2)
      comp2 = compare_version_strings(value, argv[2]);
  }
  bool none = found < 0;
  bool holds;
  if (std::strcmp(op, ">=") == 0)
    holds = comp1 >= 0;
  else if (std::strcmp(op, "!<") == 0)
    holds = none || comp1 >= 0;
  else if (std::strcmp(op, "<") == 0)
    holds = comp1 < 0;
  else if (std::strcmp(op, "!>") == 0)
    holds = none || comp1 < 0;
  else if (std::strcmp(op, "><") == 0)
    holds = comp1 >= 0 && comp2 < 0;
  else if (std::strcmp(op, "<>") == 0)
    holds = comp1 < 0 || comp2 >= 0;
  else
    fatal_error("unknown operator %qs in %%:version-compare", op);
  return holds ? argv[argc - 1] : nullptr;
}

// A file found on the prefix list goes to specfile_include, which takes over the heap path.
// Otherwise the name is opened as given, and a failure to open it ends the run.
const char *include_spec_function(int argc, const char **argv) {
  zor_assert(argc == 1);
  char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                      argv[0], R_OK, true);
  if (found)
    specfile_include(found, false);
  else
    specfile_load(argv[0], false, false);
  return nullptr;
}

// A file that is not found is skipped silently, but once found, a read or syntax error in it is
// still fatal.
const char *include_noerr_spec_function(int argc, const char **argv) {
  zor_assert(argc == 1);
  char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                      argv[0], R_OK, false);
  if (found)
    specfile_include(found, true);
  return nullptr;
}

const char *find_file_spec_function(int argc, const char **argv) {
  zor_assert(argc == 1);
  char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                      argv[0], R_OK, true);
  // An unfound name is returned unchanged, which leaves it to whatever command receives it.
  return found ? keep_found(found) : argv[0];
}

const char *find_plugindir_spec_function(int argc, const char **) {
  zor_assert(argc == 0);
  char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                      "plugin", R_OK, true);
  std::string result = "-iplugindir=";
  result += found ? found : "plugin";
  // Runs for a failed lookup too, since freeing null does nothing.
  std::free(found);
  return keep(result);
}

const char *print_asm_header_spec_function(int, const char **) {
  std::puts("Assembler options\n=================\n");
  std::puts("Use \"-Wa,OPTION\" to pass \"OPTION\" to the assembler.\n");
  // Pushes the text out of the stdio buffer now, so it appears ahead of output from commands
  // started later.
  std::fflush(stdout);
  return nullptr;
}

namespace {

// Expands SPEC in a fresh buffer and finishes its last argument; the last
// argument produced, or none.
const char *expand_last_word(const char *spec) {
  // This clears the argument buffer, so a caller must copy or finish with what it needs from the
  // buffer beforehand.
  interp().expand_fresh(spec);
  interp().expand_range(" ", 1, false, nullptr);
  return interp().spec_args.empty() ? nullptr : interp().spec_args.back();
}

// Zero doubles as the failure mark: if the device cannot be opened or gives too few bytes, the
// seed is the time in milliseconds mixed with the process id.
std::uint64_t random_seed() {
  std::uint64_t value = 0;
  if (std::FILE *f = std::fopen("/dev/urandom", "rb")) {
    if (std::fread(&value, sizeof value, 1, f) != 1)
      value = 0;
    std::fclose(f);
  }
  if (value == 0) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    value = static_cast<std::uint64_t>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    value ^= static_cast<std::uint64_t>(getpid());
  }
  return value;
}

} // namespace

// Chooses the final-insns dump name, records it for the first or second compilation and returns
// the options still to be added. A name given explicitly needs no new option; "." derives the name
// from the output, so a last word of "foo.o" yields "-fdump-final-insns=foo.o.gkd". With no dump
// option a temporary name is used, and then only if compare_debug_mode is nonzero.
const char *compare_debug_dump_opt_spec_function(int argc, const char **) {
  if (argc > 0)
    fatal_error("too many arguments to %%:compare-debug-dump-opt");

  const char *given = expand_last_word("%{fdump-final-insns=*:%*}");
  std::string name;
  std::string option;
  bool have_option = false;
  if (given && std::strcmp(given, ".") != 0) {
    if (session().request.compare_debug_mode == 0)
      return nullptr;
    name = given;
  } else {
    const char *extension = "";
    const char *last;
    if (given) {
      // A dump beside the output was asked for.
      last = expand_last_word("%{o*:%*}%{!o:%{!S:%b%O}%{S:%b.s}}");
      extension = ".gkd";
    } else {
      if (session().request.compare_debug_mode == 0)
        return nullptr;
      last = expand_last_word("%g.gkd");
    }
    zor_assert(last != nullptr);
    name = last;
    name += extension;
    option = "-fdump-final-insns=" + name;
    have_option = true;
  }

  char **slot = session().request.compare_debug_mode < 0
                    ? &session().work.compare_debug_dump_second
                    : &session().work.compare_debug_dump_first;
  // The slot owns its heap text, so a name from an earlier call is released before being replaced.
  std::free(*slot);
  *slot = strdup_or_exit(name.c_str());

  // A new seed is drawn unless the mode is negative; in that case the stored one is reused, which
  // gives both compilations the same seed.
  if (session().request.compare_debug_mode >= 0)
    std::snprintf(session().work.compare_debug_seed,
                  sizeof session().work.compare_debug_seed, "%#lx",
                  static_cast<unsigned long>(random_seed()));

  const char *result;
  if (session().work.compare_debug_seed[0]) {
    // The condition is left for the interpreter to evaluate, so a seed the user passed takes
    // precedence over this one.
    std::string text = "%{!frandom-seed=*:-frandom-seed=";
    text += session().work.compare_debug_seed;
    text += "} ";
    text += option;
    result = keep(text);
  } else {
    result = have_option ? keep(option) : nullptr;
  }
  // The seed has now served both compilations; clearing it keeps it from leaking into a later one.
  if (session().request.compare_debug_mode < 0)
    session().work.compare_debug_seed[0] = '\0';
  return result;
}

// Acts only for a negative mode. It stores an -auxbase-strip option for
// compare_debug_auxbase_opt_spec_function to return, then returns spec text that the interpreter
// expands.
const char *compare_debug_self_opt_spec_function(int argc, const char **) {
  if (argc > 0)
    fatal_error("too many arguments to %%:compare-debug-self-opt");
  if (session().request.compare_debug_mode >= 0)
    return nullptr;

  const char *last = expand_last_word("%{c|S:%{o*:%*}}");
  if (last) {
    std::string opt = "-auxbase-strip ";
    opt += last;
    session().work.compare_debug_auxbase_opt = keep(opt);
  } else {
    // Resets the field so that a value stored for an earlier compilation is not reused.
    session().work.compare_debug_auxbase_opt = nullptr;
  }
  std::string result =
      "%<o %<MD %<MMD %<MF* %<MG %<MP %<MQ* %<MT* %<fdump-final-insns=* -w -S "
      "-o %j %{!fcompare-debug-second:-fcompare-debug-second} ";
  if (session().request.compare_debug_option)
    result += session().request.compare_debug_option;
  return keep(result);
}

// The argument is validated even when a stored option will replace it. Without a stored option,
// "foo.gk" gives "-auxbase foo".
const char *compare_debug_auxbase_opt_spec_function(int argc,
                                                    const char **argv) {
  if (argc == 0)
    fatal_error("too few arguments to %%:compare-debug-auxbase-opt");
  if (argc > 1)
    fatal_error("too many arguments to %%:compare-debug-auxbase-opt");
  if (session().request.compare_debug_mode >= 0)
    return nullptr;
  std::size_t len = std::strlen(argv[0]);
  // The length test keeps the pointer from landing before the start of a short argument.
  if (len < 3 || std::strcmp(argv[0] + len - 3, ".gk") != 0)
    fatal_error("argument to %%:compare-debug-auxbase-opt does not end in .gk");
  if (session().work.compare_debug_auxbase_opt)
    return session().work.compare_debug_auxbase_opt;
  std::string result = "-auxbase ";
  result.append(argv[0], len - 3);
  return keep(result);
}

// Turns libraries into linker plugin options and ignores other arguments. For "-lc", "x.o", "-l",
// "m" and "q.a" it yields options for -lc, -lm and q.a. The leading blank means the result is
// never empty.
const char *pass_through_libs_spec_function(int argc, const char **argv) {
  std::string result = " ";
  for (int i = 0; i < argc; i++) {
    const char *a = argv[i];
    std::size_t len = std::strlen(a);
    if (std::strncmp(a, "-l", 2) == 0) {
      const char *lib = a + 2;
      if (len == 2) {
        // A trailing "-l" has no library name after it, so the loop ends with what was collected
        // so far.
        if (i + 1 >= argc)
          break;
        lib = argv[++i];
      }
      result += "-plugin-opt=-pass-through=-l";
      result += lib;
      result += ' ';
    } else if (len >= 2 && std::strcmp(a + len - 2, ".a") == 0) {
      result += "-plugin-opt=-pass-through=";
      result += a;
      result += ' ';
    }
  }
  return keep(result);
}

const char *replace_extension_spec_function(int argc, const char **argv) {
  if (argc != 2)
    fatal_error("too few arguments to %%:replace-extension");
  const char *path = argv[0];
  const char *slash = std::strrchr(path, '/');
  const char *dot = std::strrchr(path, '.');
  std::size_t keep_length = std::strlen(path);
  // A dot before the last slash belongs to a directory: "a.b/c" keeps its full length, while
  // "d/x.tar.gz" is cut to "d/x.tar" before the new extension is added.
  if (dot && (!slash || dot > slash))
    keep_length = dot - path;
  std::string result(path, keep_length);
  result += argv[1];
  return keep(result);
}
