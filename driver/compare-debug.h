// Debug-comparison recompilation (-fcompare-debug): every input is compiled
// twice, with two switch sets that the compare-debug-self-opt spec function
// derives, and the final-instruction dumps of the two compilations are
// compared byte for byte.
#ifndef ZOR_DRIVER_COMPARE_DEBUG_H
#define ZOR_DRIVER_COMPARE_DEBUG_H

// Makes the two switch sets (after the spec files and self specs).  The
// first set is current afterwards, or the second with -fcompare-debug-second.
void compare_debug_prepare();

// Frees and clears both dump-file names.
void compare_debug_clear_dumps();

// Runs SPEC for the current input with the comparison; 0 on success, -1
// when the input failed.
int compare_debug_compile(const char *spec);

// Compares the dump files FIRST and SECOND of INPUT; true when equal.  A
// difference or a problem is a counted error.
bool compare_debug_files(const char *input, const char *first,
                         const char *second);

#endif
