#include "preprocessor/pragmas.h"

void prep_init_builtin_pragmas(prep_instance *) {}
