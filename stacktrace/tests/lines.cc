// Tests of line programs and function lookup.
#include "stacktrace/dwarf.h"
#include "stacktrace/tests/dwarf-builder.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace dwarf_test;

enum : std::uint64_t {
  AB_CU = 1,        // compile unit with children
  AB_DECL,          // subprogram: name only (an abstract declaration)
  AB_FUNC,          // subprogram with code and children
  AB_INLINE,        // inlined call with children
  AB_SPEC_FUNC,     // subprogram with code named through a specification
  AB_SPEC_DECL,     // declaration that names its own specification
  AB_BLOCK,         // lexical block with children
  AB_LINKAGE_FUNC,  // subprogram with a name and a linkage name
  AB_INLINE_RANGES, // inlined call with a range list, no children
};

// The compile unit's abbreviation, as compile_unit() writes it.
void compile_unit_abbrev(bytes &a) {
  abbrev(a, AB_CU, DW_TAG_compile_unit, true,
         {{DW_AT_name, DW_FORM_string},
          {DW_AT_comp_dir, DW_FORM_string},
          {DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_high_pc, DW_FORM_data4},
          {DW_AT_stmt_list, DW_FORM_sec_offset}});
}

void standard_abbrevs(bytes &a) {
  compile_unit_abbrev(a);
  abbrev(a, AB_DECL, DW_TAG_subprogram, false, {{DW_AT_name, DW_FORM_string}});
  abbrev(a, AB_FUNC, DW_TAG_subprogram, true,
         {{DW_AT_name, DW_FORM_string},
          {DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_high_pc, DW_FORM_data4}});
  abbrev(a, AB_INLINE, DW_TAG_inlined_subroutine, true,
         {{DW_AT_abstract_origin, DW_FORM_ref4},
          {DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_high_pc, DW_FORM_data4},
          {DW_AT_call_file, DW_FORM_data1},
          {DW_AT_call_line, DW_FORM_data1}});
  abbrev(a, AB_SPEC_FUNC, DW_TAG_subprogram, false,
         {{DW_AT_specification, DW_FORM_ref4},
          {DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_high_pc, DW_FORM_data4}});
  abbrev(a, AB_SPEC_DECL, DW_TAG_subprogram, false,
         {{DW_AT_specification, DW_FORM_ref4}});
  abbrev(a, AB_BLOCK, 0x0b, true, {});
  abbrev(a, AB_LINKAGE_FUNC, DW_TAG_subprogram, false,
         {{DW_AT_name, DW_FORM_string},
          {DW_AT_linkage_name, DW_FORM_string},
          {DW_AT_low_pc, DW_FORM_addr},
          {DW_AT_high_pc, DW_FORM_data4}});
  abbrev(a, AB_INLINE_RANGES, DW_TAG_inlined_subroutine, false,
         {{DW_AT_abstract_origin, DW_FORM_ref4},
          {DW_AT_ranges, DW_FORM_sec_offset},
          {DW_AT_call_file, DW_FORM_data1},
          {DW_AT_call_line, DW_FORM_data1}});
  a.uleb(0);
}

// Writes a compile unit covering [low, low + length) whose line program is
// at line_offset; body writes its children.
void compile_unit(image &im, const char *name, const char *comp_dir,
                  std::uint64_t low, std::uint64_t length,
                  std::uint64_t line_offset,
                  const std::function<void(unit_writer &)> &body) {
  unit_writer u(im.info, 4, 0);
  im.info.uleb(AB_CU);
  im.info.str(name);
  im.info.str(comp_dir);
  im.info.u64(low);
  im.info.u32(length);
  im.info.u32(line_offset);
  body(u);
  im.info.uleb(0);
  u.end();
}

void func(image &im, const char *name, std::uint64_t low, std::uint64_t len) {
  im.info.uleb(AB_FUNC);
  im.info.str(name);
  im.info.u64(low);
  im.info.u32(len);
}

// An abstract declaration named `name`; gives its unit offset.
std::uint64_t decl(image &im, unit_writer &u, const char *name) {
  std::uint64_t at = u.offset();
  im.info.uleb(AB_DECL);
  im.info.str(name);
  return at;
}

