// DWARF line programs and function lookup from a pc.
#include "stacktrace/lines.h"

#include "stacktrace/sort.h"

#include <cstring>

namespace {

// Any distinct address serves as the failure mark; it is never read.
unsigned char lines_failed_mark;

// Nesting deeper than this in a unit's entries is taken as malformed data:
// the recursion over children must stay bounded.
constexpr int max_entry_depth = 1024;
// Links of DW_AT_specification followed from one entry.
constexpr int max_specification_depth = 64;

// Stands for "no file name". Being one shared array, it also compares equal by pointer when rows
// are checked for repeats.
const char empty_text[] = "";

} // namespace

// Kept apart from null: a unit's lines are null until they are read and hold this mark once
// reading has failed, so a bad unit is not read again. Test for it before using the pointer as an
// array.
stackwalk_line *const stackwalk_lines_failed =
    reinterpret_cast<stackwalk_line *>(&lines_failed_mark);

// Rows with the same pc compare as equal, so a stable sort leaves them in the order the program
// gave them. The lookup then settles on the last of them.
bool stackwalk_dwarf_line_order(const stackwalk_line &a,
                                const stackwalk_line &b) {
  return a.pc < b.pc;
}

// Puts an enclosing range before the ranges inside it: with equal starts the longer one comes
// first, so [10,50) precedes [10,20). Lookups rely on this when they step forward to the innermost
// range. Names must not be null here; read_functions drops functions without one.
bool stackwalk_dwarf_function_order(const stackwalk_function_range &a,
                                    const stackwalk_function_range &b) {
  if (a.low != b.low)
    return a.low < b.low;
  if (a.high != b.high)
    return a.high > b.high;
  return std::strcmp(a.function->name, b.function->name) < 0;
}

// Appends one row and gives 1, also when the row only repeats the last one and is skipped; 0 when
// the vector could not grow.
int stackwalk_dwarf_add_line(stackwalk_state *state,
                             stackwalk_dwarf_module *module, std::uint64_t pc,
                             const char *file, int line,
                             stackwalk_error_cb error_cb, void *data,
                             stackwalk_vec *vec) {
  // Rows hold run-time addresses, so lookups compare them with a pc directly.
  pc += module->load_address;
  const stackwalk_line *last = stackwalk_vec_last<stackwalk_line>(vec);
  // File names are compared as pointers. That works because the header resolves each file entry
  // once and all rows of that entry share the result.
  if (last != nullptr && last->pc == pc && last->file == file &&
      last->line == line)
    return 1;
  auto *slot = static_cast<stackwalk_line *>(
      stackwalk_vec_extend(state, sizeof(stackwalk_line), error_cb, data, vec));
  if (slot == nullptr)
    return 0;
  slot->pc = pc;
  slot->file = file;
  slot->line = line;
  return 1;
}

// `low` and `high` are values as stored in the file. Both ends get the load address here, so
// callers must not add it themselves.
int stackwalk_dwarf_add_function_range(stackwalk_state *state,
                                       std::uintptr_t load_address,
                                       stackwalk_function *function,
                                       std::uint64_t low, std::uint64_t high,
                                       stackwalk_error_cb error_cb, void *data,
                                       stackwalk_vec *vec) {
  return stackwalk_vec_add_range(
      state, vec, &stackwalk_function_range::function, function,
      low + load_address, high + load_address, error_cb, data);
}

// Releases the two pointer arrays but not the texts they point to: rows and functions keep using
// those after the header is gone. The sizes come from the counts, so each count must match its
// allocation. Clearing the fields makes a second call do nothing.
void stackwalk_dwarf_free_line_header(stackwalk_state *state,
                                      stackwalk_line_header *header,
                                      stackwalk_error_cb error_cb, void *data) {
  if (header->dirs != nullptr)
    stackwalk_release_mem(state, header->dirs,
                          header->dir_count * sizeof(const char *), error_cb,
                          data);
  header->dirs = nullptr;
  header->dir_count = 0;
  if (header->files != nullptr)
    stackwalk_release_mem(state, header->files,
                          header->file_count * sizeof(const char *), error_cb,
                          data);
  header->files = nullptr;
  header->file_count = 0;
}

