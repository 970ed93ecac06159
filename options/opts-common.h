// Option lookup, command-line decoding and applying decoded options.
//
// Decoding turns the words of a command line into opt_decoded records
// against the generated option table (options/options.h); it never reports
// anything and records every problem as an error bit.  Applying reports
// those errors in a fixed order or stores the option's value in the
// option-value record and runs the handlers of a handler set.
#ifndef ZOR_OPTIONS_OPTS_COMMON_H
#define ZOR_OPTIONS_OPTS_COMMON_H

#include <cstddef>
#include <cstdint>

#include "diagnostics/diagnostic.h"
#include "options/options.h"
#include "support/assert.h"

// Error bits of opt_decoded::errors.
constexpr std::int32_t OPT_ERR_DISABLED = 0x1; // row or alias target disabled
constexpr std::int32_t OPT_ERR_MISSING_ARG =
    0x2; // a required argument is absent
constexpr std::int32_t OPT_ERR_WRONG_LANG =
    0x4; // not valid for the language mask
constexpr std::int32_t OPT_ERR_UINT_ARG =
    0x8; // integer argument not a plain number
constexpr std::int32_t OPT_ERR_ENUM_ARG = 0x10; // argument not among the values
constexpr std::int32_t OPT_ERR_NEGATIVE =
    0x20; // negative form of a reject_negative row

// One decoded command-line option.
struct opt_decoded {
  std::size_t index;     // row, or one of the OPT_SPECIAL_... indices
  const char *warn_msg;  // warning to issue when applied, or none
  const char *arg;       // argument, or none; the word for unknown and inputs
  const char *orig_text; // the words as typed, joined by blanks
  const char *canonical[4]; // canonical form as separate words
  std::size_t canonical_count;
  std::int32_t value;
  std::int32_t errors;
};

// One row of the alternative-prefix table.
struct opt_prefix_row {
  const char *prefix;           // text the word must begin with
  const char *next_word_prefix; // none, or text the next word must begin with
  const char *replacement;      // prefix of the standard form
  std::uint8_t needs_rest;      // a character must follow the matched prefix
  std::uint8_t negated;         // the standard form is the negative form
};
extern const opt_prefix_row opt_prefix_map[17];

// ---- Option texts -------------------------------------------------------

// Texts made while decoding live on this stack until the process ends.
// Chunks come from malloc_or_exit; nothing is ever released.
struct opt_obstack {
  struct chunk;
  chunk *current;
  std::size_t used;     // bytes used in the current chunk
  std::size_t capacity; // bytes of the current chunk
  std::size_t chunk_size;
};
extern opt_obstack opt_text_obstack;

// Starts the options text stack (the default chunk size); called by the
// option-value record set-up.  Allocating starts it as well when nobody did.
void opt_obstack_start(opt_obstack *stack);
// Room for `size` bytes, aligned for any scalar.
void *opt_obstack_alloc(opt_obstack *stack, std::size_t size);
// The concatenation of the texts up to a null pointer, on opt_text_obstack.
char *opt_obstack_concat(const char *first, ...) __attribute__((sentinel));

// One row of a level-default table; a table ends with level_kind 0.
struct opt_level_default_row {
  std::int32_t level_kind;
  std::size_t index;
  const char *arg;
  std::int32_t value;
};

// ---- Field access through the option table ------------------------------
//
// Option fields are reached through their row's offset, so that code here
// names options, not the generated field names.  The explicit twin has the
// same layout, so the same offsets serve both records.

template <typename Record>
char *opt_field_address(Record *record, std::size_t index) {
  zor_assert(index < opt_count);
  const opt_record &r = opt_table[index];
  zor_assert(r.var_offset != OPT_NO_VARIABLE);
  return reinterpret_cast<char *>(record) + r.var_offset;
}

// The int field of a boolean, equal or bit row (not a wide one).
template <typename Record> int &opt_int(Record *record, std::size_t index) {
  zor_assert(!opt_table[index].bits.wide_value &&
             opt_table[index].var_kind != OPT_VAR_STRING &&
             opt_table[index].var_kind != OPT_VAR_DEFER &&
             opt_table[index].var_kind != OPT_VAR_ENUM);
  return *reinterpret_cast<int *>(opt_field_address(record, index));
}

// The text field of a string row.
template <typename Record>
const char *&opt_text(Record *record, std::size_t index) {
  zor_assert(opt_table[index].var_kind == OPT_VAR_STRING);
  return *reinterpret_cast<const char **>(opt_field_address(record, index));
}

// The 64-bit target ISA flag word.
template <typename Record> std::int64_t &opt_isa_flags(Record *record) {
  return *reinterpret_cast<std::int64_t *>(opt_field_address(record, OPT_m64));
}

// ---- Lookup and decoding ------------------------------------------------

// Row of the word `name` given without its first '-' ("--help" is looked
// up as "-help"), or OPT_SPECIAL_UNKNOWN.
std::size_t opt_find_by_name(const char *name, std::uint32_t lang_mask);

