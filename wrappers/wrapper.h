// The plug-in tool wrapper: runs the target's archiver, symbol lister or
// archive indexer with "--plugin" and the linker plug-in's path in front of
// the user's arguments.  The plug-in and the tool are looked up in the
// installation tree, found relative to the wrapper itself (or to
// ZOR_EXEC_PREFIX), and the tool, with the target prefix, also along PATH.
#ifndef ZOR_WRAPPERS_WRAPPER_H
#define ZOR_WRAPPERS_WRAPPER_H

// One directory of a search list; prefix always ends in '/'.
struct wrap_search_entry {
  char *prefix;
  wrap_search_entry *next;
};

// Directories in the order added, and the length of the longest prefix.
// last is the tail, where the next entry goes (meaningful only while first
// is set), so that appending never walks the list.
struct wrap_search_list {
  wrap_search_entry *first;
  wrap_search_entry *last;
  int longest;
};

// The installation list and the PATH list; empty at start.
extern wrap_search_list wrap_install_list;
extern wrap_search_list wrap_path_list;

// What sets the three builds apart.
struct wrap_build {
  const char *tool_name;   // "ar", "nm" or "ranlib"
  const char *own_name;    // "zor-ar", ...: appended to ZOR_EXEC_PREFIX
  int dash_first_argument; // a first argument without '-' gets one (ar)
};
extern const wrap_build wrap_build_ar;
extern const wrap_build wrap_build_nm;
extern const wrap_build wrap_build_ranlib;

// The program: finds the plug-in and the tool, runs the tool and returns
// the exit status for the wrapper (the tool's exit code, or 1 after a
// problem reported on standard error).
int wrap_main(const wrap_build *build, int argc, char **argv);

// Appends a copy of prefix at the tail of list.
void wrap_list_append(wrap_search_list *list, const char *prefix);
// Appends each ':'-separated element of text, with a '/' added where it
// lacks one; an empty element stands for "./".
void wrap_list_add_string(const char *text, wrap_search_list *list);
// wrap_list_add_string on the variable's value, when it is set.
void wrap_list_add_env(const char *variable, wrap_search_list *list);
// The first prefix + name along list that is no directory and grants mode
// (access() bits); a name starting with '/' is tried alone.  A new text, or
// null when nothing matches.
char *wrap_locate(const wrap_search_list *list, const char *name, int mode);
// Search tracing on standard error; off unless set here.
void wrap_set_search_trace(int on);

// Runs one program as a one-stage pipeline named pipeline_name and waits
// for it.  Null on success with *status set, else an error text with
// *errnum set.
const char *pex_run_single(int flags, const char *program, char *const *argv,
                           const char *pipeline_name, const char *out_name,
                           const char *err_name, int *status, int *errnum);

#endif
