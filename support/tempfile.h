// Temporary files: one directory chosen per process, names "cc" + six unique
// characters + the caller's suffix, created empty with mode 0600.
#ifndef ZOR_SUPPORT_TEMPFILE_H
#define ZOR_SUPPORT_TEMPFILE_H

// The chosen directory with one '/' appended; null until the first
// temp_dir_pick.  Kept until exit.
extern char *temp_dir_cached;

// The temporary directory, chosen on the first call from TMPDIR, TMP, TEMP,
// "/tmp", "/var/tmp", "/usr/tmp" and "/tmp" (the first one that grants read,
// write and search permission), else ".".  Not owned by the caller.
const char *temp_dir_pick();

// Creates a new, empty, uniquely named file in the temporary directory and
// returns its name (owned by the caller, as is the file).  A null suffix is
// the empty suffix.  When the file cannot be created, prints
// "Cannot create temporary file in DIR: REASON" and exits with status 1
// through exit_with_hook, so that clean-up registered at exit still runs.
char *temp_file_create(const char *suffix);

#endif
