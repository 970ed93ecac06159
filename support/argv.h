// Argument vectors: splitting a text into arguments with shell-like quoting,
// writing arguments back in the same quoting, and expanding @file response
// files on a command line.
#ifndef ZOR_SUPPORT_ARGV_H
#define ZOR_SUPPORT_ARGV_H

#include <cstdio>

// A NULL-terminated array of texts; the array and every text are separate
// heap blocks owned by the vector.
typedef char **arg_vector;

// TEXT split into arguments: whitespace separates them, single and double
// quotes group, a backslash takes the next character literally.  Null for a
// null TEXT; an empty or all-whitespace TEXT gives one empty argument.
arg_vector argv_from_string(const char *text);

// A deep copy (new array, new texts); null for null.
arg_vector argv_duplicate(const char *const *vector);

// Writes each argument on a line of its own, quoted so that
// argv_from_string reads it back unchanged.  0 on success, 1 when STREAM is
// null or a write fails.
int argv_write_escaped(const char *const *vector, std::FILE *stream);

// Replaces every @file argument after the program name by the arguments
// written in that file, recursively.  The caller's array and texts are
// never modified: when anything is spliced, *VECTOR becomes a new vector
// owned by the caller and *COUNT its new length.  A file that cannot be
// read as a regular file leaves its argument as typed.  The 2000th @
// argument met ends the process with status 1.
void argv_expand_response_files(int *count, char ***vector);

// Frees every text and the array; null is ignored.
void argv_release(arg_vector vector);
// Number of entries before the NULL; 0 for null.
int argv_count(const char *const *vector);

#endif
