// Applying decoded options: reporting their errors, storing their values in
// the option-value record and running the handlers of a handler set.

#include <cstdlib>
#include <cstring>

#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/assert.h"
#include "support/vec.h"

// Carries decoded options into the option-value record and reads their state back. A command-line
// option goes through read_cmdline_option, which reports at most one decoding error or passes the
// option to opt_apply; that stores the value and then runs the matching handlers. Generated
// options join the same path but leave no explicit mark through the store. The table row gives the
// field's offset and kind, and the kind decides how the bytes are written and later read, so the
// store and the two state readers must agree on each kind.
opt_values opt_global_values;
// Holds the marks for options set explicitly. A mark sits at the same offset as its value in
// opt_values, so both records must keep the same layout.
opt_explicit opt_global_explicit;

namespace {

// The offset counts bytes, hence the cast to char pointer. It must not be OPT_NO_VARIABLE; callers
// test for that first.
char *field_of(void *record, const opt_record &r) {
  return static_cast<char *>(record) + r.var_offset;
}

// Stores in an int or, for wide rows, a 64-bit field.
void store_wide(void *field, bool wide, std::int64_t value) {
  if (wide)
    std::memcpy(field, &value, sizeof value);
  else {
    // A narrow field is four or so bytes of int, so copying all 64 bits would overwrite its
    // neighbour.
    int narrow = static_cast<int>(value);
    std::memcpy(field, &narrow, sizeof narrow);
  }
}

// The counterpart of store_wide. A narrow value is sign-extended on return, so a stored -1 comes
// back as -1.
std::int64_t load_wide(const void *field, bool wide) {
  if (wide) {
    std::int64_t v;
    std::memcpy(&v, field, sizeof v);
    return v;
  }
  int v;
  std::memcpy(&v, field, sizeof v);
  return v;
}

// "valid arguments" list of a descriptor: every value text, driver-only
// ones included, separated by single blanks.
char *enum_value_list(const opt_enum_desc &e) {
  // Starts at 1 for the final NUL; each text then adds its length and one blank. For "a" and "bc"
  // that is 6 bytes, one more than "a bc" needs.
  std::size_t total = 1;
  for (const opt_enum_value *v = e.values; v->text; ++v)
    total += std::strlen(v->text) + 1;
  char *out = static_cast<char *>(malloc_or_exit(total));
  char *p = out;
  for (const opt_enum_value *v = e.values; v->text; ++v) {
    // Puts the blank before each text but the first, so none trails.
    if (p != out)
      *p++ = ' ';
    std::size_t n = std::strlen(v->text);
    std::memcpy(p, v->text, n);
    p += n;
  }
  *p = '\0';
  // The caller owns the list and releases it with free.
  return out;
}

} // namespace

// Gives null for a row that has no variable, which callers use as their test for such rows.
void *opt_var_address(std::size_t index, opt_values *values) {
  const opt_record &r = opt_table[index];
  if (r.var_offset == OPT_NO_VARIABLE)
    return nullptr;
  return field_of(values, r);
}

