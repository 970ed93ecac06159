// The saved file-entry table: the size and MD5 digest of every header
// included so far, written for a host that saves the preprocessor's state
// and read back by a host that restores it, so that once-only headers stay
// once-only.  The table read last is kept for the whole process.
#ifndef ZOR_PREPROCESSOR_PCH_H
#define ZOR_PREPROCESSOR_PCH_H

#include <cstdint>
#include <cstdio>

struct prep_instance;
struct prep_file_entry;

// The saved form, in host byte order: a 16-byte header, then the entries
// sorted by their 32 bytes (memcmp).
struct prep_saved_table_header {
  std::uint64_t count;
  std::uint8_t have_once_only;
  std::uint8_t zero[7];
};
struct prep_saved_file_entry {
  std::uint64_t size;       // length of the file's UTF-8 text
  unsigned char digest[16]; // MD5 of that text
  std::uint8_t once_only;
  std::uint8_t zero[7];
};
static_assert(sizeof(prep_saved_table_header) == 16);
static_assert(sizeof(prep_saved_file_entry) == 32);

struct prep_saved_table {
  prep_saved_table_header header;
  prep_saved_file_entry entries[1];
};

// Writes an entry for every readable file on the reader's file list that
// was stacked at least once.  False when a file cannot be read again for
// its digest (reported) or the write fails.
bool prep_write_file_entries(prep_instance *reader, std::FILE *stream);
// Reads a saved table and makes it the process-wide one.  False on a short
// or damaged stream; the table in force then stays as it was.
bool prep_load_file_entries(prep_instance *reader, std::FILE *stream);
// The process-wide table, or null.
const prep_saved_table *prep_loaded_file_entries();
// Frees the process-wide table.
void prep_forget_file_entries();

// Whether FILE, whose text is read, was already included according to the
// loaded table: a matching entry that is once-only, or any match for an
// import.  Unless importing, a match also marks the file once-only.
bool prep_file_entries_seen(prep_instance *reader, prep_file_entry *file,
                            bool import);

// MD5 digest of the UTF-8 text of the file at PATH as the reader would see
// it (converted from the source character set, without a byte-order mark);
// its length goes to *LENGTH.  False when it cannot be read.
bool prep_digest_file_text(prep_instance *reader, const char *path,
                           unsigned char digest[16], std::uint64_t *length);

#endif
