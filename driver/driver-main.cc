// The driver's main program, from process set-up to the exit status.
#include "driver/driver-main.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "diagnostics/diagnostic.h"
#include "driver/command-line.h"
#include "driver/compare-debug.h"
#include "driver/compilers.h"
#include "driver/execute.h"
#include "driver/exit-status.h"
#include "driver/multilib.h"
#include "driver/prefix.h"
#include "driver/run-files.h"
#include "driver/self-specs.h"
#include "driver/session.h"
#include "driver/spec-braces.h"
#include "driver/spec-expand.h"
#include "driver/spec-tables.h"
#include "driver/specfile.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "driver/temp-list.h"
#include "options/opts-common.h"
#include "options/opts.h"
#include "options/params.h"
#include "support/alloc.h"
#include "support/argv.h"
#include "support/filenames.h"
#include "support/output-check.h"
#include "support/unlocked-io.h"
#include "zor-config.h"

namespace {

constexpr const char *kMachine = ZOR_TARGET;
constexpr const char *kVersion = ZOR_VERSION;
constexpr const char *kPackage = ZOR_PACKAGE;
constexpr const char *kStandardExecPrefix = ZOR_STANDARD_LIBEXEC_PREFIX;
constexpr const char *kConfiguredWith = ZOR_CONFIGURED_WITH;
constexpr const char *kLegalNotice =
    ZOR_COPYRIGHT "\n"
                  "This is free software; see the source "
                  "for copying conditions.  There is NO\n"
                  "warranty; not even for MERCHANTABILITY "
                  "or FITNESS FOR A PARTICULAR PURPOSE.\n";

// Counts a failure without printing anything, for steps whose own return value is the only sign
// that they failed.
void add_error() { diag_global->counts[DIAG_ERROR]++; }

// The single argument that SPEC expands to, copied; none for no argument.
// More than one argument is the error naming WHAT.
const char *expand_suffix_spec(const char *spec, const char *what) {
  // A failed expansion, an empty one and one with several arguments all give null, so callers
  // treat each of them as no suffix. The result is a heap copy, which load_specs hands to
  // driver_keep_text.
  if (spec_expand_fresh(spec) < 0)
    return nullptr;
  if (session().interp.spec_args.size() > 1) {
    diag_error("spec failure: more than one arg to %s", what);
    return nullptr;
  }
  if (session().interp.spec_args.size() == 1)
    return strdup_or_exit(session().interp.spec_args[0]);
  return nullptr;
}

// An undefined spec and one with empty text count as the same thing here.
bool spec_empty(const char *name) {
  const char *text = spec_text_of(name);
  return !text || !*text;
}

bool cross_compile_off() {
  // Only the first character is tested, and a missing text does not count as off.
  const char *text = spec_text_of("cross_compile");
  return text && text[0] == '0';
}

// Start-up steps that read the spec files and apply the self specs.
void load_specs() {
  // The steps of this function build on one another: spec texts first, then the prefixes computed
  // from them, then the user's spec files, which are looked up along those prefixes, and last the
  // self specs that such files may define.
  char *specs = prefix_list_find_file(&session().search.startfile_prefixes,
                                      "specs", R_OK, true);
  // A result that is just the bare name "specs" is not loaded. The built-in list is then set up,
  // unless a spec list exists already.
  if (specs && std::strcmp(specs, "specs") != 0)
    specfile_load(specs, true, false);
  else if (!session().specs.spec_list_head)
    spec_list_init_builtin();
  std::free(specs);

  std::string machine_specs = kStandardExecPrefix;
  machine_specs += kMachine;
  machine_specs += "/specs";
  if (access(machine_specs.c_str(), R_OK) == 0)
    specfile_load(machine_specs.c_str(), true, false);

  // The self specs can change the switches, so they are applied before the suffix and prefix specs
  // below are expanded against those switches.
  spec_apply_builtin_self_specs();

  if (cross_compile_off() && !spec_empty("md_exec_prefix"))
    prefix_list_add(&session().search.exec_prefixes,
                    spec_text_of("md_exec_prefix"), "ZOR", 1, 0, 0);

  if (!spec_empty("sysroot_suffix_spec") &&
      !opt_global_values.x__no_sysroot_suffix)
    if (const char *suffix = expand_suffix_spec(
            spec_text_of("sysroot_suffix_spec"), "SYSROOT_SUFFIX_SPEC")) {
      driver_keep_text(suffix);
      session().search.target_sysroot_suffix = suffix;
    }

  // With a system root the link spec gets the sysroot text in front: a link text of "-m x" becomes
  // "%(sysroot_spec) -m x". The headers suffix is worked out only in this case, so it stays unset
  // without a system root.
  if (session().search.target_system_root) {
    std::string link = "%(sysroot_spec) ";
    if (const char *text = spec_text_of("link"))
      link += text;
    spec_define("link", link.c_str(), false);
    if (!spec_empty("sysroot_hdrs_suffix_spec"))
      if (const char *suffix =
              expand_suffix_spec(spec_text_of("sysroot_hdrs_suffix_spec"),
                                 "SYSROOT_HEADERS_SUFFIX_SPEC")) {
        driver_keep_text(suffix);
        session().search.target_sysroot_hdrs_suffix = suffix;
      }
  }

  // A startfile_prefix_spec that expands replaces the default directories below, even when it
  // yields no argument. If the expansion fails, the condition is false and the defaults are
  // considered after all.
  if (!spec_empty("startfile_prefix_spec") &&
      spec_expand_fresh(spec_text_of("startfile_prefix_spec")) >= 0) {
    for (const char *argument : session().interp.spec_args)
      if (argument)
        prefix_list_add_sysrooted(argument, "VELTAR");
  } else if (cross_compile_off() || session().search.target_system_root) {
    if (!spec_empty("md_startfile_prefix"))
      prefix_list_add_sysrooted(spec_text_of("md_startfile_prefix"), "ZOR");
    if (!spec_empty("md_startfile_prefix_1"))
      prefix_list_add_sysrooted(spec_text_of("md_startfile_prefix_1"), "ZOR");
    if (cross_compile_off()) {
      // exec_prefix_dir is still without the machine suffix at this point; the suffix is added to
      // it at the end of this function. Moving that step up would put the suffix into this path
      // twice.
      std::string dir = session().search.exec_prefix_dir
                            ? session().search.exec_prefix_dir
                            : kStandardExecPrefix;
      dir += machine_suffix;
      dir += "../../../";
      prefix_list_add(&session().search.startfile_prefixes, dir.c_str(),
                      nullptr, 1, 0, 1);
    }
    prefix_list_add_sysrooted("/lib/", "VELTAR");
    prefix_list_add_sysrooted("/usr/lib/", "VELTAR");
  }

  for (const char *file : session().request.user_spec_files) {
    // A file that is not found along the startfile prefixes is loaded under the name as given, so
    // a path relative to the working directory works too.
    char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                        file, R_OK, true);
    specfile_load(found ? found : file, false, true);
    std::free(found);
  }

