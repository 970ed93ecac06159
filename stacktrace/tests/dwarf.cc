// Tests of the DWARF reader over hand-built sections.
#include "stacktrace/dwarf.h"

#include "stacktrace/tests/dwarf-builder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace dwarf_test;

// Exercises the DWARF reader from the bottom up: cursor reads and LEB128 numbers, then attribute
// forms, abbreviation tables, and finally whole units turned into a module's address ranges. The
// low-level tests place a cursor over a few literal bytes, while the unit tests build sections in
// an `image` and inspect the module left in its state. Errors are compared as complete text, so
// each expectation also fixes how many messages appear and at which offset. A fixture must stay
// where it was built, because its cursor points into its own bytes and the error pointer at its
// own string.
struct cursor_fixture {
  std::vector<unsigned char> data;
  std::string errors;
  stackwalk_dwarf_cursor c;
  explicit cursor_fixture(std::vector<unsigned char> bytes, int big = 0)
      : data(std::move(bytes)) {
    errors_out = &errors;
    c = stackwalk_dwarf_make_cursor(".debug_info", data.data(), data.size(),
                                    big, collect_error, nullptr);
  }
};

TEST(DwarfCursor, UlebPastSixtyFourBitsReportsOnceAndKeepsTheLowBits) {
  // Ten groups of seven one-bits already fill all 64 bits, and the eleventh byte lies wholly
  // beyond them. The reader must still consume it, hence offset 11 in the message and nothing
  // left.
  std::vector<unsigned char> b(10, 0xff);
  b.push_back(0x01);
  cursor_fixture f(b);
  EXPECT_EQ(stackwalk_dwarf_read_uleb(&f.c), ~std::uint64_t(0));
  EXPECT_EQ(f.errors, "LEB128 overflows uint64_t in .debug_info at 11\n");
  EXPECT_EQ(f.c.left, 0u);
}

TEST(DwarfCursor, SlebSignExtendsFromItsLastGroup) {
  struct {
    std::vector<unsigned char> bytes;
    std::int64_t value;
  } cases[] = {
      {{0x02}, 2},
      {{0x7e}, -2},
      {{0x80, 0x7f}, -128},
      {{0xff, 0x00}, 127},
      // Ten groups fill 70 bits: no extension beyond the 64th.
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f}, INT64_MIN},
  };
  // In the two-byte cases the last group decides the sign: 0x80 0x7f has bit 6 set there and gives
  // -128, while 0xff 0x00 has it clear and gives 127. In the ten-byte case nine zero groups cover
  // bits 0 to 62, so the last one contributes bit 63 alone.
  for (auto &t : cases) {
    cursor_fixture f(t.bytes);
    EXPECT_EQ(stackwalk_dwarf_read_sleb(&f.c), t.value);
    EXPECT_EQ(f.c.left, 0u);
  }
  // Eleven groups of ones overflow, yet the 64 bits kept are all ones, so the value is still -1
  // beside the message.
  cursor_fixture over(
      {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f});
  EXPECT_EQ(stackwalk_dwarf_read_sleb(&over.c), -1);
  EXPECT_EQ(over.errors,
            "signed LEB128 overflows uint64_t in .debug_info at 11\n");
}

TEST(DwarfCursor, UnderflowIsReportedOncePerCursor) {
  cursor_fixture f({1, 2});
  // A read that does not fit returns 0 and leaves the cursor where it was. The second failure adds
  // no message, and the two bytes remain for the 16-bit read at the end.
  EXPECT_EQ(stackwalk_dwarf_read_u32(&f.c), 0u);
  EXPECT_EQ(stackwalk_dwarf_read_u64(&f.c), 0u);
  EXPECT_EQ(f.errors, "DWARF underflow in .debug_info at 0\n");
  EXPECT_EQ(f.c.underflow_reported, 1);
  EXPECT_EQ(stackwalk_dwarf_read_u16(&f.c), 0x0201) << "what is left is read";
}

