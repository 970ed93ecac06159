// Option-value records: set-up, the target and common option handlers, the
// helpers they share and the final consistency pass.
#include "options/opts.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "diagnostics/diagnostic.h"
#include "options/opts-help.h"
#include "options/params.h"
#include "options/target.h"
#include "support/alloc.h"
#include "support/concat.h"
#include "support/vec.h"

// Fills a record of option values, updates it one decoded option at a time, and then settles how
// the options affect each other. opt_values_init must run first, since it allocates the parameter
// arrays that the handlers and the final pass write. A parallel record of explicit marks travels
// with the values; derived settings consult it so that an implied default does not replace a
// choice from the command line. common_handle_option reacts to a single option, sometimes by
// setting several others, while diagnostic settings go straight to the diagnostic context.
// opt_values_finish comes last, because its checks compare options that may arrive in any order.
const char *const opt_debug_format_names[6] = {"none",    "stabs", "coff",
                                               "dwarf-2", "xcoff", "vms"};

// Builds the record in layers: the template, then the parameter defaults, then the values taken
// from the target. The order matters, because the structure copy overwrites every field, including
// the param_values pointer, so nothing may be stored in the record before it.
void opt_values_init(opt_values *values, opt_explicit *explicit_marks) {
  const std::size_t nparams = params_count();
  // Texts made while decoding live until exit: a record initialised after
  // another one must not drop the chunks that hold the earlier texts.
  if (opt_text_obstack.chunk_size == 0)
    opt_obstack_start(&opt_text_obstack);

  *values = opt_values_template;
  // A zero mark means "not set on the command line", so every option starts out open to derived
  // defaults.
  std::memset(explicit_marks, 0, sizeof *explicit_marks);

  // This block is left uninitialised by the allocation and filled by init_param_values below,
  // whereas the marks need zeroed memory because nothing else fills them.
  values->param_values =
      static_cast<int *>(malloc_or_exit(nparams * sizeof(int)));
  explicit_marks->param_values =
      static_cast<int *>(calloc_or_exit(nparams, sizeof(int)));
  init_param_values(values->param_values);

  // Plain char is unsigned on this target; short enums are decided later.
  opt_int(values, OPT_fsigned_char) = 0;
  // The 2 is neither off nor on; it stands for the decision still to be made.
  opt_int(values, OPT_fshort_enums) = 2;
  values->target_flags = opt_target().default_flags;
  opt_int(values, OPT_funwind_tables) = opt_target().unwind_tables_default;

  // The target hook runs last so that it sees the finished defaults and can replace any of them.
  opt_target().init_values(values);
}

// Forwards an option to the target's own handler. The hook receives neither the context nor the
// diagnostic kind, so the assertions insist on the only values for which dropping them loses
// nothing: the global context and an unspecified kind.
bool target_handle_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_decoded *decoded, std::uint32_t,
                          diag_kind kind, loc_id location,
                          const opt_handler_set *, diag_context *context) {
  zor_assert(context == diag_global);
  zor_assert(kind == DIAG_UNSPECIFIED);
  return opt_target().handle_option(values, explicit_marks, decoded, location);
}

// ---- Helpers of the common handler ---------------------------------------

void opt_set_debug_format(int format, int extension_level, const char *arg,
                          opt_values *values, opt_explicit *explicit_marks,
                          loc_id location) {
  // Any nonzero extension level counts the same here, so the 1 passed for -g and the 2 passed for
  // OPT_ghyl both store true.
  values->debug_extensions = extension_level != 0;
  // DEBUG_FORMAT_NONE as the request means "no particular format": a format already chosen stays,
  // and DWARF 2 is the fallback. The explicit mark is left alone, so a later option that names a
  // format does not conflict with a plain -g.
  if (format == DEBUG_FORMAT_NONE) {
    if (values->debug_format == DEBUG_FORMAT_NONE)
      values->debug_format = DEBUG_FORMAT_DWARF2;
  } else {
    // A conflict needs an earlier explicit format that differs from this one; repeating the same
    // format is accepted. The new format is stored even after the error. Formats index
    // opt_debug_format_names, so that table must follow the order of the DEBUG_FORMAT values.
    if (explicit_marks->debug_format != DEBUG_FORMAT_NONE &&
        values->debug_format != DEBUG_FORMAT_NONE &&
        values->debug_format != format)
      diag_error_at(location,
                    "debug format \"%s\" conflicts with prior selection",
                    opt_debug_format_names[format]);
    values->debug_format = format;
    explicit_marks->debug_format = format;
  }

  // Without a level the option only guarantees that debug output is on: level 0 becomes 2, while
  // an earlier 1 or 3 is kept. So -g3 followed by -g stays at 3.
  if (!arg || !*arg) {
    if (values->debug_info_level == 0)
      values->debug_info_level = 2;
    return;
  }
  // A result of -1 marks text that is not a number. Levels 0 to 3 are stored; after either error
  // the previous level stays.
  int level = opt_parse_uint(arg);
  if (level == -1)
    diag_error_at(location, "unrecognised debug output level \"%s\"", arg);
  else if (level > 3)
    diag_error_at(location, "debug output level %s is too high", arg);
  else
    values->debug_info_level = level;
}

namespace {

// Appends one text pointer to a vector kept as a raw block.
void vec_append_text(vec_header **handle, const char *text) {
  // Growing the block may move it, so the new header is written back through the handle and
  // callers must not keep an old header pointer across an append. A null handle also takes the
  // growing path.
  vec_header *h = *handle;
  if (!h || h->used == h->allocated)
    h = *handle = vec_reserve_block(h, 1, false, sizeof(const char *));
  static_cast<const char **>(vec_elements(h))[h->used++] = text;
}

} // namespace

