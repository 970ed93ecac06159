// The spec interpreter: turns a spec text into the argument vectors of the
// commands the driver runs and hands each finished command to the executor.
// Ordinary characters build arguments, blanks and tabs separate them, a
// newline ends a command, "|" separates pipeline stages, and %-escapes
// insert file names, temporary files, other specs, switches, search
// directories and the results of spec functions.
#ifndef ZOR_DRIVER_SPEC_EXPAND_H
#define ZOR_DRIVER_SPEC_EXPAND_H

#include <cstddef>

// 0 on success, -1 on failure, or the non-zero result of a command.  With
// LITERAL every character is ordinary.  MATCHED is what %* inserts.
int spec_expand(const char *spec, bool literal, const char *matched);
// The same over the LENGTH bytes at SPEC (no terminator needed).
int spec_expand_range(const char *spec, std::size_t length, bool literal,
                      const char *matched);
// Clears the buffer, the per-argument flags and the suffix substitute,
// expands SPEC and finishes any pending argument.
int spec_expand_fresh(const char *spec);
// spec_expand_fresh, then exports the switches and executes the buffer.
int spec_run(const char *spec);

void arg_buffer_push(const char *text, bool delete_always, bool delete_failure);
void arg_buffer_finish_arg();
void arg_buffer_to_response_file(const char *const *texts);
void input_set_current(const char *name);

// Emits switch I as arguments ("-" and its text unless OMIT_FIRST, then its
// separate arguments) and marks it validated; nothing for an ignored one.
void spec_emit_switch(int index, bool omit_first);
// Each text of the NULL-terminated list as an argument of its own.
void spec_expand_list(const char *const *texts, std::size_t count);

// Clears the suffix substitute (after a %* body has emitted a switch).
void spec_clear_suffix_substitute();

// Room for N bytes, or a copy of the N bytes at TEXT with a terminator,
// that lives as long as the interpreter's arguments (until exit).
void *spec_keep_block(std::size_t n);
const char *spec_keep_text(const char *text, std::size_t n);

#endif
