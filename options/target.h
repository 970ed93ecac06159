// The record of hooks and values through which the generic option code
// reaches the target.  The program installs its target's record (the
// drivers: ppc_target_hooks) before it registers parameters or makes
// option-value records; the generic code never names a target.
#ifndef ZOR_OPTIONS_TARGET_H
#define ZOR_OPTIONS_TARGET_H

#include <cstdint>

#include "diagnostics/location.h"

struct opt_values;
struct opt_explicit;
struct opt_decoded;
struct opt_level_default_row;

struct opt_target_hooks {
  bool (*handle_option)(opt_values *values, opt_explicit *explicit_marks,
                        const opt_decoded *decoded, loc_id location);
  void (*init_values)(opt_values *values);
  const opt_level_default_row *level_defaults;
  void (*default_params)();
  std::int32_t default_flags;
  int (*unwind_info)(opt_values *values);
  bool (*split_stack)(bool report, opt_values *values);
  std::uint8_t unwind_tables_default;
  std::uint8_t named_sections;
  // When set, path relocation removes "dir/.." even where dir exists.
  std::uint8_t always_collapse_dotdot;
};

// Installs the target's record for the rest of the process.
void opt_install_target(const opt_target_hooks *hooks);
// The installed record; a failed check when there is none.
const opt_target_hooks &opt_target();

#endif