// Appends the comma-separated elements of the text to the vector, with "\," standing for a literal
// comma. The text is rewritten in place in one private copy, so "a\,b,c" yields "a,b" and "c".
// Empty elements before a comma are kept, but an empty last one is not: "a,,b" gives three
// elements and "a," gives one.
void opt_split_comma_list(vec_header **handle, const char *text) {
  if (!*handle)
    *handle = vec_reserve_block(nullptr, 1, true, sizeof(const char *));
  // The copy holds the elements for the rest of the run.
  char *copy = strdup_or_exit(text);
  // The write position never passes the read position, because an escape shrinks two bytes to one
  // and everything else copies one for one. That makes the in-place rewrite possible.
  char *out = copy;
  char *element = copy;
  for (const char *in = copy; *in;) {
    if (in[0] == '\\' && in[1] == ',') {
      *out++ = ',';
      in += 2;
    } else if (*in == ',') {
      *out++ = '\0';
      in++;
      // The terminator is already written at this point, so the stored pointer refers to a
      // complete string; the next element starts at the write position, not at the read position.
      vec_append_text(handle, element);
      element = out;
    } else {
      *out++ = *in++;
    }
  }
  *out = '\0';
  // The last element has no comma after it, so the loop cannot append it.
  if (*element)
    vec_append_text(handle, element);
  // Every element points into the copy, the first one at its start; a text
  // that gave no element leaves the copy unreferenced.
  if (element == copy && *element == '\0')
    std::free(copy);
}

// Parses a comma-separated list of items, each an optional usage, an optional "ord:" or "gen:",
// and a required file word. Items apply from left to right and later ones overwrite earlier ones:
// "any,ind:ord:base" first sets all six entries to the "any" value, then changes only the ordinary
// entry for "ind:".
void opt_parse_struct_debug(opt_values *values, loc_id location,
                            const char *text) {
  struct word {
    const char *text;
    int value;
  };
  static constexpr word usages[] = {{"dfn:", STRUCT_DEBUG_DFN},
                                    {"dir:", STRUCT_DEBUG_DIR},
                                    {"ind:", STRUCT_DEBUG_IND}};
  static constexpr word files[] = {{"none", STRUCT_DEBUG_NONE},
                                   {"any", STRUCT_DEBUG_ANY},
                                   {"sys", STRUCT_DEBUG_SYS},
                                   {"base", STRUCT_DEBUG_BASE}};
  // Consumes the word only on a match; on a mismatch the position is untouched, so the next
  // candidate is tried at the same place.
  auto match = [](const char *&p, const char *w) {
    std::size_t n = std::strlen(w);
    if (std::strncmp(p, w, n) != 0)
      return false;
    p += n;
    return true;
  };

  const char *p = text;
  for (;;) {
    // The STRUCT_DEBUG usage values double as indexes into the two arrays, which is why the loop
    // below compares them with 0 to 2.
    int usage = -1; // all three
    for (const word &u : usages)
      if (match(p, u.text))
        usage = u.value;
    // Each prefix switches off the other kind, so an item with neither prefix sets both.
    bool ordinary = true, generic = true;
    if (match(p, "ord:"))
      generic = false;
    else if (match(p, "gen:"))
      ordinary = false;
    int value = -1;
    // The test for a negative value stops the matching after the first hit; without it, a second
    // word directly behind the first would be consumed as well.
    for (const word &f : files)
      if (value < 0 && match(p, f.text))
        value = f.value;
    if (value < 0) {
      diag_error_at(
          location,
          "argument %qs to %<-femit-struct-debug-detailed%> not recognized",
          text);
      // Items before the bad one have already been stored and stay so; the check of the combined
      // result is skipped.
      return;
    }
    for (int u = 0; u < 3; u++) {
      if (usage >= 0 && usage != u)
        continue;
      if (ordinary)
        values->struct_debug_ordinary[u] = value;
      if (generic)
        values->struct_debug_generic[u] = value;
    }
    if (*p != ',')
      break;
    p++;
  }
  // Text left over after a valid file word ends the list. The values read up to there are kept,
  // and the consistency check still runs on them.
  if (*p)
    diag_error_at(location,
                  "argument %qs to %<-femit-struct-debug-detailed%> unknown",
                  text);
  // Checked after the whole list, because an item may break the rule and a later one restore it.
  // The comparison relies on a larger file value allowing more.
  if (values->struct_debug_ordinary[STRUCT_DEBUG_DIR] <
          values->struct_debug_ordinary[STRUCT_DEBUG_IND] ||
      values->struct_debug_generic[STRUCT_DEBUG_DIR] <
          values->struct_debug_generic[STRUCT_DEBUG_IND])
    diag_error_at(
        location,
        "%<-femit-struct-debug-detailed=dir:...%> must allow at least as "
        "much as %<-femit-struct-debug-detailed=ind:...%>");
}

// Cuts an ending of one to four characters together with its dot, changing the text in place. For
// "foo.c", length 5, i = 2 finds the dot at index 3 and leaves "foo". The bound i < length never
// looks at index 0, so ".c" stays whole and the result cannot become empty; "foo." is also
// unchanged, since the search starts at i = 2.
void opt_strip_dot_ending(char *text, std::size_t length) {
  for (std::size_t i = 2; i <= 5 && i < length; i++) {
    if (text[length - i] == '.') {
      text[length - i] = '\0';
      return;
    }
  }
}

// Finds the base after the last slash and the length of its stem up to the last dot; for
// "dir/a.b.c" the base is "a.b.c" and the length 3. Dots in directory names do not count, because
// the search starts at the base. A name whose only dot comes first, such as ".x", has a stem of
// length 0. The base points into the path and shares its lifetime.
std::size_t opt_base_stem_length(const char *path, const char **base) {
  const char *slash = std::strrchr(path, '/');
  const char *b = slash ? slash + 1 : path;
  *base = b;
  const char *dot = std::strrchr(b, '.');
  return dot ? static_cast<std::size_t>(dot - b) : std::strlen(b);
}

