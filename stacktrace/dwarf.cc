// DWARF 2-4 reading: section cursor, forms, abbreviations and units.
#include "stacktrace/dwarf.h"

#include "stacktrace/sort.h"

#include <cstdio>
#include <cstring>

// The cursor is a plain record that borrows the section bytes, so copying one gives an independent
// read position. Code below relies on this to look ahead or to confine reads to one unit; a copy
// also carries its own underflow mark from then on.
stackwalk_dwarf_cursor stackwalk_dwarf_make_cursor(
    const char *section_name, const unsigned char *start, std::uint64_t size,
    int big_endian, stackwalk_error_cb error_cb, void *data) {
  stackwalk_dwarf_cursor c;
  c.section_name = section_name;
  c.section_start = start;
  c.pos = start;
  c.left = size;
  c.big_endian = big_endian;
  c.error_cb = error_cb;
  c.error_data = data;
  c.underflow_reported = 0;
  return c;
}

// Reports through the callback with the section name and the byte offset of the current position,
// as in "DWARF underflow in .debug_info at 42". The text is cut to fit the buffer, and the cursor
// itself is not changed.
void stackwalk_dwarf_error(stackwalk_dwarf_cursor *cursor,
                           const char *message) {
  char text[200];
  std::snprintf(text, sizeof text, "%s in %s at %d", message,
                cursor->section_name,
                static_cast<int>(cursor->pos - cursor->section_start));
  cursor->error_cb(cursor->error_data, text, 0);
}

// All reads go through here, which makes this the one bounds check. On failure the position stays
// where it was and underflow_reported stays set for good, so callers may do several reads in a row
// and test the mark once afterwards.
int stackwalk_dwarf_advance(stackwalk_dwarf_cursor *cursor, std::uint64_t n) {
  if (cursor->left < n) {
    // One report per cursor: the reads that follow a first underflow would otherwise repeat the
    // message.
    if (!cursor->underflow_reported) {
      stackwalk_dwarf_error(cursor, "DWARF underflow");
      cursor->underflow_reported = 1;
    }
    return 0;
  }
  cursor->pos += n;
  cursor->left -= n;
  return 1;
}

namespace {

// Reads n bytes (1 to 8) in the cursor's byte order.
std::uint64_t read_fixed(stackwalk_dwarf_cursor *cursor, int n) {
  // The start is saved first because the advance moves pos past the bytes that are about to be
  // combined.
  const unsigned char *p = cursor->pos;
  // The 0 given on underflow looks like a real 0, so callers have to test underflow_reported to
  // tell them apart.
  if (!stackwalk_dwarf_advance(cursor, n))
    return 0;
  std::uint64_t v = 0;
  // Both loops shift in the most significant byte first. The bytes 12 34 (hex) give 0x1234 in
  // big-endian order and 0x3412 in little-endian order.
  if (cursor->big_endian) {
    for (int i = 0; i < n; ++i)
      v = (v << 8) | p[i];
  } else {
    for (int i = n - 1; i >= 0; --i)
      v = (v << 8) | p[i];
  }
  return v;
}

} // namespace

std::uint8_t stackwalk_dwarf_read_u8(stackwalk_dwarf_cursor *cursor) {
  return static_cast<std::uint8_t>(read_fixed(cursor, 1));
}

std::uint16_t stackwalk_dwarf_read_u16(stackwalk_dwarf_cursor *cursor) {
  return static_cast<std::uint16_t>(read_fixed(cursor, 2));
}

std::uint32_t stackwalk_dwarf_read_u32(stackwalk_dwarf_cursor *cursor) {
  return static_cast<std::uint32_t>(read_fixed(cursor, 4));
}

std::uint64_t stackwalk_dwarf_read_u64(stackwalk_dwarf_cursor *cursor) {
  return read_fixed(cursor, 8);
}

// Offsets into other sections take 8 bytes in the 64-bit DWARF format and 4 in the 32-bit one;
// this depends on the unit's length field, not on the target's address size.
std::uint64_t stackwalk_dwarf_read_offset(stackwalk_dwarf_cursor *cursor,
                                          int is_dwarf64) {
  return is_dwarf64 ? stackwalk_dwarf_read_u64(cursor)
                    : stackwalk_dwarf_read_u32(cursor);
}

std::uint64_t stackwalk_dwarf_read_address(stackwalk_dwarf_cursor *cursor,
                                           int size) {
  switch (size) {
  case 1:
  case 2:
  case 4:
  case 8:
    return read_fixed(cursor, size);
  default:
    stackwalk_dwarf_error(cursor, "unrecognized address size");
    return 0;
  }
}

