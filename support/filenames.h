// File-name comparison, base names and canonical paths.  File names on this
// host compare byte for byte and case-sensitively, and '/' is the only
// directory separator for the live helpers.  Only real_path_copy allocates.
#ifndef ZOR_SUPPORT_FILENAMES_H
#define ZOR_SUPPORT_FILENAMES_H

#include <cstddef>
#include <cstdint>

// Order of two file names with strcmp's sign convention.
int path_name_compare(const char *a, const char *b);
// The same over at most N bytes (strncmp's convention).
int path_name_ncompare(const char *a, const char *b, std::size_t n);

// Pointer into PATH just after its last '/'; PATH itself when it has no
// '/'; an empty text when PATH ends in '/'.
const char *base_name_of(const char *path);
inline char *base_name_of(char *path) {
  return const_cast<char *>(base_name_of(static_cast<const char *>(path)));
}

// Canonical absolute path of PATH (links, "." and ".." resolved) as a new
// text; a copy of PATH itself when it cannot be resolved.  Null only when
// memory is exhausted.  The caller frees the result.
char *real_path_copy(const char *path);

// Helpers for a host that also accepts '\\' and drive letters.
const char *base_name_posix(const char *path);
// Skips a drive prefix ("c:"), then the part after the last '/' or '\\'.
const char *base_name_dos(const char *path);
// Case-folding hash that treats '\\' as '/'.
std::uint32_t path_name_hash(const void *name);
// 1 when the two names compare equal, else 0 (a hash-table equality).
int path_name_equal(const void *a, const void *b);

#endif