// A function with code named through its specification at `spec`.
void spec_func(image &im, std::uint64_t spec, std::uint64_t low,
               std::uint64_t len) {
  im.info.uleb(AB_SPEC_FUNC);
  im.info.u32(spec);
  im.info.u64(low);
  im.info.u32(len);
}

void inlined(image &im, std::uint64_t origin, std::uint64_t low,
             std::uint64_t len, int call_file, int call_line) {
  im.info.uleb(AB_INLINE);
  im.info.u32(origin);
  im.info.u64(low);
  im.info.u32(len);
  im.info.u8(call_file);
  im.info.u8(call_line);
}

// A line program with one row, line 1 of `file` at 0x1000, and a
// sequence that ends at 0x1100.
void one_row_program(bytes &line, const char *file) {
  line_writer l(line, 4, {}, {{file, 0}});
  l.set_address(0x1000);
  l.copy();
  l.advance_pc(0x100);
  l.end_sequence();
  l.end();
}

class DwarfLines : public ::testing::Test {
protected:
  image im;
  void SetUp() override { standard_abbrevs(im.abbrev); }
};

// f (f.c) inlines g at f.c:20, g inlines h at g.h:30, h's code is at g.h:40.
TEST_F(DwarfLines, InlinedCallsAreReportedInnermostFirstWithCallSites) {
  line_writer l(im.line, 4, {"/inc"}, {{"f.c", 0}, {"g.h", 1}});
  l.set_address(0x1000);
  l.advance_line(9);
  l.copy(); // 0x1000 f.c:10
  l.advance_pc(0x20);
  l.set_file(2);
  l.advance_line(30);
  l.copy(); // 0x1020 g.h:40
  l.advance_pc(0x10);
  l.set_file(1);
  l.advance_line(-29);
  l.copy(); // 0x1030 f.c:11
  l.advance_pc(0xd0);
  l.end_sequence();
  l.end();

  compile_unit(im, "f.c", "/src", 0x1000, 0x100, 0, [&](unit_writer &u) {
    std::uint64_t g = decl(im, u, "g");
    std::uint64_t h = decl(im, u, "h");
    func(im, "f", 0x1000, 0x100);
    inlined(im, g, 0x1010, 0x30, 1, 20);
    inlined(im, h, 0x1020, 0x10, 2, 30);
    im.info.uleb(0); // end of h's children
    im.info.uleb(0); // end of g's children
    im.info.uleb(0); // end of f's children
  });
  ASSERT_EQ(im.add(), 1) << im.errors;

  std::vector<reported_frame> want = {{0x1024, "/inc/g.h", 40, "h"},
                                      {0x1024, "/inc/g.h", 30, "g"},
                                      {0x1024, "/src/f.c", 20, "f"}};
  EXPECT_EQ(im.lookup(0x1024), want);
  want = {{0x1014, "/src/f.c", 10, "g"}, {0x1014, "/src/f.c", 20, "f"}};
  EXPECT_EQ(im.lookup(0x1014), want);
  want = {{0x1080, "/src/f.c", 11, "f"}};
  EXPECT_EQ(im.lookup(0x1080), want);
  EXPECT_EQ(im.errors, "");
}

TEST_F(DwarfLines, SpecialOpcodeAdvancesAddressAndLine) {
  // Opcode 0x4B with opcode base 13, line base -5 and line range 14:
  // adjusted 62, address + 4, line + 1.
  for (int version : {2, 3, 4}) {
    image v;
    standard_abbrevs(v.abbrev);
    line_writer l(v.line, version, {}, {{"s.c", 0}});
    l.set_address(0x1000);
    l.copy();
    l.special(0x4b);
    l.advance_pc(4);
    l.end_sequence();
    l.end();
    compile_unit(v, "s.c", "/d", 0x1000, 0x10, 0, [](unit_writer &) {});
    ASSERT_EQ(v.add(), 1) << v.errors;
    EXPECT_EQ(v.lookup(0x1003)[0].line, 1) << "version " << version;
    EXPECT_EQ(v.lookup(0x1004)[0].line, 2) << "version " << version;
    EXPECT_EQ(v.lookup(0x1004)[0].file, "/d/s.c");
    EXPECT_EQ(v.errors, "");
  }
}