TEST(DwarfCursor, FixedValuesFollowTheCursorsByteOrder) {
  cursor_fixture little({1, 2, 3, 4});
  EXPECT_EQ(stackwalk_dwarf_read_u32(&little.c), 0x04030201u);
  cursor_fixture big({1, 2, 3, 4}, 1);
  EXPECT_EQ(stackwalk_dwarf_read_u32(&big.c), 0x01020304u);
  // Three is not a supported address size: the result is 0 with a message, even though three bytes
  // are present, and the offset stays at 0.
  cursor_fixture odd({1, 2, 3});
  EXPECT_EQ(stackwalk_dwarf_read_address(&odd.c, 3), 0u);
  EXPECT_EQ(odd.errors, "unrecognized address size in .debug_info at 0\n");
}

TEST(DwarfForms, EachFormIsDecodedAndSkippedByItsSize) {
  struct {
    int form;
    std::vector<unsigned char> bytes;
    int encoding;
    std::uint64_t value; // checked for number encodings
    // Counts every byte the form takes, length prefixes and form codes included: block2 with two
    // bytes of content uses 2 + 2 = 4, and an indirect data2 uses 1 + 2 = 3.
    std::size_t used;
    // Rows that leave out the last two members get version 4 and the 32-bit format; only forms
    // whose size depends on these spell them out.
    int version = 4;
    int is_dwarf64 = 0;
  } cases[] = {
      {DW_FORM_addr,
       {1, 0, 0, 0, 0, 0, 0, 0x80},
       ATTR_VAL_ADDRESS,
       0x8000000000000001,
       8},
      {DW_FORM_data1, {0xfe}, ATTR_VAL_UINT, 0xfe, 1},
      {DW_FORM_data2, {1, 2}, ATTR_VAL_UINT, 0x201, 2},
      {DW_FORM_data4, {1, 2, 3, 4}, ATTR_VAL_UINT, 0x4030201, 4},
      {DW_FORM_data8,
       {1, 0, 0, 0, 0, 0, 0, 1},
       ATTR_VAL_UINT,
       0x0100000000000001,
       8},
      {DW_FORM_flag, {1}, ATTR_VAL_UINT, 1, 1},
      {DW_FORM_flag_present, {}, ATTR_VAL_UINT, 1, 0},
      {DW_FORM_sdata, {0x7f}, ATTR_VAL_SINT, std::uint64_t(-1), 1},
      {DW_FORM_udata, {0x80, 0x01}, ATTR_VAL_UINT, 128, 2},
      {DW_FORM_ref1, {5}, ATTR_VAL_REF_UNIT, 5, 1},
      {DW_FORM_ref2, {5, 0}, ATTR_VAL_REF_UNIT, 5, 2},
      {DW_FORM_ref4, {5, 0, 0, 0}, ATTR_VAL_REF_UNIT, 5, 4},
      {DW_FORM_ref8, {5, 0, 0, 0, 0, 0, 0, 0}, ATTR_VAL_REF_UNIT, 5, 8},
      {DW_FORM_ref_udata, {5}, ATTR_VAL_REF_UNIT, 5, 1},
      // Version 2 writes ref_addr as an address, later ones as an offset.
      {DW_FORM_ref_addr, {5, 0, 0, 0, 0, 0, 0, 0}, ATTR_VAL_REF_INFO, 5, 8, 2},
      {DW_FORM_ref_addr, {5, 0, 0, 0}, ATTR_VAL_REF_INFO, 5, 4, 3},
      {DW_FORM_sec_offset, {5, 0, 0, 0}, ATTR_VAL_REF_SECTION, 5, 4},
      {DW_FORM_sec_offset,
       {5, 0, 0, 0, 0, 0, 0, 0},
       ATTR_VAL_REF_SECTION,
       5,
       8,
       4,
       1},
      {DW_FORM_ref_sig8, {9, 0, 0, 0, 0, 0, 0, 0}, ATTR_VAL_REF_TYPE, 9, 8},
      {DW_FORM_block1, {2, 0xaa, 0xbb}, ATTR_VAL_BLOCK, 0, 3},
      {DW_FORM_block2, {2, 0, 0xaa, 0xbb}, ATTR_VAL_BLOCK, 0, 4},
      {DW_FORM_block4, {1, 0, 0, 0, 0xaa}, ATTR_VAL_BLOCK, 0, 5},
      {DW_FORM_block, {1, 0xaa}, ATTR_VAL_BLOCK, 0, 2},
      {DW_FORM_exprloc, {2, 0xaa, 0xbb}, ATTR_VAL_EXPR, 0, 3},
      {DW_FORM_GNU_addr_index, {3}, ATTR_VAL_REF_SECTION, 3, 1},
      {DW_FORM_GNU_str_index, {3}, ATTR_VAL_REF_SECTION, 3, 1},
      {DW_FORM_GNU_ref_alt, {3, 0, 0, 0}, ATTR_VAL_REF_SECTION, 3, 4},
      {DW_FORM_GNU_strp_alt, {3, 0, 0, 0}, ATTR_VAL_REF_SECTION, 3, 4},
      {DW_FORM_indirect, {DW_FORM_data2, 7, 0}, ATTR_VAL_UINT, 7, 3},
      // A chain of indirect forms is followed to the real one.
      {DW_FORM_indirect,
       {DW_FORM_indirect, DW_FORM_data1, 9},
       ATTR_VAL_UINT,
       9,
       3},
  };
  for (auto &t : cases) {
    std::vector<unsigned char> b = t.bytes;
    b.push_back(0xee); // a following byte that must not be consumed
    cursor_fixture f(b);
    stackwalk_attr_value v{};
    SCOPED_TRACE("form " + std::to_string(t.form));
    // The address size is fixed at 8 and the string section is empty, so forms that need string
    // data are tested separately.
    ASSERT_EQ(stackwalk_dwarf_read_attribute(t.form, &f.c, t.is_dwarf64,
                                             t.version, 8, nullptr, 0, &v),
              1);
    EXPECT_EQ(v.encoding, t.encoding);
    // Blocks and expressions promise no number, so only their encoding and size are checked.
    // Signed values are compared through the same 64 bits, which is why -1 appears in the table as
    // an unsigned cast.
    if (t.encoding != ATTR_VAL_BLOCK && t.encoding != ATTR_VAL_EXPR) {
      EXPECT_EQ(v.u.uint, t.value);
    }
    // Exact consumption matters because attributes follow one another without separators: one byte
    // too many or too few would garble every later attribute of the entry.
    EXPECT_EQ(f.c.pos - f.data.data(), static_cast<long>(t.used));
    EXPECT_EQ(f.errors, "");
  }
}

