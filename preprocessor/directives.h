// Directives and the conditional stack.  Here is the part the lexer and
// the reader stand on: pushing and popping input buffers and noting file
// changes in the line table.  Running directive lines belongs to the
// directives component; until it lands, prep_run_directive_line declines
// every line, so that "#" and the rest of the line reach the caller as
// ordinary tokens.
#ifndef ZOR_PREPROCESSOR_DIRECTIVES_H
#define ZOR_PREPROCESSOR_DIRECTIVES_H

#include <cstddef>
#include <cstdint>

struct prep_instance;
struct prep_input_buffer;

prep_input_buffer *prep_stack_buffer(prep_instance *reader,
                                     unsigned char *text, std::size_t length,
                                     bool preprocessed);
void prep_unstack_buffer(prep_instance *reader);
// 1 when the line was consumed as a directive, 0 when the "#" and the rest
// of the line are to be passed on as ordinary tokens.
int prep_run_directive_line(prep_instance *reader, bool indented);
void prep_note_file_change(prep_instance *reader, int reason,
                           const char *file, std::uint32_t line,
                           std::uint8_t system_level);
// Enters the directive names into the identifier pool.
void prep_intern_directive_names(prep_instance *reader);

#endif
