// Builds small DWARF sections byte by byte for the reader's tests.
#ifndef ZOR_STACKTRACE_TESTS_DWARF_BUILDER_H
#define ZOR_STACKTRACE_TESTS_DWARF_BUILDER_H

#include "stacktrace/common.h"
#include "stacktrace/lines.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace dwarf_test {

// Builds DWARF sections as raw bytes in memory and runs the reader over them, with no object file
// involved. The writers hold a reference to a buffer and append to it; the length fields start as
// zero and are patched by `end`, which measures up to the buffer's current end, so a unit or line
// program must be ended before another one starts in the same buffer. `image` joins the finished
// sections with a zeroed reader state: `add` parses them, then `lookup` queries the result. The
// callbacks ignore their data argument and write through two shared pointers set by whichever
// object was constructed last.
struct bytes {
  std::vector<unsigned char> b;
  bool big_endian = false;

  std::size_t size() const { return b.size(); }
  void fixed(std::uint64_t v, int n) {
    // Only the low n bytes of v are written: 0x0102 with n = 2 gives 02 01 in little-endian order
    // and 01 02 in big-endian order.
    for (int i = 0; i < n; ++i) {
      int shift = big_endian ? 8 * (n - 1 - i) : 8 * i;
      b.push_back(static_cast<unsigned char>(v >> shift));
    }
  }
  void u8(std::uint64_t v) { fixed(v, 1); }
  void u16(std::uint64_t v) { fixed(v, 2); }
  void u32(std::uint64_t v) { fixed(v, 4); }
  void u64(std::uint64_t v) { fixed(v, 8); }
  void uleb(std::uint64_t v) {
    // The body runs before the test, so 0 still yields one byte. 128 yields 0x80 0x01: seven zero
    // bits with the continuation flag, then the remaining 1.
    do {
      unsigned char c = v & 0x7f;
      v >>= 7;
      b.push_back(v != 0 ? c | 0x80 : c);
    } while (v != 0);
  }
  void sleb(std::int64_t v) {
    for (;;) {
      // Stops only when the rest is pure sign and bit 6 of this group agrees with it. So 127 needs
      // a second byte (0xff 0x00), because 0x7f alone would read back as -1.
      unsigned char c = v & 0x7f;
      v >>= 7;
      bool done = (v == 0 && !(c & 0x40)) || (v == -1 && (c & 0x40));
      b.push_back(done ? c : c | 0x80);
      if (done)
        return;
    }
  }
  void str(const std::string &s) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  void raw(std::initializer_list<unsigned char> v) {
    b.insert(b.end(), v.begin(), v.end());
  }
  void patch32(std::size_t at, std::uint64_t v) {
    // Overwrites in place and never grows the buffer, so the four bytes must have been written
    // already.
    for (int i = 0; i < 4; ++i) {
      int shift = big_endian ? 8 * (3 - i) : 8 * i;
      b[at + i] = static_cast<unsigned char>(v >> shift);
    }
  }
  void patch64(std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
      int shift = big_endian ? 8 * (7 - i) : 8 * i;
      b[at + i] = static_cast<unsigned char>(v >> shift);
    }
  }
  const unsigned char *data() const { return b.data(); }
};

// One abbreviation: code, tag, children flag and (attribute, form) pairs.
inline void abbrev(bytes &out, std::uint64_t code, int tag, bool children,
                   std::initializer_list<std::pair<int, int>> attrs) {
  out.uleb(code);
  out.uleb(tag);
  out.u8(children ? 1 : 0);
  for (auto [name, form] : attrs) {
    out.uleb(name);
    out.uleb(form);
  }
  // A pair of zeros ends the attribute list of this entry. The whole table needs one more zero
  // code, which the caller writes after its last abbreviation.
  out.uleb(0);
  out.uleb(0);
}

// A unit: call begin_unit, write entries, then end_unit to fix its length.
struct unit_writer {
  bytes &out;
  std::size_t length_at;
  bool dwarf64;
  unit_writer(bytes &o, int version, std::uint64_t abbrev_offset,
              int addr_size = 8, bool is_dwarf64 = false)
      : out(o), dwarf64(is_dwarf64) {
    if (dwarf64) {
      // This value in the first four bytes marks the 64-bit format; the real length follows in
      // eight bytes, and that is the field `length_at` points to.
      out.u32(0xffffffff);
      length_at = out.size();
      out.u64(0);
    } else {
      length_at = out.size();
      out.u32(0);
    }
    out.u16(version);
    if (dwarf64)
      out.u64(abbrev_offset);
    else
      out.u32(abbrev_offset);
    out.u8(addr_size);
  }
  // Offset of the next byte from the unit's first byte.
  std::uint64_t offset() const {
    // In the 64-bit format the length field sits four bytes into the unit, behind the marker, so
    // those four are taken off to reach the unit's start.
    return out.size() - (length_at - (dwarf64 ? 4 : 0));
  }
  void end() {
    // The length counts what follows its own field: a 32-bit unit holding only its header gets 2 +
    // 4 + 1 = 7.
    std::size_t start = length_at + (dwarf64 ? 8 : 4);
    if (dwarf64)
      out.patch64(length_at, out.size() - start);
    else
      out.patch32(length_at, out.size() - start);
  }
};

