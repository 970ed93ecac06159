// Pragmas.  The registry of pragmas and their handlers belongs to the
// pragma component; the reader registers the builtin ones through this
// entry point, which registers none until that component lands.
#ifndef ZOR_PREPROCESSOR_PRAGMAS_H
#define ZOR_PREPROCESSOR_PRAGMAS_H

struct prep_instance;

void prep_init_builtin_pragmas(prep_instance *reader);

#endif
