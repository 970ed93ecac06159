// Relative prefixes: configured directories seen from the running program.
#include "support/relpath.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "support/filenames.h"

// This component reports nothing and never exits: every allocation failure
// becomes a null result, so it uses the C library's allocator directly.

char **path_parts_split(const char *path, int *count) {
  // A slash counts only at the start of its run, so "/usr//bin/zor" has three runs, at offsets 0,
  // 4 and 9. It splits into four parts, and runs + 2 = 5 slots hold those and the null.
  std::size_t runs = 0;
  for (const char *p = path; *p != '\0'; ++p)
    if (*p == '/' && (p == path || p[-1] != '/'))
      ++runs;

  // Room for a last component without '/' and for the terminator.
  char **parts = static_cast<char **>(std::malloc((runs + 2) * sizeof(char *)));
  if (parts == nullptr)
    return nullptr;

  std::size_t n = 0;
  const char *start = path;
  // A leading slash is found at start itself, so the root run becomes a part of its own. Joining
  // the parts in order gives back the exact path, because no slash is dropped.
  while (*start != '\0') {
    const char *end = std::strchr(start, '/');
    if (end == nullptr)
      end = start + std::strlen(start);
    else
      while (*end == '/')
        ++end;
    std::size_t length = static_cast<std::size_t>(end - start);
    char *part = static_cast<char *>(std::malloc(length + 1));
    // The vector is terminated at the current slot first, because the release walks to the first
    // null and the later slots are still uninitialised.
    if (part == nullptr) {
      parts[n] = nullptr;
      path_parts_release(parts);
      return nullptr;
    }
    std::memcpy(part, start, length);
    part[length] = '\0';
    parts[n++] = part;
    start = end;
  }
  parts[n] = nullptr;
  if (count != nullptr)
    *count = static_cast<int>(n);
  return parts;
}

void path_parts_release(char **parts) {
  if (parts == nullptr)
    return;
  for (char **p = parts; *p != nullptr; ++p)
    std::free(*p);
  std::free(parts);
}

std::size_t path_list_prefix(const char *element, const char **next,
                             char *out) {
  // A trailing ':' leaves next pointing at the terminator, not null, so "a:" yields "a/" and then
  // "./".
  const char *end = std::strchr(element, ':');
  if (end == nullptr)
    end = element + std::strlen(element);
  *next = *end == ':' ? end + 1 : nullptr;
  std::size_t length = static_cast<std::size_t>(end - element);
  if (length == 0) {
    std::memcpy(out, "./", 3);
    return 2;
  }
  // The length is at least 1 here, so looking at the last byte copied stays inside out.
  std::memcpy(out, element, length);
  if (out[length - 1] != '/')
    out[length++] = '/';
  out[length] = '\0';
  return length;
}

namespace {

// The first executable regular file named NAME along PATH, as a new text;
// null when there is none.
char *find_on_path(const char *name) {
  const char *path = std::getenv("PATH");
  if (path == nullptr)
    return nullptr;
  std::size_t name_length = std::strlen(name);
  // The longest candidate is an element, a '/' and the name, or "./" and
  // the name for an empty element (which a PATH of "" consists of).
  char *candidate =
      static_cast<char *>(std::malloc(std::strlen(path) + name_length + 3));
  if (candidate == nullptr)
    return nullptr;

  for (const char *element = path; element != nullptr;) {
    // The call receives the old element by value and moves the variable on to the following one,
    // or to null, which ends the loop.
    std::size_t length = path_list_prefix(element, &element, candidate);
    std::memcpy(candidate + length, name, name_length + 1);
    struct stat st;
    // Directories can pass the X_OK test too, since for them it means search permission; the
    // S_ISREG check keeps them out. On success the candidate buffer itself goes to the caller, who
    // frees it.
    if (access(candidate, X_OK) == 0 && stat(candidate, &st) == 0 &&
        S_ISREG(st.st_mode))
      return candidate;
  }
  std::free(candidate);
  return nullptr;
}

} // namespace

