// Traditional (pre-standard) preprocessing: logical lines are copied
// character by character into an output buffer while macros are replaced
// by text, comments are copied or dropped, and lines starting with "#" are
// handed to the directive dispatcher, which reads the directive from an
// overlay of the scanned text.  Definitions made in this mode keep their
// replacement as text: one piece for a macro without parameters, else a
// chain of blocks, each ending where a parameter is used.
#ifndef ZOR_PREPROCESSOR_TRADITIONAL_H
#define ZOR_PREPROCESSOR_TRADITIONAL_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/location.h"

struct prep_instance;
struct prep_ident;
struct prep_macro_def;
struct prep_trad_outer;

// The expanded text of the current logical line: start..pos (no newline).
// The buffer grows on demand; pointers into it are valid only until the
// next line is scanned.
struct prep_trad_output {
  unsigned char *start;
  unsigned char *end; // end of the allocation
  unsigned char *pos; // next free byte
  loc_id line_loc;    // the line table's highest line when the line began
};

// The positions of the buffer beneath a directive overlay.
struct prep_trad_overlay {
  unsigned char *saved_pos;
  unsigned char *saved_text_end;
  unsigned char *saved_next_line_start;
  // The overlay (and output) that this one displaced, when a directive is
  // run while another one is read; none otherwise.
  prep_trad_outer *outer;
};

// One block of a traditional replacement with parameters, as stored:
// the header, then LENGTH characters, the whole padded to 8 bytes.
struct prep_trad_block {
  std::uint32_t length;
  std::uint32_t param_no; // 1-based parameter after the text; 0 in the last
};

// Self-references of a function-like macro deeper than this many frames
// are taken for endless recursion.
constexpr std::uint32_t PREP_TRAD_RECURSION_DEPTH = 20;
// Re-entries into a function-like macro that is already being expanded,
// allowed per logical line; beyond this every further one is refused as
// recursion (a macro that calls itself several times would otherwise grow
// its expansion exponentially up to the depth above).
constexpr std::uint32_t PREP_TRAD_REENTRY_BUDGET = 10000;

// Bytes of replacement text that the expansions of one logical line may
// push (each expansion counts 64 more); past this, macros are left
// unexpanded with an error (definitions that double their text at every
// level would otherwise grow without bound).
constexpr std::size_t PREP_TRAD_LINE_EXPANSION_LIMIT = std::size_t{1} << 23;

// Scans the rest of the current logical line into the output buffer; false
// when the line was a directive (or a null directive).
bool prep_trad_scan_line(prep_instance *reader);
// Parses the rest of a #define line (parameter list and replacement) into
// MACRO.  MACRO->params is then a temporary malloc'd array of the
// parameters recorded (also after a failure), which the caller frees once
// it has restored and copied them.  The replacement is stored only on
// success.
bool prep_trad_build_definition(prep_instance *reader, prep_macro_def *macro);
// The redefinition comparison of two traditional definitions: runs of
// white space outside quotes count as one space.
bool prep_trad_texts_differ(const prep_macro_def *a, const prep_macro_def *b);
// The length and the spelling of a traditional replacement, parameters
// written by name.
std::size_t prep_trad_text_length(const prep_macro_def *macro);
unsigned char *prep_trad_copy_text(const prep_macro_def *macro,
                                   unsigned char *dest);
// Makes the top buffer read TEXT[0..LENGTH) (a newline must follow it) until
// the overlay is removed.
void prep_overlay_buffer(prep_instance *reader, unsigned char *text,
                         std::size_t length);
void prep_remove_overlay(prep_instance *reader);
// Run by the dispatcher before a directive's handler: scans the rest of
// the line (macro-expanded where the directive wants it) and overlays it.
void prep_trad_directive_prologue(prep_instance *reader);
// Pushes a frame over TEXT[0..LENGTH) (ending in a newline) for MACRO and
// disables the macro; OWNED (or none) is freed when the frame is popped.
void prep_push_text_frame(prep_instance *reader, prep_ident *macro,
                          const unsigned char *text, std::size_t length,
                          unsigned char *owned);
// Frees the output buffer.
void prep_trad_release(prep_instance *reader);

#endif