TEST_F(DwarfLines, PcBeforeTheFirstRowGetsTheUnitsAbsoluteName) {
  line_writer l(im.line, 4, {}, {{"late.c", 0}});
  l.set_address(0x2050);
  l.copy();
  l.end_sequence();
  l.end();
  compile_unit(im, "late.c", "/src", 0x2000, 0x100, 0, [](unit_writer &) {});
  ASSERT_EQ(im.add(), 1);
  std::vector<reported_frame> want = {{0x2010, "/src/late.c", 0, "(none)"}};
  EXPECT_EQ(im.lookup(0x2010), want);
  want = {{0x9000, "(none)", 0, "(none)"}};
  EXPECT_EQ(im.lookup(0x9000), want) << "a pc in no unit: one empty frame";
}

TEST_F(DwarfLines, FailedLineProgramFallsBackToAnEnclosingUnit) {
  line_writer good(im.line, 4, {}, {{"outer.c", 0}});
  good.set_address(0x3000);
  good.copy();
  good.advance_pc(0x1000);
  good.end_sequence();
  good.end();
  std::uint64_t bad_offset = im.line.size();
  im.line.u32(2);
  im.line.u16(7); // no such line-program version
  compile_unit(im, "outer.c", "/src", 0x3000, 0x1000, 0, [](unit_writer &) {});
  compile_unit(im, "inner.c", "/src", 0x3100, 0x100, bad_offset,
               [](unit_writer &) {});
  compile_unit(im, "alone.c", "/src", 0x5000, 0x100, bad_offset,
               [](unit_writer &) {});
  ASSERT_EQ(im.add(), 1);

  std::vector<reported_frame> want = {{0x3150, "/src/outer.c", 1, "(none)"}};
  EXPECT_EQ(im.lookup(0x3150), want);
  std::string message = "unsupported line number version in .debug_line at " +
                        std::to_string(bad_offset + 6) + "\n";
  EXPECT_EQ(im.errors, message);

  want = {{0x5010, "(none)", 0, "(none)"}};
  EXPECT_EQ(im.lookup(0x5010), want);
  want[0].pc = 0x5020;
  EXPECT_EQ(im.lookup(0x5020), want) << "the failed read is not retried";
  EXPECT_EQ(im.errors, message + message);
}

TEST_F(DwarfLines, BadLineHeadersAndProgramsMarkOnlyTheirUnit) {
  struct {
    const char *what;
    std::function<void(bytes &)> write;
    std::string error;
  } cases[] = {
      {"zero line range",
       [](bytes &b) {
         line_writer l(b, 4, {}, {{"z.c", 0}}, 0);
         l.set_address(0x1000);
         l.copy();
         l.end();
       },
       "zero line range or maximum operations per instruction in line "
       "number program header in .debug_line at 28\n"},
      {"file number past the table",
       [](bytes &b) {
         line_writer l(b, 4, {}, {{"z.c", 0}});
         l.set_file(5);
         l.end();
       },
       "invalid file number in line number program in .debug_line at 39\n"},
      {"directory index past the table",
       [](bytes &b) {
         line_writer l(b, 4, {}, {{"z.c", 3}});
         l.end();
       },
       "invalid directory index in line number program header in "
       ".debug_line at 36\n"},
      {"no rows",
       [](bytes &b) {
         line_writer l(b, 4, {}, {{"z.c", 0}});
         l.set_address(0x1000);
         l.end();
       },
       "no line number entries in line number program in .debug_line at "
       "48\n"},
      {"unterminated file name",
       [](bytes &b) {
         line_writer l(b, 4, {}, {});
         b.b.pop_back(); // the file table's terminator
         b.b.push_back('x');
         b.patch32(6, b.size() - 10);
         l.end();
       },
       "DWARF underflow in .debug_line at 29\n"},
  };
  for (auto &t : cases) {
    image v;
    standard_abbrevs(v.abbrev);
    t.write(v.line);
    compile_unit(v, "z.c", "/d", 0x1000, 0x100, 0, [&](unit_writer &) {
      func(v, "zf", 0x1000, 0x100);
      v.info.uleb(0);
    });
    ASSERT_EQ(v.add(), 1) << t.what;
    std::vector<reported_frame> want = {{0x1010, "(none)", 0, "(none)"}};
    EXPECT_EQ(v.lookup(0x1010), want) << t.what;
    EXPECT_EQ(v.errors, t.error) << t.what;
  }

  image far;
  standard_abbrevs(far.abbrev);
  compile_unit(far, "z.c", "/d", 0x1000, 0x100, 0, [](unit_writer &) {});
  ASSERT_EQ(far.add(), 1);
  std::vector<reported_frame> none = {{0x1010, "(none)", 0, "(none)"}};
  EXPECT_EQ(far.lookup(0x1010), none);
  EXPECT_EQ(far.lookup(0x1010), none) << "the unit is marked, not re-read";
  EXPECT_EQ(far.errors, "unit line offset out of range\n");
}

