// The driver's process-wide command-line and main-program state that the
// spec interpreter, the spec functions and the executor read: what the
// command line asked for (-save-temps, -fcompare-debug, the pass-through
// lists, the installation prefix) and where the main program's loop stands
// (the current input and compilers row, the output file of every input).
// Command-line processing and the main program fill it in; everything lives
// until exit.
#ifndef ZOR_DRIVER_DRIVER_STATE_H
#define ZOR_DRIVER_DRIVER_STATE_H

#include <cstddef>

#include "support/vec.h"

struct compiler_row;

// Installation prefix of the driver's files, from "ZOR_EXEC_PREFIX" or from
// relocation; none when neither gave one.
extern char *exec_prefix_dir;
// Prefix of the sibling programs.
extern const char *libexec_prefix_dir;

// 0 off; 1 -save-temps or -save-temps=cwd; 2 -save-temps=obj.
extern int save_temps_mode;
// With -save-temps=obj and -o: the -o text cut at the first '.' of its base
// name, and its length; none otherwise.
extern char *save_temps_prefix;
extern std::size_t save_temps_prefix_length;

// 0 off, 1 on; negative while the second switch set of -fcompare-debug is
// made and while the second compilation runs.
extern int compare_debug_mode;
// The -fcompare-debug option text ("-gtoggle"), or none.
extern const char *compare_debug_option;

// Pass-through lists for the preprocessor (-Wp, -Xpreprocessor), the
// assembler (-Wa, -Xassembler) and the linker (%x); heap texts.
extern vec<char *> preprocessor_options;
extern vec<char *> assembler_options;
extern vec<char *> linker_options;
void preprocessor_passthrough_add(const char *text, std::size_t length);
void assembler_passthrough_add(const char *text, std::size_t length);
void linker_passthrough_add(const char *text, std::size_t length);

// Main program: one output-file slot per input (the file each input's
// compilation produced, or none), the input being compiled, the row that
// compiles it, whether several inputs go to one compiler run, and whether
// @file expansion changed the driver's own command line.
extern const char **outfiles;
extern int input_index;
extern const compiler_row *current_compiler_row;
extern bool combine_inputs;
extern bool response_file_given;

// Gives every input an empty output-file slot (after the inputs are known).
void outfiles_reset(int count);

#endif
