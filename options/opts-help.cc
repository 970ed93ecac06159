// Optimisation-level defaults and the option help printer.
#include "options/opts-help.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/params.h"
#include "options/target.h"
#include "support/alloc.h"
#include "support/chartab.h"

// Derives option defaults from the optimisation level and prints the option help.
// opt_values_apply_levels scans the decoded options, lets the last valid level option win, then
// runs this table and the target's one through maybe_default_option. Rows apply in order up to the
// OPT_LEVELS_NONE row, so a new row goes before that one and the array size grows with it.
// print_specific_help selects rows of the option table by their flags and prints each with
// opt_help_wrap_line, remembering in the option-value record what was already shown so that later
// sections leave it out.
const opt_level_default_row opt_level_defaults[73] = {
    {OPT_LEVELS_1_PLUS, OPT_fdefer_pop, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fguess_branch_probability, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fcprop_registers, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fforward_propagate, nullptr, 1},
    {OPT_LEVELS_1_PLUS_NOT_DEBUG, OPT_fif_conversion, nullptr, 1},
    {OPT_LEVELS_1_PLUS_NOT_DEBUG, OPT_fif_conversion2, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fipa_pure_const, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fipa_reference, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fipa_reference_addressable, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fipa_profile, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fmerge_constants, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fshrink_wrap, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fsplit_wide_types, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_ccp, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_bit_ccp, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_dce, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_dominator_opts, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_dse, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_ter, nullptr, 1},
    {OPT_LEVELS_1_PLUS_NOT_DEBUG, OPT_ftree_sra, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_copyrename, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_fre, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_copy_prop, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_sink, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_ch, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fcombine_stack_adjustments, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_fcompare_elim, nullptr, 1},
    {OPT_LEVELS_1_PLUS, OPT_ftree_slsr, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_finline_small_functions, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_findirect_inlining, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fpartial_inlining, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fthread_jumps, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fcrossjumping, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_foptimize_sibling_calls, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fcse_follow_jumps, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fgcse, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fexpensive_optimizations, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_frerun_cse_after_loop, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fcaller_saves, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fpeephole2, nullptr, 1},
    {OPT_LEVELS_2_PLUS_SPEED_ONLY, OPT_fschedule_insns, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fschedule_insns2, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fregmove, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fstrict_aliasing, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fstrict_overflow, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_freorder_blocks, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_freorder_functions, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_ftree_vrp, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_ftree_builtin_call_dce, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_ftree_pre, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_ftree_switch_conversion, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fipa_cp, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fdevirtualize, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fipa_sra, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_falign_loops, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_falign_jumps, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_falign_labels, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_falign_functions, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_ftree_tail_merge, nullptr, 1},
    {OPT_LEVELS_2_PLUS_SPEED_ONLY, OPT_foptimize_strlen, nullptr, 1},
    {OPT_LEVELS_2_PLUS, OPT_fhoist_adjacent_loads, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_ftree_loop_distribute_patterns, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_fpredictive_commoning, nullptr, 1},
    {OPT_LEVELS_3_PLUS_AND_SIZE, OPT_finline_functions, nullptr, 1},
    {OPT_LEVELS_1_PLUS_NOT_DEBUG, OPT_finline_functions_called_once, nullptr,
     1},
    {OPT_LEVELS_3_PLUS, OPT_funswitch_loops, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_fgcse_after_reload, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_ftree_vectorize, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_fvect_cost_model, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_fipa_cp_clone, nullptr, 1},
    {OPT_LEVELS_3_PLUS, OPT_ftree_partial_pre, nullptr, 1},
    {OPT_LEVELS_FAST, OPT_ffast_math, nullptr, 1},
    {OPT_LEVELS_NONE, 0, nullptr, 0},
};

// Three of these flags, undocumented, joined and separate, describe a property of an option and
// not a class. print_specific_help takes both sorts in its masks, and a row must carry every bit
// of the include mask to be listed.
const opt_help_class_row opt_help_classes[8] = {
    {"optimizers", OPT_CLASS_OPTIMIZATION},
    {"target", OPT_CLASS_TARGET},
    {"warnings", OPT_CLASS_WARNING},
    {"undocumented", OPT_UNDOCUMENTED},
    {"params", OPT_CLASS_PARAMS},
    {"joined", OPT_JOINED},
    {"separate", OPT_SEPARATE},
    {"common", OPT_CLASS_COMMON},
};

