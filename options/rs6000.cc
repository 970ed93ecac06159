// The 64-bit PowerPC target's option hooks.
#include "options/rs6000.h"

#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "options/hooks.h"
#include "options/params.h"
#include "support/alloc.h"

// Supplies the PowerPC answers to the option machinery through one hook table: defaults first,
// then the side effects of each target option. The handler mostly adjusts settings that an option
// implies for others, working on the record and explicit marks passed in. Options act in the order
// they are handled, so a later one can undo what an earlier one implied.
const opt_level_default_row ppc_level_defaults[2] = {
    {3, OPT_fomit_frame_pointer, nullptr, 1},
    {0, 0, nullptr, 0},
};

// The entries are matched by position, so their order must follow the member order of
// opt_target_hooks.
const opt_target_hooks ppc_target_hooks = {
    ppc_handle_option,
    ppc_init_opt_values,
    ppc_level_defaults,
    ppc_default_params,
    0,
    hook_unwind_info_dwarf2,
    hook_returns_false,
    0,
    1,
    0,
};

// Works only before the registry is frozen, which holds when params_register_builtin calls it
// through the target.
void ppc_default_params() {
  set_default_param_value(PARAM_MAX_GROW_COPY_BB_INSNS, 16);
}

void ppc_init_opt_values(opt_values *values) {
  // The ABI comes from the global record, not the one being filled, so it must be set before this
  // runs to have any effect here.
  if (opt_global_values.target_abi == 4)
    opt_int(values, OPT_fmath_errno) = 0;
  opt_int(values, OPT_fsection_anchors) = 1;
}

namespace {

struct debug_part {
  const char *name;
  int mask;
};
constexpr debug_part debug_parts[] = {
    {"all", PPC_DEBUG_ALL},       {"stack", PPC_DEBUG_STACK},
    {"arg", PPC_DEBUG_ARG},       {"reg", PPC_DEBUG_REG},
    {"addr", PPC_DEBUG_ADDR},     {"cost", PPC_DEBUG_COST},
    {"target", PPC_DEBUG_TARGET}, {"builtin", PPC_DEBUG_BUILTIN},
};

// Sets or clears a bit in the ISA word and marks it explicit.
void isa_set(opt_values *values, opt_explicit *explicit_marks, std::int64_t bit,
             bool on) {
  // The mark is set on clearing too, so a bit turned off on request can be told from one never
  // mentioned.
  if (on)
    opt_isa_flags(values) |= bit;
  else
    opt_isa_flags(values) &= ~bit;
  opt_isa_flags(explicit_marks) |= bit;
}

} // namespace

// Parts apply from left to right onto an empty mask, and a leading '!' removes bits:
// "stack,arg,!stack" leaves only the arg bits. Empty parts are skipped by strtok_r, and an unknown
// name is reported without stopping the rest.
int ppc_parse_debug_mask(const char *arg, loc_id location) {
  int mask = 0;
  // Work on a copy: splitting writes ends into the text, and the argument
  // points into the command line that the driver keeps and passes on.
  char *copy = strdup_or_exit(arg);
  char *save = nullptr;
  for (char *part = strtok_r(copy, ",", &save); part;
       part = strtok_r(nullptr, ",", &save)) {
    bool clear = part[0] == '!';
    const char *name = clear ? part + 1 : part;
    // Stands for "no such name", so a mask in the table must never be negative.
    int bits = -1;
    for (const debug_part &p : debug_parts)
      if (std::strcmp(name, p.name) == 0)
        bits = p.mask;
    if (bits < 0)
      diag_error_at(location, "unknown -mdebug-%s switch", name);
    else if (clear)
      mask &= ~bits;
    else
      mask |= bits;
  }
  // The parts point into this copy, so it can go only after the loop has finished.
  std::free(copy);
  return mask;
}