namespace {

// dir + "/" + name in new memory; null after the allocator's report.
const char *join_path(stackwalk_state *state, const char *dir, const char *name,
                      stackwalk_error_cb error_cb, void *data) {
  // The two extra bytes requested below are for the slash and the terminating zero.
  std::size_t dl = std::strlen(dir), nl = std::strlen(name);
  auto *s = static_cast<char *>(
      stackwalk_get_mem(state, dl + nl + 2, error_cb, data));
  if (s == nullptr)
    return nullptr;
  std::memcpy(s, dir, dl);
  s[dl] = '/';
  // One byte more than the length, which brings the terminating zero along.
  std::memcpy(s + dl + 1, name, nl + 1);
  return s;
}

// A file name of the line program joined with its directory entry.  Sets
// *bad_index (and gives null) for a directory index past the table.
const char *resolve_file(stackwalk_state *state,
                         const stackwalk_dwarf_unit *unit,
                         const stackwalk_line_header *header, const char *name,
                         std::uint64_t dir_index, stackwalk_error_cb error_cb,
                         void *data, bool *bad_index) {
  *bad_index = false;
  // An absolute name needs no directory, so its index is not even checked.
  if (name[0] == '/')
    return name;
  const char *dir;
  // Index 0 means the compilation directory, and the table's entries count from 1: index 1 is
  // dirs[0]. Without a compilation directory the name is given back as it stands.
  if (dir_index == 0) {
    if (unit->comp_dir == nullptr)
      return name;
    dir = unit->comp_dir;
  } else if (dir_index - 1 < header->dir_count) {
    dir = header->dirs[dir_index - 1];
  } else {
    *bad_index = true;
    // Nothing has been reported yet in this case; the caller sees *bad_index and reports through
    // its own cursor. A null from join_path below has already been reported.
    return nullptr;
  }
  return join_path(state, dir, name, error_cb, data);
}

// Counts the entries of a header table: texts up to an empty one, each
// followed by `values` ULEB128 values.  0 after an underflow.
int count_entries(stackwalk_dwarf_cursor c, int values, std::uint64_t *count) {
  *count = 0;
  // The cursor is a copy, so the caller's stays at the start of the table and can read the entries
  // again once an array of the right size exists.
  for (;;) {
    const char *s = stackwalk_dwarf_read_string(&c);
    if (s == nullptr)
      return 0;
    if (*s == '\0')
      return 1;
    for (int i = 0; i < values; ++i)
      stackwalk_dwarf_read_uleb(&c);
    // Checked before counting, so an entry cut off in its values is not counted.
    if (c.underflow_reported)
      return 0;
    ++*count;
  }
}

// Reads the header fields after the header length.  0 after a report.
int read_line_header(stackwalk_state *state, stackwalk_dwarf_unit *unit,
                     stackwalk_dwarf_cursor *hdr, stackwalk_line_header *header,
                     stackwalk_error_cb error_cb, void *data) {
  header->min_insn_len = stackwalk_dwarf_read_u8(hdr);
  // Versions before 4 have no such field. With 1 in its place op_index stays 0 and an address
  // advance is just the count times min_insn_len.
  header->max_ops_per_insn =
      header->version >= 4 ? stackwalk_dwarf_read_u8(hdr) : 1;
  stackwalk_dwarf_read_u8(hdr); // default_is_stmt
  // The base is a signed byte: 0xfb means -5, which lets a special opcode move the line backwards.
  header->line_base = static_cast<std::int8_t>(stackwalk_dwarf_read_u8(hdr));
  header->line_range = stackwalk_dwarf_read_u8(hdr);
  header->opcode_base = stackwalk_dwarf_read_u8(hdr);
  // Points into the section itself. It holds the operand counts of opcodes 1 to opcode_base - 1,
  // so opcode n is found at index n - 1.
  header->opcode_lengths = hdr->pos;
  // With an opcode_base of 0 the subtraction would go below zero.
  if (header->opcode_base > 0)
    stackwalk_dwarf_advance(hdr, header->opcode_base - 1);
  if (hdr->underflow_reported)
    return 0;
  // Both values are divisors when the program runs.
  if (header->line_range == 0 || header->max_ops_per_insn == 0) {
    stackwalk_dwarf_error(hdr, "zero line range or maximum operations per "
                               "instruction in line number program header");
    return 0;
  }

  // Include directories, counted first.
  std::uint64_t dirs;
  // Gets a copy of the cursor; `hdr` itself has not moved yet.
  if (!count_entries(*hdr, 0, &dirs))
    return 0;
  header->dirs = static_cast<const char **>(
      stackwalk_get_mem(state, dirs * sizeof(const char *), error_cb, data));
  if (header->dirs == nullptr)
    return 0;
  // Set as soon as the array exists, so that a failure further down still releases it with the
  // right size.
  header->dir_count = dirs;
  for (std::uint64_t i = 0; i < dirs; ++i)
    header->dirs[i] = stackwalk_dwarf_read_string(hdr);
  // Passes over the empty text that ends the table, which the count leaves out. The file table's
  // end needs no such step, as nothing is read from this cursor after it.
  stackwalk_dwarf_read_string(hdr);
  if (hdr->underflow_reported)
    return 0;

  // File names (each with three ULEB128 values), counted first.
  std::uint64_t files;
  if (!count_entries(*hdr, 3, &files))
    return 0;
  header->files = static_cast<const char **>(
      stackwalk_get_mem(state, files * sizeof(const char *), error_cb, data));
  if (header->files == nullptr)
    return 0;
  header->file_count = files;
  for (std::uint64_t i = 0; i < files; ++i) {
    const char *name = stackwalk_dwarf_read_string(hdr);
    std::uint64_t dir = stackwalk_dwarf_read_uleb(hdr);
    // Modification time and length of the file, read only to reach the next entry.
    stackwalk_dwarf_read_uleb(hdr);
    stackwalk_dwarf_read_uleb(hdr);
    if (name == nullptr || hdr->underflow_reported)
      return 0;
    bool bad;
    // Resolved once here rather than for each row; the resulting pointer is what the rows and the
    // inlined calls store.
    header->files[i] =
        resolve_file(state, unit, header, name, dir, error_cb, data, &bad);
    if (bad)
      stackwalk_dwarf_error(
          hdr, "invalid directory index in line number program header");
    // Covers both a bad directory index and a failed allocation.
    if (header->files[i] == nullptr)
      return 0;
  }
  return 1;
}

// The part of the line-number state machine needed to build rows. Columns, statement marks and the
// like are read past and not kept. `op_index` counts operations within one instruction and matters
// only where an instruction can hold several.
struct line_registers {
  std::uint64_t address;
  std::uint64_t op_index;
  const char *file;
  int line;
};

// The state at the start of the program and after each end of a sequence. The file register starts
// at file 1, which is files[0]; an empty file table gives the empty text instead.
void reset_registers(line_registers *r, const stackwalk_line_header *h) {
  r->address = 0;
  r->op_index = 0;
  r->file = h->file_count > 0 ? h->files[0] : empty_text;
  r->line = 1;
}

// Moves forward by operations and carries whole instructions into the address. With 4-byte
// instructions of 3 operations, op_index 2 and an advance of 5 make 7 operations: the address
// grows by 4 * 2 = 8 and op_index becomes 1.
void advance_operation(line_registers *r, const stackwalk_line_header *h,
                       std::uint64_t advance) {
  std::uint64_t ops = r->op_index + advance;
  r->address += h->min_insn_len * (ops / h->max_ops_per_insn);
  r->op_index = ops % h->max_ops_per_insn;
}

// Runs the line program; 0 after a report.
int run_line_program(stackwalk_state *state, stackwalk_dwarf_module *module,
                     stackwalk_dwarf_unit *unit, const stackwalk_line_header *h,
                     stackwalk_dwarf_cursor *c, stackwalk_error_cb error_cb,
                     void *data, stackwalk_vec *vec) {
  line_registers r;
  reset_registers(&r, h);
  while (c->left > 0) {
    unsigned op = stackwalk_dwarf_read_u8(c);
    // Special opcode: one byte moves address and line and adds a row. With opcode_base 13,
    // line_base -5 and line_range 14, opcode 75 gives adjusted 62: advance by 62 / 14 = 4, line by
    // -5 + 62 % 14 = +1. This test comes before the switch because a smaller opcode_base turns
    // some of the numbers handled there into special opcodes.
    if (op >= h->opcode_base) {
      unsigned adjusted = op - h->opcode_base;
      advance_operation(&r, h, adjusted / h->line_range);
      // Added as unsigned so that malformed data wraps around instead of overflowing a signed int.
      r.line = static_cast<int>(static_cast<unsigned>(r.line) +
                                static_cast<unsigned>(h->line_base) +
                                adjusted % h->line_range);
      if (!stackwalk_dwarf_add_line(state, module, r.address, r.file, r.line,
                                    error_cb, data, vec))
        return 0;
      continue;
    }
    switch (op) {
    case 0: {
      // The length counts the sub-opcode byte too. Only unknown sub-opcodes need it, to be
      // skipped.
      std::uint64_t len = stackwalk_dwarf_read_uleb(c);
      unsigned sub = stackwalk_dwarf_read_u8(c);
      if (c->underflow_reported)
        return 0;
      switch (sub) {
      // End of a sequence: no row is added, and the next sequence starts from fresh registers.
      case 1:
        reset_registers(&r, h);
        break;
      case 2:
        r.address = stackwalk_dwarf_read_address(c, unit->addr_size);
        break;
      // A file named inside the program itself. It becomes the current file directly, and the
      // header's table is left as it is.
      case 3: {
        const char *name = stackwalk_dwarf_read_string(c);
        std::uint64_t dir = stackwalk_dwarf_read_uleb(c);
        stackwalk_dwarf_read_uleb(c);
        stackwalk_dwarf_read_uleb(c);
        if (name == nullptr || c->underflow_reported)
          return 0;
        bool bad;
        const char *f =
            resolve_file(state, unit, h, name, dir, error_cb, data, &bad);
        if (bad)
          stackwalk_dwarf_error(
              c, "invalid directory index in line number program");
        if (f == nullptr)
          return 0;
        r.file = f;
        break;
      }
      // A discriminator, which rows do not record.
      case 4:
        stackwalk_dwarf_read_uleb(c);
        break;
      default:
        // One byte of the length was the sub-opcode: for length 9, 8 bytes remain to be skipped.
        stackwalk_dwarf_advance(c, len - 1);
        break;
      }
      break;
    }
    case 1:
      if (!stackwalk_dwarf_add_line(state, module, r.address, r.file, r.line,
                                    error_cb, data, vec))
        return 0;
      break;
    // The operand counts operations, not bytes; advance_operation scales it.
    case 2:
      advance_operation(&r, h, stackwalk_dwarf_read_uleb(c));
      break;
    case 3:
      // The operand is signed. Converted to unsigned, an advance of -3 still lowers the line by 3,
      // since the sum wraps.
      r.line =
          static_cast<int>(static_cast<unsigned>(r.line) +
                           static_cast<unsigned>(stackwalk_dwarf_read_sleb(c)));
      break;
    // Files count from 1, so number 1 selects files[0]. Number 0 names no file and is accepted; a
    // number past the table ends the program with a report.
    case 4: {
      std::uint64_t n = stackwalk_dwarf_read_uleb(c);
      if (c->underflow_reported)
        return 0;
      if (n == 0) {
        r.file = empty_text;
      } else if (n - 1 < h->file_count) {
        r.file = h->files[n - 1];
      } else {
        stackwalk_dwarf_error(c, "invalid file number in line number program");
        return 0;
      }
      break;
    }
    // Column and instruction set are not kept, but their operand must be read or it would be taken
    // for the next opcode.
    case 5:
    case 12:
      stackwalk_dwarf_read_uleb(c);
      break;
    // These change only state that is not kept, and they have no operands.
    case 6:
    case 7:
    case 10:
    case 11:
      break;
    // Advances the address as special opcode 255 would, without moving the line or adding a row.
    // With opcode_base 13 and line_range 14 that is 242 / 14 = 17 operations.
    case 8:
      advance_operation(&r, h, (255u - h->opcode_base) / h->line_range);
      break;
    // The one advance that is a plain two-byte amount, not scaled by the instruction length.
    case 9:
      r.address += stackwalk_dwarf_read_u16(c);
      r.op_index = 0;
      break;
    // A standard opcode this reader does not know. It lies below opcode_base, so the header's
    // table has its operand count and the operands can be passed over.
    default:
      for (unsigned i = 0; i < h->opcode_lengths[op - 1]; ++i)
        stackwalk_dwarf_read_uleb(c);
      break;
    }
    // Catches an underflow in the operands of the cases above that do not check for themselves.
    if (c->underflow_reported)
      return 0;
  }
  return !c->underflow_reported;
}

} // namespace