char *relative_prefix_compute(const char *program, const char *bin_dir,
                              const char *target_dir, int resolve) {
  if (program == nullptr || bin_dir == nullptr || target_dir == nullptr)
    return nullptr;

  char *found = nullptr;
  // Only a bare name is looked up. When the lookup finds nothing, the name goes on unchanged.
  if (base_name_of(program) == program) {
    found = find_on_path(program);
    if (found != nullptr)
      program = found;
  }

  char *full_name = resolve ? real_path_copy(program) : strdup(program);
  // Program may still point at found, so found can go only once full_name has been made from it.
  std::free(found);
  if (full_name == nullptr)
    return nullptr;

  int prog_count = 0;
  char **prog_parts = path_parts_split(full_name, &prog_count);
  std::free(full_name);
  if (prog_parts == nullptr)
    return nullptr;
  // Drop the program's own name: what remains is its directory.
  if (prog_count > 0) {
    // Writing null over the freed slot shortens the vector, so the later release does not free
    // that part twice.
    --prog_count;
    std::free(prog_parts[prog_count]);
    prog_parts[prog_count] = nullptr;
  }

  int bin_count = 0;
  char **bin_parts = path_parts_split(bin_dir, &bin_count);
  if (bin_parts == nullptr) {
    path_parts_release(prog_parts);
    return nullptr;
  }

  char *result = nullptr;
  // This stays null on the early exits, and the release at done accepts that.
  char **target_parts = nullptr;
  int target_count = 0;
  int common = 0;
  int smaller;
  std::size_t needed = 1;

  // Parts compare together with their slashes, so "bin/" and "bin" count as different.
  if (prog_count == bin_count) {
    int i = 0;
    while (i < prog_count && std::strcmp(prog_parts[i], bin_parts[i]) == 0)
      ++i;
    // The program lies in the bin directory itself: nothing to relocate.
    if (i == prog_count)
      goto done;
  }

  target_parts = path_parts_split(target_dir, &target_count);
  if (target_parts == nullptr)
    goto done;

  // With bin_dir "/usr/bin/" and target_dir "/usr/lib/zor/", the parts "/" and "usr/" agree and
  // common becomes 2.
  smaller = bin_count < target_count ? bin_count : target_count;
  while (common < smaller &&
         std::strcmp(bin_parts[common], target_parts[common]) == 0)
    ++common;
  if (smaller == 0 || common == 0)
    goto done;

  // This sum must match the three copy loops below. For a program in "/opt/z/bin/" and the
  // directories above, it is 1 + 11 + 3 + 8 = 23 bytes, for "/opt/z/bin/../lib/zor/" and its
  // terminator.
  for (int i = 0; i < prog_count; ++i)
    needed += std::strlen(prog_parts[i]);
  needed += 3 * static_cast<std::size_t>(bin_count - common);
  for (int i = common; i < target_count; ++i)
    needed += std::strlen(target_parts[i]);

  result = static_cast<char *>(std::malloc(needed));
  if (result != nullptr) {
    // stpcpy returns the address of the terminator it wrote, so each piece starts exactly where
    // the last one ended.
    char *p = result;
    for (int i = 0; i < prog_count; ++i)
      p = stpcpy(p, prog_parts[i]);
    for (int i = common; i < bin_count; ++i)
      p = stpcpy(p, "../");
    for (int i = common; i < target_count; ++i)
      p = stpcpy(p, target_parts[i]);
  }

done:
  // Success, failure and the nothing-to-relocate case all leave through here; result is still null
  // unless the allocation above succeeded.
  path_parts_release(prog_parts);
  path_parts_release(bin_parts);
  path_parts_release(target_parts);
  return result;
}

char *relative_prefix_resolved(const char *program, const char *bin_dir,
                               const char *target_dir) {
  return relative_prefix_compute(program, bin_dir, target_dir, 1);
}

char *relative_prefix_unresolved(const char *program, const char *bin_dir,
                                 const char *target_dir) {
  return relative_prefix_compute(program, bin_dir, target_dir, 0);
}