// Returns false only for a bad long double size; other options, including those without a case
// here, give true.
bool ppc_handle_option(opt_values *values, opt_explicit *explicit_marks,
                       const opt_decoded *decoded, loc_id location) {
  const int v = decoded->value;
  const char *a = decoded->arg;
  int &no_fp_in_toc = opt_int(values, OPT_mno_fp_in_toc);
  int &no_sum_in_toc = opt_int(values, OPT_mno_sum_in_toc);
  switch (decoded->index) {
  case OPT_m32:
    isa_set(values, explicit_marks, ISA_POWERPC64, false);
    break;
  case OPT_m64:
    opt_isa_flags(values) |= ISA_POWERPC64;
    // A GFXOPT bit already marked explicit keeps its state. When set here it stays unmarked, since
    // it is only implied by the 64-bit choice.
    if (!(opt_isa_flags(explicit_marks) & ISA_GFXOPT))
      opt_isa_flags(values) |= ISA_GFXOPT;
    opt_isa_flags(explicit_marks) |= ISA_POWERPC64;
    break;
  case OPT_mabi_altivec:
    // The two ABI settings exclude each other, so the later option wins.
    opt_int(values, OPT_mabi_spe) = 0;
    break;
  case OPT_mabi_spe:
    opt_int(values, OPT_mabi_altivec) = 0;
    break;
  case OPT_mdebug_:
    values->debug_mask = ppc_parse_debug_mask(a, location);
    break;
  case OPT_mdouble_float:
    isa_set(values, explicit_marks, ISA_SOFT_FLOAT, false);
    opt_int(values, OPT_msingle_float) = 1;
    break;
  case OPT_mfpu_:
    // Zero selects soft float and drops both hardware widths. Other values clear soft float, then
    // add features: 2 turns on double, single and simple, while 3 turns on single alone and leaves
    // an earlier double setting as it was.
    if (v == 0) {
      isa_set(values, explicit_marks, ISA_SOFT_FLOAT, true);
      opt_int(values, OPT_mdouble_float) = 0;
      opt_int(values, OPT_msingle_float) = 0;
    } else {
      isa_set(values, explicit_marks, ISA_SOFT_FLOAT, false);
      opt_int(values, OPT_mxilinx_fpu) = 1;
      if (v == 1 || v == 3)
        opt_int(values, OPT_msingle_float) = 1;
      if (v == 2 || v == 4) {
        opt_int(values, OPT_mdouble_float) = 1;
        opt_int(values, OPT_msingle_float) = 1;
      }
      if (v == 1 || v == 2)
        opt_int(values, OPT_msimple_fpu) = 1;
    }
    break;
  case OPT_mfull_toc:
    // On this target a full TOC ends as -mminimal-toc does.
    opt_isa_flags(values) &= ~ISA_MINIMAL_TOC;
    no_fp_in_toc = 0;
    no_sum_in_toc = 0;
    isa_set(values, explicit_marks, ISA_MINIMAL_TOC, true);
    break;
  case OPT_mhard_float:
    opt_int(values, OPT_mdouble_float) = 1;
    opt_int(values, OPT_msingle_float) = 1;
    break;
  case OPT_mlong_double_:
    if (v != 64 && v != 128) {
      diag_error_at(location, "unknown switch -mlong-double-%s", a);
      // A size such as 80 is reported and replaced by 128, so the record still holds a usable size
      // after the failure.
      opt_int(values, OPT_mlong_double_) = 128;
      return false;
    }
    break;
  case OPT_mminimal_toc:
    if (v == 1) {
      no_fp_in_toc = 0;
      no_sum_in_toc = 0;
    }
    break;
  case OPT_mrecip:
    // This fills the text of a different option, OPT_mrecip_, with a string literal, which must
    // not be freed or written to.
    opt_text(values, OPT_mrecip_) = v ? "default" : "none";
    break;
  case OPT_mrelocatable:
    if (v == 1) {
      isa_set(values, explicit_marks, ISA_MINIMAL_TOC, true);
      no_fp_in_toc = 1;
    }
    break;
  case OPT_mrelocatable_lib:
    if (v == 1) {
      isa_set(values, explicit_marks, ISA_RELOCATABLE, true);
      isa_set(values, explicit_marks, ISA_MINIMAL_TOC, true);
      no_fp_in_toc = 1;
    } else if (v == 0) {
      // Only the relocatable bit is taken back; the minimal TOC bit and no_fp_in_toc keep what an
      // earlier positive form set.
      isa_set(values, explicit_marks, ISA_RELOCATABLE, false);
    }
    break;
  case OPT_msimple_fpu:
    diag_warning_at(location, 0, "-msimple-fpu option ignored");
    break;
  case OPT_msingle_float:
    diag_warning_at(location, 0,
                    "-msingle-float option equivalent to -mhard-float");
    isa_set(values, explicit_marks, ISA_SOFT_FLOAT, false);
    opt_int(values, OPT_mdouble_float) = 0;
    break;
  case OPT_msoft_float:
    opt_int(values, OPT_mdouble_float) = 0;
    opt_int(values, OPT_msingle_float) = 0;
    break;
  case OPT_mtoc:
    isa_set(values, explicit_marks, ISA_MINIMAL_TOC, true);
    break;
  default:
    break;
  }
  return true;
}