// Decodes argv[0..argc) into a new malloc'd array (owned by the caller,
// freed with free) and its count, the program-name element included.
// Canonical words and arguments may point into argv, which must outlive
// the result.
void opt_decode_argv(unsigned argc, const char *const *argv,
                     std::uint32_t lang_mask, opt_decoded **decoded,
                     unsigned *decoded_count);

// Fills `decoded` with an option that program code makes.
void generate_option(std::size_t index, const char *arg, int value,
                     std::uint32_t lang_mask, opt_decoded *decoded);
// Fills `decoded` with an input-file element.
void opt_make_input_record(const char *file, opt_decoded *decoded);
// Fills the canonical words of `decoded`.
void generate_canonical_option(std::size_t index, const char *arg, int value,
                               opt_decoded *decoded);

// Value of a decimal integer argument, or -1 when the text is not a plain
// decimal number or its value does not fit a non-negative int.
int opt_parse_uint(const char *arg);

// The two directions of an enumeration's value list.
bool opt_enum_find_text(const opt_enum_value *values, const char *text,
                        int *value, std::uint32_t lang_mask);
bool opt_enum_find_value(const opt_enum_value *values, const char **text,
                         int value, std::uint32_t lang_mask);
bool opt_enum_arg_to_value(std::size_t index, const char *text, int *value,
                           std::uint32_t lang_mask);

// ---- Applying -----------------------------------------------------------

struct opt_handler_set;

// An option handler; false means the option was not recognised.
using opt_handler = bool (*)(opt_values *values, opt_explicit *explicit_marks,
                             const opt_decoded *decoded,
                             std::uint32_t lang_mask, diag_kind kind,
                             loc_id location, const opt_handler_set *handlers,
                             diag_context *context);

struct opt_handler_entry {
  opt_handler handler;
  std::uint32_t mask; // classes whose options reach the handler
};

constexpr std::size_t OPT_MAX_HANDLERS = 3;

struct opt_handler_set {
  // True asks for the "unrecognized command line option" error.
  bool (*unknown_cb)(const opt_decoded *decoded);
  void (*wrong_language_cb)(const opt_decoded *decoded,
                            std::uint32_t lang_mask);
  std::size_t count;
  opt_handler_entry handlers[OPT_MAX_HANDLERS];
};

// The process-wide option-value record and its explicit twin.
extern opt_values opt_global_values;
extern opt_explicit opt_global_explicit;

void read_cmdline_option(opt_values *values, opt_explicit *explicit_marks,
                         const opt_decoded *decoded, loc_id location,
                         std::uint32_t lang_mask,
                         const opt_handler_set *handlers,
                         diag_context *context);
bool opt_apply(opt_values *values, opt_explicit *explicit_marks,
               const opt_decoded *decoded, std::uint32_t lang_mask,
               diag_kind kind, loc_id location, const opt_handler_set *handlers,
               bool generated, diag_context *context);
bool opt_apply_generated(opt_values *values, opt_explicit *explicit_marks,
                         std::size_t index, const char *arg, int value,
                         std::uint32_t lang_mask, diag_kind kind,
                         loc_id location, const opt_handler_set *handlers,
                         diag_context *context);
void opt_store_value(opt_values *values, opt_explicit *explicit_marks,
                     std::size_t index, int value, const char *arg,
                     diag_kind kind, loc_id location, diag_context *context);
void *opt_var_address(std::size_t index, opt_values *values);
int opt_is_enabled(std::size_t index, opt_values *values);

// Where an option's current value lives and how large it is.
struct opt_state {
  const void *data;
  std::size_t size;
  unsigned char scratch; // the enabled byte of the bit kinds
};
bool opt_get_state(opt_values *values, std::size_t index, opt_state *state);

void opt_set_warning_kind(std::size_t index, diag_kind kind, bool imply,
                          loc_id location, std::uint32_t lang_mask,
                          const opt_handler_set *handlers, opt_values *values,
                          opt_explicit *explicit_marks, diag_context *context);

// ---- Generated handlers (options.cc) -------------------------------------

// Applies the options that the common-class option implies; always true.
bool common_handle_option_auto(opt_values *values, opt_explicit *explicit_marks,
                               const opt_decoded *decoded,
                               std::uint32_t lang_mask, diag_kind kind,
                               loc_id location, const opt_handler_set *handlers,
                               diag_context *context);

// The per-language implied-option handlers, in language-bit order; each
// returns true.
using opt_lang_auto_handler_fn = bool (*)(
    opt_values *values, opt_explicit *explicit_marks, std::size_t index,
    const char *arg, int value, std::uint32_t lang_mask, diag_kind kind,
    loc_id location, const opt_handler_set *handlers, diag_context *context);
extern const opt_lang_auto_handler_fn opt_lang_auto_handlers[11];

#endif