// ---- Level defaults -------------------------------------------------------

void maybe_default_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_level_default_row *row, int level,
                          bool size, bool fast, bool debug,
                          std::uint32_t lang_mask,
                          const opt_handler_set *handlers, loc_id location,
                          diag_context *context) {
  // The three modes exclude each other and each fixes the level: size goes with 2, fast with 3 and
  // debug with 1. The conditions below rely on these pairings, which set_level in
  // opt_values_apply_levels produces.
  if (size) {
    zor_assert(level == 2);
    zor_assert(!fast);
    zor_assert(!debug);
  }
  if (fast) {
    zor_assert(level == 3);
    zor_assert(!debug);
  }
  if (debug)
    zor_assert(level == 1);

  bool enabled;
  switch (row->level_kind) {
  case OPT_LEVELS_ALL:
    enabled = true;
    break;
  case OPT_LEVELS_0_ONLY:
    enabled = level == 0;
    break;
  case OPT_LEVELS_1_PLUS:
    enabled = level >= 1;
    break;
  // The speed-only kinds leave out both size and debug, while the not-debug kind below still holds
  // when optimising for size.
  case OPT_LEVELS_1_PLUS_SPEED_ONLY:
    enabled = level >= 1 && !size && !debug;
    break;
  case OPT_LEVELS_1_PLUS_NOT_DEBUG:
    enabled = level >= 1 && !debug;
    break;
  case OPT_LEVELS_2_PLUS:
    enabled = level >= 2;
    break;
  // With -Os the level is 2, so plain level-2 rows are on but these rows are off.
  case OPT_LEVELS_2_PLUS_SPEED_ONLY:
    enabled = level >= 2 && !size && !debug;
    break;
  case OPT_LEVELS_3_PLUS:
    enabled = level >= 3;
    break;
  // The size test is needed because -Os stands at level 2 and would fail the level test alone.
  case OPT_LEVELS_3_PLUS_AND_SIZE:
    enabled = level >= 3 || size;
    break;
  case OPT_LEVELS_SIZE:
    enabled = size;
    break;
  case OPT_LEVELS_FAST:
    enabled = fast;
    break;
  // OPT_LEVELS_NONE ends up here too, so a caller walking a table has to stop before its last row.
  default:
    zor_unreachable();
  }

  // A row that does not hold is still applied, with its value inverted, so the option gets a
  // definite setting at every level. At level 0, a level-1 row with value 1 applies 0. This is
  // left out for rows with an argument, which has no opposite, and for options that reject the
  // negative form.
  if (enabled)
    opt_apply_generated(values, explicit_marks, row->index, row->arg,
                        row->value, lang_mask, DIAG_UNSPECIFIED, location,
                        handlers, context);
  else if (!row->arg && !opt_table[row->index].bits.reject_negative)
    opt_apply_generated(values, explicit_marks, row->index, nullptr,
                        !row->value, lang_mask, DIAG_UNSPECIFIED, location,
                        handlers, context);
}

namespace {

// The table has no length, so the walk depends on its OPT_LEVELS_NONE row. The level and modes
// come from `values`, which must therefore be settled before the first row is applied.
void apply_level_table(const opt_level_default_row *table, opt_values *values,
                       opt_explicit *explicit_marks, std::uint32_t lang_mask,
                       const opt_handler_set *handlers, loc_id location,
                       diag_context *context) {
  for (const opt_level_default_row *row = table;
       row->level_kind != OPT_LEVELS_NONE; row++)
    maybe_default_option(values, explicit_marks, row, values->optimize,
                         values->optimize_size != 0, values->optimize_fast != 0,
                         values->optimize_debug != 0, lang_mask, handlers,
                         location, context);
}

} // namespace

