// One driver run: what the command line asked for, the switches, inputs and
// output files, the search paths with the multilib choice, the named specs
// and the spec interpreter's working state, gathered in one record.
// driver_main starts the one process-wide instance; every unit reaches it
// through session().  Tests and the fuzz targets begin each case with a
// fresh session.
#ifndef ZOR_DRIVER_SESSION_H
#define ZOR_DRIVER_SESSION_H

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "driver/prefix.h"
#include "driver/spec-tables.h"
#include "driver/specfile.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "support/regex-pattern.h"
#include "support/relpath.h"
#include "support/vec.h"
#include "zor-config.h"

struct opt_decoded;
struct opt_handler_set;

// The handler set of self specs applied before command-line processing has
// installed the driver's own: driver options are saved as switches, the
// rest goes to the common and target handlers.
extern const opt_handler_set self_spec_fallback_handlers;

// What the command line asked for.  Command-line processing fills it in.
struct driver_request {
  ~driver_request();

  // The decoded command line as the decoder made it and after the
  // language hook, and the argument vector after @file expansion; kept
  // until the session ends.
  opt_decoded *decoded_options = nullptr;
  opt_decoded *hooked_options = nullptr;
  char **expanded_argv = nullptr;
  // @file expansion changed the driver's own command line.
  bool response_file_given = false;

  // The relative-prefix function in use: unresolved under
  // -no-canonical-prefixes, else resolved.
  relative_prefix_fn relative_prefix_choice = relative_prefix_resolved;
  // Set to 1 by the preprocessor build's hook on entry: --help,
  // --target-help and --version then also go to the preprocessor.
  int driver_is_preprocessor = 0;
  // Inputs that the language hook added as libraries.
  int added_library_count = 0;
  // Inputs named on the command line that do not exist (each reported).
  int missing_input_count = 0;
  // -c, -S or -E is present.
  bool compile_only_given = false;
  // The -x language in force, or none after -x none.
  const char *input_language = nullptr;
  // The input count when the last -x other than none was given; -1 at
  // start.
  int last_language_input_count = -1;
  // --version given.
  bool print_version_given = false;
  // --help given: a blank line goes before each echoed command.
  bool print_help_given = false;
  // 0; 1 after --target-help; 2 after --help=.
  int subprocess_help_mode = 0;
  // -o given, and its text (in the interpreter's keep arena).
  bool output_given = false;
  char *output_text = nullptr;
  // How many -### options were given: commands are echoed, quoted, never
  // run.
  int verbose_only_count = 0;
  // The stream of -time=FILE records, or none; the file's name, and the
  // error number of the first record that did not arrive (0 while none).
  std::FILE *time_report_stream = nullptr;
  std::string time_report_name;
  int time_report_errno = 0;
  // The -specs= file names in command-line order.
  vec<const char *> user_spec_files;

  // 0 off; 1 -save-temps or -save-temps=cwd; 2 -save-temps=obj.
  int save_temps_mode = 0;
  // With -save-temps=obj and -o: the -o text cut at the first '.' of its
  // base name, and its length; none otherwise.
  char *save_temps_prefix = nullptr;
  std::size_t save_temps_prefix_length = 0;

  // 0 off, 1 on; negative while the second switch set of -fcompare-debug
  // is made and while the second compilation runs.
  int compare_debug_mode = 0;
  // The -fcompare-debug option text ("-gtoggle"), or none.
  const char *compare_debug_option = nullptr;
  // -fcompare-debug-second given.
  bool compare_debug_second = false;

  // The handler set through which self-spec words are applied.
  // Command-line processing points it at the driver's own set.
  const opt_handler_set *self_spec_handlers = &self_spec_fallback_handlers;
};

// One saved switch vector of -fcompare-debug.
struct switch_set {
  int count;
  int capacity;
  driver_switch *array;
};

// Files known by name and by device and inode, each mapped to the name it
// was given under.
struct run_file_set {
  std::unordered_map<std::string, const char *> names;
  std::map<std::pair<dev_t, ino_t>, const char *> files;
};

// The switches, the inputs and their output files, where the main loop
// stands, the compilers table and what execution accumulated.
struct driver_work {
  ~driver_work();

  // The switch vector: command-line order, then switches added by self
  // specs; its count and allocated records.
  driver_switch *switches = nullptr;
  int switch_count = 0;
  int switch_capacity = 0;

  // The input vector.
  input_file *inputs = nullptr;
  int input_count = 0;
  int input_capacity = 0;
  // One flag per input: the input goes to the linker as it is.
  bool *explicit_link = nullptr;
  // One output-file slot per input: the file each input's compilation
  // produced, or none.
  const char **outfiles = nullptr;
  // The input being compiled, the row that compiles it, and whether
  // several inputs go to one compiler run.
  int input_index = 0;
  const compiler_row *current_compiler_row = nullptr;
  bool combine_inputs = false;