TEST(DwarfForms, TextsStayInsideTheirSections) {
  const unsigned char str[] = {'a', 'b', 0, 'c', 'd'}; // "cd" unterminated
  {
    cursor_fixture f({'h', 'i', 0, 0xee});
    stackwalk_attr_value v{};
    ASSERT_EQ(stackwalk_dwarf_read_attribute(DW_FORM_string, &f.c, 0, 4, 8,
                                             nullptr, 0, &v),
              1);
    EXPECT_STREQ(v.u.string, "hi");
    // The terminating NUL is consumed with the text, leaving just the 0xee.
    EXPECT_EQ(f.c.left, 1u);
  }
  {
    // No NUL before the section ends: a failure, never a read past it.
    cursor_fixture f({'h', 'i'});
    stackwalk_attr_value v{};
    EXPECT_EQ(stackwalk_dwarf_read_attribute(DW_FORM_string, &f.c, 0, 4, 8,
                                             nullptr, 0, &v),
              0);
    // Offset 0 shows that the cursor does not move when the terminator is absent.
    EXPECT_EQ(f.errors, "DWARF underflow in .debug_info at 0\n");
  }
  {
    // The section size passed is 3, which ends right after the NUL of "ab"; offset 0 is therefore
    // valid.
    cursor_fixture f({0, 0, 0, 0});
    stackwalk_attr_value v{};
    ASSERT_EQ(
        stackwalk_dwarf_read_attribute(DW_FORM_strp, &f.c, 0, 4, 8, str, 3, &v),
        1);
    EXPECT_STREQ(v.u.string, "ab");
  }
  {
    // Offset 3 equals the section size and is the first one out of range. The message says 4
    // because the four offset bytes have been read before the check fails.
    cursor_fixture f({3, 0, 0, 0});
    stackwalk_attr_value v{};
    EXPECT_EQ(
        stackwalk_dwarf_read_attribute(DW_FORM_strp, &f.c, 0, 4, 8, str, 3, &v),
        0);
    EXPECT_EQ(f.errors, "DW_FORM_strp out of range in .debug_info at 4\n");
  }
}

