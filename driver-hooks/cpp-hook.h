// The preprocessor build's language hook: the driver always preprocesses
// only (-E), takes a second file operand as the output file, reads standard
// input when no input is given, and compiles a first input with an unknown
// suffix as C (or, for ".s", as assembler with preprocessing).
#ifndef ZOR_DRIVER_HOOKS_CPP_HOOK_H
#define ZOR_DRIVER_HOOKS_CPP_HOOK_H

struct opt_decoded;

void cpp_lang_specific_driver(opt_decoded **options, unsigned *count,
                              int *added_libraries);

#endif
