// The 64-bit PowerPC target's option hooks: handling target options,
// completing new option-value records, its level defaults and parameter
// defaults, and the answers the final option pass asks of the target.
#ifndef ZOR_OPTIONS_RS6000_H
#define ZOR_OPTIONS_RS6000_H

#include <cstdint>

#include "diagnostics/location.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "options/target.h"

// Bits of the target ISA flag word (opt_isa_flags).
constexpr std::int64_t ISA_64BIT_ABI = 0x1;          // -m64 / -m32
constexpr std::int64_t ISA_SOFT_FLOAT = 0x400;       // -msoft-float
constexpr std::int64_t ISA_MINIMAL_TOC = 0x8000;     // -mminimal-toc
constexpr std::int64_t ISA_GFXOPT = 0x1000000;       // -mpowerpc-gfxopt
constexpr std::int64_t ISA_POWERPC64 = 0x4000000;    // -mpowerpc64
constexpr std::int64_t ISA_RELOCATABLE = 0x40000000; // -mrelocatable

// Bits of opt_values::debug_mask.
constexpr int PPC_DEBUG_STACK = 1;
constexpr int PPC_DEBUG_ARG = 2;
constexpr int PPC_DEBUG_REG = 4;
constexpr int PPC_DEBUG_ADDR = 8;
constexpr int PPC_DEBUG_COST = 16;
constexpr int PPC_DEBUG_TARGET = 32;
constexpr int PPC_DEBUG_BUILTIN = 64;
constexpr int PPC_DEBUG_ALL = 127;

extern const opt_target_hooks ppc_target_hooks;
extern const opt_level_default_row ppc_level_defaults[2];

bool ppc_handle_option(opt_values *values, opt_explicit *explicit_marks,
                       const opt_decoded *decoded, loc_id location);
void ppc_init_opt_values(opt_values *values);
void ppc_default_params();

// The -mdebug= argument as a mask: `arg` is split at commas on a copy, so
// the caller's text (the saved command line) stays as typed.  Each unknown
// part is reported; the other parts still count.
int ppc_parse_debug_mask(const char *arg, loc_id location);

#endif