TEST(DwarfForms, UnknownFormAndTruncatedIndirectChainFail) {
  cursor_fixture f({0});
  stackwalk_attr_value v{};
  // An unknown form has no known size, so the read fails without consuming anything, and the rest
  // of the entry cannot be decoded.
  EXPECT_EQ(stackwalk_dwarf_read_attribute(0x30, &f.c, 0, 4, 8, nullptr, 0, &v),
            0);
  EXPECT_EQ(f.errors, "unrecognized DWARF form in .debug_info at 0\n");

  // Each link takes one byte and names another indirect form, so the chain ends only when the data
  // does, at offset 100000. Following it must not need a stack frame per link, which this length
  // would make costly.
  std::vector<unsigned char> chain(100000, DW_FORM_indirect);
  cursor_fixture g(chain);
  EXPECT_EQ(stackwalk_dwarf_read_attribute(DW_FORM_indirect, &g.c, 0, 4, 8,
                                           nullptr, 0, &v),
            0);
  EXPECT_EQ(g.errors, "DWARF underflow in .debug_info at 100000\n");
}

TEST(DwarfAbbrevs, DirectIndexSearchAndMissingCodes) {
  image im;
  abbrev(im.abbrev, 1, DW_TAG_compile_unit, true,
         {{DW_AT_name, DW_FORM_string}});
  abbrev(im.abbrev, 2, DW_TAG_subprogram, false, {});
  // Code 9 precedes code 5 and both leave gaps, so neither can be found at position code - 1 in a
  // table of four; codes 1 and 2 can.
  abbrev(im.abbrev, 9, DW_TAG_subprogram, false,
         {{DW_AT_low_pc, DW_FORM_addr}});
  abbrev(im.abbrev, 5, DW_TAG_inlined_subroutine, true, {});
  im.abbrev.uleb(0);
  stackwalk_abbrevs t{};
  ASSERT_EQ(stackwalk_dwarf_read_abbrevs(&im.state, 0, im.abbrev.data(),
                                         im.abbrev.size(), 0, collect_error,
                                         nullptr, &t),
            1);
  ASSERT_EQ(t.count, 4u);
  const stackwalk_abbrev *a =
      stackwalk_dwarf_find_abbrev(&t, 2, collect_error, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, &t.abbrevs[1]);
  // The closing pair of zeros is not counted as an attribute, and an abbreviation without
  // attributes has a null array.
  EXPECT_EQ(a->attr_count, 0u);
  EXPECT_EQ(a->attrs, nullptr);
  a = stackwalk_dwarf_find_abbrev(&t, 5, collect_error, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->tag, DW_TAG_inlined_subroutine);
  EXPECT_EQ(a->has_children, 1);
  a = stackwalk_dwarf_find_abbrev(&t, 9, collect_error, nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->attr_count, 1u);
  EXPECT_EQ(a->attrs[0].attr_name, DW_AT_low_pc);
  EXPECT_EQ(a->attrs[0].form, DW_FORM_addr);
  // Code 7 lies between existing codes, so a search that settles for the nearest entry would
  // return the wrong one instead of null.
  EXPECT_EQ(stackwalk_dwarf_find_abbrev(&t, 7, collect_error, nullptr),
            nullptr);
  EXPECT_EQ(im.errors, "invalid abbreviation code\n");

  // An offset equal to the section size already counts as out of range. The message lands behind
  // the earlier one, as the image's error text is never cleared.
  EXPECT_EQ(stackwalk_dwarf_read_abbrevs(&im.state, im.abbrev.size(),
                                         im.abbrev.data(), im.abbrev.size(), 0,
                                         collect_error, nullptr, &t),
            0);
  EXPECT_EQ(im.errors,
            "invalid abbreviation code\nabbrev offset out of range\n");
}

