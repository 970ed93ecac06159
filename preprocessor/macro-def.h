// Macro definitions: the body of a #define turned into a definition record,
// the check of an incompatible redefinition, installing the definition on
// the name's identifier node, and spelling a definition back as text.
#ifndef ZOR_PREPROCESSOR_MACRO_DEF_H
#define ZOR_PREPROCESSOR_MACRO_DEF_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"

struct prep_instance;
struct prep_ident;
struct prep_lexeme;

// Node flags of the macro code (values after shifting kind_flags down by
// PREP_NODE_FLAG_SHIFT, next to the pool's own flags).
enum : std::uint16_t {
  PREP_NF_DISABLED = 0x020,    // the macro is being expanded
  PREP_NF_MACRO_PARAM = 0x040, // a parameter of the definition being parsed
  PREP_NF_CONDITIONAL = 0x100, // expanded only through expansion_filter
};

// One macro definition.  It lives as long as the identifier pool.
struct prep_macro_def {
  prep_ident **params;
  union {
    prep_lexeme *tokens;
    const unsigned char *text; // the replacement text in traditional form
  } body;
  loc_id line;
  // Real tokens first, then any extra "##" tokens kept only for the
  // redefinition comparison.
  std::uint32_t token_count;
  // 32 bits: a parameter list of any length read from input fits.
  std::uint32_t param_count;
  std::uint8_t function_like : 1;
  std::uint8_t variadic : 1;
  std::uint8_t system_header : 1;
  std::uint8_t used : 1;
  std::uint8_t traditional : 1;
  std::uint8_t extra_paste_tokens : 1;
};

// Parses the rest of the directive line as the definition of NODE and
// installs it; false (errors reported, nothing installed) on failure.
bool prep_build_definition(prep_instance *reader, prep_ident *node);
// Adds NODE as the next parameter of MACRO; true on error.
bool prep_record_parameter(prep_instance *reader, prep_macro_def *macro,
                           prep_ident *node);
// Storage that lives as long as the definitions (the pool's text allocator
// when it has one, else the reader's token chunks).
void *prep_definition_storage(prep_instance *reader, std::size_t size);
// The definition of NODE spelled as text ("NAME(params) body"), owned by
// the reader and valid until the next call; none for a node that has no
// spellable definition.
const unsigned char *cpp_macro_definition(prep_instance *reader,
                                          prep_ident *node);

#endif