// Seven bits per byte, lowest group first, with the top bit set on every byte but the last. The
// bytes AC 02 (hex) give 0x2c + (2 << 7) = 44 + 256 = 300.
std::uint64_t stackwalk_dwarf_read_uleb(stackwalk_dwarf_cursor *cursor) {
  std::uint64_t value = 0;
  unsigned shift = 0;
  bool overflow = false;
  for (;;) {
    const unsigned char *p = cursor->pos;
    if (!stackwalk_dwarf_advance(cursor, 1))
      return 0;
    unsigned char b = *p;
    // Shifting a 64-bit value by 64 or more is undefined, so later groups are dropped. The loop
    // still consumes them, which leaves the cursor just past the number, and the overflow is
    // reported once per number.
    if (shift < 64)
      value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    else if (!overflow) {
      stackwalk_dwarf_error(cursor, "LEB128 overflows uint64_t");
      overflow = true;
    }
    shift += 7;
    if ((b & 0x80) == 0)
      return value;
  }
}

// Reads the groups like the unsigned form, then extends the sign from bit 0x40 of the last byte.
// The bytes 80 7F (hex) give 127 << 7 = 16256 with shift 14; setting all bits from 14 up makes
// that -128.
std::int64_t stackwalk_dwarf_read_sleb(stackwalk_dwarf_cursor *cursor) {
  std::uint64_t value = 0;
  unsigned shift = 0;
  bool overflow = false;
  unsigned char b;
  do {
    const unsigned char *p = cursor->pos;
    if (!stackwalk_dwarf_advance(cursor, 1))
      return 0;
    b = *p;
    if (shift < 64)
      value |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    else if (!overflow) {
      stackwalk_dwarf_error(cursor, "signed LEB128 overflows uint64_t");
      overflow = true;
    }
    shift += 7;
  } while (b & 0x80);
  // Once shift has reached 64 the groups already fill the word, and there are no higher bits left
  // to set.
  if ((b & 0x40) != 0 && shift < 64)
    value |= ~std::uint64_t(0) << shift;
  return static_cast<std::int64_t>(value);
}

// Returns a pointer into the section itself, not a copy, so the text lives only as long as the
// section's bytes. An empty text gives a pointer to its NUL; null means failure.
const char *stackwalk_dwarf_read_string(stackwalk_dwarf_cursor *cursor) {
  const unsigned char *p = cursor->pos;
  const void *nul = std::memchr(p, 0, cursor->left);
  // Without a NUL before the section's end the text cannot be used; the
  // advance past all remaining bytes plus one reports the underflow.
  std::uint64_t len = nul != nullptr
                          ? static_cast<const unsigned char *>(nul) - p
                          : cursor->left;
  if (!stackwalk_dwarf_advance(cursor, len + 1))
    return nullptr;
  return reinterpret_cast<const char *>(p);
}

