// Multilib selection: the multilib, os multilib and multiarch directories
// chosen from the live switches through the multilib named specs, and the
// -print-multi-lib listing.
#ifndef ZOR_DRIVER_MULTILIB_H
#define ZOR_DRIVER_MULTILIB_H

#include <cstddef>
#include <cstdio>

// Gives the multilib, multilib_matches, multilib_exclusions, multilib_reuse
// and multilib_defaults specs their start-up texts.
void multilib_texts_init();

// 1 when the first LENGTH bytes of TEXT are one of the default words.
int multilib_is_default_option(const char *text, std::size_t length);
// 1 when they are one of the used words; the first call builds the list
// of used words from the live switches.
int multilib_option_used(const char *text, std::size_t length);

// Chooses the three directories.
void multilib_select();
// Writes the -print-multi-lib listing.
void multilib_print_list(std::FILE *out);

#endif
