// The demangler's ground types: the option bits every stage reads and the
// sink the printer writes through.  The parser (support/demangle-parse.h),
// the printer (support/demangle-print.h) and the entry points
// (support/demangle.h) all build on this header, so that the lower stages
// need nothing of the entry points above them.
#ifndef ZOR_SUPPORT_DEMANGLE_OPTIONS_H
#define ZOR_SUPPORT_DEMANGLE_OPTIONS_H

#include <cstddef>

// Option bits (dmg_options is an int of these).
enum : int {
  DMG_WITH_PARAMS = 0x1,    // parameters, return types, clone suffixes
  DMG_QUALIFIERS = 0x2,     // accepted; qualifiers are always printed
  DMG_JAVA_STYLE = 0x4,     // Java spellings and separators
  DMG_FULL_STD_NAMES = 0x8, // Sa, Sb, Ss, Si, So, Sd in full
  DMG_ALLOW_TYPES = 0x10,   // a text that is no special name is a type
  DMG_RETURN_AFTER = 0x20,  // return type after the parameter list
  DMG_NO_RETURN = 0x40,     // no return types
  DMG_ITANIUM = 0x4000,     // accepted; changes nothing
};
typedef int dmg_options;

// Receives successive NUL-terminated pieces of at most 255 characters; the
// last piece may be empty.
typedef void (*dmg_sink_cb)(const char *text, std::size_t length, void *opaque);

#endif