// A line program with the usual header values: minimum instruction length
// 1, line base -5, line range 14, opcode base 13.
struct line_writer {
  bytes &out;
  std::size_t length_at, header_length_at, header_start;
  int version;
  line_writer(bytes &o, int v, std::initializer_list<const char *> dirs,
              std::initializer_list<std::pair<const char *, int>> files,
              std::uint8_t line_range = 14)
      : out(o), version(v) {
    length_at = out.size();
    out.u32(0);
    out.u16(version);
    header_length_at = out.size();
    out.u32(0);
    header_start = out.size();
    out.u8(1); // minimum instruction length
    if (version >= 4)
      out.u8(1); // maximum operations per instruction
    out.u8(1);   // default_is_stmt
    out.u8(static_cast<unsigned char>(-5));
    out.u8(line_range);
    out.u8(13);
    // Operand counts of standard opcodes 1 to 12, one fewer than the opcode base of 13 written
    // just before.
    out.raw({0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1});
    for (const char *d : dirs)
      out.str(d);
    out.u8(0);
    for (auto [name, dir] : files) {
      out.str(name);
      out.uleb(dir);
      out.uleb(0);
      out.uleb(0);
    }
    out.u8(0);
    // Counted from just after its own field to the first opcode, so it can be filled in only once
    // both tables are complete.
    out.patch32(header_length_at, out.size() - header_start);
  }
  void set_address(std::uint64_t a) {
    // An extended opcode: the 9 counts the opcode byte 2 and the eight address bytes that follow.
    out.raw({0, 9, 2});
    out.u64(a);
  }
  void advance_line(std::int64_t n) {
    out.u8(3);
    out.sleb(n);
  }
  void advance_pc(std::uint64_t n) {
    out.u8(2);
    out.uleb(n);
  }
  void set_file(std::uint64_t n) {
    out.u8(4);
    out.uleb(n);
  }
  void copy() { out.u8(1); }
  // Moves pc and line together and adds a row. With the default header, 75 gives 75 - 13 = 62, so
  // pc advances by 62 / 14 = 4 and the line by 62 % 14 - 5 = 1.
  void special(unsigned op) { out.u8(op); }
  void end_sequence() { out.raw({0, 1, 1}); }
  void end() { out.patch32(length_at, out.size() - length_at - 4); }
};

struct reported_frame {
  std::uintptr_t pc;
  std::string file; // "(none)" when the library passed none
  int line;
  std::string function;
  bool operator==(const reported_frame &o) const {
    return pc == o.pc && file == o.file && line == o.line &&
           function == o.function;
  }
};

// Shared by every test object and not owned; each must point at a living object before its
// callback can run.
inline std::vector<reported_frame> *frames_out;
inline std::string *errors_out;

inline int collect_frame(void *, std::uintptr_t pc, const char *file, int line,
                         const char *function) {
  frames_out->push_back({pc, file != nullptr ? file : "(none)", line,
                         function != nullptr ? function : "(none)"});
  return 0;
}

inline void collect_error(void *, const char *message, int errnum) {
  *errors_out += message;
  // Callers also pass 0 or -1 when there is no errno to tell, and then the line holds the message
  // alone.
  if (errnum > 0)
    *errors_out += ":" + std::to_string(errnum);
  *errors_out += "\n";
}

// The five sections of one image and a state to read them into.
struct image {
  bytes info, abbrev, line, ranges, str;
  stackwalk_state state{};
  std::vector<reported_frame> frames;
  std::string errors;

  image() {
    // Redirects both callbacks to this object, so only the newest image collects frames and
    // errors.
    frames_out = &frames;
    errors_out = &errors;
  }
  static const unsigned char *ptr(const bytes &b) {
    return b.size() != 0 ? b.data() : nullptr;
  }
  int add(std::uintptr_t load_address = 0) {
    stackwalk_lookup_fn fn = nullptr;
    // The byte order comes from `info` alone, so multi-byte values in the other sections must be
    // written in that same order.
    return stackwalk_dwarf_add_module(
        &state, load_address, ptr(info), info.size(), ptr(line), line.size(),
        ptr(abbrev), abbrev.size(), ptr(ranges), ranges.size(), ptr(str),
        str.size(), info.big_endian, collect_error, nullptr, &fn);
  }
  std::vector<reported_frame> lookup(std::uintptr_t pc) {
    // Frames are dropped before each query, while errors keep accumulating over the image's life.
    frames.clear();
    stackwalk_dwarf_lookup_any_module(&state, pc, collect_frame, collect_error,
                                      nullptr);
    return frames;
  }
};

} // namespace dwarf_test

#endif