// Decodes one value of the given form and leaves the cursor on the next attribute. The encoding
// tells the caller which member of value->u is set; for blocks and expressions the bytes are only
// skipped and no member is set. Returns 0 after a failed read, an unknown form or a string offset
// out of range.
int stackwalk_dwarf_read_attribute(int form, stackwalk_dwarf_cursor *cursor,
                                   int is_dwarf64, int version, int addr_size,
                                   const unsigned char *dwarf_str,
                                   std::uint64_t dwarf_str_size,
                                   stackwalk_attr_value *value) {
  // DW_FORM_indirect names the real form in the data; a chain of them is
  // followed in a loop, each link using at least one byte of the section.
  while (form == DW_FORM_indirect) {
    std::uint64_t f = stackwalk_dwarf_read_uleb(cursor);
    // Tested before the form is used: a failed read gives 0, which would go on to the switch as if
    // it were a form from the data.
    if (cursor->underflow_reported)
      return 0;
    // A form too large for int becomes -1, which no case matches, so it ends in the default branch
    // as unrecognized.
    form = f > 0x7fffffff ? -1 : static_cast<int>(f);
  }
  switch (form) {
  case DW_FORM_addr:
    value->encoding = ATTR_VAL_ADDRESS;
    value->u.uint = stackwalk_dwarf_read_address(cursor, addr_size);
    break;
  case DW_FORM_block2:
    value->encoding = ATTR_VAL_BLOCK;
    // The length is read first, then that many bytes are skipped. If reading the length underflows
    // it gives 0 and skipping 0 bytes succeeds, hence the extra test of the mark; the other block
    // forms work the same way.
    return stackwalk_dwarf_advance(cursor, stackwalk_dwarf_read_u16(cursor)) &&
           !cursor->underflow_reported;
  case DW_FORM_block4:
    value->encoding = ATTR_VAL_BLOCK;
    return stackwalk_dwarf_advance(cursor, stackwalk_dwarf_read_u32(cursor)) &&
           !cursor->underflow_reported;
  case DW_FORM_data2:
    value->encoding = ATTR_VAL_UINT;
    value->u.uint = stackwalk_dwarf_read_u16(cursor);
    break;
  case DW_FORM_data4:
    value->encoding = ATTR_VAL_UINT;
    value->u.uint = stackwalk_dwarf_read_u32(cursor);
    break;
  case DW_FORM_data8:
    value->encoding = ATTR_VAL_UINT;
    value->u.uint = stackwalk_dwarf_read_u64(cursor);
    break;
  case DW_FORM_string: {
    value->encoding = ATTR_VAL_STRING;
    value->u.string = stackwalk_dwarf_read_string(cursor);
    return value->u.string != nullptr;
  }
  case DW_FORM_block:
    value->encoding = ATTR_VAL_BLOCK;
    return stackwalk_dwarf_advance(cursor, stackwalk_dwarf_read_uleb(cursor)) &&
           !cursor->underflow_reported;
  case DW_FORM_block1:
    value->encoding = ATTR_VAL_BLOCK;
    return stackwalk_dwarf_advance(cursor, stackwalk_dwarf_read_u8(cursor)) &&
           !cursor->underflow_reported;
  case DW_FORM_data1:
  case DW_FORM_flag:
    value->encoding = ATTR_VAL_UINT;
    value->u.uint = stackwalk_dwarf_read_u8(cursor);
    break;
  case DW_FORM_sdata:
    value->encoding = ATTR_VAL_SINT;
    value->u.sint = stackwalk_dwarf_read_sleb(cursor);
    break;
  case DW_FORM_strp: {
    std::uint64_t offset = stackwalk_dwarf_read_offset(cursor, is_dwarf64);
    // Without this test, the 0 from a failed read would pass as a valid offset and yield the first
    // text of the section.
    if (cursor->underflow_reported)
      return 0;
    // The module's .debug_str size ends at its last NUL, so every offset
    // below it starts a terminated text.
    if (offset >= dwarf_str_size) {
      stackwalk_dwarf_error(cursor, "DW_FORM_strp out of range");
      return 0;
    }
    value->encoding = ATTR_VAL_STRING;
    value->u.string = reinterpret_cast<const char *>(dwarf_str + offset);
    return 1;
  }
  case DW_FORM_udata:
    value->encoding = ATTR_VAL_UINT;
    value->u.uint = stackwalk_dwarf_read_uleb(cursor);
    break;
  case DW_FORM_ref_addr:
    value->encoding = ATTR_VAL_REF_INFO;
    // DWARF 2 gives this reference the size of an address, later versions that of an offset. With
    // 8-byte addresses in 32-bit DWARF it takes 8 bytes in version 2 and 4 in version 3.
    value->u.uint = version == 2
                        ? stackwalk_dwarf_read_address(cursor, addr_size)
                        : stackwalk_dwarf_read_offset(cursor, is_dwarf64);
    break;
  // The ref1 to ref8 and ref_udata forms count from the start of their own unit, unlike ref_addr,
  // which counts from the start of .debug_info.
  case DW_FORM_ref1:
    value->encoding = ATTR_VAL_REF_UNIT;
    value->u.uint = stackwalk_dwarf_read_u8(cursor);
    break;
  case DW_FORM_ref2:
    value->encoding = ATTR_VAL_REF_UNIT;
    value->u.uint = stackwalk_dwarf_read_u16(cursor);
    break;
  case DW_FORM_ref4:
    value->encoding = ATTR_VAL_REF_UNIT;
    value->u.uint = stackwalk_dwarf_read_u32(cursor);
    break;
  case DW_FORM_ref8:
    value->encoding = ATTR_VAL_REF_UNIT;
    value->u.uint = stackwalk_dwarf_read_u64(cursor);
    break;
  case DW_FORM_ref_udata:
    value->encoding = ATTR_VAL_REF_UNIT;
    value->u.uint = stackwalk_dwarf_read_uleb(cursor);
    break;
  case DW_FORM_sec_offset:
    value->encoding = ATTR_VAL_REF_SECTION;
    value->u.uint = stackwalk_dwarf_read_offset(cursor, is_dwarf64);
    break;
  case DW_FORM_exprloc:
    value->encoding = ATTR_VAL_EXPR;
    return stackwalk_dwarf_advance(cursor, stackwalk_dwarf_read_uleb(cursor)) &&
           !cursor->underflow_reported;
  case DW_FORM_flag_present:
    // This form takes no bytes in the data: its presence alone means true, so the cursor must not
    // move.
    value->encoding = ATTR_VAL_UINT;
    value->u.uint = 1;
    break;
  case DW_FORM_ref_sig8:
    value->encoding = ATTR_VAL_REF_TYPE;
    value->u.uint = stackwalk_dwarf_read_u64(cursor);
    break;
  case DW_FORM_GNU_addr_index:
  case DW_FORM_GNU_str_index:
    // The number is handed on as it stands and not looked up. A name in this form therefore never
    // reaches a caller that accepts only ATTR_VAL_STRING.
    value->encoding = ATTR_VAL_REF_SECTION;
    value->u.uint = stackwalk_dwarf_read_uleb(cursor);
    break;
  case DW_FORM_GNU_ref_alt:
  case DW_FORM_GNU_strp_alt:
    value->encoding = ATTR_VAL_REF_SECTION;
    value->u.uint = stackwalk_dwarf_read_offset(cursor, is_dwarf64);
    break;
  default:
    stackwalk_dwarf_error(cursor, "unrecognized DWARF form");
    return 0;
  }
  // Common check for the cases that break out of the switch, whose reads give 0 on underflow.
  return !cursor->underflow_reported;
}

