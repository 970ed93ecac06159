// The compilers table: for each input suffix or language, the spec that
// turns such an input into its outputs.
#ifndef ZOR_DRIVER_COMPILERS_H
#define ZOR_DRIVER_COMPILERS_H

struct compiler_row {
  // ".c", "-" for standard input, or '@' and a language name ("@c++").
  const char *suffix;
  // '@' and a language: an alias row; '#' and a name: not installed.
  const char *spec;
  // What %C expands for this row instead of the cpp spec, or null.
  const char *cpp_spec;
  int combinable;
  int needs_preprocessing;
};

// Copies the built-in rows and their end row into a new heap array.
void compilers_init();
// Appends a row (as spec files do): the given suffix and spec, no
// preprocessor spec, not combinable.
void compilers_append(const char *suffix, const char *spec);

#endif