  spec_apply_named_self_specs();

  // Both switch sets are derived from the current switches, so every self spec has to be applied
  // by now; a switch added later would reach only the set that is current.
  if (session().request.compare_debug_mode)
    compare_debug_prepare();

  // From here on exec_prefix_dir names the full installation directory. answer_print_query relies
  // on this and prints it without adding the suffix.
  if (session().search.exec_prefix_dir) {
    std::string dir = session().search.exec_prefix_dir;
    dir += machine_suffix;
    char *kept = strdup_or_exit(dir.c_str());
    driver_keep_text(kept);
    session().search.exec_prefix_dir = kept;
  }
}

// Marks every switch that some spec text can accept.
void validate_switches() {
  // Finds "%{", "%<" and "%W{" in a text and passes what follows to switch_mark_from_spec, which
  // returns the place to go on from. The loop's own p++ comes on top, hence the - 1. In "%{c:x}"
  // the call starts at the c. A null text is skipped.
  auto mark = [](const char *text, bool user) {
    for (const char *p = text; p && *p; p++)
      if (p[0] == '%' && (p[1] == '{' || p[1] == '<'))
        p = switch_mark_from_spec(p + 2, user) - 1;
      else if (p[0] == '%' && p[1] == 'W' && p[2] == '{')
        p = switch_mark_from_spec(p + 3, user) - 1;
  };
  // Compiler rows, the spec list and the link command are three separate stores, and all are
  // scanned. A switch accepted by one of them alone would otherwise stay unmarked when driver_main
  // calls switch_report_unvalidated.
  for (int i = 0; i < session().work.compiler_count; i++)
    mark(session().work.compilers[i].spec, false);
  for (spec_node *node = session().specs.spec_list_head; node;
       node = node->next)
    mark(*node->text_slot, node->user);
  mark(session().specs.link_command_text, false);
}

