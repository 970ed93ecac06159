// The directive API: the host drives the macro and assertion tables from
// option text (definitions, undefinitions and assertions given on its
// command line, and its built-in definitions) through one-line directives
// run by the ordinary handlers, and reaches the reader's settings, hooks and
// dependency lists.
#ifndef ZOR_PREPROCESSOR_API_H
#define ZOR_PREPROCESSOR_API_H

#include "preprocessor/reader.h"

struct prep_dep_lists;

prep_settings *prep_settings_of(prep_instance *reader);
prep_hooks *prep_hooks_of(prep_instance *reader);
// Copies every slot of HOOKS.
void prep_install_hooks(prep_instance *reader, const prep_hooks *hooks);
// The reader's dependency lists, created on first use.
prep_dep_lists *prep_dep_lists_of(prep_instance *reader);

// Defines a macro from "NAME" (defined as 1), "NAME=VALUE" or
// "F(params)=VALUE"; the first "=" separates name and value.
void prep_define_macro(prep_instance *reader, const char *text);
// prep_define_macro of the formatted text.
void prep_define_printf(prep_instance *reader, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
// Defines a macro from a complete #define body ("NAME VALUE"), unchanged.
void prep_define_predefined(prep_instance *reader, const char *definition);
void prep_undefine_macro(prep_instance *reader, const char *name);
// Asserts "PREDICATE=ANSWER" as #PREDICATE(ANSWER) ("PREDICATE" alone is
// run as it stands).
void prep_add_assertion(prep_instance *reader, const char *text);
// Removes the answer "PREDICATE=ANSWER", or every answer of "PREDICATE".
void prep_remove_assertion(prep_instance *reader, const char *text);
// Makes every identifier a plain one: macros and assertions vanish and
// poisoned names are usable again.  Nothing is freed.
void prep_clear_all_macros(prep_instance *reader);

// The body of an object-like macro spelled as text ("VALUE", "" when
// empty; valid until the next call), or none when NODE is not a macro with
// a definition.
const char *prep_predefined_text(prep_instance *reader, prep_ident *node);

#endif