int stackwalk_dwarf_abbrev_compare(const stackwalk_abbrev &a,
                                   const stackwalk_abbrev &b) {
  // Compares instead of subtracting, because the difference of two unsigned 64-bit codes would
  // wrap and need not fit an int.
  return a.code < b.code ? -1 : a.code > b.code ? 1 : 0;
}

// Releases the attribute arrays first, since their pointers live in the table released after them.
// Entries without attributes hold null, which also lets this run on a partly filled table. The
// table is left empty, so a second call does nothing.
void stackwalk_dwarf_free_abbrevs(stackwalk_state *state,
                                  stackwalk_abbrevs *table,
                                  stackwalk_error_cb error_cb, void *data) {
  for (std::uint64_t i = 0; i < table->count; ++i)
    if (table->abbrevs[i].attrs != nullptr)
      stackwalk_release_mem(state, table->abbrevs[i].attrs,
                            table->abbrevs[i].attr_count *
                                sizeof(stackwalk_abbrev_attr),
                            error_cb, data);
  if (table->abbrevs != nullptr)
    stackwalk_release_mem(state, table->abbrevs,
                          table->count * sizeof(stackwalk_abbrev), error_cb,
                          data);
  table->count = 0;
  table->abbrevs = nullptr;
}

namespace {

// Skips one abbreviation's (name, form) pairs up to the (0, 0) pair and
// gives their number; the cursor's underflow mark tells failure.
std::uint64_t count_abbrev_attrs(stackwalk_dwarf_cursor *cursor) {
  std::uint64_t n = 0;
  for (;;) {
    // Name and form are both read before the test, so that the cursor ends up past the closing
    // pair as well. That pair is not counted.
    std::uint64_t name = stackwalk_dwarf_read_uleb(cursor);
    std::uint64_t form = stackwalk_dwarf_read_uleb(cursor);
    if (cursor->underflow_reported || name == 0)
      return n;
    (void)form;
    ++n;
  }
}

// Tags, names and forms are kept as int; a number that does not fit becomes -1 instead of being
// cut down to some other, valid-looking one.
int to_int(std::uint64_t v) {
  return v > 0x7fffffff ? -1 : static_cast<int>(v);
}

} // namespace

// Reads the abbreviation list at offset into a table sorted by code. Two passes are made so that
// the array is allocated once at its exact size. An empty list is a success with count 0 and a
// null array; on failure the table is empty too, with nothing for the caller to release.
int stackwalk_dwarf_read_abbrevs(stackwalk_state *state, std::uint64_t offset,
                                 const unsigned char *dwarf_abbrev,
                                 std::uint64_t dwarf_abbrev_size,
                                 int big_endian, stackwalk_error_cb error_cb,
                                 void *data, stackwalk_abbrevs *table) {
  // Whatever the table held is overwritten without being released, so the caller must have given
  // it back or moved it elsewhere before.
  table->count = 0;
  table->abbrevs = nullptr;
  if (offset >= dwarf_abbrev_size) {
    error_cb(data, "abbrev offset out of range", 0);
    return 0;
  }
  stackwalk_dwarf_cursor cursor = stackwalk_dwarf_make_cursor(
      ".debug_abbrev", dwarf_abbrev, dwarf_abbrev_size, big_endian, error_cb,
      data);
  stackwalk_dwarf_advance(&cursor, offset);

  // First pass: count the entries.
  stackwalk_dwarf_cursor count_cursor = cursor;
  // This pass checks the whole list for underflow on a copy of the cursor. The second pass reads
  // the same bytes again, which is why it does not test the mark.
  std::uint64_t count = 0;
  for (;;) {
    std::uint64_t code = stackwalk_dwarf_read_uleb(&count_cursor);
    if (count_cursor.underflow_reported)
      return 0;
    // Code 0 closes the list and belongs to no entry, so 0 never occurs as a code in the table.
    if (code == 0)
      break;
    stackwalk_dwarf_read_uleb(&count_cursor);
    stackwalk_dwarf_read_u8(&count_cursor);
    count_abbrev_attrs(&count_cursor);
    if (count_cursor.underflow_reported)
      return 0;
    ++count;
  }
  if (count == 0)
    return 1;

  std::size_t bytes = count * sizeof(stackwalk_abbrev);
  auto *abbrevs = static_cast<stackwalk_abbrev *>(
      stackwalk_get_mem(state, bytes, error_cb, data));
  if (abbrevs == nullptr)
    return 0;
  // Zeroing gives every entry a null attrs. Together with filling in the table before the second
  // pass, this lets the failure path below release exactly the arrays made so far.
  std::memset(abbrevs, 0, bytes);
  table->count = count;
  table->abbrevs = abbrevs;

  // Second pass: the entries with their attributes.
  for (std::uint64_t i = 0; i < count; ++i) {
    stackwalk_abbrev *a = &abbrevs[i];
    a->code = stackwalk_dwarf_read_uleb(&cursor);
    a->tag = to_int(stackwalk_dwarf_read_uleb(&cursor));
    a->has_children = stackwalk_dwarf_read_u8(&cursor);
    // The attributes are counted on a copy, so that the real cursor still stands at the first pair
    // when they are read.
    stackwalk_dwarf_cursor attr_cursor = cursor;
    std::uint64_t n = count_abbrev_attrs(&attr_cursor);
    if (n == 0) {
      // Run only to move the real cursor past the closing pair; attr_count and attrs keep their
      // zeros.
      count_abbrev_attrs(&cursor);
      continue;
    }
    auto *attrs = static_cast<stackwalk_abbrev_attr *>(stackwalk_get_mem(
        state, n * sizeof(stackwalk_abbrev_attr), error_cb, data));
    if (attrs == nullptr) {
      stackwalk_dwarf_free_abbrevs(state, table, error_cb, data);
      return 0;
    }
    for (std::uint64_t j = 0; j < n; ++j) {
      attrs[j].attr_name = to_int(stackwalk_dwarf_read_uleb(&cursor));
      attrs[j].form = to_int(stackwalk_dwarf_read_uleb(&cursor));
    }
    // Skips the name and form of the closing pair, which n leaves out, so that the next round
    // starts at a code.
    stackwalk_dwarf_read_uleb(&cursor);
    stackwalk_dwarf_read_uleb(&cursor);
    a->attr_count = n;
    a->attrs = attrs;
  }

  // The lookup's binary search needs ascending codes, and the section may list them in any order.
  stackwalk_stable_sort(
      abbrevs, count, [](const stackwalk_abbrev &a, const stackwalk_abbrev &b) {
        return stackwalk_dwarf_abbrev_compare(a, b) < 0;
      });
  return 1;
}