namespace {

// The -d letters.
void handle_dump_letters(const char *letters, opt_values *values,
                         diag_context *context, loc_id location) {
  for (const char *c = letters; *c; c++) {
    switch (*c) {
    case 'A':
      values->debug_asm = 1;
      break;
    // These letters are accepted without effect here, so they do not reach the warning for unknown
    // letters.
    case 'D':
    case 'I':
    case 'M':
    case 'N':
    case 'U':
      break;
    // The default action is restored so that abort() really ends the process with a core dump
    // instead of entering an installed handler. The context flag then makes internal errors take
    // that route.
    case 'H': {
      // Make an internal error end in a core dump of the full size.
      std::signal(SIGABRT, SIG_DFL);
      rlimit limit;
      if (getrlimit(RLIMIT_CORE, &limit) != 0)
        fatal_error("getting core file size maximum limit: %m");
      // A process may raise its soft limit up to the hard limit without special rights, so the
      // hard limit is the largest size that can be asked for.
      limit.rlim_cur = limit.rlim_max;
      if (setrlimit(RLIMIT_CORE, &limit) != 0)
        fatal_error("setting core file size limit to maximum: %m");
      context->abort_on_error = true;
      break;
    }
    case 'P':
      values->dump_rtl_in_asm = 1;
      values->print_asm_name = 1;
      break;
    case 'p':
      values->print_asm_name = 1;
      break;
    case 'a':
      values->dump_all_passed = 1;
      break;
    case 'x':
      values->rtl_dump_and_exit = 1;
      break;
    // An unknown letter only draws a warning; the remaining letters are still handled.
    default:
      diag_warning_at(location, 0, "unrecognized zor debugging option: %c", *c);
      break;
    }
  }
}

// Sets an option's field unless the command line set it.
void set_unless_explicit(opt_values *values, opt_explicit *explicit_marks,
                         std::size_t index, int value) {
  // The mark is read but not set, so the value stays a default that a later derived setting may
  // still replace.
  if (!opt_int(explicit_marks, index))
    opt_int(values, index) = value;
}

// Sets a flag unless a front end chose it itself.
void set_unless_frontend(opt_values *values, unsigned char mark,
                         std::size_t index, int value) {
  if (!mark)
    opt_int(values, index) = value;
}

// Turns the group on or off as a whole. Trapping and signed zeros are guarantees that unsafe math
// gives up, so they take the opposite of v: v = 1 stores 0 in both and 1 in the associative and
// reciprocal flags.
void set_unsafe_math(opt_values *values, int v) {
  set_unless_frontend(values, values->frontend_set_ftrapping_math,
                      OPT_ftrapping_math, !v);
  set_unless_frontend(values, values->frontend_set_fsigned_zeros,
                      OPT_fsigned_zeros, !v);
  set_unless_frontend(values, values->frontend_set_fassociative_math,
                      OPT_fassociative_math, v);
  set_unless_frontend(values, values->frontend_set_freciprocal_math,
                      OPT_freciprocal_math, v);
}

// Includes the unsafe-math group, which is skipped entirely when a front end has fixed that option
// itself. As these setters look only at front-end marks, the group overwrites values given earlier
// on the command line.
void set_fast_math(opt_values *values, int v) {
  if (!values->frontend_set_funsafe_math_optimizations) {
    opt_int(values, OPT_funsafe_math_optimizations) = v;
    set_unsafe_math(values, v);
  }
  set_unless_frontend(values, values->frontend_set_ffinite_math_only,
                      OPT_ffinite_math_only, v);
  set_unless_frontend(values, values->frontend_set_fmath_errno, OPT_fmath_errno,
                      !v);
  // Only switching on touches these three; switching fast math off leaves them as they are, so the
  // negative form is not an exact undo.
  if (v) {
    set_unless_frontend(values, values->frontend_set_fsignaling_nans,
                        OPT_fsignaling_nans, 0);
    set_unless_frontend(values, values->frontend_set_frounding_math,
                        OPT_frounding_math, 0);
    set_unless_frontend(values, values->frontend_set_fcx_limited_range,
                        OPT_fcx_limited_range, 1);
  }
}

// Derives the instrumentation options from the main switch, leaving those given explicitly alone.
void profile_generate(opt_values *values, opt_explicit *explicit_marks, int v) {
  set_unless_explicit(values, explicit_marks, OPT_fprofile_arcs, v);
  set_unless_explicit(values, explicit_marks, OPT_fprofile_values, v);
  set_unless_explicit(values, explicit_marks, OPT_finline_functions, v);
  if (values->in_lto)
    set_unless_explicit(values, explicit_marks, OPT_fipa_reference, 0);
}

// Sets the optimisations that benefit from a profile, except those the command line fixed. The
// work is split in two lists because the cloning step in between depends on a value from the first
// list.
void profile_use(opt_values *values, opt_explicit *explicit_marks, int v) {
  static constexpr std::size_t before_clone[] = {
      OPT_fbranch_probabilities, OPT_fprofile_values, OPT_funroll_loops,
      OPT_fpeel_loops,           OPT_ftracer,         OPT_fvpt,
      OPT_finline_functions,     OPT_fipa_cp};
  static constexpr std::size_t after_clone[] = {
      OPT_fpredictive_commoning, OPT_funswitch_loops,
      OPT_fgcse_after_reload,    OPT_ftree_vectorize,
      OPT_fvect_cost_model,      OPT_ftree_loop_distribute_patterns};
  for (std::size_t index : before_clone)
    set_unless_explicit(values, explicit_marks, index, v);
  // Reads OPT_fipa_cp after the first loop may have set it, so the order matters. If the command
  // line turned that option off, its value is still 0 and cloning is not enabled either. With v =
  // 0 the cloning flag is left untouched.
  if (v && opt_int(values, OPT_fipa_cp))
    set_unless_explicit(values, explicit_marks, OPT_fipa_cp_clone, v);
  for (std::size_t index : after_clone)
    set_unless_explicit(values, explicit_marks, index, v);
}

// --param NAME=VALUE.
void handle_param(const char *arg, opt_values *values,
                  opt_explicit *explicit_marks, loc_id location) {
  // The argument is cut in two at its first '=', which needs a writable copy. The name passed to
  // set_param_value lies in this copy and is valid only until the free at the end.
  char *copy = strdup_or_exit(arg);
  char *equals = std::strchr(copy, '=');
  if (!equals) {
    diag_error_at(location,
                  "%s: --param arguments should be of the form NAME=VALUE",
                  copy);
  } else {
    *equals = '\0';
    // A result of -1 means the text after '=' is not an unsigned number, so negative values are
    // refused as well.
    int value = opt_parse_uint(equals + 1);
    if (value == -1)
      diag_error_at(location, "invalid --param value %qs", equals + 1);
    else
      set_param_value(copy, value, values->param_values,
                      explicit_marks->param_values);
  }
  std::free(copy);
}

// The language bit whose name `item` (of `length` bytes) begins, or 0.
std::uint32_t help_language(const char *item, std::size_t length) {
  // Compares only the item's own length, ignoring case, so any abbreviation matches and the first
  // fitting name in table order wins. An item longer than a name cannot match it. The bit position
  // equals the index in opt_lang_names.
  for (std::uint32_t i = 0; i < opt_lang_count; i++)
    if (strncasecmp(item, opt_lang_names[i], length) == 0)
      return 1u << i;
  return 0;
}

// Matches abbreviations as help_language does, so the order of opt_help_classes decides between
// classes that begin alike.
std::uint32_t help_class(const char *item, std::size_t length) {
  for (const opt_help_class_row &c : opt_help_classes)
    if (strncasecmp(item, c.name, length) == 0)
      return c.flag;
  return 0;
}

// --help=CLASS,^CLASS,...
void handle_help_classes(const char *arg, opt_values *values,
                         std::uint32_t lang_mask, loc_id location) {
  // Class and language bits share one mask, so both kinds of item can be collected in the same two
  // sets.
  std::uint32_t include = 0, exclude = 0;
  for (const char *p = arg; *p;) {
    // The '^' affects only its own item, since the target set is chosen anew for each one.
    std::uint32_t *set = &include;
    if (*p == '^') {
      set = &exclude;
      p++;
    }
    std::size_t length = std::strcspn(p, ",");
    if (length > 0) {
      std::uint32_t cls = help_class(p, length);
      std::uint32_t lang = help_language(p, length);
      if (cls && !lang) {
        *set |= cls;
      } else if (lang && !cls) {
        *set |= lang;
      } else if (cls && lang) {
        // A lone "c" is taken as the language even though a class also begins with it; other items
        // that match both kinds are refused with a warning and add nothing.
        if (length == 1 && (*p == 'c' || *p == 'C'))
          *set |= lang;
        else
          diag_warning_at(
              location, 0,
              "--help argument %q.*s is ambiguous, please be more specific",
              static_cast<int>(length), p);
      } else {
        diag_warning_at(location, 0,
                        "unrecognized argument to --help= option: %q.*s",
                        static_cast<int>(length), p);
      }
    }
    p += length;
    if (*p == ',')
      p++;
  }
  // Exclusions alone select nothing, so a list with only '^' items prints no section.
  if (include)
    print_specific_help(include, exclude, 0, values, lang_mask);
}

// --help: every language alone, the options of several languages, then
// each class.
void handle_help(opt_values *values, std::uint32_t lang_mask) {
  // Undocumented options are hidden by exclusion; with -Wextra or -v in effect the mask is 0 and
  // they appear in every section.
  const std::uint32_t undocumented =
      (opt_int(values, OPT_Wextra) || opt_int(values, OPT_v))
          ? 0
          : OPT_UNDOCUMENTED;
  // Excluding the other language bits limits each section to options of that language alone;
  // options shared between languages are left to the call after the loop.
  for (std::uint32_t i = 0; i < opt_lang_count; i++)
    print_specific_help(1u << i,
                        (OPT_LANG_ALL_MASK & ~(1u << i)) | undocumented, 0,
                        values, lang_mask);
  print_specific_help(0, undocumented, OPT_LANG_ALL_MASK, values, lang_mask);
  // Walks the class flags by shifting one bit, so the classes from OPT_CLASS_PARAMS to
  // OPT_CLASS_COMMON must occupy consecutive bits.
  for (std::uint32_t cls = OPT_CLASS_PARAMS; cls <= OPT_CLASS_COMMON; cls <<= 1)
    if (cls != OPT_CLASS_DRIVER)
      print_specific_help(cls, undocumented, 0, values, lang_mask);
}

} // namespace

