// DWARF 2-4 reading for the stack-trace library: the bounded section
// cursor, attribute forms, abbreviation tables, compilation units and the
// per-image address map from code addresses to units.
#ifndef ZOR_STACKTRACE_DWARF_H
#define ZOR_STACKTRACE_DWARF_H

#include "stacktrace/common.h"
#include "stacktrace/mem.h"

#include <cstdint>

// A bounded reader over one section.
struct stackwalk_dwarf_cursor {
  const char *section_name;
  const unsigned char *section_start;
  const unsigned char *pos;
  std::uint64_t left;
  int big_endian;
  stackwalk_error_cb error_cb;
  void *error_data;
  int underflow_reported;
};

enum stackwalk_attr_encoding {
  ATTR_VAL_ADDRESS = 0,
  ATTR_VAL_UINT = 1,
  ATTR_VAL_SINT = 2,
  ATTR_VAL_STRING = 3,
  ATTR_VAL_REF_UNIT = 4,
  ATTR_VAL_REF_INFO = 5,
  ATTR_VAL_REF_SECTION = 6,
  ATTR_VAL_REF_TYPE = 7,
  ATTR_VAL_BLOCK = 8,
  ATTR_VAL_EXPR = 9,
};

struct stackwalk_attr_value {
  int encoding;
  union {
    std::uint64_t uint;
    std::int64_t sint;
    const char *string;
  } u;
};

struct stackwalk_abbrev_attr {
  int attr_name;
  int form;
};

struct stackwalk_abbrev {
  std::uint64_t code;
  int tag;
  int has_children;
  std::uint64_t attr_count;
  stackwalk_abbrev_attr *attrs;
};

struct stackwalk_abbrevs {
  std::uint64_t count;
  stackwalk_abbrev *abbrevs;
};

struct stackwalk_line;
struct stackwalk_function_range;

struct stackwalk_dwarf_unit {
  const unsigned char *unit_data; // first byte after the unit header
  std::uint64_t unit_data_len;
  std::uint64_t unit_data_offset; // of unit_data from the unit's first byte
  int version;
  int is_dwarf64;
  int addr_size;
  std::uint64_t line_offset;
  const char *file_name;
  const char *comp_dir;
  const char *abs_file_name;
  stackwalk_abbrevs abbrevs;
  // Read on the first lookup inside the unit (stacktrace/lines.h): null,
  // the sorted array, or stackwalk_lines_failed.
  stackwalk_line *lines;
  std::uint64_t line_count;
  stackwalk_function_range *function_ranges;
  std::uint64_t function_range_count;
};

struct stackwalk_unit_range {
  std::uint64_t low;
  std::uint64_t high; // exclusive
  stackwalk_dwarf_unit *unit;
};

struct stackwalk_dwarf_module {
  stackwalk_dwarf_module *next;
  std::uintptr_t load_address;
  stackwalk_unit_range *ranges;
  std::uint64_t range_count;
  const unsigned char *dwarf_info;
  std::uint64_t dwarf_info_size;
  const unsigned char *dwarf_line;
  std::uint64_t dwarf_line_size;
  const unsigned char *dwarf_ranges;
  std::uint64_t dwarf_ranges_size;
  const unsigned char *dwarf_str;
  std::uint64_t dwarf_str_size;
  int big_endian;
  stackwalk_vec function_scratch;
  std::uint64_t function_scratch_count;
};

// DWARF constants used by the reader.
enum : int {
  DW_TAG_entry_point = 0x03,
  DW_TAG_compile_unit = 0x11,
  DW_TAG_inlined_subroutine = 0x1d,
  DW_TAG_subprogram = 0x2e,

  DW_AT_name = 0x03,
  DW_AT_stmt_list = 0x10,
  DW_AT_low_pc = 0x11,
  DW_AT_high_pc = 0x12,
  DW_AT_comp_dir = 0x1b,
  DW_AT_abstract_origin = 0x31,
  DW_AT_specification = 0x47,
  DW_AT_ranges = 0x55,
  DW_AT_call_file = 0x58,
  DW_AT_call_line = 0x59,
  DW_AT_linkage_name = 0x6e,
  DW_AT_MIPS_linkage_name = 0x2007,

  DW_FORM_addr = 0x01,
  DW_FORM_block2 = 0x03,
  DW_FORM_block4 = 0x04,
  DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06,
  DW_FORM_data8 = 0x07,
  DW_FORM_string = 0x08,
  DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a,
  DW_FORM_data1 = 0x0b,
  DW_FORM_flag = 0x0c,
  DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e,
  DW_FORM_udata = 0x0f,
  DW_FORM_ref_addr = 0x10,
  DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12,
  DW_FORM_ref4 = 0x13,
  DW_FORM_ref8 = 0x14,
  DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16,
  DW_FORM_sec_offset = 0x17,
  DW_FORM_exprloc = 0x18,
  DW_FORM_flag_present = 0x19,
  DW_FORM_ref_sig8 = 0x20,
  DW_FORM_GNU_addr_index = 0x1f01,
  DW_FORM_GNU_str_index = 0x1f02,
  DW_FORM_GNU_ref_alt = 0x1f20,
  DW_FORM_GNU_strp_alt = 0x1f21,
};