// Looks NAME up along the exec list; its path with blanks escaped, or none.
char *exec_lookup_escaped(const char *name, int mode) {
  char *found =
      prefix_list_find_file(&session().search.exec_prefixes, name, mode, false);
  if (!found)
    return nullptr;
  // The callers put this path into a spec with spec_define, where a plain blank would split it
  // into two arguments.
  char *escaped = path_escape_blanks(found);
  driver_keep_text(escaped);
  return escaped;
}

void export_environment(const char *argv0) {
  std::string zor = "BROVIK_ZOR=";
  zor += argv0;
  // The text is stored with spec_keep_text because the local string is gone when this function
  // returns.
  env_put_echo(const_cast<char *>(spec_keep_text(zor.c_str(), zor.size())));
  // Without a link step the wrapper is not needed, so it is not looked up. When linking, a missing
  // wrapper is no error: the spec and the variable are just left as they are.
  if (session().request.compile_only_given)
    return;
  if (char *wrapper = exec_lookup_escaped("ilk-wrapper", X_OK)) {
    spec_define("ilk_wrapper", wrapper, false);
    std::string text = "BROVIK_ILK_WRAPPER=";
    text += wrapper;
    env_put_echo(const_cast<char *>(spec_keep_text(text.c_str(), text.size())));
  }
}