// Carries out the effects of one common option beyond the storing of its value. Cases end in break
// to reach common_handle_option_auto at the bottom, which includes those that do nothing for the
// driver. A false result tells the caller that the option is not accepted in this form.
bool common_handle_option(opt_values *values, opt_explicit *explicit_marks,
                          const opt_decoded *decoded, std::uint32_t lang_mask,
                          diag_kind kind, loc_id location,
                          const opt_handler_set *handlers,
                          diag_context *context) {
  zor_assert(decoded->canonical_count <= 2);
  // An exact comparison: a mask that holds the driver bit together with language bits does not
  // count as the driver.
  const bool driver = lang_mask == OPT_CLASS_DRIVER;
  const char *a = decoded->arg;
  int v = decoded->value;

  switch (decoded->index) {
  case OPT__help:
    if (driver)
      break;
    handle_help(values, lang_mask);
    // The help has been printed by now; the flag asks for a stop once the options are processed,
    // so the remaining ones are still handled.
    values->exit_after_options = 1;
    break;
  case OPT__help_:
    if (driver)
      break;
    handle_help_classes(a, values, lang_mask, location);
    values->exit_after_options = 1;
    break;
  case OPT__param:
    handle_param(a, values, explicit_marks, location);
    break;
  case OPT__target_help:
    if (driver)
      break;
    print_specific_help(OPT_CLASS_TARGET, OPT_UNDOCUMENTED, 0, values,
                        lang_mask);
    values->exit_after_options = 1;
    break;
  case OPT__version:
    if (driver)
      break;
    values->exit_after_options = 1;
    break;

  // Kept for later passes; nothing to do here.
  case OPT_O:
  case OPT_Ofast:
  case OPT_Og:
  case OPT_Os:
  case OPT_fcall_saved_:
  case OPT_fcall_used_:
  case OPT_fdbg_cnt_list:
  case OPT_fdbg_cnt_:
  case OPT_fdebug_prefix_map_:
  case OPT_fdump_:
  case OPT_ffixed_:
  case OPT_fopt_info:
  case OPT_fopt_info_:
  case OPT_fplugin_arg_:
  case OPT_fplugin_:
  case OPT_frandom_seed_:
  case OPT_fsched_verbose_:
  case OPT_fstack_limit_register_:
  case OPT_fstack_limit_symbol_:
  case OPT_ftree_vectorizer_verbose_:
  case OPT_fuse_ld_quv:
  case OPT_fuse_ld_zilt:
  case OPT_fuse_linker_plugin:
    break;

  // Only the negative forms are valid without an argument. The positive ones are rejected before
  // the automatic handler runs.
  case OPT_frandom_seed:
  case OPT_fstack_limit:
    if (v)
      return false;
    break;

  case OPT_Werror:
    context->werror = v != 0;
    break;
  case OPT_Werror_: {
    if (driver)
      break;
    // Option names are looked up without their leading dash, so "unused" becomes "Wunused" and the
    // message adds the dash itself. The name must outlive that message, hence the free at the end.
    char *name = cat_alloc("W", a, nullptr);
    std::size_t index = opt_find_by_name(name, lang_mask);
    if (index == OPT_SPECIAL_UNKNOWN)
      diag_error_at(location, "-Werror=%s: no option -%s", a, name);
    else
      opt_set_warning_kind(index, v ? DIAG_ERROR : DIAG_WARNING, v != 0,
                           location, lang_mask, handlers, values,
                           explicit_marks, context);
    std::free(name);
    break;
  }
  case OPT_Wfatal_errors:
    context->fatal_errors = v != 0;
    break;
  case OPT_Wframe_larger_than_:
    // The value -1 stands for "no limit", so a limit of 0 still enables the warning.
    values->frame_larger_than_size = v;
    values->warn_frame_larger_than = v != -1;
    break;
  case OPT_Wlarger_than_:
    values->larger_than_size = v;
    values->warn_larger_than = v != -1;
    break;
  case OPT_Wstack_usage_:
    values->stack_usage_info = v != -1;
    break;
  case OPT_Wstrict_aliasing:
    zor_assert(v == 0 || v == 1);
    // The plain switch is a shorthand for the form with a level: on means level 3, off means level
    // 0.
    opt_int(values, OPT_Wstrict_aliasing_) = v ? 3 : 0;
    break;
  case OPT_Wstrict_overflow:
    // Here the plain switch stands for level 2.
    opt_int(values, OPT_Wstrict_overflow_) = v ? 2 : 0;
    break;
  case OPT_Wsystem_headers:
    context->warn_system_headers = v != 0;
    break;

  case OPT_aux_info:
    values->gen_aux_info = 1;
    break;
  case OPT_auxbase_strip: {
    // The record keeps the stripped copy, so it is freed only when it is not stored. An empty
    // argument leaves the earlier value in place.
    char *copy = strdup_or_exit(a);
    opt_strip_dot_ending(copy, std::strlen(copy));
    if (*copy)
      opt_text(values, OPT_auxbase) = copy;
    else
      std::free(copy);
    break;
  }
  case OPT_d:
    handle_dump_letters(a, values, context, location);
    break;

  case OPT_fdiagnostics_show_caret:
    context->show_caret = v != 0;
    break;
  case OPT_fdiagnostics_show_location_:
    context->printer->prefix_rule = static_cast<std::uint32_t>(v);
    break;
  case OPT_fdiagnostics_show_option:
    context->show_option = v != 0;
    break;
  case OPT_ffast_math:
    set_fast_math(values, v);
    break;
  case OPT_funsafe_math_optimizations:
    set_unsafe_math(values, v);
    break;
  case OPT_finline_limit_:
    // Half the limit goes to each parameter, rounded down, so 601 gives 300 for both. The marks
    // are passed along as for --param, so the later of the two options decides.
    set_param_value("max-inline-insns-single", v / 2, values->param_values,
                    explicit_marks->param_values);
    set_param_value("max-inline-insns-auto", v / 2, values->param_values,
                    explicit_marks->param_values);
    break;
  case OPT_finstrument_functions_exclude_file_list_:
    opt_split_comma_list(&values->instrument_exclude_files, a);
    break;
  case OPT_finstrument_functions_exclude_function_list_:
    opt_split_comma_list(&values->instrument_exclude_functions, a);
    break;
  case OPT_flto:
    // Whether the pointer is null is what counts: the final pass treats any non-null text as LTO
    // being on.
    opt_text(values, OPT_flto_) = v ? "" : nullptr;
    break;
  case OPT_fmax_errors_:
    context->max_errors = static_cast<std::uint32_t>(v);
    break;
  case OPT_fmessage_length_:
    printer_set_line_cutoff(context->printer, v);
    diag_set_caret_width(context, v);
    break;
  case OPT_fpack_struct_:
    if (v == 1 || v == 2 || v == 4 || v == 8 || v == 16)
      values->initial_max_field_align = v;
    else
      diag_error_at(location,
                    "structure alignment must be a small power of two, not %d",
                    v);
    break;
  case OPT_fprofile_generate_:
    // The argument is copied because the record keeps the directory after this call.
    opt_text(values, OPT_fprofile_dir_) = strdup_or_exit(a);
    profile_generate(values, explicit_marks, 1);
    break;
  case OPT_fprofile_generate:
    profile_generate(values, explicit_marks, v);
    break;
  case OPT_fprofile_use_:
    opt_text(values, OPT_fprofile_dir_) = strdup_or_exit(a);
    // This option has its own index, so the plain switch has to be set by hand for code that tests
    // only that one.
    opt_int(values, OPT_fprofile_use) = 1;
    profile_use(values, explicit_marks, 1);
    break;
  case OPT_fprofile_use:
    profile_use(values, explicit_marks, v);
    break;
  case OPT_fsched_stalled_insns_dep_:
    opt_int(values, OPT_fsched_stalled_insns_dep) = v;
    break;
  case OPT_fsched_stalled_insns_:
    // An argument of 0 is stored as -1, which keeps it distinct from a field that simply holds 0.
    opt_int(values, OPT_fsched_stalled_insns) = v == 0 ? -1 : v;
    break;
  case OPT_fshow_column:
    context->show_column = v != 0;
    break;
  case OPT_fstack_check_:
    if (std::strcmp(a, "no") == 0)
      values->stack_check_kind = STACK_CHECK_NO;
    else if (std::strcmp(a, "generic") == 0)
      values->stack_check_kind = STACK_CHECK_GENERIC;
    else if (std::strcmp(a, "specific") == 0)
      values->stack_check_kind = STACK_CHECK_SPECIFIC;
    else
      diag_warning_at(location, 0, "unknown stack check parameter \"%s\"", a);
    break;
  case OPT_fstack_usage:
    values->stack_usage_info = v != 0;
    break;
  case OPT_ftrapv:
    // Trapping and wrapping on overflow exclude each other, so the one enabled last wins. A
    // negative form leaves the other alone.
    if (v)
      opt_int(values, OPT_fwrapv) = 0;
    break;
  case OPT_fwrapv:
    if (v)
      opt_int(values, OPT_ftrapv) = 0;
    break;

  case OPT_g:
    opt_set_debug_format(DEBUG_FORMAT_NONE, 1, a, values, explicit_marks,
                         location);
    break;
  case OPT_gcoff:
    opt_set_debug_format(DEBUG_FORMAT_COFF, 0, a, values, explicit_marks,
                         location);
    break;
  case OPT_gdwarf_:
    // The number here is a DWARF version, not a debug level, so the format call receives an empty
    // level. An unsupported version is reported and not stored, yet DWARF is still selected.
    if (v < 2 || v > 4)
      diag_error_at(location, "dwarf version %d is not supported", v);
    else
      opt_int(values, OPT_gdwarf_) = v;
    opt_set_debug_format(DEBUG_FORMAT_DWARF2, 0, "", values, explicit_marks,
                         location);
    break;
  case OPT_ghyl:
    opt_set_debug_format(DEBUG_FORMAT_NONE, 2, a, values, explicit_marks,
                         location);
    break;
  case OPT_gsplit_dwarf:
    // No format is forced: an earlier choice stays and the debug level is raised to 2 only if it
    // was 0.
    opt_set_debug_format(DEBUG_FORMAT_NONE, 1, "", values, explicit_marks,
                         location);
    break;
  case OPT_gstabs:
  case OPT_gstabsp:
    // The comparison yields 1 for the second spelling, which requests the extensions, and 0 for
    // the first.
    opt_set_debug_format(DEBUG_FORMAT_STABS, decoded->index == OPT_gstabsp, a,
                         values, explicit_marks, location);
    break;
  case OPT_gvms:
    opt_set_debug_format(DEBUG_FORMAT_VMS, 0, a, values, explicit_marks,
                         location);
    break;
  case OPT_gxcoff:
  case OPT_gxcoffp:
    opt_set_debug_format(DEBUG_FORMAT_XCOFF, decoded->index == OPT_gxcoffp, a,
                         values, explicit_marks, location);
    break;

  case OPT_pedantic_errors:
    context->pedantic_errors = true;
    opt_set_warning_kind(OPT_Wpedantic, DIAG_ERROR, v != 0, location, lang_mask,
                         handlers, values, explicit_marks, context);
    break;
  case OPT_w:
    context->inhibit_warnings = true;
    break;

  default:
    // Every other common option only stores its value, which opt_apply
    // has done.
    zor_assert(opt_table[decoded->index].var_offset != OPT_NO_VARIABLE);
    break;
  }

  // Runs after the switch, so it sees the values the cases have stored.
  common_handle_option_auto(values, explicit_marks, decoded, lang_mask, kind,
                            location, handlers, context);
  return true;
}

