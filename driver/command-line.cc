// Command-line processing and the driver's option handler.
#include "driver/command-line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "driver/execute.h"
#include "driver/exit-status.h"
#include "driver/prefix.h"
#include "driver/relocate.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/spec-tables.h"
#include "driver/specfile.h"
#include "driver/switches.h"
#include "options/opts-common.h"
#include "options/opts.h"
#include "support/alloc.h"
#include "support/filenames.h"
#include "zor-config.h"

// Turns the decoded command line into the session state that the rest of the driver works from.
// process_command finds the installation prefixes, lets the language hook rewrite the options,
// then walks them in order: inputs go to add_input, the rest through driver_handlers to
// driver_handle_option. Both fill the switch, input and passthrough lists in session(). Settings
// that depend on the whole command line, such as the temporary-file prefix and debug comparison,
// are settled after that walk, and terminating records close the lists.
driver_language_hook process_command_hook = nullptr;
int (*lang_before_link_hook)() = nullptr;

namespace {

const char standard_libexec_prefix[] = ZOR_STANDARD_LIBEXEC_PREFIX;
const char standard_bin_prefix[] = ZOR_STANDARD_BIN_PREFIX;

// Texts that the driver's state points at live until exit, in the
// interpreter's keep arena.
char *keep_text(const char *text, std::size_t length) {
  char *out = static_cast<char *>(spec_keep_block(length + 1));
  std::memcpy(out, text, length);
  out[length] = '\0';
  return out;
}

// HEAP (a result of the relative-prefix functions) moved to the arena.
char *keep_heap(char *heap) {
  // Null means that no relocated prefix was found and is passed through. Otherwise HEAP is freed
  // here and the caller must not use it again.
  if (!heap)
    return nullptr;
  char *out = keep_text(heap, std::strlen(heap));
  std::free(heap);
  return out;
}

// The concatenation of two or three texts, kept until exit.
char *join(const char *first, const char *second, const char *third = nullptr) {
  std::size_t a = std::strlen(first), b = std::strlen(second);
  std::size_t c = third ? std::strlen(third) : 0;
  char *out = static_cast<char *>(spec_keep_block(a + b + c + 1));
  std::memcpy(out, first, a);
  std::memcpy(out + a, second, b);
  if (third)
    std::memcpy(out + a + b, third, c);
  out[a + b + c] = '\0';
  return out;
}

// Saves the option's canonical words as a switch.
void keep(const opt_decoded *d, bool validated) {
  switch_list_append(d->canonical[0], d->canonical_count - 1, d->canonical + 1,
                     validated, true);
}

// Cuts TEXT at every ',' and hands each piece to ADD; every piece but the
// last is a new copy, the last one the tail of TEXT itself.
template <typename Add> void split_commas(const char *text, Add add) {
  // Empty pieces are handed on too: "a,,b" gives "a", "" and "b", and an empty text gives one
  // empty piece.
  for (;;) {
    const char *comma = std::strchr(text, ',');
    if (!comma) {
      add(text, std::strlen(text), false);
      return;
    }
    // This piece ends at a comma, not at a null character, so ADD must respect the length; true
    // tells it to copy the piece if it keeps the pointer.
    add(text, static_cast<std::size_t>(comma - text), true);
    text = comma + 1;
  }
}

// The uncopied tail is already null-terminated, but it points into the option's argument, which
// therefore has to outlive the input list. The "*" in place of a language is what this file gives
// to words meant for the linker.
void add_linker_input(const char *text, std::size_t length, bool copy) {
  input_list_append(copy ? keep_text(text, length) : text, "*");
}

void pass_help_option(const char *text) {
  std::size_t n = std::strlen(text);
  assembler_passthrough_add(text, n);
  linker_passthrough_add(text, n);
  // The assembler and linker get the help option in any case, the preprocessor only when this
  // driver is itself the preprocessor.
  if (session().request.driver_is_preprocessor)
    preprocessor_passthrough_add(text, n);
}

// Whether TEXT names an archive member by offset: an '@' that is not the
// first character, followed by an integer and nothing else.
const char *member_offset_at(const char *text) {
  // Searching from the end lets the file name itself contain an '@'.
  const char *at = std::strrchr(text, '@');
  if (!at || at == text)
    return nullptr;
  long offset;
  int consumed = 0;
  // %li also takes hexadecimal and octal. For "lib.a@0x40" the scan starts at "@0x40", consumed
  // becomes 5 and at[5] is the end, so it matches; "lib.a@12x" stops at the 'x' and does not.
  if (std::sscanf(at, "@%li%n", &offset, &consumed) != 1)
    return nullptr;
  if (at[consumed] != '\0')
    return nullptr;
  return at;
}

// Only the existence test looks at the part before the offset; the list receives the full text,
// offset included. A missing file is reported and counted, and processing goes on with the next
// option.
void add_input(const char *text) {
  const char *tested = text;
  char *part = nullptr;
  if (const char *at = member_offset_at(text)) {
    std::size_t n = static_cast<std::size_t>(at - text);
    part = static_cast<char *>(malloc_or_exit(n + 1));
    std::memcpy(part, text, n);
    part[n] = '\0';
    // If the shortened name does not exist, the whole text is tested instead, so a file really
    // called "a@1" is still found.
    if (std::strcmp(part, "-") != 0 && access(part, F_OK) == 0)
      tested = part;
  }
  if (std::strcmp(tested, "-") == 0 || access(tested, F_OK) == 0)
    input_list_append(text, session().request.input_language);
  else {
    // %m prints the errno left by the access call just made, so nothing that could change errno
    // may come between the two.
    diag_error("%s: %m", tested);
    session().request.missing_input_count++;
  }
  std::free(part);
}

void add_compiler_path() {
  const char *value = std::getenv("COMPILER_PATH");
  if (!value)
    return;
  const char *p = value;
  for (;;) {
    const char *end = std::strchr(p, ':');
    std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
    // An empty element stands for the current directory: "/a::/b/" gives "/a/", "./" and "/b/". A
    // variable that is set but empty gives "./" alone.
    std::string dir = n == 0 ? std::string("./") : std::string(p, n);
    if (dir.back() != '/')
      dir += '/';
    prefix_list_add(&session().search.exec_prefixes, dir.c_str(), nullptr, 1, 0,
                    0);
    prefix_list_add(&session().search.include_prefixes, dir.c_str(), nullptr, 1,
                    0, 0);
    if (!end)
      break;
    p = end + 1;
  }
}

void set_compare_debug(const char *option, const char *switch_text) {
  if (*option == '\0') {
    // -1 records that the comparison was turned off explicitly. Unlike 0, it keeps process_command
    // from consulting ZOR_COMPARE_DEBUG, and it is turned into 0 afterwards.
    session().request.compare_debug_mode = -1;
    session().request.compare_debug_option = nullptr;
  } else {
    session().request.compare_debug_mode = 1;
    session().request.compare_debug_option = option;
  }
  switch_list_append(switch_text, 0, nullptr, false, true);
}

} // namespace