  // Pass-through lists for the preprocessor (-Wp, -Xpreprocessor), the
  // assembler (-Wa, -Xassembler) and the linker (%x); texts in the
  // interpreter's keep arena.
  vec<char *> preprocessor_options;
  vec<char *> assembler_options;
  vec<char *> linker_options;

  // The compilers table: a heap array ended by a row whose suffix and spec
  // are null, and its row count (the end row not counted); null until
  // compilers_init.  Rows allocated, the end row included; grows by
  // doubling so that a spec file with very many rows costs linear time.
  compiler_row *compilers = nullptr;
  int compiler_count = 0;
  std::size_t compiler_capacity = 0;

  // Commands executed or, under -###, echoed.
  int execute_count = 0;
  // The greatest exit status of a failing child; 1 at start.
  int greatest_exit_status = 1;
  // Children that died of SIGPIPE.
  int child_signal_count = 0;
  // The exported option text, freed once a new one replaced it.
  char *previous_options_text = nullptr;

  // -fcompare-debug: the first and second switch sets; the dump file of
  // the first and of the second compilation (heap texts or none); the
  // remembered -auxbase option of the second compilation; and the random
  // seed shared by one first and one second compilation.
  switch_set first_set{};
  switch_set second_set{};
  char *compare_debug_dump_first = nullptr;
  char *compare_debug_dump_second = nullptr;
  const char *compare_debug_auxbase_opt = nullptr;
  char compare_debug_seed[64] = {};

  // The files the run must keep (run-files.h): its inputs and its -o files,
  // made for the input and switch counts recorded beside them; the names
  // -save-temps kept, each with the input that kept it; and the names
  // refused already, with the refusing input.
  run_file_set run_inputs;
  run_file_set run_outputs;
  int run_files_input_count = -1;
  int run_files_switch_count = -1;
  std::unordered_map<std::string, int> saved_names;
  std::set<std::pair<std::string, int>> refused_saved_names;
};

// The search paths and the multilib choice.
struct driver_search {
  ~driver_search();

  // The exec, startfile and include lists.
  search_path_list exec_prefixes = {nullptr, 0, "exec"};
  search_path_list startfile_prefixes = {nullptr, 0, "startfile"};
  search_path_list include_prefixes = {nullptr, 0, "include"};

  // Installation prefix of the driver's files, from "ZOR_EXEC_PREFIX" or
  // from relocation; none when neither gave one.
  char *exec_prefix_dir = nullptr;
  // Prefix of the sibling programs.
  const char *libexec_prefix_dir = ZOR_STANDARD_LIBEXEC_PREFIX;
  // The standard prefix ("/usr" until path_set_standard_prefix), and
  // whether it is a heap copy of this session's.
  const char *path_standard_prefix = "/usr";
  bool standard_prefix_owned = false;

  // The target system root ("/usr/TARGET" until --sysroot=
  // or relocation changes it; null when there is none), whether it
  // changed, and the suffixes that the sysroot_suffix_spec and
  // sysroot_hdrs_suffix_spec specs yield (null when they yield none).
  const char *target_system_root = ZOR_TARGET_SYSTEM_ROOT;
  bool target_system_root_changed = false;
  const char *target_sysroot_suffix = nullptr;
  const char *target_sysroot_hdrs_suffix = nullptr;

  // Results of multilib_select; null for the default variant or when
  // unset.
  const char *multilib_dir = nullptr;
  const char *multilib_os_dir = nullptr;
  const char *multiarch_dir = nullptr;
  // The words of the multilib_defaults spec and the words the live
  // switches use, each built on first need; and the texts the results
  // point into.
  std::vector<std::string_view> default_words;
  bool defaults_made = false;
  std::vector<std::string_view> used_words;
  bool used_made = false;
  std::vector<char *> owned_texts;
};

// A spec file being read, by its device and inode.
struct open_specfile {
  dev_t device;
  ino_t inode;
};

// The named specs, the link command and the spec files being read.
struct driver_specs {
  driver_specs();
  ~driver_specs();

  // The current texts of the built-in named specs, and their list nodes,
  // whose text slots point into the texts.
  builtin_spec_text_record texts = builtin_spec_text_start;
  spec_node builtin_spec_nodes[BUILTIN_SPEC_COUNT];

  // Head of the spec list; null until the list is built.
  spec_node *spec_list_head = nullptr;
  // The link command: expanded for the link step, replaced by spec files;
  // whether it is a heap text of this session's.
  const char *link_command_text = builtin_link_command;
  bool link_command_owned = false;
  // The 75 target nodes, once spec_list_init_builtin made them.
  spec_node *target_nodes = nullptr;
  // Nodes in the list, and the index of every node by name that long
  // lists switch to.
  int node_count = 0;
  bool index_active = false;
  std::unordered_map<std::string_view, spec_node *> spec_index;
  // Replaced texts that an expansion in progress may still read.
  std::vector<const char *> kept_texts;
  // The spec files being read, outermost first, so that a file reaching
  // itself through %include is caught instead of recursing until the stack
  // runs out.
  open_specfile nesting[specfile_max_nesting];
  int nesting_depth = 0;
  // The heap texts that the spec-file reader holds while it reads (see
  // specfile.cc); the ones left when the session ends are freed with it.
  std::vector<char *> held_texts;
};

