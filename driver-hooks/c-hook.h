// The C build's language hook: a command line with an Objective-C source
// (".m" or ".mi") that does not link statically also links the shared
// runtime support library (-shared-libzor).
#ifndef ZOR_DRIVER_HOOKS_C_HOOK_H
#define ZOR_DRIVER_HOOKS_C_HOOK_H

struct opt_decoded;

void c_lang_specific_driver(opt_decoded **options, unsigned *count,
                            int *added_libraries);

#endif