// ---- The final pass ---------------------------------------------------------

namespace {

bool on(opt_values *values, std::size_t index) {
  return opt_int(values, index) != 0;
}
bool set(opt_explicit *explicit_marks, std::size_t index) {
  return opt_int(explicit_marks, index) != 0;
}

// Turns a relative dump base into a path, either below the dump directory or beside the auxiliary
// output. The local is a reference, so assigning it updates the record. A missing or absolute name
// is left alone.
void finish_dump_base(opt_values *values) {
  const char *&dumpbase = opt_text(values, OPT_dumpbase);
  if (!dumpbase || dumpbase[0] == '/')
    return;
  const char *dumpdir = opt_text(values, OPT_dumpdir);
  const char *auxbase = opt_text(values, OPT_auxbase);
  if (dumpdir) {
    // The two texts are joined as they are, so the dump directory has to end in a slash to act as
    // a directory.
    dumpbase = opt_obstack_concat(dumpdir, dumpbase, nullptr);
  } else if (auxbase && std::strcmp(auxbase, "/dev/null") != 0) {
    const char *slash = std::strrchr(auxbase, '/');
    if (!slash)
      return;
    // The length includes the slash. For "obj/a" and "a.c" it is 4, and 4 + 3 + 1 bytes hold
    // "obj/a.c" with its terminator.
    std::size_t dir_length = static_cast<std::size_t>(slash - auxbase) + 1;
    char *joined = static_cast<char *>(opt_obstack_alloc(
        &opt_text_obstack, dir_length + std::strlen(dumpbase) + 1));
    std::memcpy(joined, auxbase, dir_length);
    std::strcpy(joined + dir_length, dumpbase);
    dumpbase = joined;
  }
}

// The reorder-blocks-and-partition checks against the unwind information.
void finish_partitioning(opt_values *values, opt_explicit *explicit_marks,
                         loc_id location) {
  const int unwind = opt_target().unwind_info(values);
  // Only the results 0 and 2 are compatible with partitioning; 1 and everything above 2 are not.
  const bool bad_unwind = unwind == 1 || unwind > 2;
  int &partition = opt_int(values, OPT_freorder_blocks_and_partition);
  // Falls back to plain block reordering. Clearing the flag through the reference also makes the
  // later checks fail their first condition, so at most one note appears.
  auto refuse = [&](const char *message) {
    diag_note(location, "%s", message);
    partition = 0;
    opt_int(values, OPT_freorder_blocks) = 1;
  };
  if (partition && on(values, OPT_fexceptions) && bad_unwind)
    refuse("-freorder-blocks-and-partition does not work with exceptions on "
           "this architecture");
  // Covers unwind tables that were requested on a target that does not produce them by default;
  // the default case belongs to the next check.
  if (partition && on(values, OPT_funwind_tables) &&
      !opt_target().unwind_tables_default && bad_unwind)
    refuse("-freorder-blocks-and-partition does not support unwind info on "
           "this architecture");
  if (partition && (!opt_target().named_sections ||
                    (opt_target().unwind_tables_default && bad_unwind)))
    refuse("-freorder-blocks-and-partition does not work on this architecture");
  // Runs only if partitioning survived the checks; function reordering is then switched on unless
  // the command line decided about it.
  if (partition && !set(explicit_marks, OPT_freorder_functions))
    opt_int(values, OPT_freorder_functions) = 1;
}

// Options that a live-patching level cannot have; each is either refused
// (explicitly on) or turned off.
struct live_patching_check {
  std::size_t index;
  const char *message;
};

void finish_live_patching(opt_values *values, opt_explicit *explicit_marks,
                          loc_id location) {
  // Checked for level 1 only, in addition to the list that applies to both levels.
  static constexpr live_patching_check static_only[] = {
      {OPT_fipa_cp_clone, "%<-fipa-cp-clone%> is incompatible with "
                          "%<-flive-patching=inline-only-static%>"},
      {OPT_fipa_sra, "%<-fipa-sra%> is incompatible with "
                     "%<-flive-patching=inline-only-static%>"},
      {OPT_fpartial_inlining, "%<-fpartial-inlining%> is incompatible with "
                              "%<-flive-patching=inline-only-static%>"},
      {OPT_fipa_cp, "%<-fipa-cp%> is incompatible with "
                    "%<-flive-patching=inline-only-static%>"},
  };
  static constexpr live_patching_check both[] = {
      {OPT_fwhole_program,
       "%<-fwhole-program%> is incompatible with "
       "%<-flive-patching=inline-only-static|inline-clone%>"},
      {OPT_fipa_pta, "%<-fipa-pta%> is incompatible with "
                     "%<-flive-patching=inline-only-static|inline-clone%>"},
      {OPT_fipa_reference,
       "%<-fipa-reference%> is incompatible with "
       "%<-flive-patching=inline-only-static|inline-clone%>"},
      {OPT_fipa_pure_const,
       "%<-fipa-pure-const%> is incompatible with "
       "%<-flive-patching=inline-only-static|inline-clone%>"},
      {OPT_fipa_reference_addressable,
       "%<-fipa-reference-addressable%> is incompatible with "
       "%<-flive-patching=inline-only-static|inline-clone%>"},
      {OPT_fipa_stack_alignment,
       "%<-fipa-stack-alignment%> is incompatible with "
       "%<-flive-patching=inline-only-static|inline-clone%>"},
  };
  // An option turned on explicitly is an error, while one that is on only by default or
  // implication is silently cleared. This is why the check has to run after the other derived
  // settings.
  auto check = [&](const live_patching_check &c) {
    if (set(explicit_marks, c.index) && on(values, c.index))
      diag_error_at(location, c.message);
    else
      opt_int(values, c.index) = 0;
  };

  const int level =
      *reinterpret_cast<int *>(opt_field_address(values, OPT_flive_patching_));
  if (level == 0)
    return;
  // Reported without stopping, so the incompatible options are still checked below.
  if (opt_text(values, OPT_flto_))
    diag_sorry("live patching is not supported with LTO");
  zor_assert(level > 0);
  zor_assert(level == 1 || level == 2);
  if (level == 1)
    for (const live_patching_check &c : static_only)
      check(c);
  for (const live_patching_check &c : both)
    check(c);
}

} // namespace