// Returns a pointer into the table, valid until the table is released. Code 0 is reported as
// invalid: code - 1 wraps to the largest number, which fails the index test, and the search cannot
// find it.
const stackwalk_abbrev *
stackwalk_dwarf_find_abbrev(const stackwalk_abbrevs *table, std::uint64_t code,
                            stackwalk_error_cb error_cb, void *data) {
  // Codes are usually numbered from 1 in order: try the direct index first.
  if (code - 1 < table->count && table->abbrevs[code - 1].code == code)
    return &table->abbrevs[code - 1];
  // Reached when the codes have gaps. With codes 1, 2, 5, 9 and code 5, index 4 is outside the
  // table; the search then starts at mid = 2 and finds it there.
  std::uint64_t lo = 0, hi = table->count;
  while (lo < hi) {
    std::uint64_t mid = lo + (hi - lo) / 2;
    const stackwalk_abbrev *a = &table->abbrevs[mid];
    if (code < a->code)
      hi = mid;
    else if (code > a->code)
      lo = mid + 1;
    else
      return a;
  }
  error_cb(data, "invalid abbreviation code", 0);
  return nullptr;
}

// Turns addresses as written in the debug data into run-time ones by adding load_address, so the
// ranges passed in must not include it yet.
int stackwalk_dwarf_add_unit_range(stackwalk_state *state,
                                   std::uintptr_t load_address,
                                   const stackwalk_unit_range &range,
                                   stackwalk_error_cb error_cb, void *data,
                                   stackwalk_vec *vec) {
  return stackwalk_vec_add_range(state, vec, &stackwalk_unit_range::unit,
                                 range.unit, range.low + load_address,
                                 range.high + load_address, error_cb, data);
}

// Lower start first; at equal starts the longer range comes first, so an enclosing range precedes
// those nested at its start: 0x100-0x300 goes before 0x100-0x200. The line offset settles
// identical ranges without depending on where the units lie in memory.
bool stackwalk_dwarf_unit_range_order(const stackwalk_unit_range &a,
                                      const stackwalk_unit_range &b) {
  if (a.low != b.low)
    return a.low < b.low;
  if (a.high != b.high)
    return a.high > b.high;
  return a.unit->line_offset < b.unit->line_offset;
}

