// Named specs: the process-wide list that maps a spec name to its current
// text, the operation that defines or replaces a spec, the built-in list
// with the target's additions, and the link command.
#ifndef ZOR_DRIVER_SPECS_H
#define ZOR_DRIVER_SPECS_H

#include <cstddef>
#include <string>

// One named spec.
struct spec_node {
  const char *name;
  // Storage for the current text of nodes without a variable of their own.
  const char *own_text;
  // Where the current text lives: a driver variable for the built-in named
  // specs (read directly by the letter escapes), else &own_text.
  const char **text_slot;
  spec_node *next;
  int name_length;
  // The current text came from a user spec file (-specs=, include_noerr).
  bool user;
  // The current text is a heap copy made by spec_define.
  bool owned;
};

// One row of the target's constant spec table; ended by a row without name.
struct target_spec_row {
  const char *name;
  const char *text;
};

// A new text holding the first N characters of TEXT.
char *substring_dup(const char *text, std::size_t n);

// Keeps TEXT reachable until the session ends.  Replaced spec texts go here
// rather than being freed, because an expansion in progress may still be
// reading them (a spec file included during expansion can redefine or rename
// its spec).
void driver_keep_text(const char *text);

// The node named by the first LENGTH characters of NAME, or null.
spec_node *spec_lookup(const char *name, std::size_t length);
// The same for a NUL-terminated name.
spec_node *spec_lookup(const char *name);
// The current text of the named spec, or null when there is no such spec or
// it has no text.
const char *spec_text_of(const char *name);

// Defines or replaces the named spec.  A TEXT of '+' followed by a
// whitespace character appends the rest to the old text.
void spec_define(const char *name, const char *text, bool user);

// Builds the list from the built-in named specs followed by the target
// specs, and rewrites the libzor and link specs.
void spec_list_init_builtin();

// Replaces the link command by TEXT, a heap text now owned by the driver.
void link_command_set(char *text);

// Appends the static-or-shared choice for runtime library STATIC_NAME (with
// its exception-handling library EH_NAME) to *BUFFER.
void spec_runtime_lib_variants(std::string *buffer, const char *static_name,
                               const char *eh_name);

#endif