// Resolves combinations once all options are known. The steps build on each other: unit-at-a-time
// can force toplevel reordering off, which in turn forces section anchors off, and live patching
// comes last so that it sees what the earlier steps switched on.
void opt_values_finish(opt_values *values, opt_explicit *explicit_marks,
                       loc_id location) {
  finish_dump_base(values);

  int &anchors = opt_int(values, OPT_fsection_anchors);
  int &toplevel = opt_int(values, OPT_ftoplevel_reorder);
  const bool anchors_set = set(explicit_marks, OPT_fsection_anchors);
  // Without unit-at-a-time both dependent options must be off. Only clear requests cause errors:
  // anchors that are on and marked explicit, or a reorder value of 1. A reorder value of 2 is
  // dropped silently.
  if (!on(values, OPT_funit_at_a_time)) {
    if (anchors_set && anchors)
      diag_error_at(
          location,
          "section anchors must be disabled when unit-at-a-time is disabled");
    anchors = 0;
    if (toplevel == 1)
      diag_error_at(
          location,
          "toplevel reorder must be disabled when unit-at-a-time is disabled");
    toplevel = 0;
  }

  if (on(values, OPT_fzeb_tm) && on(values, OPT_fnon_call_exceptions))
    diag_sorry(
        "transactional memory is not supported with non-call exceptions");

  // Without optimisation an undecided reorder value of 2 becomes 0 and takes the anchors with it.
  // Explicitly requested anchors prevent this, since they need reordering to stay on.
  if (values->optimize == 0 && toplevel == 2 && !(anchors && anchors_set)) {
    toplevel = 0;
    anchors = 0;
  }
  if (toplevel == 0) {
    if (anchors_set && anchors)
      diag_error_at(
          location,
          "section anchors must be disabled when toplevel reorder is disabled");
    anchors = 0;
  }

  // The flag limits this step to the first call for a record. PIE is tested first because it
  // implies PIC: the value is copied into the PIC option, and only PIC without PIE marks a shared
  // library.
  if (!values->opts_finished) {
    int &pic = opt_int(values, OPT_fPIC);
    const int pie = opt_int(values, OPT_fPIE);
    if (pie)
      pic = pie;
    else if (pic)
      values->shlib = 1;
    values->opts_finished = 1;
  }

  if (values->optimize == 0) {
    // Clears the inlining warning when not optimising, whatever the command line asked for.
    opt_int(values, OPT_Winline) = 0;
    opt_int(values, OPT_finline) = 1;
  }

  finish_partitioning(values, explicit_marks, location);

  if (!on(values, OPT_fsel_sched_pipelining))
    opt_int(values, OPT_fsel_sched_pipelining_outer_loops) = 0;

  if (on(values, OPT_fconserve_stack)) {
    // Sets smaller stack limits only where no explicit value exists, so --param keeps priority.
    param_set_if_unset(PARAM_LARGE_STACK_FRAME, 100, values->param_values,
                       explicit_marks->param_values);
    param_set_if_unset(PARAM_LARGE_STACK_FRAME_GROWTH, 40, values->param_values,
                       explicit_marks->param_values);
  }

  if (opt_text(values, OPT_flto_)) {
    values->generate_lto = 1;
    opt_int(values, OPT_fwhole_program) = 0;
  }

  // Each call yields 0 or 1, so the sum counts the partition styles that are on.
  if (on(values, OPT_flto_partition_1to1) +
          on(values, OPT_flto_partition_balanced) +
          on(values, OPT_flto_partition_max) +
          on(values, OPT_flto_partition_none) >
      1)
    diag_error_at(location, "only one -flto-partition value can be specified");

  int &split_stack = opt_int(values, OPT_fsplit_stack);
  // The value -1 means that nobody chose, and it becomes off without consulting the target. An
  // explicit request is put to the target and cleared if refused.
  if (split_stack == -1) {
    split_stack = 0;
  } else if (split_stack && !opt_target().split_stack(true, values)) {
    diag_error_at(
        location,
        "%<-fsplit-stack%> is not supported by this compiler configuration");
    split_stack = 0;
  }

  // Store sinking is kept only when vectorisation and if-conversion are both on; if either is off,
  // the limit drops to 0 unless set explicitly.
  if (!on(values, OPT_ftree_vectorize) ||
      !on(values, OPT_ftree_loop_if_convert))
    param_set_if_unset(PARAM_MAX_STORES_TO_SINK, 0, values->param_values,
                       explicit_marks->param_values);

  if (on(values, OPT_gsplit_dwarf))
    opt_int(values, OPT_gpubnames) = 1;

  finish_live_patching(values, explicit_marks, location);
}