bool driver_handle_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_decoded *decoded, std::uint32_t,
                          diag_kind kind, loc_id location,
                          const opt_handler_set *, diag_context *context) {
  // The cases below write to the global option values and the session directly, so a call for
  // another set of values would change the wrong state; the assertions rule that out.
  zor_assert(values == &opt_global_values);
  zor_assert(explicit_marks == &opt_global_explicit);
  zor_assert(kind == DIAG_UNSPECIFIED);
  zor_assert(location == 0);
  zor_assert(context == diag_global);
  const char *arg = decoded->arg;

  switch (decoded->index) {
  case OPT_HHH: // -###
    session().request.verbose_only_count++;
    opt_global_values.x_v = 1;
    return true;
  case OPT__help:
    session().request.print_help_given = true;
    pass_help_option("--help");
    keep(decoded, false);
    return true;
  case OPT__help_:
    session().request.subprocess_help_mode = 2;
    keep(decoded, false);
    return true;
  case OPT__no_sysroot_suffix:
    return true;
  case OPT__sysroot_:
    session().search.target_system_root = arg;
    // Marks the root as the user's choice, which keeps step 14 of process_command from relocating
    // it.
    session().search.target_system_root_changed = true;
    return true;
  case OPT__target_help:
    session().request.subprocess_help_mode = 1;
    pass_help_option("--target-help");
    keep(decoded, false);
    return true;
  case OPT__version:
    session().request.print_version_given = true;
    pass_help_option("--version");
    keep(decoded, false);
    return true;
  case OPT_B: {
    std::size_t n = std::strlen(arg);
    char *dir;
    // The slash is added only for an existing directory. Anything else stays as typed, so
    // "-Btools/arch-" can serve as the beginning of a program's file name.
    if (n > 0 && arg[n - 1] != '/' && path_is_directory(arg, false))
      dir = join(arg, "/");
    else
      dir = keep_text(arg, n);
    prefix_list_add(&session().search.exec_prefixes, dir, nullptr, 0, 0, 0);
    prefix_list_add(&session().search.startfile_prefixes, dir, nullptr, 0, 0,
                    0);
    prefix_list_add(&session().search.include_prefixes, dir, nullptr, 0, 0, 0);
    keep(decoded, true);
    return true;
  }
  case OPT_F:
  case OPT_L: {
    // Joined into one word, so that "-L dir" and "-Ldir" end up as the same switch.
    const char *word = join(decoded->index == OPT_F ? "-F" : "-L", arg);
    switch_list_append(word, 0, nullptr, false, true);
    return true;
  }
  case OPT_Wa_:
    split_commas(arg, [](const char *t, std::size_t n, bool) {
      assembler_passthrough_add(t, n);
    });
    return true;
  case OPT_Wl_:
    // The pieces enter the input list rather than a passthrough list, which keeps their order
    // relative to the object files and libraries around them.
    split_commas(arg, add_linker_input);
    return true;
  case OPT_Wp_:
    split_commas(arg, [](const char *t, std::size_t n, bool) {
      preprocessor_passthrough_add(t, n);
    });
    return true;
  case OPT_Xassembler:
    assembler_passthrough_add(arg, std::strlen(arg));
    return true;
  case OPT_Xlinker:
    // Taken as one word, commas included, unlike the argument of -Wl.
    input_list_append(arg, "*");
    return true;
  case OPT_Xpreprocessor:
    preprocessor_passthrough_add(arg, std::strlen(arg));
    return true;
  // An answer ends the run with status 0 once it is written, whatever
  // error came before it.
  case OPT_dumpmachine:
    std::printf("%s\n", ZOR_TARGET);
    exit_with_hook(driver_output_status(0));
  case OPT_dumpspecs:
    specs_dump(stdout);
    exit_with_hook(driver_output_status(0));
  case OPT_dumpversion:
    std::printf("%s\n", ZOR_SHORT_VERSION);
    exit_with_hook(driver_output_status(0));
  case OPT_fcompare_debug:
    if (decoded->value)
      set_compare_debug("-gtoggle", "-fcompare-debug=-gtoggle");
    else
      set_compare_debug("", "-fcompare-debug=");
    return true;
  case OPT_fcompare_debug_second:
    session().request.compare_debug_second = true;
    keep(decoded, false);
    return true;
  case OPT_fcompare_debug_:
    // set_compare_debug saves a single word without arguments, so a canonical form of more words
    // would lose the rest.
    zor_assert(decoded->canonical_count == 1 && arg != nullptr);
    set_compare_debug(arg, decoded->canonical[0]);
    return true;
  case OPT_l:
    input_list_append(join("-l", arg), "*");
    return true;
  // These add neither a switch nor an input. -no-canonical-prefixes has already taken effect in
  // step 2 of process_command.
  case OPT_no_canonical_prefixes:
  case OPT_pass_exit_codes:
  case OPT_print_file_name_:
  case OPT_print_multi_directory:
  case OPT_print_multi_lib:
  case OPT_print_multi_os_directory:
  case OPT_print_multiarch:
  case OPT_print_prog_name_:
  case OPT_print_search_dirs:
  case OPT_print_sysroot:
  case OPT_print_sysroot_headers_suffix:
  case OPT_time:
  case OPT_wrapper:
    return true;
  case OPT_o:
    session().request.output_given = true;
    // A private copy, because step 10 of process_command may cut it at a '.' while the switch must
    // keep the full name.
    session().request.output_text = keep_text(arg, std::strlen(arg));
    switch_list_append("-o", 1, &arg, false, true);
    return true;
  case OPT_pipe:
    keep(decoded, true);
    return true;
  case OPT_print_libzor_file_name:
    // Makes the option a shorthand for -print-file-name=libzor.a.
    opt_global_values.x_print_file_name_ = "libzor.a";
    return true;
  case OPT_save_temps:
    // Mode 1, the same as -save-temps=cwd; mode 2 derives the names from the -o file.
    session().request.save_temps_mode = 1;
    keep(decoded, true);
    return true;
  case OPT_save_temps_:
    if (std::strcmp(arg, "cwd") == 0)
      session().request.save_temps_mode = 1;
    else if (std::strcmp(arg, "obj") == 0 || std::strcmp(arg, "object") == 0)
      session().request.save_temps_mode = 2;
    else
      fatal_error("%qs is an unknown -save-temps option", decoded->orig_text);
    keep(decoded, false);
    return true;
  case OPT_shared_libzor:
  case OPT_static_libzor:
  case OPT_static_liblumvex:
  case OPT_static_libvyrpp:
    keep(decoded, true);
    return true;
  case OPT_specs_:
    session().request.user_spec_files.push(arg);
    keep(decoded, true);
    return true;
  case OPT_time_:
    time_report_open(arg);
    return true;
  case OPT_x:
    if (std::strcmp(arg, "none") == 0) {
      session().request.input_language = nullptr;
    } else {
      session().request.input_language = arg;
      // Remembers how many inputs came before this -x. If the count is still the same at the end,
      // step 15 warns that the option had no effect.
      session().request.last_language_input_count = session().work.input_count;
    }
    return true;
  default:
    keep(decoded, false);
    return true;
  }
}

