// The driver's lists of files to delete: the always-delete list (removed at
// exit) and the failure-delete list (outputs of a failed compilation).
#ifndef ZOR_DRIVER_TEMP_LIST_H
#define ZOR_DRIVER_TEMP_LIST_H

struct temp_file_node {
  char *name; // owned
  temp_file_node *next;
};

// The list heads.  A node is complete before a head points at it and a
// head lets go of its nodes before they are freed, so that the signal
// handler may walk the lists at any moment.
extern temp_file_node *volatile tempfile_always_list;
extern temp_file_node *volatile tempfile_failure_list;

// Copies NAME into the always list and/or the failure list (each list holds
// a name at most once).
void tempfile_register(const char *name, bool delete_always,
                       bool delete_failure);
// Makes a new temporary file with SUFFIX (none for no suffix) and
// registers it like tempfile_register; returns its name (owned by the
// caller).  The signals of driver_signal_handler are blocked from before
// the file exists until it is on its lists, so that one that comes
// meanwhile, delivered once they are unblocked, finds the file there.  With
// both flags false the file is only made.
char *tempfile_create_registered(const char *suffix, bool delete_always,
                                 bool delete_failure);
// Seam for tests: the routine that makes the file (temp_file_create).
extern char *(*tempfile_create_file)(const char *suffix);
// Unlinks NAME when it is a regular file.
void tempfile_unlink_regular(const char *name);
// Unlinks every file of the failure list, newest first; keeps the list.
void tempfile_purge_failure_list();
// Empties the failure list (its files stay).
void tempfile_clear_failure_list();
// Unlinks every file of the always list, newest first, and empties it.
void tempfile_purge_all();

// How long the children of a signalled driver have to end of the signal
// before they are killed.
constexpr int driver_child_grace_ms = 1000;

// Installed for SIGINT, SIGHUP, SIGTERM and SIGPIPE: restores the default
// action, sends the signal to the children still running and waits for
// them (killing those still running after the grace), unlinks the regular
// file that each command cut short was writing as its output (every command
// still running, and one that had failed but was not yet waited for),
// unlinks the files of both lists (async-signal-safe work only: no stdio,
// no allocation, no freeing) and sends the signal to the driver itself, so
// that it ends the way the signal ends a process.
void driver_signal_handler(int signal_number);
// Installs driver_signal_handler for each of those signals that was not
// ignored at start.
void driver_signal_handlers_install();

#endif