// True only if the whole set of fast-math settings holds, however they were reached; a single
// option changed back makes it false. The const_cast is needed because the accessor takes a
// mutable record, but nothing is written.
bool opt_values_fast_math_on(const opt_values *values) {
  opt_values *v = const_cast<opt_values *>(values);
  return !on(v, OPT_ftrapping_math) && on(v, OPT_funsafe_math_optimizations) &&
         on(v, OPT_ffinite_math_only) && !on(v, OPT_fsigned_zeros) &&
         !on(v, OPT_fmath_errno);
}

// Applies the same condition to a saved copy of the settings. A change to one of the two tests has
// to be made in the other as well, or the answers drift apart.
bool opt_values_fast_math_struct_on(const opt_saved_fast_math *saved) {
  return !saved->trapping_math && saved->unsafe_math_optimizations &&
         saved->finite_math_only && !saved->signed_zeros && !saved->math_errno;
}

// Builds the bracketed label of a diagnostic from its option, its original kind and its current
// kind. The result is a fresh string that the caller must free, or null when no option is involved
// and the diagnostic is not a warning.
char *opt_diagnostic_label(diag_context *context, int option, diag_kind issued,
                           diag_kind now) {
  const bool issued_warning = issued == DIAG_WARNING || issued == DIAG_PEDWARN;
  if (option == 0) {
    if (issued_warning || now == DIAG_WARNING)
      return strdup_or_exit(context->werror ? "-Werror" : "enabled by default");
    return nullptr;
  }
  const char *text = opt_table[option].text;
  // A warning promoted to an error is shown with the option that promotes it. Skipping two
  // characters drops the "-W", so "-Wunused" becomes "-Werror=unused".
  if (issued_warning && now == DIAG_ERROR)
    return cat_alloc("-Werror=", text + 2, nullptr);
  return strdup_or_exit(text);
}