TEST_F(DwarfLines, CallFileZeroGivesAnEmptyCallerFile) {
  one_row_program(im.line, "c.c");
  compile_unit(im, "c.c", "/d", 0x1000, 0x100, 0, [&](unit_writer &u) {
    std::uint64_t k = decl(im, u, "k");
    func(im, "outer", 0x1000, 0x100);
    inlined(im, k, 0x1000, 0x10, 0, 7);
    im.info.uleb(0);
    im.info.uleb(0);
  });
  ASSERT_EQ(im.add(), 1);
  std::vector<reported_frame> want = {{0x1004, "/d/c.c", 1, "k"},
                                      {0x1004, "", 7, "outer"}};
  EXPECT_EQ(im.lookup(0x1004), want);
}

TEST_F(DwarfLines, LinkageNamesWinAndSpecificationsNameTheirFunction) {
  one_row_program(im.line, "n.c");
  compile_unit(im, "n.c", "/d", 0x1000, 0x100, 0, [&](unit_writer &u) {
    std::uint64_t method = decl(im, u, "method");
    spec_func(im, method, 0x1000, 0x10);
    im.info.uleb(AB_LINKAGE_FUNC);
    im.info.str("plain");
    im.info.str("_Z5plainv");
    im.info.u64(0x1010);
    im.info.u32(0x10);
  });
  ASSERT_EQ(im.add(), 1);
  EXPECT_EQ(im.lookup(0x1004)[0].function, "method");
  EXPECT_EQ(im.lookup(0x1014)[0].function, "_Z5plainv");
  EXPECT_EQ(im.errors, "");
}

// Compilers write the methods of lambdas and local classes inside the
// entry of the function that encloses them, at any depth; their code lies
// outside that function's ranges and is found all the same, with the calls
// inlined into it.
TEST_F(DwarfLines, FunctionsNestedAtAnyDepthAreFound) {
  one_row_program(im.line, "n.cc");
  compile_unit(im, "n.cc", "/d", 0x1000, 0x100, 0, [&](unit_writer &u) {
    std::uint64_t k = decl(im, u, "k");
    func(im, "outer", 0x1000, 0x40);
    func(im, "lambda", 0x1080, 0x20); // child of outer
    im.info.uleb(AB_BLOCK);
    func(im, "deep", 0x10c0, 0x10); // in a block inside lambda
    inlined(im, k, 0x10c4, 0x4, 1, 9);
    im.info.uleb(0); // end of k's children
    im.info.uleb(0); // end of deep's children
    im.info.uleb(0); // end of the block
    im.info.uleb(0); // end of lambda's children
    im.info.uleb(0); // end of outer's children
  });
  ASSERT_EQ(im.add(), 1) << im.errors;
  struct {
    std::uintptr_t pc;
    std::vector<std::string> functions; // innermost first
  } cases[] = {
      {0x1010, {"outer"}},     {0x1084, {"lambda"}}, {0x10c0, {"deep"}},
      {0x10c5, {"k", "deep"}}, {0x1060, {"(none)"}}, // between outer and lambda
  };
  for (auto &t : cases) {
    std::vector<std::string> got;
    for (const reported_frame &f : im.lookup(t.pc))
      got.push_back(f.function);
    EXPECT_EQ(got, t.functions) << std::hex << t.pc;
  }
  EXPECT_EQ(im.errors, "");
}