// On success gives the sorted rows, with one extra end row that *line_count leaves out, and a
// filled header that the caller must release. On failure the header is already released, *lines is
// the failure mark and the result is 0.
int stackwalk_dwarf_read_line_info(stackwalk_state *state,
                                   stackwalk_dwarf_module *module,
                                   stackwalk_dwarf_unit *unit,
                                   stackwalk_error_cb error_cb, void *data,
                                   stackwalk_line_header *header,
                                   stackwalk_line **lines,
                                   std::uint64_t *line_count) {
  // The failure path releases whatever the header holds, so its pointers must be null before the
  // first jump there.
  std::memset(header, 0, sizeof *header);
  stackwalk_vec vec{nullptr, 0, 0};
  if (unit->line_offset >= module->dwarf_line_size) {
    error_cb(data, "unit line offset out of range", 0);
    *lines = stackwalk_lines_failed;
    *line_count = 0;
    return 0;
  }
  stackwalk_dwarf_cursor c = stackwalk_dwarf_make_cursor(
      ".debug_line", module->dwarf_line, module->dwarf_line_size,
      module->big_endian, error_cb, data);
  stackwalk_dwarf_advance(&c, unit->line_offset);
  std::uint64_t len = stackwalk_dwarf_read_u32(&c);
  int is_dwarf64 = 0;
  // This value is the escape for the 64-bit format: the real length follows in eight bytes, and
  // later offsets are eight bytes wide as well.
  if (len == 0xffffffff) {
    is_dwarf64 = 1;
    len = stackwalk_dwarf_read_u64(&c);
  }
  if (c.underflow_reported)
    goto fail;
  // Keeps the cursor inside this unit's program. A length that reaches past the section leaves the
  // section's end as the limit.
  if (len < c.left)
    c.left = len;

  header->version = stackwalk_dwarf_read_u16(&c);
  if (c.underflow_reported)
    goto fail;
  // Version 5 lays out its directory and file tables differently, so read_line_header could not
  // read it.
  if (header->version < 2 || header->version > 4) {
    stackwalk_dwarf_error(&c, "unsupported line number version");
    goto fail;
  }
  {
    // The braces keep the locals in here out of the way of the jumps to `fail`, which may not
    // cross an initialization.
    std::uint64_t hdr_len = stackwalk_dwarf_read_offset(&c, is_dwarf64);
    if (c.underflow_reported)
      goto fail;
    // Two cursors from here on: `hdr` is confined to the header, while `c` jumps to the first
    // opcode by the stated length. Header bytes that read_line_header does not use are skipped
    // that way.
    stackwalk_dwarf_cursor hdr = c;
    if (hdr_len < hdr.left)
      hdr.left = hdr_len;
    if (!stackwalk_dwarf_advance(&c, hdr_len))
      goto fail;
    if (!read_line_header(state, unit, &hdr, header, error_cb, data))
      goto fail;
  }

  if (!run_line_program(state, module, unit, header, &c, error_cb, data, &vec))
    goto fail;
  // A program without rows counts as a failure, which lets the lookup turn to an enclosing unit.
  if (vec.used == 0) {
    stackwalk_dwarf_error(&c, "no line number entries in line number program");
    goto fail;
  }
  {
    // Taken before the end row is added, so that it is not counted.
    std::uint64_t count = vec.used / sizeof(stackwalk_line);
    auto *end = static_cast<stackwalk_line *>(stackwalk_vec_extend(
        state, sizeof(stackwalk_line), error_cb, data, &vec));
    if (end == nullptr)
      goto fail;
    // The end row has the highest address. A lookup reads lines[mid + 1] even for the last real
    // row, and this is what it finds there.
    end->pc = ~std::uint64_t(0);
    end->file = nullptr;
    end->line = 0;
    stackwalk_vec_trim(state, &vec, error_cb, data);
    // Read from the vector only after the trim, in case that moves the array.
    auto *l = static_cast<stackwalk_line *>(vec.data);
    // Sorts only the real rows, so the end row stays in last place.
    stackwalk_stable_sort(l, count, stackwalk_dwarf_line_order);
    *lines = l;
    *line_count = count;
    return 1;
  }

fail:
  // Used and spare bytes together are the size of the vector's memory.
  if (vec.data != nullptr)
    stackwalk_release_mem(state, vec.data, vec.used + vec.spare, error_cb,
                          data);
  stackwalk_dwarf_free_line_header(state, header, error_cb, data);
  *lines = stackwalk_lines_failed;
  *line_count = 0;
  return 0;
}