// Works in a fixed order: find the level, apply the generic table, set the parameters that depend
// on the level, then apply the target's table. Only the level options among `decoded` are looked
// at; when there is none, the level already held in `values` is used.
void opt_values_apply_levels(opt_values *values, opt_explicit *explicit_marks,
                             const opt_decoded *decoded, std::size_t count,
                             loc_id location, std::uint32_t lang_mask,
                             const opt_handler_set *handlers,
                             diag_context *context) {
  // Writes all four fields together, so that a later level option leaves nothing of an earlier
  // one. For "-Os -O3" the result is level 3 with the size mode off again.
  auto set_level = [values](int level, bool size, bool fast, bool debug) {
    values->optimize = static_cast<unsigned char>(level);
    values->optimize_size = size;
    values->optimize_fast = fast;
    values->optimize_debug = debug;
  };
  // Element 0 is the program name, so the scan starts at 1.
  for (std::size_t i = 1; i < count; i++) {
    const opt_decoded &d = decoded[i];
    switch (d.index) {
    case OPT_O:
      // A bare -O means level 1.
      if (!d.arg || !*d.arg) {
        set_level(1, false, false, false);
      } else {
        // opt_parse_uint gives -1 for text that is not a plain number and for a value too large
        // for an int. Either way the error is reported and the level set so far stays in force.
        int level = opt_parse_uint(d.arg);
        if (level == -1)
          diag_error_at(
              location,
              "argument to %<-O%> should be a non-negative integer, %<g%>, "
              "%<s%> or %<fast%>");
        else
          set_level(std::min(level, 255), false, false, false);
      }
      break;
    case OPT_Ofast:
      set_level(3, false, true, false);
      break;
    case OPT_Og:
      set_level(1, false, false, true);
      break;
    case OPT_Os:
      set_level(2, true, false, false);
      break;
    default:
      break;
    }
  }

  // The level has to be final here: applying rows inside the scan would leave defaults of a level
  // that a later option replaces.
  apply_level_table(opt_level_defaults, values, explicit_marks, lang_mask,
                    handlers, location, context);

  int *params = values->param_values;
  const int *marks = explicit_marks->param_values;
  // Both branches give a value for both parameters. From level 2 up the field limit is 100 and the
  // loop limit its default; below that the field limit is its default and the loop limit 1000. The
  // explicit marks go along with each call.
  if (values->optimize >= 2) {
    param_set_if_unset(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE, 100, params,
                       marks);
    param_set_if_unset(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP,
                       param_get_default(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP),
                       params, marks);
  } else {
    param_set_if_unset(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE,
                       param_get_default(PARAM_MAX_FIELDS_FOR_FIELD_SENSITIVE),
                       params, marks);
    param_set_if_unset(PARAM_LOOP_INVARIANT_MAX_BBS_IN_LOOP, 1000, params,
                       marks);
  }
  param_set_if_unset(
      PARAM_MIN_CROSSJUMP_INSNS,
      values->optimize_size ? 1 : param_get_default(PARAM_MIN_CROSSJUMP_INSNS),
      params, marks);

  // The target's rows come after the generic ones, so for an option named in both tables the
  // target's setting is applied last. This table also needs an OPT_LEVELS_NONE row at its end.
  apply_level_table(opt_target().level_defaults, values, explicit_marks,
                    lang_mask, handlers, location, context);
}

// ---- Help printer ----------------------------------------------------------