void print_help(const char *program) {
  std::printf("Usage: %s [options] file...\n", program);
  std::fputs("Options:\n", stdout);
  std::fputs(
      "  -pass-exit-codes         Exit with highest error code from a phase\n",
      stdout);
  std::fputs("  --help                   Display this information\n", stdout);
  std::fputs("  --target-help            Display target specific command line "
             "options\n",
             stdout);
  std::fputs("  "
             "--help={common|optimizers|params|target|warnings|[^]{joined|"
             "separate|undocumented}}[,...]\n",
             stdout);
  std::fputs("                           Display specific types of command "
             "line options\n",
             stdout);
  // The hint is dropped under -v because the run then goes on past this help and starts the
  // sub-processes with their own.
  if (!opt_global_values.x_v)
    std::fputs("  (Use '-v --help' to display command line options of "
               "sub-processes)\n",
               stdout);
  std::fputs(
      "  --version                Display compiler version information\n"
      "  -dumpspecs               Display all of the built in spec strings\n"
      "  -dumpversion             Display the version of the compiler\n"
      "  -dumpmachine             Display the compiler's target processor\n"
      "  -print-search-dirs       Display the directories in the compiler's "
      "search path\n"
      "  -print-libzor-file-name  Display the name of the compiler's companion "
      "library\n"
      "  -print-file-name=<lib>   Display the full path to library <lib>\n"
      "  -print-prog-name=<prog>  Display the full path to compiler component "
      "<prog>\n"
      "  -print-multiarch         Display the target's normalized ZEB triplet, "
      "used as\n"
      "                           a component in the library path\n"
      "  -print-multi-directory   Display the root directory for versions of "
      "libzor\n"
      "  -print-multi-lib         Display the mapping between command line "
      "options and\n"
      "                           multiple library search directories\n"
      "  -print-multi-os-directory Display the relative path to OS libraries\n"
      "  -print-sysroot           Display the target libraries directory\n"
      "  -print-sysroot-headers-suffix Display the sysroot suffix used to find "
      "headers\n"
      "  -Wa,<options>            Pass comma-separated <options> on to the "
      "assembler\n"
      "  -Wp,<options>            Pass comma-separated <options> on to the "
      "preprocessor\n"
      "  -Wl,<options>            Pass comma-separated <options> on to the "
      "linker\n"
      "  -Xassembler <arg>        Pass <arg> on to the assembler\n"
      "  -Xpreprocessor <arg>     Pass <arg> on to the preprocessor\n"
      "  -Xlinker <arg>           Pass <arg> on to the linker\n"
      "  -save-temps              Do not delete intermediate files\n"
      "  -save-temps=<arg>        Do not delete intermediate files\n"
      "  -no-canonical-prefixes   Do not canonicalize paths when building "
      "relative\n"
      "                           prefixes to other zor components\n"
      "  -pipe                    Use pipes rather than intermediate files\n"
      "  -time                    Time the execution of each subprocess\n"
      "  -specs=<file>            Override built-in specs with the contents of "
      "<file>\n"
      "  -std=<standard>          Assume that the input sources are for "
      "<standard>\n"
      "  --sysroot=<directory>    Use <directory> as the root directory for "
      "headers\n"
      "                           and libraries\n"
      "  -B <directory>           Add <directory> to the compiler's search "
      "paths\n"
      "  -v                       Display the programs invoked by the "
      "compiler\n"
      "  -###                     Like -v but options quoted and commands not "
      "executed\n"
      "  -E                       Preprocess only; do not compile, assemble or "
      "link\n"
      "  -S                       Compile only; do not assemble or link\n"
      "  -c                       Compile and assemble, but do not link\n"
      "  -o <file>                Place the output into <file>\n"
      "  -pie                     Create a position independent executable\n"
      "  -shared                  Create a shared library\n"
      "  -x <language>            Specify the language of the following input "
      "files\n"
      "                           Permissible languages include: c c++ "
      "assembler none\n"
      "                           'none' means revert to the default behavior "
      "of\n"
      "                           guessing the language based on the file's "
      "extension\n",
      stdout);
  std::printf("\nOptions starting with -g, -f, -m, -O, -W, or --param are "
              "automatically\n"
              " passed on to the various sub-processes invoked by %s.  In "
              "order to pass\n"
              " other options on to these processes the -W<letter> options "
              "must be used.\n",
              program);
}

void print_bug_report() {
  std::puts("\nFor bug reporting instructions, please see:");
  std::printf("%s.\n", diag_bug_report_url);
}

