// Spec functions: the routines that %:NAME(ARGS) calls with the expanded
// arguments.  Each returns no text or a text that the interpreter expands
// in place of the call.
#ifndef ZOR_DRIVER_SPEC_FUNCTIONS_H
#define ZOR_DRIVER_SPEC_FUNCTIONS_H

using spec_function_handler = const char *(*)(int argc, const char **argv);

struct spec_function_row {
  const char *name;
  spec_function_handler handler;
};

// 16 rows and an end row without name.
extern const spec_function_row spec_function_table[17];

// The row named exactly NAME, or none.
const spec_function_row *spec_function_lookup(const char *name);

const char *getenv_spec_function(int argc, const char **argv);
const char *if_exists_spec_function(int argc, const char **argv);
const char *if_exists_else_spec_function(int argc, const char **argv);
const char *replace_outfile_spec_function(int argc, const char **argv);
const char *remove_outfile_spec_function(int argc, const char **argv);
const char *version_compare_spec_function(int argc, const char **argv);
const char *include_spec_function(int argc, const char **argv);
const char *include_noerr_spec_function(int argc, const char **argv);
const char *find_file_spec_function(int argc, const char **argv);
const char *find_plugindir_spec_function(int argc, const char **argv);
const char *print_asm_header_spec_function(int argc, const char **argv);
const char *compare_debug_dump_opt_spec_function(int argc, const char **argv);
const char *compare_debug_self_opt_spec_function(int argc, const char **argv);
const char *compare_debug_auxbase_opt_spec_function(int argc,
                                                    const char **argv);
const char *pass_through_libs_spec_function(int argc, const char **argv);
const char *replace_extension_spec_function(int argc, const char **argv);

// Order of two version numbers made of dot-separated decimal numbers
// without leading zeros (strverscmp's sign); anything else is fatal.
int compare_version_strings(const char *v1, const char *v2);

#endif