namespace {

constexpr unsigned help_left_column = 27;
constexpr std::size_t help_state_size = 128;

// Columns of the help output: "COLUMNS" when it is a number above 0, else 80.
int help_columns_from_environment() {
  // Text that does not start with a number converts to 0 and falls through to 80, and values above
  // INT_MAX are cut to it. The result is thus at least 1, which lets print_specific_help use 0 to
  // mean "not determined yet".
  const char *text = std::getenv("COLUMNS");
  if (text) {
    errno = 0;
    long n = std::strtol(text, nullptr, 10);
    if (n > 0)
      return n > INT_MAX ? INT_MAX : static_cast<int>(n);
  }
  return 80;
}

// The heading of a section, from the last bit of 0 to 21 of `include`
// that names something; the language name goes into *language.
const char *help_heading(std::uint32_t include, std::uint32_t exclude,
                         const char **language) {
  const char *heading = nullptr;
  *language = "";
  // Language bits are the lowest ones, so a class with a heading of its own replaces a language
  // heading found earlier. A bit without a heading leaves the earlier one standing, and a null
  // result makes the caller choose a more general text.
  for (unsigned bit = 0; bit <= 21; bit++) {
    const std::uint32_t flag = 1u << bit;
    if (!(include & flag))
      continue;
    if (bit < opt_lang_count) {
      // Any language bit in `exclude` means that options shared with those languages are filtered
      // out, hence the narrower wording.
      heading = (exclude & OPT_LANG_ALL_MASK)
                    ? "The following options are specific to just the language "
                    : "The following options are supported by the language ";
      *language = opt_lang_names[bit];
      continue;
    }
    const char *named = nullptr;
    switch (flag) {
    case OPT_CLASS_PARAMS:
      named = "The --param option recognizes the following as parameters";
      break;
    case OPT_CLASS_WARNING:
      named = "The following options control compiler warning messages";
      break;
    case OPT_CLASS_OPTIMIZATION:
      named = "The following options control optimizations";
      break;
    case OPT_CLASS_TARGET:
      named = "The following options are target specific";
      break;
    case OPT_CLASS_COMMON:
      named = "The following options are language-independent";
      break;
    default:
      break;
    }
    if (named) {
      // The language name has to be cleared along with the heading, or the caller would print it
      // after the class heading.
      heading = named;
      *language = "";
    }
  }
  return heading;
}

// Appends text to a fixed state buffer, cutting it at the buffer's end.
void state_append(char *state, const char *text) {
  std::size_t used = std::strlen(state);
  // One byte is kept for the terminator. With 120 bytes used, 7 more fit and the terminator lands
  // on the last byte, index 127.
  if (used + 1 >= help_state_size)
    return;
  std::size_t room = help_state_size - 1 - used;
  std::size_t n = std::min(room, std::strlen(text));
  std::memcpy(state + used, text, n);
  state[used + n] = '\0';
}

// The current setting of option `index` as help text.
void help_state(char *state, std::size_t index, std::size_t item_length,
                opt_values *values, std::uint32_t lang_mask) {
  const opt_record &r = opt_table[index];
  state[0] = '\0';
  // The tabs line the settings up at column 40, given tab stops of 8. opt_help_wrap_line prints
  // two blanks, the padded item and one blank, so an item of 27 ends at column 30 and needs two
  // tabs (32, 40), while one of 29 ends at 32 and needs one. The constants there and here must
  // change together.
  state_append(state, item_length < help_left_column + 2 ? "\t\t" : "\t");
  // An option without a readable value shows the tabs alone, and so does a string option whose
  // text is null.
  void *field = opt_var_address(index, values);
  if (!field || r.var_kind == OPT_VAR_DEFER)
    return;
  if (r.flags & OPT_JOINED) {
    if (r.var_kind == OPT_VAR_STRING) {
      const char *text = *static_cast<const char **>(field);
      if (text)
        state_append(state, text);
    } else if (r.var_kind == OPT_VAR_ENUM) {
      const opt_enum_desc &e = opt_enum_table[r.enum_index];
      const char *text = nullptr;
      // `text` stays null when no name of the enumeration matches the current value, and
      // "[default]" is shown instead.
      opt_enum_find_value(e.values, &text, e.getter(field), lang_mask);
      state_append(state, text ? text : "[default]");
    } else {
      char number[32];
      // The "#" form adds the prefix except for zero: 16 appears as 0x10 and 0 as plain 0.
      std::snprintf(number, sizeof number, "%#x",
                    *static_cast<const unsigned *>(field));
      state_append(state, number);
    }
  } else {
    state_append(state, opt_is_enabled(index, values) == 1 ? "[enabled]"
                                                           : "[disabled]");
  }
}

void print_param_help(std::uint32_t exclude, unsigned columns) {
  // Parameters are not recorded as printed, so unlike options they are listed again on each call.
  for (std::size_t i = 0; i < PARAM_BUILTIN_COUNT; i++) {
    const param_row &p = param_builtin_table[i];
    const char *help = p.help;
    if (!help) {
      if (exclude & OPT_UNDOCUMENTED)
        continue;
      help = "This switch lacks documentation";
    }
    opt_help_wrap_line(help, p.name, std::strlen(p.name), columns);
  }
  std::putchar('\n');
}

void print_enum_lists(opt_values *values, unsigned columns) {
  for (std::size_t i = 0; i < opt_enum_count; i++) {
    const opt_enum_desc &e = opt_enum_table[i];
    // Each byte moves from 0 (not needed) to 1 (an option using the enumeration was shown) to 2
    // (values printed). Only state 1 prints, so a list appears once however many options or
    // sections refer to it.
    if (values->help_enum_printed[i] != 1 || !e.help)
      continue;
    std::printf("  %s\n    ", e.help);
    // `pos` is the width of the current line, starting with the indent of 4. With 80 columns, at
    // position 75 a value of 4 letters still fits (75 + 1 + 4 = 80), while one of 5 starts a new
    // line and leaves `pos` at 9. The first value is never moved to a new line.
    std::size_t pos = 4;
    for (const opt_enum_value *v = e.values; v->text; v++) {
      std::size_t length = std::strlen(v->text);
      if (v == e.values) {
        std::fputs(v->text, stdout);
        pos += length;
      } else if (pos + 1 + length <= columns) {
        std::printf(" %s", v->text);
        pos += 1 + length;
      } else {
        std::printf("\n    %s", v->text);
        pos = 4 + length;
      }
    }
    std::fputs("\n\n", stdout);
    values->help_enum_printed[i] = 2;
  }
}

} // namespace

