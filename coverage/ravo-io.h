// Notes (".rvno") and data (".rvda") files: the reader of the one open
// file, read as 32-bit words in the writer's byte order, and the two record
// readers that build an operand's functions and add their counts.
#ifndef ZOR_COVERAGE_RAVO_IO_H
#define ZOR_COVERAGE_RAVO_IO_H

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

#include "coverage/records.h"

constexpr uint32_t RAVO_NOTES_MAGIC = 0x72766E6F; // "rvno"
constexpr uint32_t RAVO_DATA_MAGIC = 0x72766461;  // "rvda"
constexpr uint32_t RAVO_VERSION = 0x3430382A;     // "408*"

constexpr uint32_t RAVO_TAG_FUNCTION = 0x01000000;
constexpr uint32_t RAVO_TAG_BLOCKS = 0x01410000;
constexpr uint32_t RAVO_TAG_ARCS = 0x01430000;
constexpr uint32_t RAVO_TAG_LINES = 0x01450000;
constexpr uint32_t RAVO_TAG_COUNTERS = 0x01A10000;
constexpr uint32_t RAVO_TAG_PROGRAM_SUMMARY = 0xA3000000;

constexpr uint32_t RAVO_ARC_ON_TREE = 1;
constexpr uint32_t RAVO_ARC_FAKE = 2;
constexpr uint32_t RAVO_ARC_FALLTHROUGH = 4;

constexpr unsigned RAVO_HISTOGRAM_BUCKETS = 252;

// The reading state of the one open file.  Positions are kept in 64 bits so
// that a position plus a record length read from the file cannot wrap.
struct ravo_reader {
  FILE *file = nullptr;
  uint64_t start = 0;  // word position in the file of the buffer's first word
  uint64_t offset = 0; // words of the buffer already consumed
  uint64_t length = 0; // words held in the buffer
  uint64_t alloc = 0;  // capacity of the buffer in words
  uint32_t *buffer = nullptr;
  int mode = 0;            // positive while a file is open
  bool swap = false;       // the file has the other byte order
  uint64_t file_words = 0; // whole words in the file, from fstat at open
  bool damaged = false;    // a string without its terminating NUL was met
};

struct cov_session;

// Opens name for reading when it is a regular file (its status in *st),
// else -1.  A FIFO does not make the open wait for a writer, and a
// directory or device is refused like a missing file.
int cov_open_regular(const char *name, struct stat *st);

int ravo_open(ravo_reader *r, const char *name);
void ravo_finish(ravo_reader *r);
const uint32_t *ravo_read_words(ravo_reader *r, uint64_t n);
uint32_t ravo_fetch_u32(ravo_reader *r);
uint64_t ravo_fetch_u64(ravo_reader *r);
const char *ravo_fetch_text(ravo_reader *r);
uint64_t ravo_position(const ravo_reader *r);
void ravo_sync(ravo_reader *r, uint64_t base, uint64_t length);
// Words of the open file after the current position.
uint64_t ravo_words_left(const ravo_reader *r);

// 1 when tag s lies one nesting level below tag t.
bool ravo_is_sub_tag(uint32_t t, uint32_t s);

// The operand's functions from its notes file, read with the session's
// reader; sets the session's notes stamp and modification time.
cov_function *cov_read_notes_file(cov_session *s, const char *notes_name);
// Adds the counts of the operand's data file (the session's data name) to
// the functions, and its runs and programs to the session's totals.
int cov_read_data_file(cov_session *s, cov_function *functions);

#endif