void opt_store_value(opt_values *values, opt_explicit *explicit_marks,
                     std::size_t index, int value, const char *arg,
                     diag_kind kind, loc_id location, diag_context *context) {
  const opt_record &r = opt_table[index];
  char *field = static_cast<char *>(opt_var_address(index, values));
  if (!field)
    return;
  // Without a marks record nothing is marked. Otherwise each case below writes its mark in the
  // form the field's own type requires.
  char *twin = explicit_marks ? field_of(explicit_marks, r) : nullptr;
  bool wide = r.bits.wide_value;
  switch (r.var_kind) {
  case OPT_VAR_BOOLEAN: {
    // Copies the int as given, so a value other than 0 or 1 is kept.
    std::memcpy(field, &value, sizeof value);
    if (twin) {
      int one = 1;
      std::memcpy(twin, &one, sizeof one);
    }
    break;
  }
  case OPT_VAR_EQUAL:
    // Switching off must store something different from var_value: for a var_value of 3 it stores
    // 0, and for 0 it stores 1.
    store_wide(field, wide, value ? r.var_value : !r.var_value);
    if (twin)
      store_wide(twin, wide, 1);
    break;
  case OPT_VAR_BIT_CLEAR:
  case OPT_VAR_BIT_SET: {
    // True when the bits are to be raised: a set row switched on, or a clear row switched off. The
    // other two combinations lower them.
    bool set = (value != 0) == (r.var_kind == OPT_VAR_BIT_SET);
    std::int64_t bits = load_wide(field, wide);
    bits = set ? bits | r.var_value : bits & ~r.var_value;
    store_wide(field, wide, bits);
    // Marks just this row's bits, since several rows may share one field and the marks of the
    // others must survive.
    if (twin)
      store_wide(twin, wide, load_wide(twin, wide) | r.var_value);
    break;
  }
  case OPT_VAR_STRING: {
    // Stores the pointer alone, so the text must outlive the record.
    std::memcpy(field, &arg, sizeof arg);
    if (twin) {
      // A string mark is a non-null pointer; its text carries nothing.
      const char *empty = "";
      std::memcpy(twin, &empty, sizeof empty);
    }
    break;
  }
  case OPT_VAR_ENUM: {
    const opt_enum_desc &e = opt_enum_table[r.enum_index];
    // The setter writes the field, since the width of an enum variable differs by descriptor.
    e.setter(field, value);
    if (twin)
      e.setter(twin, 1);
    break;
  }
  case OPT_VAR_DEFER: {
    // The field holds a pointer to a vector handle, not the vector. Growth may move the vector,
    // but the handle stays put, so copies of the handle keep seeing the current one.
    vec_header **handle;
    std::memcpy(&handle, field, sizeof handle);
    if (!handle) {
      handle = static_cast<vec_header **>(calloc_or_exit(1, sizeof *handle));
      std::memcpy(field, &handle, sizeof handle);
    }
    vec_header *v = *handle;
    // Room for one more element is needed before the write below, both for a vector not yet made
    // and for a full one.
    if (!v || v->used == v->allocated)
      v = vec_reserve_block(v, 1, false, sizeof(opt_deferred));
    opt_deferred *elements = static_cast<opt_deferred *>(vec_elements(v));
    elements[v->used++] = opt_deferred{index, arg, value};
    *handle = v;
    // The mark is the same handle, so both records refer to one list.
    if (twin)
      std::memcpy(twin, &handle, sizeof handle);
    break;
  }
  default:
    zor_unreachable();
  }
  // A kind is classified only for rows with a variable, because rows without one have already
  // returned.
  if (kind != DIAG_UNSPECIFIED && context)
    diag_classify(context, static_cast<int>(index), kind, location);
}

// Gives 1 or 0 for on or off, and -1 where that has no meaning: no variable, or a string, enum or
// deferred row.
int opt_is_enabled(std::size_t index, opt_values *values) {
  const opt_record &r = opt_table[index];
  const void *field = opt_var_address(index, values);
  if (!field)
    return -1;
  bool wide = r.bits.wide_value;
  switch (r.var_kind) {
  case OPT_VAR_BOOLEAN:
    return load_wide(field, false) != 0;
  case OPT_VAR_EQUAL:
    return load_wide(field, wide) == r.var_value;
  case OPT_VAR_BIT_CLEAR:
    // A clear row counts as on only when all its bits are 0. With var_value 6, a field of 4 is
    // off.
    return (load_wide(field, wide) & r.var_value) == 0;
  case OPT_VAR_BIT_SET:
    return (load_wide(field, wide) & r.var_value) != 0;
  default:
    return -1;
  }
}

// Describes the option's state as an address and a size. The data may point into the record, at a
// text or into state itself, so it is not a copy.
bool opt_get_state(opt_values *values, std::size_t index, opt_state *state) {
  const opt_record &r = opt_table[index];
  void *field = opt_var_address(index, values);
  if (!field)
    return false;
  switch (r.var_kind) {
  case OPT_VAR_BOOLEAN:
  case OPT_VAR_EQUAL:
    state->data = field;
    state->size = r.bits.wide_value ? 8 : 4;
    return true;
  case OPT_VAR_BIT_CLEAR:
  case OPT_VAR_BIT_SET:
    // The field's other bits belong to other rows, so just the on or off answer is exposed. It
    // lives in state, and a copied state would still point at the first one's scratch byte.
    state->scratch = static_cast<unsigned char>(opt_is_enabled(index, values));
    state->data = &state->scratch;
    state->size = 1;
    return true;
  case OPT_VAR_STRING: {
    const char *text;
    std::memcpy(&text, field, sizeof text);
    // A string never set reads the same as an empty one.
    if (!text)
      text = "";
    state->data = text;
    // Counts the NUL: "ab" gives 3 and an empty text 1.
    state->size = std::strlen(text) + 1;
    return true;
  }
  case OPT_VAR_ENUM:
    state->data = field;
    state->size = opt_enum_table[r.enum_index].var_size;
    return true;
  default:
    return false;
  }
}