// Prints the item in the left column and breaks the help text over as many lines as it needs.
// `item` need not end at `item_width`, because the width also limits how much of it is read. The
// loop tests at its end, so an item with empty help still gets its line.
void opt_help_wrap_line(const char *help, const char *item,
                        std::size_t item_width, unsigned columns) {
  std::size_t remaining = std::strlen(help);
  do {
    // The 3 stands for the two leading blanks and the one after the item. At 80 columns an item of
    // up to 27 leaves 50 for the text, one of 40 leaves 37. The sum is signed because a narrow
    // terminal or a long item can push it below 0.
    long room_signed =
        static_cast<long>(columns) - 3 -
        static_cast<long>(std::max<std::size_t>(help_left_column, item_width));
    std::size_t room =
        room_signed < 0 ? 0 : static_cast<std::size_t>(room_signed);
    // `cut` equal to `remaining` means that no break was found yet, and the rest is printed whole
    // if none turns up.
    std::size_t cut = remaining;
    if (remaining > room) {
      for (std::size_t i = 0; help[i]; i++) {
        // The scan passes the limit only while it has no break, so a word wider than the room is
        // printed whole instead of being split. With a room of 0 this gives about one word a line.
        if (i >= room && cut != remaining)
          break;
        const unsigned char c = static_cast<unsigned char>(help[i]);
        // A break at a blank leaves the blank out of the line, while one after '-' or '/' keeps
        // that character on it. The latter needs a letter before it, so the dashes that begin an
        // option name do not count.
        if (c == ' ')
          cut = i;
        else if ((c == '-' || c == '/') && help[i + 1] != ' ' && i > 0 &&
                 (char_class_table[static_cast<unsigned char>(help[i - 1])] &
                  CC_ALPHA))
          cut = i + 1;
      }
    }
    std::printf("  %-*.*s %.*s\n", static_cast<int>(help_left_column),
                static_cast<int>(std::min<std::size_t>(item_width, INT_MAX)),
                item, static_cast<int>(cut), help);
    // A width of 0 prints none of the item but keeps the padding, which indents the following
    // lines. They also get the full room even when the item was wider than the column.
    item_width = 0;
    // Blanks at the break are dropped so that the next line starts with text. They are taken off
    // `remaining` too, so trailing blanks do not cause an extra line.
    while (help[cut] == ' ')
      cut++;
    help += cut;
    remaining -= cut;
  } while (remaining);
}

