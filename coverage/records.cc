// The coverage reporter's records, options and run state.
#include "coverage/records.h"

cov_options cov_opts;
cov_run_state cov_run;
