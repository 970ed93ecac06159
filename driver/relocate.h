// Path-prefix translation: directories under the standard prefix are
// rewritten in terms of a component key that an environment variable can
// move, and dir/../ pieces are removed where dir does not exist.
#ifndef ZOR_DRIVER_RELOCATE_H
#define ZOR_DRIVER_RELOCATE_H

#include <cstddef>

// The standard prefix becomes a copy of the first LENGTH bytes of TEXT.
void path_set_standard_prefix(const char *text, std::size_t length);

// PATH translated for the component KEY (or null): a new heap text.
char *path_relocate(const char *path, const char *key);

// Expands a leading "@KEY" (through KEY_ROOT or the standard prefix) or
// "$VAR" (through VAR or "/usr") repeatedly.  TEXT must be a heap text; it is
// freed when a new text is made.  A key or variable met a second time in one
// expansion (a value that refers back to itself) is taken as unset.
char *path_expand_key(char *text);

#endif
