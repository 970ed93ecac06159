// Search prefixes and file lookup.
#include "driver/prefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "diagnostics/diagnostic.h"
#include "driver/relocate.h"
#include "driver/session.h"
#include "driver/specs.h"
#include "support/alloc.h"
#include "support/concat.h"
#include "zor-config.h"

// Keeps ordered lists of search directories and looks files up along them. Adding a directory
// relocates it and files it by priority; the walk then builds candidate paths from each directory
// plus machine, multilib and multiarch tails in one shared buffer and hands them to a callback.
// File lookup and the joined variable text are both such callbacks, differing in whether they stop
// the walk. Multilib directories, sysroot and the startfile list come from the session, so they
// must be set before a walk that depends on them.
const char *const machine_suffix = ZOR_MACHINE_SUFFIX;
const char *const machine_suffix_bare = ZOR_TARGET "/";

// Stores a relocated heap copy that the list owns, so the caller keeps ownership of DIRECTORY.
void prefix_list_add(search_path_list *list, const char *directory,
                     const char *key, int priority, int machine_rule,
                     int os_multilib) {
  char *relocated = path_relocate(directory, key);
  std::size_t length = std::strlen(relocated);
  // The walk sizes its buffer from this maximum, so it must cover every node in the list.
  if (length > static_cast<std::size_t>(list->longest))
    list->longest = static_cast<int>(std::min<std::size_t>(length, 1u << 30));
  search_prefix **place = &list->first;
  // Passing equal priorities too keeps insertion order: adding 1 to a list of 0, 1, 2 places the
  // node just before the 2.
  while (*place && (*place)->priority <= priority)
    place = &(*place)->next;
  search_prefix *node =
      static_cast<search_prefix *>(malloc_or_exit(sizeof(search_prefix)));
  *node = search_prefix{relocated, *place, machine_rule, priority, os_multilib};
  *place = node;
}

// KEY matters only without a system root; under one, the joined path is added with a fixed key.
void prefix_list_add_sysrooted(const char *directory, const char *key) {
  if (directory[0] != '/')
    fatal_error("system path %qs is not absolute", directory);
  if (session().search.target_system_root) {
    // DIRECTORY starts with '/', so one trailing '/' is dropped from the root: "/r/" and
    // "/usr/lib/" give "/r/usr/lib/".
    std::size_t root_length = std::strlen(session().search.target_system_root);
    if (root_length &&
        session().search.target_system_root[root_length - 1] == '/')
      --root_length;
    char *root =
        substring_dup(session().search.target_system_root, root_length);
    char *full = cat_alloc(root,
                           session().search.target_sysroot_suffix
                               ? session().search.target_sysroot_suffix
                               : "",
                           directory, nullptr);
    std::free(root);
    prefix_list_add(&session().search.startfile_prefixes, full, "ZOR", 1, 0, 1);
    std::free(full);
    return;
  }
  prefix_list_add(&session().search.startfile_prefixes, directory, key, 1, 0,
                  1);
}

namespace {

bool set_and_not_dot(const char *dir) {
  return dir && std::strcmp(dir, ".") != 0;
}

// Appends TAIL to the directory in BUFFER (whose directory part has
// LENGTH bytes) and asks the callback.
void *try_candidate(char *buffer, std::size_t length, const char *tail,
                    prefix_walk_fn callback, void *data) {
  std::strcpy(buffer + length, tail);
  return callback(buffer, data);
}

} // namespace