namespace {

// The name of the entry at a unit-relative offset: its linkage name, else
// the name its specification gives, else its own name.  *is_linkage tells
// whether the result is a linkage name (from the entry or its
// specification), which no plain name may replace.
const char *referenced_name(stackwalk_dwarf_module *module,
                            stackwalk_dwarf_unit *unit, std::uint64_t offset,
                            stackwalk_error_cb error_cb, void *data, int depth,
                            bool *is_linkage) {
  *is_linkage = false;
  // The offset counts from the start of the unit, whose header comes before unit_data. The first
  // test keeps the subtraction from wrapping; with unit_data_offset 11, offset 45 lands 34 bytes
  // into the data.
  if (offset < unit->unit_data_offset ||
      offset - unit->unit_data_offset >= unit->unit_data_len) {
    error_cb(data, "abstract origin or specification out of range", 0);
    return nullptr;
  }
  // Entries can refer to each other in a circle. An entry that names itself as its specification
  // ends here after 64 rounds.
  if (depth >= max_specification_depth) {
    error_cb(data, "abstract origin or specification chain too long", 0);
    return nullptr;
  }
  std::uint64_t skip = offset - unit->unit_data_offset;
  // Made with length 0 and then pointed at the unit's data by hand, so that reads stop at the end
  // of the unit and not of the section.
  stackwalk_dwarf_cursor c = stackwalk_dwarf_make_cursor(
      ".debug_info", module->dwarf_info, 0, module->big_endian, error_cb, data);
  c.pos = unit->unit_data + skip;
  c.left = unit->unit_data_len - skip;
  std::uint64_t code = stackwalk_dwarf_read_uleb(&c);
  if (c.underflow_reported)
    return nullptr;
  // Code 0 ends a list of siblings and is not an entry that could have a name.
  if (code == 0) {
    stackwalk_dwarf_error(&c, "invalid abstract origin or specification");
    return nullptr;
  }
  const stackwalk_abbrev *a =
      stackwalk_dwarf_find_abbrev(&unit->abbrevs, code, error_cb, data);
  if (a == nullptr || a->attr_count == 0)
    return nullptr;
  const char *result = nullptr;
  for (std::uint64_t i = 0; i < a->attr_count; ++i) {
    stackwalk_attr_value v;
    // Attributes have no index: each must be read in turn, even an unwanted one, to find where the
    // next begins.
    if (!stackwalk_dwarf_read_attribute(
            a->attrs[i].form, &c, unit->is_dwarf64, unit->version,
            unit->addr_size, module->dwarf_str, module->dwarf_str_size, &v))
      return nullptr;
    switch (a->attrs[i].attr_name) {
    case DW_AT_name:
      if (v.encoding == ATTR_VAL_STRING)
        result = v.u.string;
      break;
    case DW_AT_linkage_name:
    case DW_AT_MIPS_linkage_name:
      // Nothing outranks a linkage name, so the remaining attributes need not be read.
      if (v.encoding == ATTR_VAL_STRING) {
        *is_linkage = true;
        return v.u.string;
      }
      break;
    case DW_AT_specification:
      if (v.encoding == ATTR_VAL_REF_UNIT || v.encoding == ATTR_VAL_UINT) {
        bool linkage;
        const char *name = referenced_name(module, unit, v.u.uint, error_cb,
                                           data, depth + 1, &linkage);
        // A linkage name found further along the chain is final here too, while a plain one is
        // only a candidate.
        if (name != nullptr && linkage) {
          *is_linkage = true;
          return name;
        }
        if (name != nullptr)
          result = name;
      }
      break;
    default:
      break;
    }
  }
  return result;
}

// Carries the arguments of stackwalk_dwarf_add_function_range through the range-list reader, which
// passes on just an untyped pointer. It lives on read_functions' stack for the length of that one
// call.
struct function_range_closure {
  stackwalk_state *state;
  std::uintptr_t load_address;
  stackwalk_function *function;
  stackwalk_error_cb error_cb;
  void *data;
  stackwalk_vec *vec;
};

// Called with the two ends of a range; the load address is added further down, not here.
int add_function_range_cb(std::uint64_t low, std::uint64_t high,
                          void *closure) {
  auto *c = static_cast<function_range_closure *>(closure);
  return stackwalk_dwarf_add_function_range(c->state, c->load_address,
                                            c->function, low, high, c->error_cb,
                                            c->data, c->vec);
}

// Reads entries until a code of 0 or the end of the cursor.  Inlined calls
// go to `vec`, the ranges of the function they were inlined into (or the
// unit's, outside any function); functions with code of their own go to
// `unit_vec`, the unit's ranges, at whatever depth they appear: a lambda's
// or local class's member is written inside its enclosing function's entry
// but has its own code, outside that function's ranges.
int read_functions(stackwalk_state *state, stackwalk_dwarf_module *module,
                   stackwalk_dwarf_unit *unit, std::uint64_t base,
                   stackwalk_dwarf_cursor *c,
                   const stackwalk_line_header *header,
                   stackwalk_error_cb error_cb, void *data, stackwalk_vec *vec,
                   stackwalk_vec *unit_vec, int depth) {
  if (depth > max_entry_depth) {
    stackwalk_dwarf_error(c, "DWARF entries nested too deeply");
    return 0;
  }
  while (c->left > 0) {
    std::uint64_t code = stackwalk_dwarf_read_uleb(c);
    if (c->underflow_reported)
      return 0;
    // End of this list of siblings. The caller one level up goes on with the entry after the
    // parent; at the top level read_unit calls again while data is left.
    if (code == 0)
      return 1;
    const stackwalk_abbrev *a =
        stackwalk_dwarf_find_abbrev(&unit->abbrevs, code, error_cb, data);
    if (a == nullptr)
      return 0;

    // Stays null for entries that are not functions. Their attributes are still read, to move the
    // cursor, and their children are still searched.
    stackwalk_function *fn = nullptr;
    if (a->tag == DW_TAG_subprogram || a->tag == DW_TAG_entry_point ||
        a->tag == DW_TAG_inlined_subroutine) {
      fn = static_cast<stackwalk_function *>(
          stackwalk_get_mem(state, sizeof(stackwalk_function), error_cb, data));
      if (fn == nullptr)
        return 0;
      // A null name shows below that none was found, and a range count of 0 means no inlined
      // calls.
      std::memset(fn, 0, sizeof *fn);
    }

    bool have_low = false, have_high = false, high_relative = false;
    bool have_ranges = false;
    // A linkage name, from the entry or an entry it refers to, always
    // names the function, whatever the order of the attributes.
    bool have_linkage = false;
    std::uint64_t low = 0, high = 0, ranges = 0;
    for (std::uint64_t i = 0; i < a->attr_count; ++i) {
      stackwalk_attr_value v;
      if (!stackwalk_dwarf_read_attribute(
              a->attrs[i].form, c, unit->is_dwarf64, unit->version,
              unit->addr_size, module->dwarf_str, module->dwarf_str_size, &v))
        return 0;
      int name = a->attrs[i].attr_name;
      // The unit's low_pc is the base its range lists count from. `base` is passed by value down
      // to the children, so the functions inside the unit receive it.
      if (a->tag == DW_TAG_compile_unit && name == DW_AT_low_pc &&
          v.encoding == ATTR_VAL_ADDRESS)
        base = v.u.uint;
      // Placed after the read, since the cursor has to pass the attribute in any case.
      if (fn == nullptr)
        continue;
      switch (name) {
      case DW_AT_call_file:
        if (v.encoding == ATTR_VAL_UINT) {
          // Uses the numbering of the line program's file table: from 1, with 0 for no file.
          if (v.u.uint == 0) {
            fn->caller_file = empty_text;
          } else if (v.u.uint - 1 < header->file_count) {
            fn->caller_file = header->files[v.u.uint - 1];
          } else {
            stackwalk_dwarf_error(
                c, "invalid file number in DW_AT_call_file attribute");
            return 0;
          }
        }
        break;
      case DW_AT_call_line:
        if (v.encoding == ATTR_VAL_UINT)
          fn->caller_line = static_cast<int>(v.u.uint);
        break;
      case DW_AT_abstract_origin:
      case DW_AT_specification:
        // Once a linkage name is known, no reference is followed any more. Until then the name an
        // entry refers to replaces a plain name.
        if (!have_linkage &&
            (v.encoding == ATTR_VAL_REF_UNIT || v.encoding == ATTR_VAL_UINT)) {
          bool linkage;
          const char *n = referenced_name(module, unit, v.u.uint, error_cb,
                                          data, 0, &linkage);
          if (n != nullptr) {
            fn->name = n;
            have_linkage = linkage;
          }
        }
        break;
      case DW_AT_name:
        // The entry's own plain name only fills a gap; it replaces nothing found earlier.
        if (v.encoding == ATTR_VAL_STRING && fn->name == nullptr)
          fn->name = v.u.string;
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        if (v.encoding == ATTR_VAL_STRING) {
          fn->name = v.u.string;
          have_linkage = true;
        }
        break;
      case DW_AT_low_pc:
        if (v.encoding == ATTR_VAL_ADDRESS) {
          have_low = true;
          low = v.u.uint;
        }
        break;
      case DW_AT_high_pc:
        if (v.encoding == ATTR_VAL_ADDRESS) {
          have_high = true;
          // From DWARF 4 on, high_pc may be a constant: the length of the code instead of its end.
          // The sum waits until all attributes are read, because low_pc could come later.
          high = v.u.uint;
        } else if (v.encoding == ATTR_VAL_UINT) {
          have_high = true;
          high_relative = true;
          high = v.u.uint;
        }
        break;
      case DW_AT_ranges:
        if (v.encoding == ATTR_VAL_UINT || v.encoding == ATTR_VAL_REF_SECTION) {
          have_ranges = true;
          ranges = v.u.uint;
        }
        break;
      default:
        break;
      }
    }

    // A function without a name has nothing to report, and sorting compares names. Its children
    // are then read as if they stood directly in the enclosing list.
    if (fn != nullptr && fn->name == nullptr) {
      stackwalk_release_mem(state, fn, sizeof *fn, error_cb, data);
      fn = nullptr;
    }
    if (fn != nullptr) {
      stackwalk_vec *dest =
          a->tag == DW_TAG_inlined_subroutine ? vec : unit_vec;
      // A range list takes precedence over a low and high pair, as the code may be in several
      // pieces.
      if (have_ranges) {
        if (ranges >= module->dwarf_ranges_size) {
          error_cb(data, "function ranges offset out of range", 0);
          return 0;
        }
        function_range_closure fc{
            state, module->load_address, fn, error_cb, data, dest};
        if (!stackwalk_dwarf_read_range_list(
                module->dwarf_ranges, module->dwarf_ranges_size,
                module->big_endian, unit->addr_size, ranges, base, error_cb,
                data, add_function_range_cb, &fc))
          return 0;
      } else if (have_low && have_high) {
        // For example low 0x1000 with length 0x40 ends at 0x1040; the end itself is outside the
        // range.
        if (high_relative)
          high += low;
        if (!stackwalk_dwarf_add_function_range(state, module->load_address, fn,
                                                low, high, error_cb, data,
                                                dest))
          return 0;
      } else {
        // No code of its own, as for a declaration or the abstract form of an inlined function.
        // Entries that refer to it read its name again by offset, so this record is not needed.
        stackwalk_release_mem(state, fn, sizeof *fn, error_cb, data);
        fn = nullptr;
      }
    }

    if (a->has_children) {
      // The function gets a list of its own for the calls inlined into it. `unit_vec` is passed on
      // unchanged, so a function with separate code nested in here still reaches the unit's list.
      if (fn != nullptr) {
        stackwalk_vec inner{nullptr, 0, 0};
        if (!read_functions(state, module, unit, base, c, header, error_cb,
                            data, &inner, unit_vec, depth + 1))
          return 0;
        if (inner.used > 0) {
          stackwalk_vec_trim(state, &inner, error_cb, data);
          auto *r = static_cast<stackwalk_function_range *>(inner.data);
          std::uint64_t n = inner.used / sizeof(stackwalk_function_range);
          // Sorted because stackwalk_dwarf_report_inlined searches this array by bisection.
          stackwalk_stable_sort(r, n, stackwalk_dwarf_function_order);
          fn->function_ranges = r;
          // `fn` was already entered in its ranges above; they point to it, so lookups see the
          // array set here.
          fn->function_range_count = n;
        }
      } else if (!read_functions(state, module, unit, base, c, header, error_cb,
                                 data, vec, unit_vec, depth + 1)) {
        return 0;
      }
    }
  }
  // Running out of data without a closing code 0 is accepted as the end of the list.
  return 1;
}

// Index of a range holding pc found by bisection, or count when none.
template <typename Range>
std::uint64_t find_range(const Range *r, std::uint64_t count,
                         std::uint64_t pc) {
  // Gives some range that holds pc, not necessarily the innermost; callers step on to neighbouring
  // ranges themselves. With a count of 0 the array is not touched and may be null.
  std::uint64_t lo = 0, hi = count;
  while (lo < hi) {
    std::uint64_t mid = lo + (hi - lo) / 2;
    if (pc < r[mid].low)
      hi = mid;
    else if (pc >= r[mid].high)
      lo = mid + 1;
    else
      return mid;
  }
  return count;
}

// The end is exclusive: [0x10,0x20) holds 0x1f but not 0x20.
template <typename Range> bool holds(const Range &r, std::uint64_t pc) {
  return r.low <= pc && pc < r.high;
}

// The acquire load pairs with the release in `publish`. A thread that sees a unit's lines also
// sees the counts and function ranges, which are published before them.
stackwalk_line *load_lines(stackwalk_state *state, stackwalk_dwarf_unit *u) {
  if (state->threaded)
    return __atomic_load_n(&u->lines, __ATOMIC_ACQUIRE);
  return u->lines;
}

// Sets *field to value unless another thread already changed it from
// empty.
template <typename T> void publish(T *field, T empty, T value) {
  // `empty` is a by-value copy because a failed exchange writes the field's current value into it.
  // The failure itself is ignored: the value set first stays, and callers load the field again if
  // they need it.
  __atomic_compare_exchange_n(field, &empty, value, false, __ATOMIC_RELEASE,
                              __ATOMIC_RELAXED);
}

// Reads a unit's lines and function ranges and stores them in the unit.
void read_unit(stackwalk_state *state, stackwalk_dwarf_module *module,
               stackwalk_dwarf_unit *u, stackwalk_error_cb error_cb,
               void *data) {
  stackwalk_line_header header;
  stackwalk_line *lines;
  std::uint64_t line_count;
  stackwalk_function_range *franges = nullptr;
  std::uint64_t frange_count = 0;
  // On failure the function fields stay empty, yet everything is still stored below: the failure
  // mark in `lines` is what keeps the unit from being read again.
  if (stackwalk_dwarf_read_line_info(state, module, u, error_cb, data, &header,
                                     &lines, &line_count)) {
    // Threads never share the module's scratch vector: in threaded mode
    // each reading gathers into a vector of its own.
    stackwalk_vec own{nullptr, 0, 0};
    stackwalk_vec *scratch = state->threaded ? &own : &module->function_scratch;
    stackwalk_dwarf_cursor c =
        stackwalk_dwarf_make_cursor(".debug_info", module->dwarf_info, 0,
                                    module->big_endian, error_cb, data);
    c.pos = u->unit_data;
    c.left = u->unit_data_len;
    bool ok = true;
    // One call reads up to a code 0, and more data may follow it, so the calls go on until the
    // unit's data is used up.
    while (c.left > 0) {
      // At the top level there is no enclosing function, so inlined calls and functions share the
      // unit's list.
      if (!read_functions(state, module, u, 0, &c, &header, error_cb, data,
                          scratch, scratch, 0)) {
        ok = false;
        break;
      }
    }
    // After an error the ranges gathered so far are dropped, but the line rows are kept: such a
    // unit still gives file and line, without function names.
    if (ok && scratch->used > 0) {
      frange_count = scratch->used / sizeof(stackwalk_function_range);
      franges = static_cast<stackwalk_function_range *>(
          stackwalk_vec_take(state, scratch, error_cb, data));
      stackwalk_stable_sort(franges, frange_count,
                            stackwalk_dwarf_function_order);
    } else {
      // Only the contents are forgotten; the vector keeps its memory, which the next unit can use
      // again in unthreaded mode.
      scratch->used = 0;
    }
    if (!state->threaded)
      module->function_scratch_count = 0;
    // Not before the functions are read: DW_AT_call_file takes its names from the header's file
    // table.
    stackwalk_dwarf_free_line_header(state, &header, error_cb, data);
  }
  if (state->threaded) {
    // Each field is published from its empty value, lines last: a result
    // read twice by two threads is leaked and the first one stays.  Both
    // read the same data, so counts and arrays agree whichever thread set
    // them.
    publish(&u->line_count, std::uint64_t(0), line_count);
    publish(&u->function_ranges,
            static_cast<stackwalk_function_range *>(nullptr), franges);
    publish(&u->function_range_count, std::uint64_t(0), frange_count);
    publish(&u->lines, static_cast<stackwalk_line *>(nullptr), lines);
    return;
  }
  u->line_count = line_count;
  u->function_ranges = franges;
  u->function_range_count = frange_count;
  u->lines = lines;
}

} // namespace