// A unit whose first entry is a compile unit with low/high pc, a line
// program and a name.
void simple_unit(image &im, int version, std::uint64_t low,
                 std::uint64_t length, bool dwarf64 = false) {
  // Every unit refers to the table at offset 0, so a repeated call rewrites that table instead of
  // appending a second one. Units of one image must therefore agree on `dwarf64`, which changes
  // the form of the last attribute.
  im.abbrev.b.clear();
  abbrev(im.abbrev, 1, DW_TAG_compile_unit, false,
         {{DW_AT_name, DW_FORM_string},
          {DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_high_pc, DW_FORM_data4},
          {DW_AT_stmt_list, dwarf64 ? DW_FORM_data8 : DW_FORM_data4}});
  im.abbrev.uleb(0);
  unit_writer u(im.info, version, 0, 8, dwarf64);
  // The abbreviation code comes first, then the values in exactly the order the abbreviation lists
  // them; nothing in the data names them.
  im.info.uleb(1);
  im.info.str("u.c");
  im.info.u64(low);
  // The high pc has a constant form, so it is a length to add to the low pc and not an address.
  im.info.u32(length);
  if (dwarf64)
    im.info.u64(0);
  else
    im.info.u32(0);
  u.end();
}

// A DWARF 5 unit header (length, version, unit type, address size,
// abbreviation offset) and a few bytes of entries.
void dwarf5_unit(image &im) {
  unit_writer u(im.info, 5, 0);
  // The writer has put down 11 bytes: length, version, abbreviation offset and address size.
  // Dropping the last five keeps length and version, and the length field's position stays valid
  // for `end`.
  im.info.b.resize(im.info.size() - 5); // the version 4 layout after it
  im.info.u8(1);                        // DW_UT_compile
  im.info.u8(8);
  im.info.u32(0);
  im.info.raw({1, 0x55, 0x66, 0x77});
  // The patched length is what lets a reader step over the 16-byte unit without understanding its
  // contents.
  u.end();
}

// With no readable unit at all the image has no usable DWARF data.
TEST(DwarfUnits, VersionFiveUnitAloneFailsTheModule) {
  image im;
  // The number 5 alone must cause the rejection, since the rest has the older layout. Offset 6 is
  // just past the four-byte length and the two-byte version.
  simple_unit(im, 5, 0x1000, 0x10);
  EXPECT_EQ(im.add(), 0);
  EXPECT_EQ(im.errors, "unrecognized DWARF version in .debug_info at 6\n");
  EXPECT_EQ(im.state.lines_data, nullptr);

  image two;
  // Two unreadable units still give a single message, for the first.
  dwarf5_unit(two);
  dwarf5_unit(two);
  EXPECT_EQ(two.add(), 0);
  EXPECT_EQ(two.errors, "unrecognized DWARF version in .debug_info at 6\n");
}