// Which name a function entry gets from its own attributes and the entries
// it refers to, in every attribute order: a linkage name always wins.
TEST(DwarfFunctionNames, LinkageNameWinsWhateverTheAttributeOrder) {
  enum : std::uint64_t { D_NAME = 2, D_LINKAGE, D_SPEC_THEN_NAME, F_CASE };
  const std::pair<int, int> name{DW_AT_name, DW_FORM_string},
      linkage{DW_AT_linkage_name, DW_FORM_string},
      mips_linkage{DW_AT_MIPS_linkage_name, DW_FORM_string},
      spec{DW_AT_specification, DW_FORM_ref4},
      origin{DW_AT_abstract_origin, DW_FORM_ref4};
  struct {
    const char *what;
    std::vector<std::pair<int, int>> attrs;
    bool refer_to_linkage_chain; // refer to D_SPEC_THEN_NAME, else D_NAME
    const char *want;
  } cases[] = {
      {"linkage then specification", {linkage, spec}, false, "_Z3ownv"},
      {"linkage then abstract origin", {linkage, origin}, false, "_Z3ownv"},
      {"MIPS linkage then specification",
       {mips_linkage, spec},
       false,
       "_Z3ownv"},
      {"specification then linkage", {spec, linkage}, false, "_Z3ownv"},
      {"name then linkage", {name, linkage}, false, "_Z3ownv"},
      {"linkage then name", {linkage, name}, false, "_Z3ownv"},
      {"specification then name", {spec, name}, false, "decl"},
      {"name then abstract origin", {name, origin}, false, "decl"},
      {"name alone", {name}, false, "own"},
      // The referred entry's own name follows its specification, whose
      // target carries the linkage name.
      {"specification of a specification", {spec}, true, "_Z5innerv"},
      {"name then specification of a specification",
       {name, spec},
       true,
       "_Z5innerv"},
      {"linkage then specification of a specification",
       {linkage, spec},
       true,
       "_Z3ownv"},
  };
  for (auto &t : cases) {
    SCOPED_TRACE(t.what);
    image im;
    compile_unit_abbrev(im.abbrev);
    abbrev(im.abbrev, D_NAME, DW_TAG_subprogram, false, {name});
    abbrev(im.abbrev, D_LINKAGE, DW_TAG_subprogram, false, {name, linkage});
    abbrev(im.abbrev, D_SPEC_THEN_NAME, DW_TAG_subprogram, false, {spec, name});
    std::vector<std::pair<int, int>> attrs = t.attrs;
    attrs.push_back({DW_AT_low_pc, DW_FORM_addr});
    attrs.push_back({DW_AT_high_pc, DW_FORM_data4});
    im.abbrev.uleb(F_CASE);
    im.abbrev.uleb(DW_TAG_subprogram);
    im.abbrev.u8(0);
    for (auto [n, f] : attrs) {
      im.abbrev.uleb(n);
      im.abbrev.uleb(f);
    }
    im.abbrev.raw({0, 0, 0});
    one_row_program(im.line, "n.cc");
    compile_unit(im, "n.cc", "/d", 0x1000, 0x100, 0, [&](unit_writer &u) {
      std::uint64_t plain = u.offset();
      im.info.uleb(D_NAME);
      im.info.str("decl");
      std::uint64_t inner = u.offset();
      im.info.uleb(D_LINKAGE);
      im.info.str("inner");
      im.info.str("_Z5innerv");
      std::uint64_t chain = u.offset();
      im.info.uleb(D_SPEC_THEN_NAME);
      im.info.u32(inner);
      im.info.str("chain");
      im.info.uleb(F_CASE);
      for (auto [n, f] : t.attrs) {
        if (f == DW_FORM_ref4)
          im.info.u32(t.refer_to_linkage_chain ? chain : plain);
        else
          im.info.str(n == DW_AT_name ? "own" : "_Z3ownv");
      }
      im.info.u64(0x1000);
      im.info.u32(0x10);
    });
    ASSERT_EQ(im.add(), 1) << im.errors;
    std::vector<reported_frame> got = im.lookup(0x1004);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].function, t.want);
    EXPECT_EQ(im.errors, "");
  }
}