// Reports the calls inlined at pc, innermost first. *file and *line come in as the position of pc
// and go out as the place of the outermost inlined call. If f inlines g at a.c:10, g inlines h at
// b.c:5 and pc is at c.c:3, it reports h at c.c:3 and g at b.c:5, then leaves a.c:10 for the
// caller to report f.
int stackwalk_dwarf_report_inlined(std::uintptr_t pc,
                                   const stackwalk_function_range *ranges,
                                   std::uint64_t count,
                                   stackwalk_frame_cb frame_cb, void *data,
                                   const char **file, int *line) {
  // A function without inlined calls has a count of 0, which ends the recursion.
  std::uint64_t i = find_range(ranges, count, pc);
  if (i == count)
    return 0;
  // Enclosing ranges sort first, so the last neighbour that still holds pc is the innermost.
  while (i + 1 < count && holds(ranges[i + 1], pc))
    ++i;
  const stackwalk_function *fn = ranges[i].function;
  // Goes deeper before reporting this level; that call also moves *file and *line to where this
  // function made the inner call.
  int ret = stackwalk_dwarf_report_inlined(pc, fn->function_ranges,
                                           fn->function_range_count, frame_cb,
                                           data, file, line);
  // A nonzero value from the callback stops the walk and is handed all the way up.
  if (ret != 0)
    return ret;
  ret = frame_cb(data, pc, *file, *line, fn->name);
  if (ret != 0)
    return ret;
  *file = fn->caller_file;
  *line = fn->caller_line;
  return 0;
}