// Compiles every input through its row (both passes).
void compile_inputs() {
  // Combining starts as allowed when there is an output name or x_fwpa is set, and a single input
  // whose row is not combinable turns it off for the whole run.
  session().work.combine_inputs =
      session().request.output_given || opt_global_values.x_fwpa;
  int compiler_inputs = 0;
  const compiler_row *last_row = nullptr;
  // The flags start as false for all inputs, and at least one is allocated, so no request for zero
  // elements is made.
  session().work.explicit_link = static_cast<bool *>(calloc_or_exit(
      session().work.input_count ? session().work.input_count : 1,
      sizeof(bool)));
  for (int i = 0; i < session().work.input_count; i++) {
    input_file &in = session().work.inputs[i];
    compiler_row *row =
        compiler_for_input(in.name, std::strlen(in.name), in.language);
    if (row && !row->combinable)
      session().work.combine_inputs = false;
    if (compiler_inputs > 0 && row != last_row && in.language &&
        std::strcmp(in.language, "*") != 0) {
      in.row = row;
    } else {
      // An input that no row matches is no error: it is marked for the linker, as an object file
      // or a library would be.
      if (row) {
        compiler_inputs++;
        last_row = row;
      } else {
        session().work.explicit_link[i] = true;
      }
      in.row = row;
    }
    in.compiled = 0;
    in.preprocessed = 0;
  }
  // One output name cannot serve several separate outputs. For example, -c -o out.o with two C
  // inputs that are not combined stops here, before anything is compiled.
  if (!session().work.combine_inputs && session().request.compile_only_given &&
      session().request.output_given && compiler_inputs > 1)
    fatal_error("cannot specify -o with -c, -S or -E with multiple files");
  // Nothing runs when an output asked for is one of the inputs.
  if (!run_files_check_outputs())
    return;

  // -save-temps=obj names the saved files after the output.  With several
  // inputs to compile, each input's files take the output's directory and
  // the input's own base name instead (od/x.i, od/y.o), so that no input's
  // files replace another's.
  char *const output_prefix = session().request.save_temps_prefix;
  const std::size_t output_prefix_length =
      session().request.save_temps_prefix_length;
  // This counts every input that has a row. compiler_inputs cannot serve here, since the loop
  // above stores some rows without counting them.
  int inputs_with_row = 0;
  for (int i = 0; i < session().work.input_count; i++)
    inputs_with_row += session().work.inputs[i].row != nullptr;
  std::string input_prefix;

  for (int i = 0; i < session().work.input_count; i++) {
    session().work.input_index = i;
    input_set_current(session().work.inputs[i].name);
    if (session().work.inputs[i].compiled)
      continue;
    if (output_prefix && inputs_with_row > 1) {
      // The pointer difference is the length of the directory part with its slash: 3 for
      // "od/prog", and 0 for a name without a directory. The input's base name is then appended to
      // it.
      input_prefix.assign(output_prefix,
                          base_name_of(output_prefix) - output_prefix);
      input_prefix.append(session().interp.current_input.base_name,
                          session().interp.current_input.base_length);
      // The session points straight into input_prefix, so the string is declared outside the loop
      // and must not change or go away while a spec runs. The saved prefix is put back after the
      // loop for the same reason.
      session().request.save_temps_prefix = input_prefix.data();
      session().request.save_temps_prefix_length = input_prefix.size();
    }
    // The input first stands as its own output, so a file that no compiler handles reaches the
    // link step under its own name.
    session().work.outfiles[i] = session().work.inputs[i].name;
    compiler_row *row = compiler_for_input(
        session().work.inputs[i].name, session().interp.current_input.length,
        session().work.inputs[i].language);
    session().work.current_compiler_row = row;
    bool failed = false;
    // The text after the '#' is the language shown to the user: "#Ada" gives "Ada compiler not
    // installed on this system". Such a row is never run as a spec.
    if (row && row->spec[0] == '#') {
      diag_error("%s: %s compiler not installed on this system",
                 session().work.inputs[i].name, row->spec + 1);
      failed = true;
    } else if (row) {
      int value = session().request.compare_debug_mode
                      ? compare_debug_compile(row->spec)
                      : spec_run(row->spec);
      session().work.inputs[i].compiled = 1;
      if (value < 0)
        failed = true;
    } else {
      session().work.explicit_link[i] = true;
    }
    // A failure does not end the loop; the other inputs are still compiled. The list is cleared
    // after each input handled, whether it failed or not, so that a later failure does not delete
    // the outputs of an earlier input.
    if (failed) {
      tempfile_purge_failure_list();
      add_error();
    }
    tempfile_clear_failure_list();
  }
  session().request.save_temps_prefix = output_prefix;
  session().request.save_temps_prefix_length = output_prefix_length;

  // The loop above leaves its last input current. The link step should see the first one that has
  // a row or an explicit language other than "*", so that one is made current again.
  for (int i = 0; i < session().work.input_count; i++)
    if (session().work.inputs[i].row ||
        (session().work.inputs[i].language &&
         std::strcmp(session().work.inputs[i].language, "*") != 0)) {
      session().work.input_index = i;
      input_set_current(session().work.inputs[i].name);
      break;
    }
}