// One object of another DWARF version must not cost the program the
// other units: unreadable units are left out, the first one reported.
TEST(DwarfUnits, UnitsOfAnotherVersionAreSkippedAndTheOthersKept) {
  image im;
  dwarf5_unit(im);
  simple_unit(im, 4, 0x1000, 0x10);
  dwarf5_unit(im);
  simple_unit(im, 2, 0x2000, 0x20);
  ASSERT_EQ(im.add(), 1);
  EXPECT_EQ(im.errors, "unrecognized DWARF version in .debug_info at 6\n");
  stackwalk_dwarf_module *m = im.state.lines_data;
  ASSERT_NE(m, nullptr);
  // Both readable units survive although one lies between unreadable units and the other behind
  // them, which requires skipping by the unit's length.
  ASSERT_EQ(m->range_count, 2u);
  EXPECT_EQ(m->ranges[0].low, 0x1000u);
  EXPECT_EQ(m->ranges[0].unit->version, 4);
  EXPECT_EQ(m->ranges[1].low, 0x2000u);
  EXPECT_EQ(m->ranges[1].unit->version, 2);

  // Reported where the first unreadable unit is, wherever that is.
  image later;
  simple_unit(later, 3, 0x1000, 0x10);
  // The first unit takes 32 bytes (11 of header, 21 of entry), so the message is expected at 32 +
  // 6 = 38, an offset within the section and not within the unit.
  std::size_t second = later.info.size();
  dwarf5_unit(later);
  ASSERT_EQ(later.add(), 1);
  EXPECT_EQ(later.errors, "unrecognized DWARF version in .debug_info at " +
                              std::to_string(second + 6) + "\n");
  EXPECT_EQ(later.state.lines_data->range_count, 1u);
}

TEST(DwarfUnits, RelativeHighPcCoversLowPlusLength) {
  // The 64-bit round widens the initial length, the abbreviation offset and the line-program
  // offset, yet must give the same range: 4096 + 64 = 4160.
  for (bool dwarf64 : {false, true}) {
    image im;
    simple_unit(im, 4, 4096, 64, dwarf64);
    ASSERT_EQ(im.add(), 1) << im.errors;
    stackwalk_dwarf_module *m = im.state.lines_data;
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->range_count, 1u);
    EXPECT_EQ(m->ranges[0].low, 4096u);
    EXPECT_EQ(m->ranges[0].high, 4160u);
    EXPECT_EQ(m->ranges[0].unit->is_dwarf64, dwarf64 ? 1 : 0);
    EXPECT_STREQ(m->ranges[0].unit->file_name, "u.c");
  }
}

TEST(DwarfUnits, LoadAddressIsAddedToEveryRange) {
  image im;
  simple_unit(im, 3, 0x1000, 0x10);
  // Both ends move by the load address: 0x1000 becomes 0x55551000, and the exclusive end 0x1010
  // becomes 0x55551010.
  ASSERT_EQ(im.add(0x55550000), 1);
  EXPECT_EQ(im.state.lines_data->ranges[0].low, 0x55551000u);
  EXPECT_EQ(im.state.lines_data->ranges[0].high, 0x55551010u);
}

TEST(DwarfUnits, UnitWithoutCodeRangeIsLeftOutOfTheMap) {
  image im;
  abbrev(im.abbrev, 1, DW_TAG_compile_unit, false,
         {{DW_AT_name, DW_FORM_string}, {DW_AT_stmt_list, DW_FORM_data4}});
  im.abbrev.uleb(0);
  unit_writer u(im.info, 4, 0);
  im.info.uleb(1);
  im.info.str("decl.c");
  im.info.u32(0);
  u.end();
  // A readable unit without addresses is no failure: the module is added with zero ranges, unlike
  // an image in which no unit can be read.
  ASSERT_EQ(im.add(), 1);
  EXPECT_EQ(im.state.lines_data->range_count, 0u);
}

TEST(DwarfUnits, BigEndianUnitsAreRead) {
  image im;
  // Must be set before anything is written, since each value is laid out in the order in force at
  // that moment. The abbreviations need no such flag: they consist of single bytes and LEB128
  // numbers.
  im.info.big_endian = true;
  simple_unit(im, 2, 0x2000, 0x20);
  ASSERT_EQ(im.add(), 1) << im.errors;
  EXPECT_EQ(im.state.lines_data->ranges[0].low, 0x2000u);
  EXPECT_EQ(im.state.lines_data->ranges[0].high, 0x2020u);
}

