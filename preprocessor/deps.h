// Dependency output.  The dependency lists and the make-rule writer belong
// to the dependency component; the reader reaches them only through these
// entry points, which record nothing until that component lands.
#ifndef ZOR_PREPROCESSOR_DEPS_H
#define ZOR_PREPROCESSOR_DEPS_H

#include <cstdio>

struct prep_instance;

// Creates the reader's dependency lists when absent and adds the default
// target derived from the main file's name.
void prep_deps_push_default_target(prep_instance *reader, const char *name);
void prep_deps_write_rule(prep_instance *reader, std::FILE *stream,
                          unsigned column_limit);
void prep_deps_write_phony(prep_instance *reader, std::FILE *stream);
void prep_deps_release(prep_instance *reader);

#endif