// Builds the address map of one image's DWARF data into a new module
// record, not yet on any list; null on failure (reported), when nothing is
// kept.  stackwalk_dwarf_add_module (stacktrace/lines.h) adds the record to
// the state together with the lookup that reads it.
stackwalk_dwarf_module *stackwalk_dwarf_build_module(
    stackwalk_state *state, std::uintptr_t load_address,
    const unsigned char *dwarf_info, std::uint64_t dwarf_info_size,
    const unsigned char *dwarf_line, std::uint64_t dwarf_line_size,
    const unsigned char *dwarf_abbrev, std::uint64_t dwarf_abbrev_size,
    const unsigned char *dwarf_ranges, std::uint64_t dwarf_ranges_size,
    const unsigned char *dwarf_str, std::uint64_t dwarf_str_size,
    int big_endian, stackwalk_error_cb error_cb, void *data);

// Cursor primitives; each gives 0 when it cannot read.
int stackwalk_dwarf_advance(stackwalk_dwarf_cursor *cursor, std::uint64_t n);
std::uint8_t stackwalk_dwarf_read_u8(stackwalk_dwarf_cursor *cursor);
std::uint16_t stackwalk_dwarf_read_u16(stackwalk_dwarf_cursor *cursor);
std::uint32_t stackwalk_dwarf_read_u32(stackwalk_dwarf_cursor *cursor);
std::uint64_t stackwalk_dwarf_read_u64(stackwalk_dwarf_cursor *cursor);
std::uint64_t stackwalk_dwarf_read_offset(stackwalk_dwarf_cursor *cursor,
                                          int is_dwarf64);
std::uint64_t stackwalk_dwarf_read_address(stackwalk_dwarf_cursor *cursor,
                                           int size);
std::uint64_t stackwalk_dwarf_read_uleb(stackwalk_dwarf_cursor *cursor);
std::int64_t stackwalk_dwarf_read_sleb(stackwalk_dwarf_cursor *cursor);
// A NUL-terminated text at the cursor, skipped with its NUL; null (after an
// underflow report) when the section ends before the NUL.
const char *stackwalk_dwarf_read_string(stackwalk_dwarf_cursor *cursor);
// Reports "MESSAGE in SECTION at OFFSET" with errnum 0.
void stackwalk_dwarf_error(stackwalk_dwarf_cursor *cursor, const char *message);

int stackwalk_dwarf_read_attribute(int form, stackwalk_dwarf_cursor *cursor,
                                   int is_dwarf64, int version, int addr_size,
                                   const unsigned char *dwarf_str,
                                   std::uint64_t dwarf_str_size,
                                   stackwalk_attr_value *value);

// Reads the abbreviation table at `offset` of .debug_abbrev.  1 or 0.
int stackwalk_dwarf_read_abbrevs(stackwalk_state *state, std::uint64_t offset,
                                 const unsigned char *dwarf_abbrev,
                                 std::uint64_t dwarf_abbrev_size,
                                 int big_endian, stackwalk_error_cb error_cb,
                                 void *data, stackwalk_abbrevs *table);
const stackwalk_abbrev *
stackwalk_dwarf_find_abbrev(const stackwalk_abbrevs *table, std::uint64_t code,
                            stackwalk_error_cb error_cb, void *data);
int stackwalk_dwarf_abbrev_compare(const stackwalk_abbrev &a,
                                   const stackwalk_abbrev &b);
void stackwalk_dwarf_free_abbrevs(stackwalk_state *state,
                                  stackwalk_abbrevs *table,
                                  stackwalk_error_cb error_cb, void *data);

int stackwalk_dwarf_add_unit_range(stackwalk_state *state,
                                   std::uintptr_t load_address,
                                   const stackwalk_unit_range &range,
                                   stackwalk_error_cb error_cb, void *data,
                                   stackwalk_vec *vec);
// True when a sorts before b: low ascending, high descending, line offset.
bool stackwalk_dwarf_unit_range_order(const stackwalk_unit_range &a,
                                      const stackwalk_unit_range &b);

// Reads the range list at `offset` (below `ranges_size`, checked by the
// caller) of .debug_ranges with addresses of `addr_size` bytes, starting
// from `base`, calling add(low, high) for each range.  1, or 0 after an
// underflow or a failed add.
using stackwalk_range_add_fn = int (*)(std::uint64_t low, std::uint64_t high,
                                       void *closure);
int stackwalk_dwarf_read_range_list(const unsigned char *dwarf_ranges,
                                    std::uint64_t ranges_size, int big_endian,
                                    int addr_size, std::uint64_t offset,
                                    std::uint64_t base,
                                    stackwalk_error_cb error_cb, void *data,
                                    stackwalk_range_add_fn add, void *closure);

// A cursor over [start, start + size) of the named section.
stackwalk_dwarf_cursor stackwalk_dwarf_make_cursor(
    const char *section_name, const unsigned char *start, std::uint64_t size,
    int big_endian, stackwalk_error_cb error_cb, void *data);

#endif
