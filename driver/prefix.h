// Search prefixes: the exec, startfile and include lists of directories,
// the walk over their machine, multilib and os-multilib variants, file
// lookup along a list, the joined lists exported to child programs, and the
// directory test.
#ifndef ZOR_DRIVER_PREFIX_H
#define ZOR_DRIVER_PREFIX_H

#include <cstddef>

// One directory of a search list.
struct search_prefix {
  char *directory; // relocated; as a rule ending in '/'
  search_prefix *next;
  // 0: tried with the machine suffix and plainly; 1: only with the machine
  // suffix; 2: with the machine suffix and the bare machine subdirectory.
  int machine_rule;
  // Nodes are kept in ascending priority; equal priorities in the order
  // they were added.
  int priority;
  // 1: the plain form uses the os multilib directory.
  int os_multilib;
};

struct search_path_list {
  search_prefix *first;
  int longest; // length of the longest directory ever added
  const char *name;
};

extern search_path_list exec_prefixes;
extern search_path_list startfile_prefixes;
extern search_path_list include_prefixes;

// "TARGET/VERSION/" and "TARGET/" (the short version).
extern const char *const machine_suffix;
extern const char *const machine_suffix_bare;

// The target system root ("/usr/TARGET" until --sysroot= or
// relocation changes it; null when there is none), whether it changed, and
// the suffixes that the sysroot_suffix_spec and sysroot_hdrs_suffix_spec
// specs yield (null when they yield none).
extern const char *target_system_root;
extern bool target_system_root_changed;
extern const char *target_sysroot_suffix;
extern const char *target_sysroot_hdrs_suffix;

// A walk callback: gets the candidate path in a buffer with room for the
// walk's extra bytes.  Returning null goes on; returning the buffer itself
// hands it to the caller.
using prefix_walk_fn = void *(*)(char *candidate, void *data);

void prefix_list_add(search_path_list *list, const char *directory,
                     const char *key, int priority, int machine_rule,
                     int os_multilib);
// Adds a system directory (which must be absolute) under the target system
// root to the startfile list.
void prefix_list_add_sysrooted(const char *directory, const char *key);
void *prefix_list_walk(search_path_list *list, bool multilib, std::size_t extra,
                       prefix_walk_fn callback, void *data);
// NAME found along LIST with access MODE, as a new heap text, or null.
char *prefix_list_find_file(search_path_list *list, const char *name, int mode,
                            bool multilib);
// The walk probe of prefix_list_find_file; DATA is a prefix_probe_info.
struct prefix_probe_info {
  const char *name;
  int mode;
};
void *prefix_probe_file(char *candidate, void *data);
// access(), but for X_OK the path must also be no directory.
int path_access_not_dir(const char *path, int mode);
// VARIABLE=dir:dir:... over every candidate of the walk; the text lives
// until exit.
char *prefix_list_join(search_path_list *list, const char *variable,
                       bool check_directories, bool multilib);
// The walk callback of prefix_list_join; DATA is a prefix_join_info.
struct prefix_join_info {
  char **text;
  bool check_directories;
  bool first;
};
void *prefix_join_callback(char *candidate, void *data);
// 1 when PATH (with '/' appended when missing) names a directory; with
// LINKER_DIRECTORIES, "/lib/" and "/usr/lib/" count as none.
int path_is_directory(const char *path, bool linker_directories);

// Frees the nodes of all three lists and empties them (for tests).
void prefix_lists_reset();

#endif