// With *found set to 0 nothing was reported and the caller should try another module. Otherwise
// the result is what the frame callback returned.
int stackwalk_dwarf_lookup_module(stackwalk_state *state,
                                  stackwalk_dwarf_module *module,
                                  std::uintptr_t pc,
                                  stackwalk_frame_cb frame_cb,
                                  stackwalk_error_cb error_cb, void *data,
                                  int *found) {
  *found = 1;
  const stackwalk_unit_range *r = module->ranges;
  std::uint64_t n = module->range_count;
  for (;;) {
    std::uint64_t i = find_range(r, n, pc);
    if (i == n) {
      *found = 0;
      return 0;
    }
    // Moves to the innermost unit range, then the loop after it moves back out past units whose
    // lines are known to be bad, as long as the outer range holds pc too.
    while (i + 1 < n && holds(r[i + 1], pc))
      ++i;
    while (i > 0 && holds(r[i - 1], pc) &&
           load_lines(state, r[i].unit) == stackwalk_lines_failed)
      --i;
    stackwalk_dwarf_unit *u = r[i].unit;
    bool just_read = false;
    // Units are read on first use only. Null means not yet read, as a failed reading leaves the
    // mark.
    if (load_lines(state, u) == nullptr) {
      read_unit(state, module, u, error_cb, data);
      just_read = true;
    }
    // Loaded again, because another thread may have stored its result first.
    stackwalk_line *lines = load_lines(state, u);
    if (lines == stackwalk_lines_failed) {
      // Starting over makes the steps above pass the unit just marked as failed. Each round marks
      // one more unit, so the loop ends.
      if (just_read)
        continue; // an enclosing unit may have good lines
      // The unit was already known to be bad and no better one encloses it, so only the pc is
      // reported.
      return frame_cb(data, pc, nullptr, 0, nullptr);
    }

    // Plain reads are enough for the unit's other fields, as the acquire load of `lines` came
    // first.
    std::uint64_t count = u->line_count;
    std::uint64_t lo = 0, hi = count, at = count;
    while (lo < hi) {
      // A row covers the addresses from its own pc up to that of the next row. For rows at 5, 5
      // and 9, pc 5 moves past the first row, which covers nothing, and settles on the second.
      std::uint64_t mid = lo + (hi - lo) / 2;
      if (pc < lines[mid].pc)
        hi = mid;
      else if (pc >= lines[mid + 1].pc)
        lo = mid + 1;
      else {
        at = mid;
        break;
      }
    }
    if (at == count) {
      const char *abs =
          state->threaded ? __atomic_load_n(&u->abs_file_name, __ATOMIC_ACQUIRE)
                          : u->abs_file_name;
      // The joined path is kept in the unit, so later lookups need not build it again.
      if (abs == nullptr) {
        const char *name = u->file_name;
        if (name != nullptr && name[0] != '/' && u->comp_dir != nullptr) {
          name = join_path(state, u->comp_dir, name, error_cb, data);
          if (name == nullptr) {
            *found = 0;
            return 0;
          }
        }
        if (state->threaded)
          publish(&u->abs_file_name, static_cast<const char *>(nullptr), name);
        else
          u->abs_file_name = name;
        // In threaded mode the stored path is used, which may be the one another thread joined.
        abs = state->threaded
                  ? __atomic_load_n(&u->abs_file_name, __ATOMIC_ACQUIRE)
                  : name;
      }
      return frame_cb(data, pc, abs, 0, nullptr);
    }

    const stackwalk_function_range *fr = u->function_ranges;
    std::uint64_t fn_count = u->function_range_count;
    std::uint64_t f = find_range(fr, fn_count, pc);
    // The line is known but no function covers pc, so the name is null.
    if (f == fn_count)
      return frame_cb(data, pc, lines[at].file, lines[at].line, nullptr);
    while (f + 1 < fn_count && holds(fr[f + 1], pc))
      ++f;
    const stackwalk_function *fn = fr[f].function;
    const char *file = lines[at].file;
    int line = lines[at].line;
    // Afterwards `file` and `line` are where `fn` made the outermost inlined call, or unchanged if
    // there was none. The frame of `fn` itself therefore comes last.
    int ret = stackwalk_dwarf_report_inlined(pc, fn->function_ranges,
                                             fn->function_range_count, frame_cb,
                                             data, &file, &line);
    if (ret != 0)
      return ret;
    return frame_cb(data, pc, file, line, fn->name);
  }
}

