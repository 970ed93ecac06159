// The driver's fatal report for a failed system call on a named file.
#include "driver/fatal.h"

#include "diagnostics/diagnostic.h"
#include "driver/temp-list.h"
#include "support/alloc.h"

void driver_fatal_errno(const char *name) {
  diag_error("%s: %m", name);
  tempfile_purge_all();
  exit_with_hook(1);
}
