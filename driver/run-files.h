// The files of one run that nothing the driver does may write over or
// remove: its inputs, the outputs asked for, and the intermediate files
// -save-temps has kept.
#ifndef ZOR_DRIVER_RUN_FILES_H
#define ZOR_DRIVER_RUN_FILES_H

// The input of the run that NAME is, by the same path or as the same file
// (device and inode) under another name; null when it is none.  Only
// regular files count: an input that is a device, a FIFO, a socket or a
// directory (/dev/null), or that is missing, is none, and so are standard
// input and the linker's words (-l, -Wl,).
const char *run_files_input_named(const char *name);

// Before anything runs: every output asked for (each -o file, or the default
// output of the last step: an input's object under -c, its assembly under
// -S, a.out for a link) that is one of the inputs is the error "input file
// %qs is the same as output file".  False when there was one.  Reads the
// compilers row chosen for each input.
bool run_files_check_outputs();

// Under -save-temps: whether NAME, an intermediate file kept in place of a
// temporary one (never a file the user asked for, such as the .d of -MD),
// may be kept as a file of the current input.  It may not when it is an input
// of the run, an -o file, or a file that another input kept; the first refusal
// for an input and name is reported as a warning, and the caller uses a
// temporary file instead.  A name it may keep is remembered as the current
// input's.
bool run_files_may_save(const char *name);

#endif