int stackwalk_dwarf_lookup_any_module(stackwalk_state *state, std::uintptr_t pc,
                                      stackwalk_frame_cb frame_cb,
                                      stackwalk_error_cb error_cb, void *data) {
  // Atomic loads in threaded mode, here and for each link, since a module may be added while
  // another thread walks the list.
  stackwalk_dwarf_module *m =
      state->threaded ? __atomic_load_n(&state->lines_data, __ATOMIC_ACQUIRE)
                      : state->lines_data;
  for (; m != nullptr; m = state->threaded
                               ? __atomic_load_n(&m->next, __ATOMIC_ACQUIRE)
                               : m->next) {
    int found;
    int ret = stackwalk_dwarf_lookup_module(state, m, pc, frame_cb, error_cb,
                                            data, &found);
    // Ends at the module that reported pc, or when the callback asked to stop.
    if (ret != 0 || found)
      return ret;
  }
  // No module knows this pc. It is still reported, without names, so each lookup calls the
  // callback at least once.
  return frame_cb(data, pc, nullptr, 0, nullptr);
}

int stackwalk_dwarf_add_module(
    stackwalk_state *state, std::uintptr_t load_address,
    const unsigned char *dwarf_info, std::uint64_t dwarf_info_size,
    const unsigned char *dwarf_line, std::uint64_t dwarf_line_size,
    const unsigned char *dwarf_abbrev, std::uint64_t dwarf_abbrev_size,
    const unsigned char *dwarf_ranges, std::uint64_t dwarf_ranges_size,
    const unsigned char *dwarf_str, std::uint64_t dwarf_str_size,
    int big_endian, stackwalk_error_cb error_cb, void *data,
    stackwalk_lookup_fn *lookup_fn) {
  stackwalk_dwarf_module *module = stackwalk_dwarf_build_module(
      state, load_address, dwarf_info, dwarf_info_size, dwarf_line,
      dwarf_line_size, dwarf_abbrev, dwarf_abbrev_size, dwarf_ranges,
      dwarf_ranges_size, dwarf_str, dwarf_str_size, big_endian, error_cb, data);
  if (module == nullptr)
    return 0;
  // Linked in only after it was built successfully. On failure both the list and *lookup_fn stay
  // as they were.
  stackwalk_list_append(state, &state->lines_data, module);
  *lookup_fn = stackwalk_dwarf_lookup_any_module;
  return 1;
}
