// The C++ build's language hook: rewrites the decoded command line so that
// C++ programs link with the C++ runtime library and the math library,
// compiles .c, .i and .h inputs as C++, and adds -shared-libzor; plus the
// pre-link hook and the memory hooks of the same unit.
#ifndef ZOR_DRIVER_HOOKS_CXX_HOOK_H
#define ZOR_DRIVER_HOOKS_CXX_HOOK_H

#include <cstddef>

struct opt_decoded;

void lang_specific_driver(opt_decoded **options, unsigned *count,
                          int *added_libraries);

// Run before linking when no error has been counted; 0 means success.
int lang_before_link();

// Memory hooks of the unit that nothing calls.
std::size_t mem_hook_round_size(std::size_t size);
void *mem_hook_alloc(std::size_t size);
void *mem_hook_alloc_zeroed(std::size_t count);
void *mem_hook_realloc(void *block, std::size_t size);
void mem_hook_free(void *block);

#endif
