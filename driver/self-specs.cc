// Self specs and the configured option defaults.
#include "driver/self-specs.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "driver/spec-expand.h"
#include "driver/specs.h"
#include "driver/switches.h"
#include "options/opts-common.h"
#include "options/opts.h"

// Applies spec texts whose output is fed back as driver switches. Each text is expanded against
// the current switches, the resulting words are decoded like a command line, and the options are
// appended to the switch list or sent to the option handlers. Later specs therefore see what
// earlier ones added or removed, which makes the order of the tables and of the calls significant.
const configured_default_row configured_default_specs[8] = {
    {"abi", "%{!mabi=elfv*:-mabi=%(VALUE)}"},
    {"tune", "%{!mtune=*:%{!mcpu=*:-mtune=%(VALUE)}}"},
    {"tune_32", "%{m32:%{!mtune=*:%{!mcpu=*:-mtune=%(VALUE)}}}"},
    {"tune_64", "%{!m32:%{!mtune=*:%{!mcpu=*:-mtune=%(VALUE)}}}"},
    {"cpu", "%{!mcpu=*:-mcpu=%(VALUE)}"},
    {"cpu_32", "%{m32:%{!mcpu=*:-mcpu=%(VALUE)}}"},
    {"cpu_64", "%{!m32:%{!mcpu=*:-mcpu=%(VALUE)}}"},
    {"float", "%{!msoft-float:%{!mhard-float:-m%(VALUE)-float}}"},
};

const char *const defaults_self_spec =
    "%:include_noerr(defaults.spec)%(default_spec)";

// Applied in order; the empty entry yields no words and so adds no switch.
const char *const builtin_self_specs[5] = {
    "%{fdump-final-insns:-fdump-final-insns=.} %<fdump-final-insns",
    "%{mfpu=none: %<mfpu=*  \t%<msingle-float %<mdouble-float}",
    "",
    "%{fopenmp|ftree-parallelize-loops=*: -pthread}",
    "%{fzeb-tm: -pthread}",
};

namespace {

// Driver options met before command-line processing has installed its own
// handler: kept as switches for the specs, accepted by the driver.
bool save_driver_option(opt_values *, opt_explicit *,
                        const opt_decoded *decoded, std::uint32_t, diag_kind,
                        loc_id, const opt_handler_set *, diag_context *) {
  // The first canonical element is the switch text and the other n - 1 are its arguments; with no
  // elements there is nothing to store.
  std::size_t n = decoded->canonical_count;
  if (n == 0)
    return true;
  switch_list_append(decoded->canonical[0], static_cast<int>(n - 1),
                     decoded->canonical + 1, true, true);
  return true;
}

} // namespace

// The 3 is the number of handler rows below and must change with them.
const opt_handler_set self_spec_fallback_handlers = {
    driver_unknown_option_callback,
    driver_wrong_language_callback,
    3,
    {{save_driver_option, OPT_CLASS_DRIVER},
     {common_handle_option, OPT_CLASS_COMMON},
     {target_handle_option, OPT_CLASS_TARGET}},
};

// Expands SPEC, makes the switch removals seen so far permanent, then adds the words it produced
// as switches. A word that is not an option is a fatal error.
void spec_apply_self(const char *spec) {
  spec_expand_fresh(spec);
  spec_expand(" ", false, nullptr);

  // Done before the early return, because a spec may only remove switches and produce no words.
  for (int i = 0; i < session().work.switch_count; i++)
    if (session().work.switches[i].flags & SWITCH_IGNORE)
      session().work.switches[i].flags |= SWITCH_IGNORE_PERMANENTLY;

  if (session().interp.spec_args.empty())
    return;

  // The words live until exit (the interpreter's texts), and so does the
  // vector the decoded options may point into.
  std::uint32_t count = session().interp.spec_args.size();
  // Two extra slots hold the empty program name and the closing null: 3 words need 5.
  const char **argv = static_cast<const char **>(
      spec_keep_block((count + 2) * sizeof(const char *)));
  argv[0] = "";
  for (std::uint32_t i = 0; i < count; i++)
    argv[i + 1] = session().interp.spec_args[i];
  argv[count + 1] = nullptr;

  opt_decoded *decoded = nullptr;
  unsigned decoded_count = 0;
  opt_decode_argv(count + 1, argv, OPT_CLASS_DRIVER, &decoded, &decoded_count);

  // Index 0 is the program name, not an option.
  for (unsigned j = 1; j < decoded_count; j++) {
    const opt_decoded &d = decoded[j];
    if (d.index == OPT_SPECIAL_INPUT_FILE) {
      if (std::strcmp(d.arg, "-") == 0)
        fatal_error("spec-generated switch is just %<-%>");
      fatal_error("switch %qs does not start with %<-%>", d.arg);
    }
    switch (d.index) {
    case OPT_fcompare_debug:
    case OPT_fcompare_debug_second:
    case OPT_fcompare_debug_:
    // Appended directly rather than through the handlers, so their actions do not run a second
    // time.
    case OPT_o:
      // The driver's own handling has already acted on these once.
      switch_list_append(d.canonical[0],
                         static_cast<int>(d.canonical_count - 1),
                         d.canonical + 1, false, true);
      break;
    default:
      read_cmdline_option(&opt_global_values, &opt_global_explicit, &d, 0,
                          OPT_CLASS_DRIVER,
                          session().request.self_spec_handlers, diag_global);
      break;
    }
  }
  // Only the decoded array is freed; the argument vector must outlive it.
  std::free(decoded);

  // Room is reserved first because the null terminator goes one past the last counted switch.
  switch_list_reserve();
  session().work.switches[session().work.switch_count].text = nullptr;
}

// Only the "cpu_64" row has a value, "power4"; other names return without effect. Its spec becomes
// "%{!m32:%{!mcpu=*:-mcpu=power4}}", which adds -mcpu=power4 unless -m32 or some -mcpu= was given.
void spec_apply_configured_default(const char *name, const char *spec) {
  if (std::strcmp(name, "cpu_64") != 0)
    return;
  std::string text;
  static const char value_ref[] = "%(VALUE)";
  for (const char *p = spec; *p;) {
    // sizeof counts the terminating null, hence the - 1 in both the comparison and the skip.
    if (std::strncmp(p, value_ref, sizeof value_ref - 1) == 0) {
      text += "power4";
      p += sizeof value_ref - 1;
    } else {
      text += *p++;
    }
  }
  spec_apply_self(text.c_str());
}

// Defaults come first, then the configured rows, then the built-in texts, each seeing the switches
// left by those before it.
void spec_apply_builtin_self_specs() {
  spec_apply_self(defaults_self_spec);
  for (const configured_default_row &row : configured_default_specs)
    spec_apply_configured_default(row.name, row.spec);
  for (const char *spec : builtin_self_specs)
    spec_apply_self(spec);
}

// Every node with this exact name is applied, in list order, using the text its slot holds at that
// moment.
void spec_apply_named_self_specs() {
  for (spec_node *n = session().specs.spec_list_head; n; n = n->next)
    if (n->name_length == 9 && std::memcmp(n->name, "self_spec", 9) == 0)
      spec_apply_self(*n->text_slot);
}