void link_inputs() {
  // The pre-link hook runs only while there is no error. The index is moved past the last input,
  // so no input is the current one by index during the hook.
  if (!driver_error_count()) {
    session().work.input_index = session().work.input_count;
    if (lang_before_link_hook && lang_before_link_hook())
      add_error();
  }
  int linker_inputs = 0;
  for (int i = 0; i < session().work.input_count; i++)
    if (session().work.explicit_link[i] || session().work.outfiles[i])
      linker_inputs++;

  bool ran_nothing = true;
  if (linker_inputs > 0 && !driver_error_count() &&
      session().request.subprocess_help_mode < 2) {
    // The count is taken before the link command and compared afterwards, which tells whether any
    // program was really run: the spec may expand to nothing, as with -c.
    int before = session().work.execute_count;
    if (!session().request.compile_only_given) {
      const char *linker = spec_text_of("linker");
      // If the linker spec names "brovik2" but no such program is on the exec prefixes, the spec
      // falls back to "ld". Any other linker name is left alone.
      if (linker && std::strcmp(linker, "brovik2") == 0) {
        char *found = prefix_list_find_file(&session().search.exec_prefixes,
                                            "brovik2", X_OK, false);
        if (!found)
          spec_define("linker", "ld", false);
        std::free(found);
      }
      bool plugin_off = false;
      // Switch texts are stored without their leading dash. A -fno-use-linker-plugin that a later
      // option overrides is not live and so does not turn the plugin off.
      for (int i = 0; i < session().work.switch_count; i++)
        if (std::strcmp(session().work.switches[i].text,
                        "fno-use-linker-plugin") == 0 &&
            switch_is_live(i, -1))
          plugin_off = true;
      if (!plugin_off) {
        // Unless it is turned off, the plugin is required, and a missing one ends the run. This
        // stands inside the test for compile-only runs, so -c works without the plugin.
        char *plugin = exec_lookup_escaped("libilk_plugin.so", R_OK);
        if (!plugin)
          fatal_error("-fuse-linker-plugin, but %s not found",
                      "libilk_plugin.so");
        spec_define("linker_plugin_file", plugin, false);
      }
      // The path comes from the record of argv[0] in decoded_options, the array as first decoded,
      // and not from the one that the language hook may have replaced.
      spec_define("lto_zor", session().request.decoded_options[0].arg, false);
    }
    // Both variables have to be set before the link command runs, since child processes take their
    // environment from the driver when they start.
    env_put_echo(prefix_list_join(&session().search.exec_prefixes,
                                  "COMPILER_PATH", true, false));
    env_put_echo(prefix_list_join(&session().search.startfile_prefixes,
                                  "LIBRARY_PATH", true, true));
    if (session().request.subprocess_help_mode == 1) {
      std::puts("\nLinker options\n==============\n");
      std::puts("Use \"-Wl,OPTION\" to pass \"OPTION\" to the linker.\n");
      // The heading is flushed now because the linker writes to the same output by itself;
      // buffered text would come out after the linker's own help.
      stream_flush_checked(stdout);
    }
    if (spec_run(session().specs.link_command_text) < 0)
      diag_global->counts[DIAG_ERROR] = 1;
    ran_nothing = session().work.execute_count == before;
  }
  // Warns about files given for linking when no program ran, for example x.o together with -c.
  // Inputs with the language "*" are left out, and after an error the warning would only add
  // noise.
  if (ran_nothing && !driver_error_count())
    for (int i = 0; i < session().work.input_count; i++)
      if (session().work.explicit_link[i] &&
          !(session().work.inputs[i].language &&
            std::strcmp(session().work.inputs[i].language, "*") == 0))
        diag_warning(0, "%s: linker input file unused because linking not done",
                     session().work.inputs[i].name);
}