void print_specific_help(std::uint32_t include, std::uint32_t exclude,
                         std::uint32_t any, opt_values *values,
                         std::uint32_t lang_mask) {
  // The width is determined once and kept, so all sections of one run wrap alike.
  if (values->help_columns == 0)
    values->help_columns = help_columns_from_environment();
  const unsigned columns = static_cast<unsigned>(values->help_columns);

  const char *language;
  const char *heading = help_heading(include, exclude, &language);
  // No include bit had a heading of its own, so the text comes from `any` first and then from the
  // property flags. A call that offers none of these is an internal error.
  if (!heading) {
    if (any)
      heading = (any & OPT_LANG_ALL_MASK)
                    ? "The following options are language-related"
                    : "The following options are language-independent";
    else if (include & OPT_UNDOCUMENTED)
      heading = "The following options are not documented";
    else if (include & OPT_SEPARATE)
      heading = "The following options take separate arguments";
    else if (include & OPT_JOINED)
      heading = "The following options take joined arguments";
    else
      internal_error(
          "unrecognized include_flags 0x%x passed to print_specific_help",
          include);
  }
  std::printf("%s%s:\n", heading, language);

  // Parameters live in a table of their own. This holds only when the class is the whole include
  // mask; combined with other bits, the option table is searched as usual.
  if (include == OPT_CLASS_PARAMS) {
    print_param_help(exclude, columns);
    return;
  }

  // These arrays belong to the option-value record and outlive the call, which is how an option
  // shown in one section is left out of the next.
  if (!values->help_printed)
    values->help_printed =
        static_cast<unsigned char *>(calloc_or_exit(opt_count, 1));
  if (!values->help_enum_printed)
    values->help_enum_printed =
        static_cast<unsigned char *>(calloc_or_exit(opt_enum_count, 1));

  const bool quiet = opt_int(values, OPT_quiet) != 0;
  bool found = false, displayed = false;
  char state[help_state_size];
  for (std::size_t i = 0; i < opt_count; i++) {
    const opt_record &r = opt_table[i];
    // All bits of `include` must be present but a single bit of `any` is enough. The test for a
    // non-zero `include` is needed because a mask of 0 would otherwise match every row.
    if (!((include && (r.flags & include) == include) || (r.flags & any)))
      continue;
    if (r.flags & exclude)
      continue;
    // Options known to the driver alone are left out; those that a language, the common class or
    // the target shares stay in.
    if ((r.flags & OPT_CLASS_DRIVER) &&
        !(r.flags & (OPT_LANG_ALL_MASK | OPT_CLASS_COMMON | OPT_CLASS_TARGET)))
      continue;
    // Set before the check for earlier printing, so that the end can tell "nothing matches" from
    // "everything was shown before".
    found = true;
    if (values->help_printed[i])
      continue;
    values->help_printed[i] = 1;

    const char *help = r.help;
    if (!help) {
      if (exclude & OPT_UNDOCUMENTED)
        continue;
      help = "This switch lacks documentation";
    }
    const char *item = r.text;
    std::size_t item_length = std::strlen(r.text);
    // Help text may carry its own item before a tab. For "--x=<n>\tText" the item is the first 7
    // characters and the help is "Text". The item then points into the help text without a
    // terminator, so its length has to travel with it.
    if (const char *tab = std::strchr(help, '\t')) {
      item = help;
      item_length = static_cast<std::size_t>(tab - help);
      help = tab + 1;
    }
    // Unless quiet is set, the current setting takes the place of the description.
    if (!quiet) {
      help_state(state, i, item_length, values, lang_mask);
      help = state;
    }
    opt_help_wrap_line(help, item, item_length, columns);
    displayed = true;
    // Asks print_enum_lists below for the values of this enumeration, unless they were printed by
    // an earlier call.
    if (r.var_kind == OPT_VAR_ENUM &&
        values->help_enum_printed[r.enum_index] != 2)
      values->help_enum_printed[r.enum_index] = 1;
  }

  if (!found) {
    if (include & OPT_LANG_ALL_MASK) {
      // One line for each requested language, since the include mask may name several.
      for (std::uint32_t bit = 0; bit < opt_lang_count; bit++)
        if (include & (1u << bit))
          std::printf(" None found.  Use --help=%s to show *all* the options "
                      "supported by "
                      "the %s front-end\n",
                      opt_lang_names[bit], opt_lang_names[bit]);
    } else {
      std::printf(" No options with the desired characteristics were found\n");
    }
  } else if (!displayed) {
    std::printf(" All options with the desired characteristics have already "
                "been displayed\n");
  }
  std::putchar('\n');

  print_enum_lists(values, columns);
}
