// Include files: the file entries, the search along the quote and bracket
// chains with its caches (one lookup per name and starting directory, the
// directory records, the full names known to be absent), remapping files,
// reading, once-only files and include guards, and the stacking of files as
// input buffers.
#ifndef ZOR_PREPROCESSOR_FILES_H
#define ZOR_PREPROCESSOR_FILES_H

#include <sys/stat.h>
#include <sys/types.h>

#include "preprocessor/preprocessor.h"
#include <cstddef>
#include <cstdint>

struct prep_instance;
struct prep_ident;
struct prep_input_buffer;

// Include types.
enum prep_include_type {
  PREP_INCLUDE_ORDINARY = 0,
  PREP_INCLUDE_NEXT = 1,
  PREP_INCLUDE_IMPORT = 2,
  PREP_INCLUDE_COMMAND_LINE = 3,
  PREP_INCLUDE_DEFAULT = 4,
};

// Largest text read from a file that is not a regular file (a pipe, a
// device) unless a test lowers it: reading stops with an error beyond it, so
// "/dev/zero" named as a header cannot grow a buffer without bound.
constexpr std::size_t prep_default_max_stream_size = std::size_t{1} << 28;

// The file-system calls of the include search (opening candidates, looking
// for precompiled forms, reading headers).  They default to open, stat and
// read; a test or benchmark may replace them to count or refuse the calls.
struct prep_file_calls {
  int (*open)(const char *path, int flags, mode_t mode);
  int (*stat)(const char *path, struct stat *status);
  ssize_t (*read)(int fd, void *buffer, std::size_t count);
};
extern prep_file_calls prep_file_system;

struct prep_file_entry {
  char *name;
  char *path;
  char *pch_path;
  char *parent_dir_text;
  prep_file_entry *list_next;
  const unsigned char *data;
  unsigned char *data_block;
  prep_ident *guard;
  prep_search_dir *dir;
  struct stat status;
  int fd;
  int open_errno;
  std::uint16_t times_stacked;
  std::uint8_t include_once;
  std::uint8_t unreadable;
  std::uint8_t is_main;
  std::uint8_t data_valid;
  std::uint8_t implicit_include;
  // MD5 digest of the text, kept once computed for the comparison of
  // once-only files (digest_valid set).
  std::uint8_t digest_valid;
  unsigned char digest[16];
};

void prep_init_file_tables(prep_instance *reader);
void prep_free_file_tables(prep_instance *reader);
void prep_reset_file_tables(prep_instance *reader);
// Looks NAME up starting at DIR, once per name and starting directory.
// Null only for an absent implicit include (or a null DIR).
prep_file_entry *prep_find_file(prep_instance *reader, const char *name,
                                prep_search_dir *dir, bool fake, bool angled,
                                bool implicit);
prep_search_dir *prep_search_start(prep_instance *reader, const char *name,
                                   bool angled, int type);
prep_search_dir *prep_dir_record(prep_instance *reader, const char *name,
                                 std::uint8_t system_level);
// Finds, reads and stacks NAME; true when a buffer was pushed.
bool prep_enter_include(prep_instance *reader, const char *name, bool angled,
                        int type);
bool prep_open_file(prep_file_entry *file);
// Asks the host's pch_probe whether CANDIDATE, a precompiled form of FILE,
// is usable (listed on standard error with list_headers).
bool prep_probe_pch_candidate(prep_instance *reader, prep_file_entry *file,
                              const char *candidate);
void prep_open_failed(prep_instance *reader, prep_file_entry *file,
                      bool angled);
bool prep_read_file(prep_instance *reader, prep_file_entry *file);
bool prep_stack_file(prep_instance *reader, prep_file_entry *file, bool import);
// The buffer of FILE was popped: its text is released and a guard seen in
// it is recorded.
void prep_file_popped(prep_instance *reader, prep_file_entry *file,
                      unsigned char *owned_text);
bool prep_was_included(prep_instance *reader, const char *name);
bool prep_file_seen_before(prep_instance *reader, const char *name,
                           std::uint32_t location);
void prep_mark_once_only(prep_instance *reader, prep_file_entry *file);
void prep_mark_system_header(prep_instance *reader, bool system, bool extern_c);
void prep_switch_file(prep_instance *reader, int reason, const char *name);
// Lists the files that would profit from an include guard on standard
// error.
void prep_list_guard_candidates(prep_instance *reader);
int prep_file_newer_than(prep_instance *reader, const char *name, bool angled);
bool prep_stack_default_include(prep_instance *reader, const char *name);
prep_file_entry *prep_fake_include(prep_instance *reader, const char *name);

const char *prep_file_name(const prep_file_entry *file);
const char *prep_file_path(const prep_file_entry *file);
prep_search_dir *prep_file_dir(const prep_file_entry *file);
struct stat *prep_file_stat(prep_file_entry *file);
prep_input_buffer *prep_current_buffer(prep_instance *reader);
prep_file_entry *prep_buffer_file(const prep_input_buffer *buffer);
prep_input_buffer *prep_buffer_below(const prep_input_buffer *buffer);

// Pads a text read into BUFFER (LENGTH bytes of data, SIZE bytes of
// buffer) to the shape the lexer needs: 16 bytes after the data, zeroed,
// the first of them the line-end byte.  Returns the start of the data
// (after a byte-order mark) and its length through LENGTH; *TO_FREE is the
// allocation.
const unsigned char *prep_pad_input(unsigned char *buffer, std::size_t size,
                                    std::size_t *length,
                                    unsigned char **to_free);

#endif
