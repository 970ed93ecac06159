// The directive API: the host's access to the settings and the callback
// block, and predefined macros given as text.  Assertions and the rest of
// the API belong to the directive-API component; predefined macros are
// run as #define lines.
#ifndef ZOR_PREPROCESSOR_API_H
#define ZOR_PREPROCESSOR_API_H

#include "preprocessor/reader.h"

struct prep_dep_lists;

prep_settings *prep_settings_of(prep_instance *reader);
prep_hooks *prep_hooks_of(prep_instance *reader);
void prep_install_hooks(prep_instance *reader, const prep_hooks *hooks);
// The reader's dependency lists, created on first use.
prep_dep_lists *prep_dep_lists_of(prep_instance *reader);

// Defines a macro from "NAME" or "NAME VALUE" text.
void prep_define_predefined(prep_instance *reader, const char *definition);
// The body of an object-like macro spelled as text ("VALUE", "" when
// empty; valid until the next call), or none when NODE is not a macro with
// a definition.
const char *prep_predefined_text(prep_instance *reader, prep_ident *node);

#endif
