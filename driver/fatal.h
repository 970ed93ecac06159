// The driver's fatal report for a failed system call on a named file.
#ifndef ZOR_DRIVER_FATAL_H
#define ZOR_DRIVER_FATAL_H

// Reports the error "NAME: " and the text of the current errno, and ends
// the driver with status 1, after removing the files of the always-delete
// list.
[[noreturn]] void driver_fatal_errno(const char *name);

#endif
