// Dependency output: the make targets and the headers a unit includes,
// written at the end of the unit as a make rule (targets, a colon and the
// dependencies, wrapped at a column), optionally followed by an empty rule
// for every dependency.  The dependency list can be saved to a stream and
// restored from it.
#ifndef ZOR_PREPROCESSOR_DEPS_H
#define ZOR_PREPROCESSOR_DEPS_H

#include <cstdint>
#include <cstdio>

struct prep_instance;

struct prep_dep_lists {
  // Make targets, already quoted when added with quoting.
  char **targets;
  std::uint32_t target_count;
  std::uint32_t target_capacity;
  // Dependencies in quoted form, in the order added.
  char **deps;
  std::uint32_t dep_count;
  std::uint32_t dep_capacity;
  // Search-path prefixes stripped from targets and dependencies.
  char **vpaths;
  std::uint64_t *vpath_lengths;
  std::uint32_t vpath_count;
  std::uint32_t vpath_capacity;
};

prep_dep_lists *prep_deps_new();
void prep_deps_release(prep_dep_lists *lists);
void prep_deps_push_target(prep_dep_lists *lists, const char *text, bool quote);
// Adds the target derived from the main file's name, unless a target exists.
void prep_deps_push_default_target(prep_dep_lists *lists, const char *name);
void prep_deps_push_dependency(prep_dep_lists *lists, const char *path);
// Adds every element of a colon-separated list of prefixes to strip.
void prep_deps_push_search_paths(prep_dep_lists *lists, const char *text);
// Writes the rule; COLUMN_LIMIT 0 writes it on one line, 1 to 33 count as 34.
void prep_deps_write_rule(const prep_dep_lists *lists, std::FILE *stream,
                          std::uint32_t column_limit);
// An empty rule for every dependency but the first (the main file).
void prep_deps_write_phony(const prep_dep_lists *lists, std::FILE *stream);
// Saves the dependencies: their count (u32), then each one's length (u64)
// and bytes, in host byte order.  0 on success, -1 when a write failed.
int prep_deps_write_binary(const prep_dep_lists *lists, std::FILE *stream);
// Restores saved dependencies, appending each one that differs from
// OWN_NAME (nothing is appended when OWN_NAME is null).  0 on success, -1
// on a short read or a length the stream cannot hold.
int prep_deps_read_binary(prep_dep_lists *lists, std::FILE *stream,
                          const char *own_name);

// The reader's lists, created on first use.
prep_dep_lists *prep_deps_of(prep_instance *reader);
// Reader-level entry points used while opening the main file and winding up.
void prep_deps_push_default_target(prep_instance *reader, const char *name);
void prep_deps_write_rule(prep_instance *reader, std::FILE *stream,
                          unsigned column_limit);
void prep_deps_write_phony(prep_instance *reader, std::FILE *stream);
void prep_deps_release(prep_instance *reader);

#endif