bool opt_apply(opt_values *values, opt_explicit *explicit_marks,
               const opt_decoded *decoded, std::uint32_t lang_mask,
               diag_kind kind, loc_id location, const opt_handler_set *handlers,
               bool generated, diag_context *context) {
  zor_assert(decoded->index < opt_count);
  const opt_record &r = opt_table[decoded->index];
  // Rows without a variable skip the store but still reach the handlers. For a generated option
  // the store gets no marks record, so it does not look like the user's choice.
  if (r.var_offset != OPT_NO_VARIABLE)
    opt_store_value(values, generated ? nullptr : explicit_marks,
                    decoded->index, decoded->value, decoded->arg, kind,
                    location, context);
  for (std::size_t i = 0; i < handlers->count; ++i) {
    const opt_handler_entry &h = handlers->handlers[i];
    // Runs, in order, each handler whose mask shares a bit with the row's flags. The first to
    // refuse ends the run, but the value stored above stays.
    if ((h.mask & r.flags) &&
        !h.handler(values, explicit_marks, decoded, lang_mask, kind, location,
                   handlers, context))
      return false;
  }
  return true;
}

bool opt_apply_generated(opt_values *values, opt_explicit *explicit_marks,
                         std::size_t index, const char *arg, int value,
                         std::uint32_t lang_mask, diag_kind kind,
                         loc_id location, const opt_handler_set *handlers,
                         diag_context *context) {
  // A local record is enough because it is used only during the call below.
  opt_decoded decoded;
  generate_option(index, arg, value, lang_mask, &decoded);
  return opt_apply(values, explicit_marks, &decoded, lang_mask, kind, location,
                   handlers, true, context);
}

void read_cmdline_option(opt_values *values, opt_explicit *explicit_marks,
                         const opt_decoded *decoded, loc_id location,
                         std::uint32_t lang_mask,
                         const opt_handler_set *handlers,
                         diag_context *context) {
  // The warning comes before the checks, so it appears even when the option is then refused or
  // ignored.
  if (decoded->warn_msg)
    diag_warning_at(location, 0, decoded->warn_msg, decoded->orig_text);

  // The special indexes are no table rows and must be dealt with before the table is read. The
  // callback decides whether an error is shown.
  if (decoded->index == OPT_SPECIAL_UNKNOWN) {
    if (handlers->unknown_cb(decoded))
      diag_error_at(location, "unrecognized command line option %qs",
                    decoded->arg);
    return;
  }
  if (decoded->index == OPT_SPECIAL_IGNORE)
    return;

  zor_assert(decoded->index < opt_count);
  const opt_record &r = opt_table[decoded->index];
  // Several error bits can be set at once; the tests below return after the first, so their order
  // decides which one the user sees.
  std::int32_t errors = decoded->errors;
  if (errors & OPT_ERR_DISABLED) {
    diag_error_at(
        location,
        "command line option %qs is not supported by this configuration",
        decoded->orig_text);
    return;
  }
  if (errors & OPT_ERR_MISSING_ARG) {
    diag_error_at(location,
                  r.missing_arg_msg ? r.missing_arg_msg
                                    : "missing argument to %qs",
                  decoded->orig_text);
    return;
  }
  if (errors & OPT_ERR_UINT_ARG) {
    diag_error_at(location, "argument to %qs should be a non-negative integer",
                  r.text);
    return;
  }
  if (errors & OPT_ERR_ENUM_ARG) {
    const opt_enum_desc &e = opt_enum_table[r.enum_index];
    if (e.unknown_msg)
      diag_error_at(location, e.unknown_msg, decoded->arg);
    else
      diag_error_at(location, "unrecognized argument in option %qs",
                    decoded->orig_text);
    // Lists driver-only values too, whatever the language mask.
    char *list = enum_value_list(e);
    diag_note(location, "valid arguments to %qs are: %s", r.text, list);
    std::free(list);
    return;
  }
  if (errors & OPT_ERR_WRONG_LANG) {
    handlers->wrong_language_cb(decoded, lang_mask);
    return;
  }
  // Every bit not handled above would stop here, so a new error bit needs its own branch first.
  zor_assert(errors == 0);

  if (!opt_apply(values, explicit_marks, decoded, lang_mask, DIAG_UNSPECIFIED,
                 location, handlers, false, context))
    diag_error_at(location, "unrecognized command line option %qs",
                  decoded->orig_text);
}

void opt_set_warning_kind(std::size_t index, diag_kind kind, bool imply,
                          loc_id location, std::uint32_t lang_mask,
                          const opt_handler_set *handlers, opt_values *values,
                          opt_explicit *explicit_marks, diag_context *context) {
  zor_assert(index < opt_count);
  // An alias hands the request to its target, since that row owns the variable. An ignored target
  // is not a table index and must leave before the lookups below.
  if (opt_table[index].alias_target != opt_count) {
    index = opt_table[index].alias_target;
    if (index == OPT_SPECIAL_IGNORE)
      return;
  }
  if (context)
    diag_classify(context, static_cast<int>(index), kind, location);
  // Also switches a plain boolean option on, with value 1. Other kinds are only classified, as 1
  // need not mean "on" for them.
  if (imply && opt_table[index].var_kind == OPT_VAR_BOOLEAN)
    opt_apply_generated(values, explicit_marks, index, nullptr, 1, lang_mask,
                        kind, location, handlers, context);
}
