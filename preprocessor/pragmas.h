// Pragmas: the registry of pragmas the reader knows, the #pragma directive
// that looks a pragma up and runs it or hands it on, the pragmas the
// library implements itself ("once", "push_macro", "pop_macro" and, in the
// "ZOR" namespace, "poison", "system_header", "dependency", "warning" and
// "error"), and the _Pragma operator.  A host registers further pragmas
// either with a handler that runs while the directive is read, or as
// deferred pragmas handed out as a PRAGMA token, the line's tokens and a
// PRAGMA_EOL token.  Pragmas nobody registered go to on_unknown_pragma.
#ifndef ZOR_PREPROCESSOR_PRAGMAS_H
#define ZOR_PREPROCESSOR_PRAGMAS_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"
#include "preprocessor/preprocessor.h"

struct prep_instance;
struct prep_ident;

typedef void (*prep_pragma_handler)(prep_instance *reader);

// One registered pragma or pragma namespace.  Entries come from the
// reader's token chunks and live as long as the reader.
struct prep_pragma_entry {
  prep_pragma_entry *next; // next entry of the same list
  prep_ident *name;
  std::uint8_t is_group;    // a namespace
  std::uint8_t own_handler; // implemented by the library
  std::uint8_t as_tokens;   // deferred: handed out as tokens
  // A pragma: macros in its operands are expanded.  A namespace: the
  // pragma name after the namespace name is expanded.
  std::uint8_t expand_operands;
  union {
    prep_pragma_handler handler; // an ordinary pragma
    prep_pragma_entry *list;     // a namespace's entries
    std::uint32_t identifier;    // a deferred pragma: the host's number
  } u;
};

// Flag bits of a saved push_macro definition.
enum : std::uint8_t {
  PREP_PUSHED_SYSTEM = 0x1,    // defined in a system header
  PREP_PUSHED_USED = 0x2,      // the definition had been used
  PREP_PUSHED_UNDEFINED = 0x4, // the name was not defined
  PREP_PUSHED_BUILTIN = 0x8,   // a builtin macro (saved_line = its kind)
  PREP_PUSHED_KEEP = 0x10,     // neither macro nor plain name: left alone
};

// One definition saved by #pragma push_macro (the reader's macro_stack,
// newest first).
struct prep_pushed_macro {
  prep_pushed_macro *next;
  char *name;        // owned copy
  char *saved_text;  // "NAME(params) body\n", owned; none if not a macro
  loc_id saved_line; // the definition's line (a builtin: its kind)
  std::uint8_t flags;
};

// Registers an ordinary pragma NAME (in namespace SPACE, or at the top
// level when SPACE is none) whose HANDLER runs while the directive is read.
void prep_add_pragma(prep_instance *reader, const char *space, const char *name,
                     prep_pragma_handler handler, bool expand_operands);
// The common registration: a new zero-filled entry for NAME, or none after
// an internal error (the registry is then unchanged).
prep_pragma_entry *prep_register_pragma_entry(prep_instance *reader,
                                              const char *space,
                                              const char *name,
                                              bool expand_name);
// Registers the library's own pragmas; called while the reader is made.
void prep_init_builtin_pragmas(prep_instance *reader);

// The number of registry entries (a namespace counts 1 plus its list).
std::size_t prep_count_pragmas(prep_instance *reader);
// The names of every registry entry, namespaces included, as owned texts
// (prep_count_pragmas of them): for a namespace first the names of its
// list, then its own.  For a host that replaces the identifier pool.
char **prep_snapshot_pragma_names(prep_instance *reader);
// Gives each entry, in the snapshot's order, the node of its saved name
// interned anew; frees the texts and the array.
void prep_reinstate_pragma_names(prep_instance *reader, char **names);

// The #pragma directive.
void prep_run_pragma(prep_instance *reader);
// The _Pragma operator after its name was read outside a directive: 1 when
// a pragma string was run, 0 after the error.
int prep_pragma_operator(prep_instance *reader);
// Reads "(" string ")" and gives the string token, or none.  An EOF met on
// the way is put back.
const prep_lexeme *prep_read_pragma_string(prep_instance *reader);

// Deferred pragmas met while macro arguments are gathered: PRAGMA, the
// line's tokens and PRAGMA_EOL are kept aside (copies of the tokens) and
// handed out before the expansion.
struct prep_pragma_tokens {
  prep_lexeme *items;
  std::size_t count;
  std::size_t capacity;
};
// PRAGMA_TOKEN was read while gathering arguments: copies it and the tokens
// after it up to and including PRAGMA_EOL (or up to EOF, which is put back)
// into SAVED, then puts the gathering state back.
void prep_keep_argument_pragma(prep_instance *reader,
                               const prep_lexeme *pragma_token,
                               prep_pragma_tokens *saved);
// Pushes the kept pragma tokens so that they are read first, in the order
// met, followed by a padding token standing for NAME (none inside a
// directive).  Call after the expansion itself was pushed.  SAVED is
// emptied.  True when there were tokens to push.
bool prep_push_argument_pragmas(prep_instance *reader,
                                prep_pragma_tokens *saved,
                                const prep_lexeme *name);
void prep_release_pragma_tokens(prep_pragma_tokens *saved);

// Frees the definitions left on the push_macro stack.
void prep_free_pushed_macros(prep_instance *reader);

#endif
