// The exit status of a driver run.
#include "driver/exit-status.h"

#include "diagnostics/diagnostic.h"
#include "driver/session.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "support/output-check.h"

// Ranks the outcomes of a run: a SIGPIPE death is tested first and so outweighs reported errors,
// and the output check can only turn a zero status into 1.
int driver_error_count() {
  return diag_global->counts[DIAG_ERROR] + diag_global->counts[DIAG_SORRY];
}

int driver_exit_status() {
  if (session().work.child_signal_count)
    return 2;
  if (driver_error_count())
    return opt_global_values.x_pass_exit_codes
               ? session().work.greatest_exit_status
               : 1;
  return 0;
}

int driver_output_status(int status) {
  // The streams are checked first so that a failure is noticed even when STATUS is already
  // nonzero.
  if (!std_streams_written(diag_program_name) && status == 0)
    return 1;
  return status;
}
