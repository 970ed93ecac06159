// Relative prefix computation: where a configured directory lies as seen from
// the directory that really holds the running program, so that an
// installation tree still works after it has been moved.
#ifndef ZOR_SUPPORT_RELPATH_H
#define ZOR_SUPPORT_RELPATH_H

#include <cstddef>

// (program path, bin directory, target directory) -> new text or null.
using relative_prefix_fn = char *(*)(const char *program, const char *bin_dir,
                                     const char *target_dir);

// relative_prefix_compute with symbolic links of the program path resolved.
char *relative_prefix_resolved(const char *program, const char *bin_dir,
                               const char *target_dir);
// relative_prefix_compute with the program path taken as it stands.
char *relative_prefix_unresolved(const char *program, const char *bin_dir,
                                 const char *target_dir);

// The path of target_dir relative to the program's directory: the program's
// directory, then "../" for every component of bin_dir after those it shares
// with target_dir, then the rest of target_dir.  A program named without a
// '/' is first looked up along PATH.  Null when an argument is null, when
// the program lies in bin_dir itself, when bin_dir and target_dir share no
// first component, or when memory runs out.  The caller frees the result.
char *relative_prefix_compute(const char *program, const char *bin_dir,
                              const char *target_dir, int resolve);

// Splits a path into components, each with the whole run of '/' after it:
// "/usr//bin/zor" gives "/", "usr//", "bin/", "zor".  Null-terminated; the
// count goes to *count when count is not null.  Null when memory runs out.
char **path_parts_split(const char *path, int *count);
// Frees a vector from path_parts_split; null is ignored.
void path_parts_release(char **parts);

// Writes the ':'-separated element that starts at element into out as a
// directory prefix: "./" for an empty element, else the element with a '/'
// added when it lacks one, NUL-terminated.  Returns the prefix's length and
// sets *next to the following element, or to null after the last one.  out
// needs room for the element's length plus 3.
std::size_t path_list_prefix(const char *element, const char **next, char *out);

#endif