// Walks the list at offset and passes each range, with the base added, to add; a 0 from add stops
// the walk and becomes the result. The addresses are not yet adjusted for where the module was
// loaded.
int stackwalk_dwarf_read_range_list(const unsigned char *dwarf_ranges,
                                    std::uint64_t ranges_size, int big_endian,
                                    int addr_size, std::uint64_t offset,
                                    std::uint64_t base,
                                    stackwalk_error_cb error_cb, void *data,
                                    stackwalk_range_add_fn add, void *closure) {
  stackwalk_dwarf_cursor cursor = stackwalk_dwarf_make_cursor(
      ".debug_ranges", dwarf_ranges, ranges_size, big_endian, error_cb, data);
  // The result needs no test here: a failed advance sets the mark, and the loop returns 0 after
  // its first two reads.
  stackwalk_dwarf_advance(&cursor, offset);
  // The largest address of the given size, 0xffffffff for 4 bytes. Size 8 is kept apart because
  // shifting by 64 is undefined.
  std::uint64_t largest =
      addr_size >= 8
          ? ~std::uint64_t(0)
          : (std::uint64_t(1) << (8 * (addr_size > 0 ? addr_size : 0))) - 1;
  for (;;) {
    std::uint64_t first = stackwalk_dwarf_read_address(&cursor, addr_size);
    std::uint64_t second = stackwalk_dwarf_read_address(&cursor, addr_size);
    // Must come before the end test: a failed read gives two zeros, which would pass for the end
    // of the list.
    if (cursor.underflow_reported)
      return 0;
    if (first == 0 && second == 0)
      return 1;
    // A first word of all ones adds no range but sets the base for what follows. With base 0x1000
    // the pair (0x10, 0x20) gives 0x1010-0x1020; after (largest, 0x5000) the same pair gives
    // 0x5010-0x5020.
    if (first == largest)
      base = second;
    else if (!add(base + first, base + second, closure))
      return 0;
  }
}

namespace {

// What the first entry of a unit says about its code and line program.
struct unit_summary {
  // Separate marks are needed because 0 is a valid value, such as the line offset of a unit whose
  // line program opens the section. With high_relative set, high is a length counted from low.
  bool have_low = false, have_high = false, high_relative = false;
  bool have_ranges = false, have_lines = false;
  std::uint64_t low = 0, high = 0, ranges = 0, line_offset = 0;
  const char *name = nullptr, *comp_dir = nullptr;
};

// Reads the attributes of the entry at the cursor; 0 on a read failure.
int read_unit_summary(stackwalk_dwarf_cursor *cursor,
                      const stackwalk_abbrev *abbrev, int is_dwarf64,
                      int version, int addr_size,
                      const unsigned char *dwarf_str,
                      std::uint64_t dwarf_str_size, unit_summary *s) {
  // Every value is decoded, wanted or not, since only decoding it tells where the next one starts.
  for (std::uint64_t i = 0; i < abbrev->attr_count; ++i) {
    stackwalk_attr_value v;
    if (!stackwalk_dwarf_read_attribute(abbrev->attrs[i].form, cursor,
                                        is_dwarf64, version, addr_size,
                                        dwarf_str, dwarf_str_size, &v))
      return 0;
    // A value whose encoding does not suit its attribute is passed over without an error, leaving
    // the matching mark or pointer unset.
    switch (abbrev->attrs[i].attr_name) {
    case DW_AT_low_pc:
      if (v.encoding == ATTR_VAL_ADDRESS) {
        s->have_low = true;
        s->low = v.u.uint;
      }
      break;
    case DW_AT_high_pc:
      if (v.encoding == ATTR_VAL_ADDRESS) {
        s->have_high = true;
        s->high = v.u.uint;
      } else if (v.encoding == ATTR_VAL_UINT) {
        s->have_high = true;
        s->high_relative = true;
        s->high = v.u.uint;
      }
      break;
    case DW_AT_ranges:
      if (v.encoding == ATTR_VAL_UINT || v.encoding == ATTR_VAL_REF_SECTION) {
        s->have_ranges = true;
        s->ranges = v.u.uint;
      }
      break;
    case DW_AT_stmt_list:
      if (v.encoding == ATTR_VAL_UINT || v.encoding == ATTR_VAL_REF_SECTION) {
        s->have_lines = true;
        s->line_offset = v.u.uint;
      }
      break;
    case DW_AT_name:
      if (v.encoding == ATTR_VAL_STRING)
        s->name = v.u.string;
      break;
    case DW_AT_comp_dir:
      if (v.encoding == ATTR_VAL_STRING)
        s->comp_dir = v.u.string;
      break;
    default:
      break;
    }
  }
  return 1;
}

// What add_unit_range_cb needs besides the two addresses, as the range list reader passes its
// callback a single pointer.
struct unit_range_closure {
  stackwalk_state *state;
  std::uintptr_t load_address;
  stackwalk_dwarf_unit *unit;
  stackwalk_error_cb error_cb;
  void *data;
  stackwalk_vec *vec;
};

int add_unit_range_cb(std::uint64_t low, std::uint64_t high, void *closure) {
  auto *c = static_cast<unit_range_closure *>(closure);
  stackwalk_unit_range r{low, high, c->unit};
  return stackwalk_dwarf_add_unit_range(c->state, c->load_address, r,
                                        c->error_cb, c->data, c->vec);
}

// Gives back the abbreviation tables and records of the units in the map.
void release_units(stackwalk_state *state, stackwalk_vec *ranges,
                   stackwalk_error_cb error_cb, void *data) {
  auto *r = static_cast<stackwalk_unit_range *>(ranges->data);
  std::uint64_t n = ranges->used / sizeof(stackwalk_unit_range);
  // A unit's ranges are consecutive before sorting.
  stackwalk_dwarf_unit *previous = nullptr;
  // Comparing with the previous range releases each unit once, although several ranges may point
  // to it. The vector's memory goes last, because the loop still reads the ranges from it.
  for (std::uint64_t i = 0; i < n; ++i) {
    if (r[i].unit == previous)
      continue;
    previous = r[i].unit;
    stackwalk_dwarf_free_abbrevs(state, &previous->abbrevs, error_cb, data);
    stackwalk_release_mem(state, previous, sizeof *previous, error_cb, data);
  }
  if (ranges->data != nullptr)
    stackwalk_release_mem(state, ranges->data, ranges->used + ranges->spare,
                          error_cb, data);
}

} // namespace