TEST(DwarfUnits, RangeListsWithBaseSelectionAndTheirErrors) {
  image im;
  abbrev(im.abbrev, 1, DW_TAG_compile_unit, false,
         {{DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_ranges, DW_FORM_sec_offset},
          {DW_AT_stmt_list, DW_FORM_sec_offset}});
  im.abbrev.uleb(0);
  unit_writer u(im.info, 4, 0);
  im.info.uleb(1);
  // The low pc serves as the base for the range list and adds no range itself, so exactly two
  // ranges are expected below.
  im.info.u64(0x1000);
  im.info.u32(0);
  im.info.u32(0);
  u.end();
  im.ranges.u64(0x10); // [0x1010, 0x1020) from the unit's low pc
  im.ranges.u64(0x20);
  im.ranges.u64(~std::uint64_t(0)); // new base 0x8000
  im.ranges.u64(0x8000);
  // A pair starting with 0 is still a range as long as its end is not 0 too: with the new base it
  // becomes [0x8000, 0x8010). Only a pair of two zeros ends the list.
  im.ranges.u64(0);
  im.ranges.u64(0x10);
  im.ranges.u64(0);
  im.ranges.u64(0);
  ASSERT_EQ(im.add(), 1) << im.errors;
  stackwalk_dwarf_module *m = im.state.lines_data;
  ASSERT_EQ(m->range_count, 2u);
  EXPECT_EQ(m->ranges[0].low, 0x1010u);
  EXPECT_EQ(m->ranges[0].high, 0x1020u);
  EXPECT_EQ(m->ranges[1].low, 0x8000u);
  EXPECT_EQ(m->ranges[1].high, 0x8010u);

  image bad;
  bad.abbrev = im.abbrev;
  bad.info = im.info;
  // The start of the pair is read and the end is not there, so the underflow is reported at 8 and
  // the whole module fails.
  bad.ranges.u64(0x10); // no end-of-list pair
  EXPECT_EQ(bad.add(), 0);
  EXPECT_EQ(bad.errors, "DWARF underflow in .debug_ranges at 8\n");

  // Its range section is empty, so even offset 0 lies outside it.
  image far;
  far.abbrev = im.abbrev;
  far.info = im.info;
  EXPECT_EQ(far.add(), 0);
  EXPECT_EQ(far.errors, "ranges offset out of range\n");
}

TEST(DwarfUnits, TouchingRangesMergeOnlyWithinOneUnit) {
  stackwalk_state state{};
  stackwalk_dwarf_unit a{}, b{};
  stackwalk_vec v{nullptr, 0, 0};
  std::string errors;
  errors_out = &errors;
  // The assertion needs a function returning void, and a failure leaves only this lambda, not the
  // test.
  auto add = [&](std::uint64_t low, std::uint64_t high,
                 stackwalk_dwarf_unit *u) {
    stackwalk_unit_range r{low, high, u};
    ASSERT_EQ(stackwalk_dwarf_add_unit_range(&state, 0, r, collect_error,
                                             nullptr, &v),
              1);
  };
  add(0x100, 0x200, &a);
  add(0x200, 0x280, &a); // touching: merged
  // The range so far ends at 0x280, and the one-byte gap is absorbed: the merged range runs
  // through to 0x300, so 0x280 is covered as well.
  add(0x281, 0x300, &a); // one apart: merged
  add(0x300, 0x400, &b); // another unit: kept apart
  auto *r = static_cast<stackwalk_unit_range *>(v.data);
  // The vector counts bytes, so the number of ranges comes from dividing by the element size.
  ASSERT_EQ(v.used / sizeof *r, 2u);
  EXPECT_EQ(r[0].low, 0x100u);
  EXPECT_EQ(r[0].high, 0x300u);
  EXPECT_EQ(r[1].unit, &b);
}

TEST(DwarfUnits, TruncatedInfoFailsWithoutAddingAModule) {
  image im;
  simple_unit(im, 4, 0x1000, 0x10);
  // The length field still announces 28 bytes, but only 25 of the 32 - 3 = 29 remaining follow it.
  im.info.b.resize(im.info.size() - 3);
  EXPECT_EQ(im.add(), 0);
  EXPECT_EQ(im.state.lines_data, nullptr);
  // Only the start of the message is required, so the test does not depend on where the reader
  // notices the cut.
  EXPECT_NE(im.errors.find("DWARF underflow in .debug_info"),
            std::string::npos);
}

} // namespace
