// The driver's saved switches and input files, the rule that decides
// whether a switch is still in force, the choice of a compilers-table row for
// an input, and the two callbacks through which option handling hands the
// driver options that its option class does not know.
#ifndef ZOR_DRIVER_SWITCHES_H
#define ZOR_DRIVER_SWITCHES_H

#include <cstddef>
#include <cstdint>

#include "driver/compilers.h"

struct opt_decoded;

// Bits of driver_switch::flags.
enum : int {
  SWITCH_LIVE = 0x1,   // cached answer of switch_is_live: in force
  SWITCH_FALSE = 0x2,  // cached answer: overridden by a later switch
  SWITCH_IGNORE = 0x4, // removed by %<
  SWITCH_IGNORE_PERMANENTLY = 0x8, // removed by a self spec's %< for good
  SWITCH_KEEP_FOR_EXPORT = 0x10,   // %>: still listed in the exported options
};

// One saved switch.
struct driver_switch {
  // The option as typed without its leading '-'; points into a text that
  // lives until exit.
  const char *text;
  // Null-terminated heap vector of the separate arguments, or null.
  const char **args;
  int flags;
  // Known to the option table (or to be treated so); an unknown switch can
  // only be validated by a user spec.
  std::uint8_t known;
  // Some spec, or the driver, accepted the switch.
  std::uint8_t validated;
  // Mark used while a %{A&B} condition emits switches in command-line order.
  std::uint8_t ordering;
};

// One input file.
struct input_file {
  const char *name;
  // The -x language in force, "*" for linker inputs, or null.
  const char *language;
  compiler_row *row;
  std::uint8_t compiled;
  std::uint8_t preprocessed;
};

// Room for one more switch: 16 records at first use, doubled when full.
void switch_list_reserve();
// Appends the switch TEXT (its leading '-' dropped) with copies of the
// ARG_COUNT argument pointers.
void switch_list_append(const char *text, std::size_t arg_count,
                        const char *const *args, bool validated, bool known);
// The same for inputs.
void input_list_reserve();
void input_list_append(const char *name, const char *language);
// Empties both vectors (their storage is kept).
void switch_and_input_lists_clear();

// Whether switch I is still in force.  N is the length of the prefix the
// caller matched, or -1 when it matched the whole text.
int switch_is_live(int i, int n);

// The compilers row for the input NAME (of LENGTH bytes) in LANGUAGE (the
// -x language, or null to go by suffix), or null.
compiler_row *compiler_for_input(const char *name, std::size_t length,
                                 const char *language);

// The wrong-language callback of the driver's option handlers.
void driver_wrong_language_callback(const opt_decoded *decoded,
                                    std::uint32_t lang_mask);
// The unknown-option callback; true asks the decoder to report the option.
bool driver_unknown_option_callback(const opt_decoded *decoded);

#endif
