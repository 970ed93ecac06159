// Spec files and -dumpspecs.
#include "driver/specfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "driver/compilers.h"
#include "driver/fatal.h"
#include "driver/prefix.h"
#include "driver/session.h"
#include "driver/specs.h"
#include "options/options.h"
#include "options/opts-common.h"
#include "support/alloc.h"
#include "support/chartab.h"

namespace {

// Loads spec files into the session's specs, compiler rows and link command, and prints the specs
// back out. specfile_load reads a whole file into memory and then walks it item by item.
// Directives act at once, so an included file is loaded recursively before the next line is
// parsed. Two session stacks follow that recursion: the nesting entries, pushed by read_spec_text
// and popped when the load ends, and the held texts, released back to a mark. Errors end the run,
// so nothing is unwound after one.
bool verbose() { return opt_global_values.x_v != 0; }

// Reports the failed system call on FILE, after closing FD and freeing
// BUFFER: the report ends the run.
[[noreturn]] void read_failed(const char *file, int fd, char *buffer) {
  // Saved first because free and close may change errno before it is reported.
  int error = errno;
  std::free(buffer);
  close(fd);
  errno = error;
  driver_fatal_errno(file);
}

// The whole of FILE as a heap text with carriage returns handled and
// ending at the first NUL byte.
char *read_spec_text(const char *file) {
  int fd = open(file, O_RDONLY);
  if (fd < 0)
    driver_fatal_errno(file);
  struct stat st;
  if (fstat(fd, &st) != 0)
    read_failed(file, fd, nullptr);
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    read_failed(file, fd, nullptr);
  }
  // Compares device and inode instead of names, so a file reached again through a link or another
  // path is still recognized. The stack holds just the files being loaded now, so including one
  // file twice in succession is allowed.
  for (int i = 0; i < session().specs.nesting_depth; ++i)
    if (session().specs.nesting[i].device == st.st_dev &&
        session().specs.nesting[i].inode == st.st_ino) {
      close(fd);
      fatal_error("specs file %qs includes itself", file);
    }
  if (session().specs.nesting_depth == specfile_max_nesting) {
    close(fd);
    fatal_error("specs files nested more than %d deep at %qs",
                specfile_max_nesting, file);
  }
  // specfile_load pops this entry when it has finished with the text.
  session().specs.nesting[session().specs.nesting_depth++] =
      open_specfile{st.st_dev, st.st_ino};

  // Read to the end whatever st_size says: reads may come back short, and
  // FIFOs and other special files report no useful size.  The text ends at
  // its first NUL byte, so reading stops there too (a device such as
  // /dev/zero would otherwise be read for ever).
  std::size_t capacity = S_ISREG(st.st_mode) && st.st_size > 0
                             ? static_cast<std::size_t>(st.st_size) + 1
                             : 4096;
  char *raw = static_cast<char *>(malloc_or_exit(capacity));
  std::size_t length = 0;
  for (;;) {
    if (length == capacity) {
      // Stops well before the doubling below could overflow size_t.
      if (capacity > (static_cast<std::size_t>(-1) >> 2))
        alloc_failed(capacity);
      capacity *= 2;
      raw = static_cast<char *>(realloc_or_exit(raw, capacity));
    }
    ssize_t got = read(fd, raw + length, capacity - length);
    if (got < 0) {
      // A signal interrupted the read before any data arrived, so it is simply retried.
      if (errno == EINTR)
        continue;
      read_failed(file, fd, raw);
    }
    if (got == 0)
      break;
    bool has_nul = std::memchr(raw + length, '\0',
                               static_cast<std::size_t>(got)) != nullptr;
    length += static_cast<std::size_t>(got);
    if (has_nul)
      break;
  }
  close(fd);

  // Carriage returns are dropped or replaced one for one, so the text never outgrows the raw
  // length plus its terminator.
  char *text = static_cast<char *>(malloc_or_exit(length + 1));
  std::size_t out = 0;
  for (std::size_t i = 0; i < length && raw[i] != '\0'; ++i) {
    char c = raw[i];
    if (c == '\r') {
      // A carriage return next to a newline is dropped, and a lone one becomes a newline: "a\r\nb"
      // and "a\rb" both end up as "a\nb".
      if ((i > 0 && raw[i - 1] == '\n') ||
          (i + 1 < length && raw[i + 1] == '\n'))
        continue;
      c = '\n';
    }
    text[out++] = c;
  }
  text[out] = '\0';
  std::free(raw);
  return text;
}

// The reader's heap texts (the texts of the files being read and the names
// of included files) are held by the session while they are in use: an
// error in a nested file ends the run with them alive, and the session
// frees them then.
char *hold(char *text) {
  session().specs.held_texts.push_back(text);
  return text;
}