// The arguments of the command being built.  The texts are not owned by
// the buffer; they live as long as the session.  A null entry stands where
// execute() cut the vector at a "|".
using arg_buffer = vec<const char *>;

// One temporary-file name per suffix and kind.
struct temp_name_record {
  const char *suffix;
  std::size_t suffix_length;
  int unique; // 1 for names made by %u, %U and %j
  const char *file_name;
  std::size_t file_name_length;
  temp_name_record *next;
};

// The current input, set by input_set_current.
struct current_input_info {
  const char *name;
  std::size_t length;
  const char *base_name;            // after the last '/'
  std::size_t base_length;          // without the suffix
  std::size_t suffixed_base_length; // with it
  const char *suffix;               // after the last '.', or ""
};

// The switches by the first character of their text, for the braced
// conditions.  Self specs may rebuild the switch vector between uses, so
// the index remembers which vector, count and first and last texts it was
// built from.
struct first_char_index {
  const driver_switch *base = nullptr;
  int count = -1;
  const char *first_text = nullptr;
  const char *last_text = nullptr;
  std::vector<int> by_first[256];
};

struct arena_chunk;
struct spec_function_call;

// The spec interpreter's working state.
struct spec_interpreter {
  spec_interpreter();
  ~spec_interpreter();

  // The arguments of the command being built.
  arg_buffer spec_args;
  // The argument being built, whether one has begun (possibly empty), and
  // its flags: delete it (%d), it is the output file (%W), a library (%l
  // and friends) or a linker script (%T).
  std::string pending;
  bool arg_begun = false;
  bool delete_this_arg = false;
  bool this_is_output_file = false;
  bool this_is_library_file = false;
  bool this_is_linker_script = false;
  // The suffix that %* uses in place of the input's (%{.S:...}), or none.
  const char *suffix_subst = nullptr;
  // Chunks holding the finished arguments and the other texts the
  // interpreter makes; they live as long as the session.
  arena_chunk *arena = nullptr;

  // How many spec functions are being evaluated, and the calls whose
  // arguments are expanding or whose function runs, innermost first.
  int spec_function_depth = 0;
  spec_function_call *function_calls = nullptr;
  // How deeply spec texts are nested inside one another (named specs,
  // brace bodies, spec-function results).
  int nesting = 0;
  // Expansions made for the outermost text, and the bound past which it
  // is given up on.
  long expansions = 0;
  long max_expansions = 0;

  // The temporary-file names made so far, and the most recent one (the
  // pipeline's temp base), or none.
  temp_name_record *temp_names = nullptr;
  const char *spec_last_temp_name = nullptr;
  // The current input.
  current_input_info current_input{};
  // Whether the innermost braced condition being expanded chose its body
  // because -save-temps was given: a %b or %B name there stands where a
  // temporary file stands without -save-temps (%{save-temps*:%b.i}
  // beside %{!save-temps*:%g.i}), so it is a kept intermediate file.
  bool in_save_temps_body = false;
  // The switch index of the braced conditions.
  first_char_index switch_index;
  // The version-number pattern of version-compare, compiled on first use.
  rgx_pattern version_pattern{};
  bool version_pattern_compiled = false;

  // The expander's operations that the brace evaluator and the spec
  // functions call back into (the expander calls both in turn); see
  // spec-expand.h.
  int (*expand_range)(const char *spec, std::size_t length, bool literal,
                      const char *matched);
  void (*emit_switch)(int index, bool omit_first);
  void (*clear_suffix_substitute)();
  int (*expand_fresh)(const char *spec);
  const char *(*keep_text)(const char *text, std::size_t n);
};

struct driver_session {
  driver_request request;
  driver_work work;
  driver_search search;
  driver_specs specs;
  spec_interpreter interp;
};

// The process-wide session, made on first use when driver_main has not
// started one.
extern driver_session *driver_session_current;
driver_session &driver_session_first();
inline driver_session &session() {
  return driver_session_current ? *driver_session_current
                                : driver_session_first();
}

// Ends the current session (freeing what it holds, removing the temporary
// files it registered and giving the built-in specs their texts again) and
// starts a fresh one.  driver_main begins with it; so does every test case
// and fuzz input.
driver_session &driver_session_fresh();

// Whether the process environment points at TEXT (putenv keeps the text it
// is given, so such a text must outlive the session).
bool in_process_environment(const char *text);

// Appends a copy of the first LENGTH bytes of TEXT to the pass-through list
// of the preprocessor, the assembler or the linker.
void preprocessor_passthrough_add(const char *text, std::size_t length);
void assembler_passthrough_add(const char *text, std::size_t length);
void linker_passthrough_add(const char *text, std::size_t length);

// Gives every input an empty output-file slot (after the inputs are known).
void outfiles_reset(int count);

#endif