// Answers the -print-* query given, if any: true when one was answered.
bool answer_print_query() {
  // The tests run in a fixed order and the first that matches answers, so with several -print
  // options on the command line only one answer is printed.
  opt_values &v = opt_global_values;
  if (v.x_print_search_dirs) {
    // load_specs has already added the machine suffix to exec_prefix_dir, so it is printed as it
    // is. The configured default has not had it added and gets it here.
    if (session().search.exec_prefix_dir)
      std::printf("install: %s%s\n", session().search.exec_prefix_dir, "");
    else
      std::printf("install: %s%s\n", kStandardExecPrefix, machine_suffix);
    std::printf(
        "programs: %s\n",
        prefix_list_join(&session().search.exec_prefixes, "", false, false));
    std::printf("libraries: %s\n",
                prefix_list_join(&session().search.startfile_prefixes, "",
                                 false, true));
    return true;
  }
  if (v.x_print_file_name_) {
    char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                        v.x_print_file_name_, R_OK, true);
    // A file that is not found is answered with the name itself: -print-file-name=foo.a prints
    // foo.a. A script sees the failure from the missing directory, not from the status.
    std::puts(found ? found : v.x_print_file_name_);
    std::free(found);
    return true;
  }
  if (v.x_print_prog_name_) {
    char *found = prefix_list_find_file(&session().search.exec_prefixes,
                                        v.x_print_prog_name_, X_OK, false);
    std::puts(found ? found : v.x_print_prog_name_);
    std::free(found);
    return true;
  }
  if (v.x_print_multi_lib) {
    multilib_print_list(stdout);
    return true;
  }
  if (v.x_print_multi_directory) {
    std::puts(session().search.multilib_dir ? session().search.multilib_dir
                                            : ".");
    return true;
  }
  if (v.x_print_multiarch) {
    std::puts(session().search.multiarch_dir ? session().search.multiarch_dir
                                             : "");
    return true;
  }
  if (v.x_print_sysroot) {
    // Without a system root nothing is printed, not even an empty line, yet the query still counts
    // as answered and ends the run.
    if (session().search.target_system_root) {
      if (session().search.target_sysroot_suffix)
        std::printf("%s%s\n", session().search.target_system_root,
                    session().search.target_sysroot_suffix);
      else
        std::puts(session().search.target_system_root);
    }
    return true;
  }
  if (v.x_print_multi_os_directory) {
    std::puts(session().search.multilib_os_dir
                  ? session().search.multilib_os_dir
                  : ".");
    return true;
  }
  if (v.x_print_sysroot_headers_suffix) {
    if (spec_empty("sysroot_hdrs_suffix_spec"))
      fatal_error("not configured with sysroot headers suffix");
    std::puts(session().search.target_sysroot_hdrs_suffix
                  ? session().search.target_sysroot_hdrs_suffix
                  : "");
    return true;
  }
  return false;
}

} // namespace

// An answer that was written ends the run with status 0 even after an error
// was reported (an unrecognized option, a missing input): scripts take the
// answer of `$CC $CFLAGS -print-file-name=...` as it comes.
int driver_answer_queries(int input_total) {
  // A result of 0 or more is the exit status and ends the run; -1 lets driver_main go on to
  // compile. The -print options come first, so they win over --help and --version.
  opt_values &v = opt_global_values;
  if (answer_print_query())
    return 0;
  if (session().request.print_help_given) {
    print_help(diag_program_name);
    // Under -v the help does not end the run: the sub-processes add theirs, and driver_main prints
    // the bug-report lines at the very end. The flush keeps the driver's text ahead of what they
    // write.
    if (v.x_v) {
      std::putchar('\n');
      stream_flush_checked(stdout);
    } else {
      print_bug_report();
      return 0;
    }
  }
  if (session().request.print_version_given) {
    std::printf("%s %s%s\n", diag_program_name, kPackage, kVersion);
    std::fputs(kLegalNotice, stdout);
    if (v.x_v) {
      std::putchar('\n');
      stream_flush_checked(stdout);
    } else {
      return 0;
    }
  }
  // These lines go to stderr, which keeps them apart from preprocessed or other output on stdout.
  if (v.x_v) {
    std::fprintf(stderr, "Target: %s\n", kMachine);
    std::fprintf(stderr, "Configured with: %s\n", kConfiguredWith);
    std::fprintf(stderr, "Thread model: %s\n", "posix");
    const char *spec_version = session().specs.texts.compiler_version_text
                                   ? session().specs.texts.compiler_version_text
                                   : "";
    // The version in the specs can differ from the driver's own when a spec file sets another
    // compiler version. Both are shown then, so the user can see which compiler is really run.
    if (std::strcmp(spec_version, kVersion) == 0)
      std::fprintf(stderr, "zor version %s %s\n", kVersion, kPackage);
    else
      std::fprintf(stderr, "zor driver version %s %sexecuting zor version %s\n",
                   kVersion, kPackage, spec_version);
    // Without an input the lines are the whole answer and end the run with
    // status 0, also after an error, like the -print-* answers.  A named
    // input that is missing keeps the run from being such an answer: its
    // error decides the status.
    if (input_total == 0)
      return session().request.missing_input_count == 0 ? 0
                                                        : driver_exit_status();
  }
  return -1;
}