// Returns the callback's first non-null result, or null once all candidates are used up. For a
// rule 0 node "/p/" with multilib "32/", the first pass tries the machine suffix plus "32/", the
// multiarch directory, then "/p/32/"; the second tries the machine suffix alone, multiarch again,
// then "/p/".
void *prefix_list_walk(search_path_list *list, bool multilib, std::size_t extra,
                       prefix_walk_fn callback, void *data) {
  char *d = nullptr, *o = nullptr, *a = nullptr;
  if (multilib && set_and_not_dot(session().search.multilib_dir))
    d = cat_alloc(session().search.multilib_dir, "/", nullptr);
  if (multilib && set_and_not_dot(session().search.multilib_os_dir))
    o = cat_alloc(session().search.multilib_os_dir, "/", nullptr);
  if (session().search.multiarch_dir)
    a = cat_alloc(session().search.multiarch_dir, "/", nullptr);
  char *m = cat_alloc(machine_suffix, d ? d : "", nullptr);
  char *j = cat_alloc(machine_suffix_bare, d ? d : "", nullptr);
  std::size_t variant =
      std::max({std::strlen(m), std::strlen(j), a ? std::strlen(a) : 0,
                o ? std::strlen(o) : 0});
  // Room for the longest directory, the longest tail, the bytes a callback may append, and the
  // terminator.
  std::size_t size =
      static_cast<std::size_t>(list->longest) + extra + 1 + variant;
  if (size < extra)
    alloc_failed(static_cast<std::size_t>(-1));
  char *buffer = static_cast<char *>(malloc_or_exit(size));

  void *result = nullptr;
  for (int pass = 0; pass < 2 && !result; ++pass) {
    if (pass == 1) {
      // With neither multilib tail, the first pass has already tried the plain forms.
      if (!d && !o)
        break;
      // Cutting the strings back to the bare suffixes drops the multilib part for the second pass.
      m[std::strlen(machine_suffix)] = '\0';
      j[std::strlen(machine_suffix_bare)] = '\0';
    }
    // With only an os multilib, the machine forms would be the same as in the first pass, so they
    // are skipped.
    bool machine_forms = pass == 0 || d;
    for (search_prefix *node = list->first; node && !result;
         node = node->next) {
      std::size_t length = std::strlen(node->directory);
      // No terminator is copied; try_candidate writes the tail, and with it the terminator, at
      // LENGTH.
      std::memcpy(buffer, node->directory, length);
      if (machine_forms) {
        result = try_candidate(buffer, length, m, callback, data);
        if (!result && node->machine_rule == 2)
          result = try_candidate(buffer, length, j, callback, data);
        if (!result && node->machine_rule == 0 && a)
          result = try_candidate(buffer, length, a, callback, data);
      }
      // Rules 1 and 2 have no plain form.
      if (result || node->machine_rule != 0)
        continue;
      if (pass == 0) {
        const char *tail = node->os_multilib ? (o ? o : "") : (d ? d : "");
        result = try_candidate(buffer, length, tail, callback, data);
      } else if (node->os_multilib ? o != nullptr : d != nullptr) {
        // Only nodes whose first-pass tail was non-empty get here; for the others this would
        // repeat the same path.
        result = try_candidate(buffer, length, "", callback, data);
      }
    }
  }
  std::free(d);
  std::free(o);
  std::free(a);
  std::free(m);
  std::free(j);
  // A callback that returns the buffer passes its ownership to the caller, who must free it.
  if (result != buffer)
    std::free(buffer);
  return result;
}

int path_access_not_dir(const char *path, int mode) {
  if (mode == X_OK) {
    // Directories usually carry execute permission, so access() alone would accept one as a
    // program.
    struct stat st;
    if (stat(path, &st) != 0 || S_ISDIR(st.st_mode))
      return -1;
  }
  return access(path, mode);
}

void *prefix_probe_file(char *candidate, void *data) {
  const prefix_probe_info *info = static_cast<const prefix_probe_info *>(data);
  // Fits because prefix_list_find_file passes the name's length as the walk's extra bytes.
  std::strcat(candidate, info->name);
  return path_access_not_dir(candidate, info->mode) == 0 ? candidate : nullptr;
}

char *prefix_list_find_file(search_path_list *list, const char *name, int mode,
                            bool multilib) {
  if (name[0] == '/')
    return access(name, mode) == 0 ? strdup_or_exit(name) : nullptr;
  prefix_probe_info info{name, mode};
  return static_cast<char *>(prefix_list_walk(list, multilib, std::strlen(name),
                                              prefix_probe_file, &info));
}

void *prefix_join_callback(char *candidate, void *data) {
  prefix_join_info *info = static_cast<prefix_join_info *>(data);
  if (info->check_directories) {
    struct stat st;
    if (stat(candidate, &st) != 0 || !S_ISDIR(st.st_mode))
      return nullptr;
  }
  *info->text = cat_alloc_replacing(*info->text, *info->text,
                                    info->first ? "" : ":", candidate, nullptr);
  info->first = false;
  // Null even after a match, so the walk visits every candidate and frees its own buffer.
  return nullptr;
}

char *prefix_list_join(search_path_list *list, const char *variable,
                       bool check_directories, bool multilib) {
  char *text = cat_alloc(variable, "=", nullptr);
  prefix_join_info info{&text, check_directories, true};
  prefix_list_walk(list, multilib, 0, prefix_join_callback, &info);
  // Registered only after the walk, since each appended directory may replace the text.
  driver_keep_text(text);
  return text;
}

int path_is_directory(const char *path, bool linker_directories) {
  std::size_t length = std::strlen(path);
  bool has_slash = length > 0 && path[length - 1] == '/';
  char *with_slash = cat_alloc(path, has_slash ? "" : "/", nullptr);
  // Compared after the slash is added, so "/usr/lib" is caught as well as "/usr/lib/".
  if (linker_directories && (std::strcmp(with_slash, "/lib/") == 0 ||
                             std::strcmp(with_slash, "/usr/lib/") == 0)) {
    std::free(with_slash);
    return 0;
  }
  char *probe = cat_alloc(with_slash, ".", nullptr);
  struct stat st;
  int result = stat(probe, &st) == 0 && S_ISDIR(st.st_mode);
  std::free(probe);
  std::free(with_slash);
  return result;
}

// Frees the nodes of the three lists, the texts kept for the session, and the standard prefix only
// when it is an owned copy.
driver_search::~driver_search() {
  for (search_path_list *list :
       {&exec_prefixes, &startfile_prefixes, &include_prefixes})
    for (search_prefix *node = list->first; node;) {
      // Read before the node is freed.
      search_prefix *next = node->next;
      std::free(node->directory);
      std::free(node);
      node = next;
    }
  if (standard_prefix_owned)
    std::free(const_cast<char *>(path_standard_prefix));
  for (char *t : owned_texts)
    std::free(t);
}
