// The exit status of a driver run: what the errors reported, the
// children's statuses and the driver's own output come to.
#ifndef ZOR_DRIVER_EXIT_STATUS_H
#define ZOR_DRIVER_EXIT_STATUS_H

// The errors (and sorry reports) the run has reported so far.
int driver_error_count();

// The exit status of a run that has ended: 2 after a child died of SIGPIPE;
// after an error the greatest child status under -pass-exit-codes, else 1;
// otherwise 0.
int driver_exit_status();

// STATUS for a run that ends now, or 1 when the driver's own text did not
// all reach standard output and standard error (a full disk, a closed
// stream): a lost answer must not look like success.  A failure on standard
// output is reported on standard error.
int driver_output_status(int status);

#endif
