// Include files: the file entries, search directories and the stacking of
// files as input buffers.  What is here is the part that the reader and the
// lexer need (the main file: lookup without a directory, reading with the
// padded buffer shape, stacking and popping); header search along the
// include chains, remapping, once-only files and guards belong to the
// include-file component and extend these entry points.
#ifndef ZOR_PREPROCESSOR_FILES_H
#define ZOR_PREPROCESSOR_FILES_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

struct prep_instance;
struct prep_ident;

struct prep_search_dir {
  prep_search_dir *next;
  const char *name;
  std::uint32_t length;
  std::uint8_t system_level;
  char **remap_pairs;
  char *(*path_builder)(const char *file_name, prep_search_dir *dir);
};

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
};

void prep_init_file_tables(prep_instance *reader);
void prep_free_file_tables(prep_instance *reader);
// Looks NAME up starting at DIR; the entry records an open error when the
// file cannot be opened (reported unless implicit).
prep_file_entry *prep_find_file(prep_instance *reader, const char *name,
                                prep_search_dir *dir, bool fake, bool angled,
                                bool implicit);
bool prep_read_file(prep_instance *reader, prep_file_entry *file);
bool prep_stack_file(prep_instance *reader, prep_file_entry *file,
                     bool import);
// The buffer of FILE was popped: its text is released.
void prep_file_popped(prep_instance *reader, prep_file_entry *file,
                      unsigned char *owned_text);
// Lists the files that had an include guard, on standard error (the
// include-file component fills this in; nothing is recorded yet).
void prep_list_guard_candidates(prep_instance *reader);
// Pads a text read into BUFFER (LENGTH bytes of data, SIZE bytes of
// buffer) to the shape the lexer needs: 16 bytes after the data, zeroed,
// the first of them the line-end byte.  Returns the start of the data
// (after a byte-order mark) and its length through LENGTH; *TO_FREE is the
// allocation.
const unsigned char *prep_pad_input(unsigned char *buffer, std::size_t size,
                                    std::size_t *length,
                                    unsigned char **to_free);

#endif