const opt_handler_set driver_handlers = {
    driver_unknown_option_callback,
    driver_wrong_language_callback,
    3,
    {{driver_handle_option, OPT_CLASS_DRIVER},
     {common_handle_option, OPT_CLASS_COMMON},
     {target_handle_option, OPT_CLASS_TARGET}},
};

// Needs the program name in record 0, since relocation starts from it. The steps depend on their
// order: prefixes are found before the hook runs, and the options are handled only after it.
void process_command(unsigned *count, opt_decoded **options) {
  // 1. Start.
  if (const char *prefix = std::getenv("ZOR_EXEC_PREFIX"))
    session().search.exec_prefix_dir = keep_text(prefix, std::strlen(prefix));
  switch_and_input_lists_clear();
  session().request.added_library_count = 0;
  session().specs.texts.compiler_version_text = ZOR_VERSION;

  // 2. How relocation treats symbolic links.
  session().request.relative_prefix_choice = relative_prefix_resolved;
  // Looked for ahead of the main option loop, because step 3 already calls the chosen function.
  for (unsigned i = 1; i < *count; i++)
    if ((*options)[i].index == OPT_no_canonical_prefixes)
      session().request.relative_prefix_choice = relative_prefix_unresolved;

  // 3. The installation prefixes.
  const char *argv0 = (*options)[0].arg;
  session().search.libexec_prefix_dir = standard_libexec_prefix;
  if (session().search.exec_prefix_dir) {
    // With a prefix from the environment, relocation starts from a program name made up inside
    // that directory instead of argv[0], and only the libexec prefix is derived from it.
    char *program = join(session().search.exec_prefix_dir, "zor");
    char *dir = keep_heap(session().request.relative_prefix_choice(
        program, standard_libexec_prefix, standard_libexec_prefix));
    if (dir)
      session().search.libexec_prefix_dir = dir;
  } else {
    char *dir = keep_heap(session().request.relative_prefix_choice(
        argv0, standard_bin_prefix, standard_libexec_prefix));
    // May be null when relocation fails; steps 5 and 13 test for that and step 13 falls back to
    // the built-in prefixes.
    session().search.exec_prefix_dir = dir;
    if (dir) {
      session().search.libexec_prefix_dir = dir;
      // Exported so that a driver started as a child process picks up the same prefix in its own
      // step 1.
      env_put_echo(join("ZOR_EXEC_PREFIX=", dir));
    }
  }

  // 4. The build's language hook.
  if (process_command_hook)
    process_command_hook(options, count,
                         &session().request.added_library_count);
  // Read only now, because the hook may have replaced the array and changed its length.
  opt_decoded *decoded = *options;
  unsigned n = *count;

  // 5. Prefixes of the installation.
  if (session().search.exec_prefix_dir) {
    std::size_t length = std::strlen(session().search.exec_prefix_dir);
    // The suffix "/lib/zor/" is 9 characters long: "/opt/z/lib/zor/" has 15, so the first 6,
    // "/opt/z", become the standard prefix. Requiring more than 9 keeps that prefix from being
    // empty.
    if (length > 9 && std::strcmp(session().search.exec_prefix_dir + length - 9,
                                  "/lib/zor/") == 0)
      path_set_standard_prefix(session().search.exec_prefix_dir, length - 9);
    else
      path_set_standard_prefix(session().search.exec_prefix_dir, length);
    prefix_list_add(&session().search.exec_prefixes,
                    session().search.libexec_prefix_dir, "ZOR", 1, 0, 0);
    prefix_list_add(&session().search.startfile_prefixes,
                    session().search.exec_prefix_dir, "ZOR", 1, 0, 0);
  }

  // 6, 7. Prefixes from the environment; LIBRARY_PATH and LPATH only count
  // in a native build.
  add_compiler_path();

  // 8, 9. The options, in order.
  session().request.last_language_input_count = -1;
  session().request.self_spec_handlers = &driver_handlers;
  // A pass of its own, so that the flag is set before the first option or input is handled,
  // wherever -c, -S or -E stands.
  for (unsigned i = 1; i < n; i++) {
    std::size_t index = decoded[i].index;
    if (index == OPT_S || index == OPT_c || index == OPT_E)
      session().request.compile_only_given = true;
  }
  for (unsigned i = 1; i < n; i++) {
    if (decoded[i].index == OPT_SPECIAL_INPUT_FILE)
      add_input(decoded[i].arg);
    else
      read_cmdline_option(&opt_global_values, &opt_global_explicit, &decoded[i],
                          0, OPT_CLASS_DRIVER, &driver_handlers, diag_global);
  }

  // 10. The prefix of -save-temps=obj names.
  if (session().request.save_temps_mode == 2 &&
      session().request.output_given && session().request.output_text) {
    const char *base = base_name_of(session().request.output_text);
    // Only the base name is searched, so a dot in a directory is left alone. "out/prog.v1.o" is
    // cut at its first dot to "out/prog", a prefix of length 8.
    char *dot = std::strchr(const_cast<char *>(base), '.');
    if (dot)
      *dot = '\0';
    session().request.save_temps_prefix = session().request.output_text;
    session().request.save_temps_prefix_length =
        std::strlen(session().request.output_text);
  } else {
    session().request.save_temps_prefix = nullptr;
    session().request.save_temps_prefix_length = 0;
  }
  session().request.output_text = nullptr;

  // 11.
  if (session().request.save_temps_mode != 0 && opt_global_values.x_pipe) {
    diag_warning(0, "-pipe ignored because -save-temps specified");
    opt_global_values.x_pipe = 0;
  }

  // 12. Debug comparison from the environment.
  if (session().request.compare_debug_mode == 0) {
    const char *value = std::getenv("ZOR_COMPARE_DEBUG");
    if (value && value[0] == '-') {
      session().request.compare_debug_mode = 2;
      session().request.compare_debug_option = value;
    } else if (value && *value && std::strcmp(value, "0") != 0) {
      session().request.compare_debug_mode = 3;
      session().request.compare_debug_option = "-gtoggle";
    }
  }
  // Must follow the environment check, or an explicit "off" would look like no choice at all.
  if (session().request.compare_debug_mode < 0)
    session().request.compare_debug_mode = 0;
  if (session().request.compare_debug_mode == 2 ||
      session().request.compare_debug_mode == 3) {
    // Adds the switch that the command line would have produced, after which modes 2 and 3 need no
    // separate treatment and become 1.
    switch_list_append(
        join("-fcompare-debug=", session().request.compare_debug_option), 0,
        nullptr, false, true);
    session().request.compare_debug_mode = 1;
  }

  // 13. Standard prefixes.
  if (!session().search.exec_prefix_dir) {
    prefix_list_add(&session().search.exec_prefixes, standard_libexec_prefix,
                    "ZOR", 1, 1, 0);
    prefix_list_add(&session().search.exec_prefixes, standard_libexec_prefix,
                    "VELTAR", 1, 2, 0);
    prefix_list_add(&session().search.exec_prefixes, standard_libexec_prefix,
                    "VELTAR", 1, 2, 0);
    prefix_list_add(&session().search.startfile_prefixes,
                    standard_libexec_prefix, "VELTAR", 1, 1, 0);
  }
  {
    char *tooldir =
        join(session().search.exec_prefix_dir ? session().search.exec_prefix_dir
                                              : standard_libexec_prefix,
             ZOR_MACHINE_SUFFIX ZOR_TARGET_LIBEXEC_TO_PREFIX, ZOR_TARGET "/");
    char *bin = join(tooldir, "bin/");
    char *lib = join(tooldir, "lib/");
    prefix_list_add(&session().search.exec_prefixes, bin, "VELTAR", 1, 0, 0);
    prefix_list_add(&session().search.startfile_prefixes, lib, "VELTAR", 1, 0,
                    1);
  }

  // 14. A relocated target system root.
  if (session().search.target_system_root &&
      !session().search.target_system_root_changed &&
      session().search.exec_prefix_dir) {
    char *root = keep_heap(session().request.relative_prefix_choice(
        argv0, standard_bin_prefix, session().search.target_system_root));
    // A relocated root is used only if it exists; otherwise the built-in one stays.
    if (root && access(root, F_OK) == 0) {
      session().search.target_system_root = root;
      session().search.target_system_root_changed = true;
    }
  }

  // 15.
  if (session().request.last_language_input_count ==
          session().work.input_count &&
      session().request.input_language)
    diag_warning(0, "%<-x %s%> after last input file has no effect",
                 session().request.input_language);

  // 16. Help and version reach the programs the specs run for C.
  if (session().request.subprocess_help_mode ||
      session().request.print_help_given ||
      session().request.print_version_given) {
    // Drops the user's inputs in favour of one placeholder C input. This has to come after step
    // 15, which compares the real input count.
    session().work.input_count = 0;
    input_list_append("help-dummy", "c");
  }

  // 17. Terminating records.
  switch_list_reserve();
  session().work.switches[session().work.switch_count] = driver_switch{};
  input_list_reserve();
  session().work.inputs[session().work.input_count] = input_file{};
}

driver_request::~driver_request() {
  if (time_report_stream)
    std::fclose(time_report_stream);
}
