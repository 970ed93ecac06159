#include "preprocessor/deps.h"

void prep_deps_push_default_target(prep_instance *, const char *) {}
void prep_deps_write_rule(prep_instance *, std::FILE *, unsigned) {}
void prep_deps_write_phony(prep_instance *, std::FILE *) {}
void prep_deps_release(prep_instance *) {}
