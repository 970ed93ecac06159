// Allocation that never returns failure, process exit with a clean-up hook,
// error-number texts and the stack-limit raise.
#ifndef ZOR_SUPPORT_ALLOC_H
#define ZOR_SUPPORT_ALLOC_H

#include <cstddef>

// Program name printed in the out-of-memory line; empty until set.
extern const char *alloc_program_name;
// Optional hook run by exit_with_hook with the exit status; never set by
// the programs themselves.
extern void (*exit_cleanup_hook)(int status);

void alloc_set_program_name(const char *name);

void *malloc_or_exit(std::size_t size);
void *calloc_or_exit(std::size_t count, std::size_t size);
void *realloc_or_exit(void *block, std::size_t size);
void *memdup_or_exit(const void *source, std::size_t copy_size,
                     std::size_t alloc_size);
char *strdup_or_exit(const char *text);

[[noreturn]] void alloc_failed(std::size_t size);
[[noreturn]] void exit_with_hook(int status);

// strerror's text, or "undocumented error #N" in a static buffer.  Never
// null; not owned by the caller.
const char *error_text(int errnum);

void raise_stack_limit(unsigned long bytes);

#endif