// Frees the texts held since there were MARK.
void release_held(std::size_t mark) {
  // Releasing to a mark, last in first out, lets a nested load free its own texts while those of
  // the including files survive.
  std::vector<char *> &held = session().specs.held_texts;
  while (held.size() > mark) {
    std::free(held.back());
    held.pop_back();
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The reported offset counts characters of the converted text, which can be lower than the file's
// byte offset where carriage returns were dropped. The format must take exactly one long.
[[noreturn]] void malformed(const char *format, const char *base,
                            const char *at) {
  fatal_error(format, static_cast<long>(at - base));
}

// The name must be enclosed in angle brackets, with ">" as the last character of the line, so
// trailing blanks are an error. The heap name is either freed here or, when the lookup fails and
// that is not tolerated, handed to specfile_include, which then tries it as a plain path.
void include_directive(const char *base, const char *p, const char *line_end,
                       bool no_error, bool user) {
  while (p < line_end && is_blank(*p))
    ++p;
  if (p >= line_end || *p != '<' || line_end[-1] != '>' || line_end - 1 <= p)
    malformed("specs %%include syntax malformed after %ld characters", base,
              p + 2);
  char *name =
      substring_dup(p + 1, static_cast<std::size_t>(line_end - 1 - (p + 1)));
  char *found = prefix_list_find_file(&session().search.startfile_prefixes,
                                      name, R_OK, true);
  if (found) {
    std::free(name);
    specfile_include(found, user);
  } else if (no_error) {
    if (verbose())
      diag_notice(stderr, "could not find specs file %s\n", name);
    std::free(name);
  } else {
    specfile_include(name, user);
  }
}

// Both names must start with a letter, and the new one must run to the end of the line. The old
// spec is not removed: its text moves to the new name and the old name stays defined as empty.
void rename_directive(const char *file, const char *base, const char *p,
                      const char *line_end, bool user) {
  const char *format = "specs %%rename syntax malformed after %ld characters";
  while (p < line_end && is_blank(*p))
    ++p;
  if (p >= line_end ||
      !char_has_class(static_cast<unsigned char>(*p), CC_ALPHA))
    malformed(format, base, p);
  const char *old_name = p;
  while (p < line_end &&
         !char_has_class(static_cast<unsigned char>(*p), CC_SPACE))
    ++p;
  if (p >= line_end || !is_blank(*p))
    malformed(format, base, p);
  std::size_t old_length = static_cast<std::size_t>(p - old_name);
  while (p < line_end && is_blank(*p))
    ++p;
  if (p >= line_end ||
      !char_has_class(static_cast<unsigned char>(*p), CC_ALPHA))
    malformed(format, base, p);
  const char *new_name = p;
  while (p < line_end &&
         !char_has_class(static_cast<unsigned char>(*p), CC_SPACE))
    ++p;
  if (p != line_end)
    malformed(format, base, p);
  std::size_t new_length = static_cast<std::size_t>(p - new_name);

  // The names are copied once the errors, which end the run, are past.
  spec_node *old_node = spec_lookup(old_name, old_length);
  if (!old_node)
    fatal_error("specs %.*s spec was not found to be renamed",
                text_precision(old_length), old_name);
  // Renaming a spec to itself does nothing. This must precede the next check, which would
  // otherwise report the name as already defined.
  if (old_length == new_length &&
      std::memcmp(old_name, new_name, old_length) == 0)
    return;
  if (spec_lookup(new_name, new_length))
    fatal_error(
        "%s: attempt to rename spec %q.*s to already defined spec %q.*s", file,
        text_precision(old_length), old_name, text_precision(new_length),
        new_name);
  char *old_copy = substring_dup(old_name, old_length);
  char *new_copy = substring_dup(new_name, new_length);
  if (verbose())
    diag_notice(stderr, "rename spec %s to %s\n", old_copy, new_copy);
  // Read before the slot is cleared below, since spec_define needs the old text.
  const char *old_text = *old_node->text_slot ? *old_node->text_slot : "";
  spec_define(new_copy, old_text, user);
  // The old text may still be under expansion: it stays alive.
  if (old_node->owned)
    driver_keep_text(*old_node->text_slot);
  *old_node->text_slot = "";
  // The slot now points at a literal, which must not be freed.
  old_node->owned = false;
  std::free(old_copy);
  std::free(new_copy);
}

// The body from P to END with backslash-newline pairs and comments removed.
char *clean_body(const char *p, const char *end) {
  char *body = static_cast<char *>(
      malloc_or_exit(static_cast<std::size_t>(end - p) + 1));
  char *out = body;
  while (p < end) {
    if (*p == '\\' && p + 1 < end && p[1] == '\n') {
      p += 2;
    } else if (*p == '#') {
      while (p < end && *p != '\n')
        ++p;
    } else {
      *out++ = *p++;
    }
  }
  *out = '\0';
  return body;
}

} // namespace

// Skips blanks, newlines and comment lines, but at three newlines in a row it stops on the second.
// That is how an empty body is recognized: after "*x:" the two newlines left over end the body at
// once.
const char *specfile_skip_space(const char *p) {
  for (;;) {
    if (*p == '\n' && p[1] == '\n' && p[2] == '\n')
      return p + 1;
    if (*p == ' ' || *p == '\t' || *p == '\n') {
      ++p;
    } else if (*p == '#') {
      while (*p && *p != '\n')
        ++p;
      if (*p)
        ++p;
    } else {
      return p;
    }
  }
}

// Parses items of a name, a colon and a body that runs to a blank line or the end of the text.
// With main set, "%" lines are not treated as directives.
void specfile_load(const char *file, bool main, bool user) {
  if (verbose())
    diag_notice(stderr, "Reading specs from %s\n", file);
  std::size_t mark = session().specs.held_texts.size();
  char *text = hold(read_spec_text(file));
  const char *p = text;
  for (;;) {
    p = specfile_skip_space(p);
    if (!*p)
      break;

    if (!main && *p == '%') {
      const char *line_end = std::strchr(p, '\n');
      // Fixed before the directive runs; a last line without a newline ends at the terminator.
      const char *next = line_end ? line_end + 1 : p + std::strlen(p);
      if (!line_end)
        line_end = next;
      // A blank must follow the word within the line. This keeps "%include" from matching
      // "%include_noerr", so the order of the tests below does not matter.
      auto directive = [&](const char *word) {
        std::size_t n = std::strlen(word);
        return static_cast<std::size_t>(line_end - p) > n &&
               std::strncmp(p, word, n) == 0 && is_blank(p[n]);
      };
      if (directive("%include"))
        include_directive(text, p + 8, line_end, false, user);
      else if (directive("%include_noerr"))
        include_directive(text, p + 14, line_end, true, user);
      else if (directive("%rename"))
        rename_directive(file, text, p + 7, line_end, user);
      else
        malformed("specs unknown %% command after %ld characters", text, p);
      p = next;
      continue;
    }

    // An item: NAME ':' BODY.
    const char *name_start = p;
    while (*p && *p != ':' && *p != '\n')
      ++p;
    if (*p != ':')
      malformed("specs file malformed after %ld characters", text, p);
    const char *name_end = p;
    // Blanks before the colon are not part of the name: "*cc1 :" defines cc1.
    while (name_end > name_start && is_blank(name_end[-1]))
      --name_end;
    // Spec names carry an int length.
    if (name_end - name_start > INT_MAX)
      malformed("specs file malformed after %ld characters", text,
                name_start + INT_MAX);
    p = specfile_skip_space(p + 1);
    if (!*p || !p[1])
      malformed("specs file malformed after %ld characters", text, p);
    const char *body_start = p;
    // The newline that ends the last body line is not included in the body.
    while (*p && !(*p == '\n' && (p[1] == '\n' || p[1] == '\0')))
      ++p;
    char *body = clean_body(body_start, p);
    char *name = substring_dup(name_start,
                               static_cast<std::size_t>(name_end - name_start));

    if (name[0] == '*') {
      if (std::strcmp(name, "*link_command") == 0) {
        // link_command_set takes over the body; the null pointer makes the free below harmless.
        link_command_set(body);
        body = nullptr;
      } else {
        spec_define(name + 1, body, user);
      }
      std::free(name);
      std::free(body);
    } else {
      // An item with an empty name sets the link command as well as adding a row. It passes a
      // duplicate, since the row needs the original.
      if (!name[0])
        link_command_set(strdup_or_exit(body));
      // The row keeps both texts until exit.
      driver_keep_text(name);
      driver_keep_text(body);
      compilers_append(name, body);
    }
  }
  // Frees this file's text; texts held by the files that include it lie below the mark.
  release_held(mark);
  --session().specs.nesting_depth;
}

// Takes ownership of the heap name. It is held during the load, which uses it in messages, and
// freed afterwards.
void specfile_include(char *file, bool user) {
  std::size_t mark = session().specs.held_texts.size();
  specfile_load(hold(file), false, user);
  release_held(mark);
}

// Writes the layout that specfile_load parses. An empty spec comes out as its header line and two
// more newlines, which reads back as an empty body. The link command is kept outside the list, so
// it is printed separately.
void specs_dump(std::FILE *out) {
  if (!session().specs.spec_list_head)
    spec_list_init_builtin();
  for (spec_node *node = session().specs.spec_list_head; node;
       node = node->next)
    std::fprintf(out, "*%s:\n%s\n\n", node->name,
                 *node->text_slot ? *node->text_slot : "");
  if (session().specs.link_command_text)
    std::fprintf(out, "*link_command:\n%s\n\n",
                 session().specs.link_command_text);
}