TEST_F(DwarfLines, MalformedEntriesCannotRecurseWithoutBound) {
  one_row_program(im.line, "m.c");
  compile_unit(im, "m.c", "/d", 0x1000, 0x100, 0, [&](unit_writer &u) {
    // A declaration whose specification is itself.
    std::uint64_t self = u.offset();
    im.info.uleb(AB_SPEC_DECL);
    im.info.u32(self);
    spec_func(im, self, 0x1000, 0x10);
  });
  ASSERT_EQ(im.add(), 1);
  std::vector<reported_frame> want = {{0x1004, "/d/m.c", 1, "(none)"}};
  EXPECT_EQ(im.lookup(0x1004), want);
  // Both entries follow the loop (the declaration is a subprogram too), and
  // each gives up once.
  EXPECT_EQ(im.errors, "abstract origin or specification chain too long\n"
                       "abstract origin or specification chain too long\n");

  image deep;
  standard_abbrevs(deep.abbrev);
  deep.line = im.line;
  compile_unit(deep, "m.c", "/d", 0x1000, 0x100, 0, [&](unit_writer &) {
    func(deep, "top", 0x1000, 0x100);
    for (int i = 0; i < 100000; ++i)
      deep.info.uleb(AB_BLOCK);
  });
  ASSERT_EQ(deep.add(), 1);
  // The unit keeps its lines but has no function names.
  EXPECT_EQ(deep.lookup(0x1004), want);
  EXPECT_NE(deep.errors.find("DWARF entries nested too deeply in .debug_info"),
            std::string::npos)
      << deep.errors;
}

// Another compiler splits inlined calls into interleaved range lists, some
// beginning with an empty range: [0x1012, 0x1012) sorts after
// [0x1012, 0x1015) and, kept, would send the bisection search for 0x1014
// past the range of b.
TEST_F(DwarfLines, EmptyRangesDoNotHideTheirNeighbours) {
  one_row_program(im.line, "e.c");
  auto list = [&](std::initializer_list<std::pair<int, int>> ranges) {
    std::uint64_t at = im.ranges.size();
    for (auto [low, high] : ranges) {
      im.ranges.u64(low);
      im.ranges.u64(high);
    }
    im.ranges.u64(0);
    im.ranges.u64(0);
    return at;
  };
  // Offsets from the unit's low pc, 0x1000.
  std::uint64_t a_ranges = list({{0x12, 0x12}, {0x15, 0x1b}});
  std::uint64_t b_ranges = list({{0x12, 0x15}, {0x1b, 0x2f}});
  compile_unit(im, "e.c", "/d", 0x1000, 0x100, 0, [&](unit_writer &u) {
    std::uint64_t a = decl(im, u, "a");
    std::uint64_t b = decl(im, u, "b");
    func(im, "f", 0x1000, 0x100);
    for (auto [origin, ranges] : {std::pair{a, a_ranges}, {b, b_ranges}}) {
      im.info.uleb(AB_INLINE_RANGES);
      im.info.u32(origin);
      im.info.u32(ranges);
      im.info.u8(1);
      im.info.u8(9);
    }
    im.info.uleb(0);
  });
  ASSERT_EQ(im.add(), 1) << im.errors;
  for (std::uintptr_t pc : {0x1012, 0x1014, 0x101b, 0x102e}) {
    std::vector<reported_frame> got = im.lookup(pc);
    ASSERT_EQ(got.size(), 2u) << std::hex << pc;
    EXPECT_EQ(got[0].function, "b") << std::hex << pc;
  }
  EXPECT_EQ(im.lookup(0x1016)[0].function, "a");
  EXPECT_EQ(im.lookup(0x1030).size(), 1u);
}

TEST(DwarfLineOrder, EqualPcsKeepTheirOrderAndTheLastRowWins) {
  image im;
  standard_abbrevs(im.abbrev);
  line_writer l(im.line, 4, {}, {{"o.c", 0}});
  l.set_address(0x1010); // a later sequence first
  l.advance_line(49);
  l.copy(); // 0x1010 line 50
  l.advance_pc(0x10);
  l.end_sequence();
  l.set_address(0x1000);
  l.copy(); // 0x1000 line 1
  l.advance_line(1);
  l.copy(); // 0x1000 line 2, same address: the later row counts
  l.advance_pc(0x10);
  l.end_sequence();
  l.end();
  compile_unit(im, "o.c", "/d", 0x1000, 0x20, 0, [](unit_writer &) {});
  ASSERT_EQ(im.add(), 1);
  EXPECT_EQ(im.lookup(0x1004)[0].line, 2);
  EXPECT_EQ(im.lookup(0x1014)[0].line, 50);
}

} // namespace
