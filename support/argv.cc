// Argument vectors: splitting, escaped writing and @file expansion.
#include "support/argv.h"

#include "support/alloc.h"
#include "support/chartab.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool is_space(char c) {
  return char_has_class(static_cast<unsigned char>(c), CC_SPACE);
}

const char *skip_space(const char *p) {
  while (is_space(*p))
    ++p;
  return p;
}

// Number of @ arguments one expansion may meet; the last one is an error.
// This also ends a response file that includes itself.
constexpr int max_response_files = 2000;

} // namespace

arg_vector argv_from_string(const char *text) {
  if (text == nullptr)
    return nullptr;
  // One argument is never longer than the whole text.
  char *scratch = static_cast<char *>(malloc_or_exit(std::strlen(text) + 1));
  std::size_t slots = 8;
  std::size_t used = 0;
  arg_vector vector =
      static_cast<arg_vector>(malloc_or_exit(slots * sizeof(char *)));

  // The quoting state carries over from one argument to the next: an
  // unterminated quote swallows whitespace up to the end of the text.
  bool escaped = false, in_single = false, in_double = false;
  const char *p = skip_space(text);
  do {
    if (used == slots - 1) {
      slots *= 2;
      vector = static_cast<arg_vector>(
          realloc_or_exit(vector, slots * sizeof(char *)));
    }
    char *out = scratch;
    for (; *p != '\0'; ++p) {
      char c = *p;
      if (is_space(c) && !escaped && !in_single && !in_double)
        break;
      if (escaped) {
        *out++ = c;
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (in_single) {
        if (c == '\'')
          in_single = false;
        else
          *out++ = c;
      } else if (in_double) {
        if (c == '"')
          in_double = false;
        else
          *out++ = c;
      } else if (c == '\'') {
        in_single = true;
      } else if (c == '"') {
        in_double = true;
      } else {
        *out++ = c;
      }
    }
    *out = '\0';
    vector[used++] = strdup_or_exit(scratch);
    vector[used] = nullptr;
    p = skip_space(p);
  } while (*p != '\0');

  free(scratch);
  return vector;
}

arg_vector argv_duplicate(const char *const *vector) {
  if (vector == nullptr)
    return nullptr;
  std::size_t n = 0;
  while (vector[n] != nullptr)
    ++n;
  arg_vector copy =
      static_cast<arg_vector>(malloc_or_exit((n + 1) * sizeof(char *)));
  for (std::size_t i = 0; i < n; ++i)
    copy[i] = strdup_or_exit(vector[i]);
  copy[n] = nullptr;
  return copy;
}

int argv_write_escaped(const char *const *vector, std::FILE *stream) {
  if (stream == nullptr)
    return 1;
  for (; *vector != nullptr; ++vector) {
    const char *arg = *vector;
    // An empty line would read back as no argument at all, so an empty
    // argument is written as an empty quoted text.
    if (*arg == '\0' && std::fputs("''", stream) == EOF)
      return 1;
    for (; *arg != '\0'; ++arg) {
      char c = *arg;
      if ((is_space(c) || c == '\'' || c == '"' || c == '\\') &&
          std::fputc('\\', stream) == EOF)
        return 1;
      if (std::fputc(c, stream) == EOF)
        return 1;
    }
    if (std::fputc('\n', stream) == EOF)
      return 1;
  }
  return 0;
}

void argv_release(arg_vector vector) {
  if (vector == nullptr)
    return;
  for (char **p = vector; *p != nullptr; ++p)
    free(*p);
  free(vector);
}

int argv_count(const char *const *vector) {
  int n = 0;
  if (vector != nullptr)
    while (vector[n] != nullptr)
      ++n;
  return n;
}

namespace {

// The whole contents of the regular file NAME as a NUL-terminated text, or
// null when it cannot be opened, is not a regular file (a directory has no
// meaningful size, and a FIFO would block), or cannot be sized or read.
char *read_response_file(const char *name) {
  // Opened without blocking so that a FIFO is refused rather than waited on.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  std::FILE *f = fdopen(fd, "r");
  if (f == nullptr) {
    close(fd);
    return nullptr;
  }
  char *buffer = nullptr;
  struct stat st;
  long size;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) &&
      std::fseek(f, 0, SEEK_END) == 0 && (size = std::ftell(f)) >= 0 &&
      std::fseek(f, 0, SEEK_SET) == 0) {
    std::size_t want = static_cast<std::size_t>(size);
    buffer = static_cast<char *>(malloc_or_exit(want + 1));
    std::size_t got = std::fread(buffer, 1, want, f);
    if (got < want && std::ferror(f)) {
      free(buffer);
      buffer = nullptr;
    } else {
      buffer[got] = '\0';
    }
  }
  std::fclose(f);
  return buffer;
}

} // namespace

void argv_expand_response_files(int *count, char ***vector) {
  int remaining = max_response_files;
  int argc = *count;
  char **argv = *vector;
  bool owned = false; // argv is our copy rather than the caller's array

  for (int i = 1; i < argc;) {
    const char *arg = argv[i];
    if (arg[0] != '@') {
      ++i;
      continue;
    }
    if (--remaining == 0) {
      std::fprintf(stderr, "%s: error: too many @-files encountered\n",
                   argv[0]);
      exit_with_hook(1);
    }
    char *contents = read_response_file(arg + 1);
    if (contents == nullptr) {
      ++i;
      continue;
    }
    arg_vector file_args = nullptr;
    std::size_t file_argc = 0;
    if (*skip_space(contents) != '\0') {
      file_args = argv_from_string(contents);
      while (file_args[file_argc] != nullptr)
        ++file_argc;
    }
    free(contents);

    if (!owned) {
      argv = argv_duplicate(argv);
      owned = true;
    }
    // The new count must stay an int; a vector that large could not be
    // allocated anyway, so report it as the allocation it would need.
    if (file_argc > static_cast<std::size_t>(INT_MAX - argc)) {
      std::size_t bytes;
      if (__builtin_mul_overflow(argc + file_argc, sizeof(char *), &bytes))
        bytes = SIZE_MAX;
      alloc_failed(bytes);
    }
    int new_argc = argc + static_cast<int>(file_argc) - 1;
    free(argv[i]);
    if (file_argc > 1)
      argv = static_cast<char **>(realloc_or_exit(
          argv, (static_cast<std::size_t>(new_argc) + 1) * sizeof(char *)));
    // Move the arguments after the @file (and the NULL) into place.
    std::memmove(argv + i + file_argc, argv + i + 1,
                 static_cast<std::size_t>(argc - i) * sizeof(char *));
    if (file_argc > 0)
      std::memcpy(argv + i, file_args, file_argc * sizeof(char *));
    free(file_args);
    argc = new_argc;
    // The same index is examined again, so that a response file may name
    // further response files.
  }
  *count = argc;
  *vector = argv;
}
