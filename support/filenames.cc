// File-name comparison, base names and canonical paths.
#include "support/filenames.h"

#include "support/chartab.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Names are compared as raw bytes, without resolving links or folding case. The base-name helpers
// return pointers into the caller's text, so those results last only as long as that text, while
// real_path_copy returns a separate copy.
int path_name_compare(const char *a, const char *b) {
  return std::strcmp(a, b);
}

int path_name_ncompare(const char *a, const char *b, std::size_t n) {
  return std::strncmp(a, b, n);
}

const char *base_name_of(const char *path) {
  const char *slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

const char *base_name_posix(const char *path) { return base_name_of(path); }

const char *base_name_dos(const char *path) {
  // The cast keeps a negative char from becoming a negative class value. "c:file" gives "file".
  if (char_has_class(static_cast<unsigned char>(path[0]), CC_ALPHA) &&
      path[1] == ':')
    path += 2;
  const char *base = path;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/' || *p == '\\')
      base = p + 1;
  return base;
}

char *real_path_copy(const char *path) {
  // PATH_MAX (4096) is the buffer realpath expects; a longer result is a
  // failure of realpath and falls back to the name as given.
  char resolved[PATH_MAX];
  const char *result = realpath(path, resolved) != nullptr ? resolved : path;
  // The resolved text is on the stack, so it must be copied before returning.
  return strdup(result);
}

std::uint32_t path_name_hash(const void *name) {
  std::uint32_t hash = 0;
  for (const unsigned char *p = static_cast<const unsigned char *>(name);
       *p != '\0'; ++p) {
    unsigned char c = *p == '\\' ? '/' : *p;
    hash = hash * 67 + char_lower_table[c] - 113;
  }
  return hash;
}

int path_name_equal(const void *a, const void *b) {
  // Equal bytes give equal hashes in path_name_hash; "a\b" and "a/b" share a hash yet stay
  // distinct here.
  return path_name_compare(static_cast<const char *>(a),
                           static_cast<const char *>(b)) == 0;
}
