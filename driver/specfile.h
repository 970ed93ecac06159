// Spec files: reading a file that redefines, extends and renames named
// specs, replaces the link command and adds compilers rows; and -dumpspecs,
// which writes the named specs and the link command in the same format.
#ifndef ZOR_DRIVER_SPECFILE_H
#define ZOR_DRIVER_SPECFILE_H

#include <cstdio>

// Deepest nesting of %include directives (and include spec functions
// reading files that include others).
constexpr int specfile_max_nesting = 64;

// Reads FILE and applies it.  MAIN forbids % directives (the "specs" files);
// USER is stored with every named spec the file defines.
void specfile_load(const char *file, bool main, bool user);

// Reads FILE, a heap text that the call takes over, as a file included by
// another (not MAIN), and frees it afterwards: with the session, should an
// error in it end the run.
void specfile_include(char *file, bool user);

// Skips blanks, tabs, newlines and comment lines from P; stops on the
// second of three newlines in a row so that a blank line can end an empty
// spec.
const char *specfile_skip_space(const char *p);

// Writes every named spec and the link command to OUT in spec-file format,
// first building the built-in list when no spec is defined yet.
void specs_dump(std::FILE *out);

#endif