int driver_main(int argc, char **argv) {
  const char *program = argv[0];
  if (const char *slash = std::strrchr(program, '/'))
    program = slash + 1;
  // Start-up.  A closed standard stream stays failing: a file opened later
  // must not receive the driver's text in its place, nor become the
  // standard input of the programs it runs.  When its number cannot be
  // held, the run ends before anything is opened.
  if (!std_descriptors_hold_closed(true)) {
    std::fprintf(stderr,
                 "%s: fatal error: cannot hold a closed standard stream open "
                 "on /dev/null: %s\ncompilation terminated.\n",
                 program, error_text(errno));
    return 1;
  }
  diag_program_name = program;
  alloc_set_program_name(program);

  // The run's one session: everything below works on it, and it lives until
  // the process exits.
  driver_session &run = driver_session_fresh();

  char **original = argv;
  // The expansion changes argv only if it had something to replace, so a changed pointer is the
  // sign that a response file was used.
  argv_expand_response_files(&argc, &argv);
  if (argv != original) {
    run.request.response_file_given = true;
    run.request.expanded_argv = argv;
  }

  // The parameters are registered and then frozen before the option values are set up and the
  // command line is decoded.
  params_register_builtin();
  params_freeze();
  opt_values_init(&opt_global_values, &opt_global_explicit);
  unsigned count = 0;
  opt_decode_argv(static_cast<unsigned>(argc), argv, OPT_CLASS_DRIVER,
                  &run.request.decoded_options, &count);

  std_streams_set_unlocked();
  diag_context_init(diag_global, 0);

  // Registered this early so that fatal errors and early returns from here on also remove the
  // temporary files when the process exits normally.
  if (std::atexit(tempfile_purge_all) != 0)
    fatal_error("atexit failed");
  driver_signal_handlers_install();
  // The driver may inherit an ignored SIGCHLD from its parent. Children would then be reaped by
  // the system and their exit status lost to a wait.
  std::signal(SIGCHLD, SIG_DFL);
  raise_stack_limit(67108864);
  execute_install();
  multilib_texts_init();

  // Both pointers start at the same array, but only hooked_options is passed on for replacement.
  // decoded_options keeps the original records, and link_inputs reads argv[0] from them.
  run.request.hooked_options = run.request.decoded_options;
  process_command(&count, &run.request.hooked_options);
  // The table must exist before load_specs, as spec files append rows to it. Run later, this call
  // would put a new array in place and drop those rows.
  compilers_init();

  load_specs();
  // Marking needs all the spec texts, so it follows load_specs, and the report on switches that
  // nothing accepted has to wait for the marks.
  validate_switches();
  multilib_select();
  export_environment(argv[0]);
  switch_report_unvalidated();

  // The queries print prefixes, suffixes and multilib directories, so they are answered after all
  // of these are settled, but before missing inputs or earlier errors can stop the run.
  int answer = driver_answer_queries(run.work.input_count);
  if (answer >= 0)
    return driver_output_status(answer);

  // Libraries that the language hook added are inputs too, but not the user's. With 2 inputs that
  // are both added libraries, the user named no file and the run ends here.
  if (run.work.input_count == run.request.added_library_count)
    fatal_error("no input files");
  if (diag_error_seen())
    return driver_output_status(driver_exit_status());

  // compile_inputs stores into outfiles by input index, so the array has to match the input count
  // first.
  outfiles_reset(run.work.input_count);
  compile_inputs();
  link_inputs();

  // compile_inputs empties the failure list after each input it handles, so what is deleted here
  // was put on the list later, mainly by the link step.
  if (driver_error_count())
    tempfile_purge_failure_list();
  tempfile_purge_all();
  time_report_close();
  if (run.request.print_help_given)
    print_bug_report();
  return driver_output_status(driver_exit_status());
}