// Builds the map from code ranges to units for one image. For each unit it reads the header, the
// abbreviations and the first entry only; the rest is remembered by position in unit_data. The
// sections are referenced, not copied, so they must outlive the module. Returns null on failure.
stackwalk_dwarf_module *stackwalk_dwarf_build_module(
    stackwalk_state *state, std::uintptr_t load_address,
    const unsigned char *dwarf_info, std::uint64_t dwarf_info_size,
    const unsigned char *dwarf_line, std::uint64_t dwarf_line_size,
    const unsigned char *dwarf_abbrev, std::uint64_t dwarf_abbrev_size,
    const unsigned char *dwarf_ranges, std::uint64_t dwarf_ranges_size,
    const unsigned char *dwarf_str, std::uint64_t dwarf_str_size,
    int big_endian, stackwalk_error_cb error_cb, void *data) {
  // Texts are read from .debug_str up to their NUL: a tail after the last
  // NUL would run off the section, so offsets into it count as out of range.
  while (dwarf_str_size > 0 && dwarf_str[dwarf_str_size - 1] != 0)
    --dwarf_str_size;

  stackwalk_vec ranges{nullptr, 0, 0};
  stackwalk_dwarf_cursor info = stackwalk_dwarf_make_cursor(
      ".debug_info", dwarf_info, dwarf_info_size, big_endian, error_cb, data);
  stackwalk_abbrevs abbrevs{0, nullptr};
  bool skipped_unit = false;

  while (info.left > 0) {
    const unsigned char *unit_start = info.pos;
    std::uint64_t len = stackwalk_dwarf_read_u32(&info);
    int is_dwarf64 = 0;
    // A length of 0xffffffff marks the 64-bit format, and the real length follows in 8 bytes.
    if (len == 0xffffffff) {
      is_dwarf64 = 1;
      len = stackwalk_dwarf_read_u64(&info);
    }
    if (info.underflow_reported)
      goto fail;
    // The copy is limited to this unit, so a damaged one cannot read into its neighbour. It is
    // taken before info jumps to the next unit, which lets the loop go on from there however much
    // of this one was read.
    stackwalk_dwarf_cursor unit = info;
    // A length beyond the section is cut here and then makes the advance of info fail, which ends
    // the build.
    unit.left = len < info.left ? len : info.left;
    if (!stackwalk_dwarf_advance(&info, len))
      goto fail;

    int version = stackwalk_dwarf_read_u16(&unit);
    if (unit.underflow_reported)
      goto fail;
    if (version < 2 || version > 4) {
      // A unit of another version cannot be read, but its length still
      // leads to the next unit: it is left out of the map and the others
      // are kept (one object built with other debug options must not cost
      // the whole program its debug information).  Only the first such
      // unit of the image is reported.
      if (!skipped_unit)
        stackwalk_dwarf_error(&unit, "unrecognized DWARF version");
      skipped_unit = true;
      continue;
    }
    std::uint64_t abbrev_offset =
        stackwalk_dwarf_read_offset(&unit, is_dwarf64);
    if (unit.underflow_reported ||
        !stackwalk_dwarf_read_abbrevs(state, abbrev_offset, dwarf_abbrev,
                                      dwarf_abbrev_size, big_endian, error_cb,
                                      data, &abbrevs))
      goto fail;
    int addr_size = stackwalk_dwarf_read_u8(&unit);
    if (unit.underflow_reported)
      goto fail;

    const unsigned char *unit_data = unit.pos;
    std::uint64_t unit_data_len = unit.left;
    // Measured from the length field, where unit-relative references count from. It is 4 + 2 + 4 +
    // 1 = 11 in 32-bit DWARF and 12 + 2 + 8 + 1 = 23 in the 64-bit format.
    std::uint64_t unit_data_offset = unit.pos - unit_start;

    std::uint64_t code = stackwalk_dwarf_read_uleb(&unit);
    if (unit.underflow_reported)
      goto fail;
    const stackwalk_abbrev *abbrev =
        stackwalk_dwarf_find_abbrev(&abbrevs, code, error_cb, data);
    if (abbrev == nullptr)
      goto fail;
    unit_summary s;
    if (!read_unit_summary(&unit, abbrev, is_dwarf64, version, addr_size,
                           dwarf_str, dwarf_str_size, &s))
      goto fail;

    // A unit is of use only with both a code range and a line program. Others are left out without
    // a report, and their abbreviations are released now because the next unit overwrites the
    // variable.
    if (!((s.have_low && s.have_high) || s.have_ranges) || !s.have_lines) {
      stackwalk_dwarf_free_abbrevs(state, &abbrevs, error_cb, data);
      continue;
    }

    auto *u = static_cast<stackwalk_dwarf_unit *>(
        stackwalk_get_mem(state, sizeof(stackwalk_dwarf_unit), error_cb, data));
    if (u == nullptr)
      goto fail;
    std::memset(u, 0, sizeof *u);
    u->unit_data = unit_data;
    u->unit_data_len = unit_data_len;
    u->unit_data_offset = unit_data_offset;
    u->version = version;
    u->is_dwarf64 = is_dwarf64;
    u->addr_size = addr_size;
    u->line_offset = s.line_offset;
    u->file_name = s.name;
    u->comp_dir = s.comp_dir;
    // The unit now owns the abbreviation table. Emptying the local copy keeps the failure path
    // from releasing the same table a second time.
    u->abbrevs = abbrevs;
    abbrevs = {0, nullptr};

    // Comparing the fill level afterwards shows whether this unit got a range at all; an empty
    // range list succeeds without adding one.
    std::uint64_t before = ranges.used;
    int ok;
    // A range list takes precedence over low and high; the low address, or 0 without one, then
    // serves as its starting base.
    if (s.have_ranges) {
      if (s.ranges >= dwarf_ranges_size) {
        error_cb(data, "ranges offset out of range", 0);
        ok = 0;
      } else {
        unit_range_closure c{state, load_address, u, error_cb, data, &ranges};
        ok = stackwalk_dwarf_read_range_list(
            dwarf_ranges, dwarf_ranges_size, big_endian, addr_size, s.ranges,
            s.have_low ? s.low : 0, error_cb, data, add_unit_range_cb, &c);
      }
    } else {
      // With low 0x400 and a relative high of 0x30 the range ends at 0x430; an absolute high is
      // taken as it is.
      std::uint64_t high = s.high_relative ? s.low + s.high : s.high;
      ok = stackwalk_dwarf_add_unit_range(state, load_address,
                                          stackwalk_unit_range{s.low, high, u},
                                          error_cb, data, &ranges);
    }
    if (!ok || ranges.used == before) {
      // A unit without a range in the map is not reachable: give it back
      // here, as release_units only sees units that have ranges.
      if (ranges.used == before) {
        stackwalk_dwarf_free_abbrevs(state, &u->abbrevs, error_cb, data);
        stackwalk_release_mem(state, u, sizeof *u, error_cb, data);
      }
      // If some ranges were added before the failure, the unit is still in the vector and is
      // released through it.
      if (!ok)
        goto fail;
    }
  }

  // Nothing but unreadable units: the image has no DWARF data we can use,
  // as when its only unit is of another version.
  if (skipped_unit && ranges.used == 0)
    goto fail;

  {
    // The inner block is required: C++ does not allow the jumps to fail to enter the scope of
    // these variables past their initialisation.
    stackwalk_vec_trim(state, &ranges, error_cb, data);
    auto *r = static_cast<stackwalk_unit_range *>(ranges.data);
    std::uint64_t count = ranges.used / sizeof(stackwalk_unit_range);
    stackwalk_stable_sort(r, count, stackwalk_dwarf_unit_range_order);

    auto *module = static_cast<stackwalk_dwarf_module *>(stackwalk_get_mem(
        state, sizeof(stackwalk_dwarf_module), error_cb, data));
    if (module == nullptr)
      goto fail;
    std::memset(module, 0, sizeof *module);
    module->load_address = load_address;
    module->ranges = r;
    // May be 0: an image without any usable unit still gives a module, unless a unit was skipped
    // for its version.
    module->range_count = count;
    module->dwarf_info = dwarf_info;
    module->dwarf_info_size = dwarf_info_size;
    module->dwarf_line = dwarf_line;
    module->dwarf_line_size = dwarf_line_size;
    module->dwarf_ranges = dwarf_ranges;
    module->dwarf_ranges_size = dwarf_ranges_size;
    module->dwarf_str = dwarf_str;
    // This is the size shortened above, so later reads of string offsets keep the rule that every
    // text ends inside the section.
    module->dwarf_str_size = dwarf_str_size;
    module->big_endian = big_endian;
    return module;
  }

fail:
  // Holds a table only when the current unit has not taken it over; otherwise it is empty and the
  // call does nothing.
  stackwalk_dwarf_free_abbrevs(state, &abbrevs, error_cb, data);
  release_units(state, &ranges, error_cb, data);
  return nullptr;
}
