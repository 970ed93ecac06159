// The generated option table against the lists it is made from: counts,
// invariants the lookup relies on, and sample rows of every list.
//
// The generated option code as the handlers meet it: implied warnings of
// the common class (through the common handler), the per-language implied
// handlers, and the enumerated setters and getters.
#include "options/options.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "diagnostics/diagnostic.h"
#include "diagnostics/location.h"
#include "options/opts-common.h"
#include "options/tests/options-fixture.h"
#include "support/vec.h"

namespace {

// Finds a row by its full text, leading dash included, with a plain scan that does not depend on
// the sort order being tested. For an unknown text it records a failure and returns 0 rather than
// opt_count, so callers can still subscript opt_table with the result and the test goes on with
// the first row.
std::size_t row(const char *text) {
  for (std::size_t i = 0; i < opt_count; ++i)
    if (std::strcmp(opt_table[i].text, text) == 0)
      return i;
  ADD_FAILURE() << "no row " << text;
  return 0;
}

// Gives absent texts a printable marker, so two null pointers compare equal while a null and an
// empty string stay different.
const char *text_or_none(const char *t) { return t ? t : "(none)"; }

// Tallies the properties of all rows by name, then compares the tallies with fixed totals, so an
// added, dropped or changed row shows up under the property it touched. The counters overlap,
// since one row can count as joined, warning and common at once. The kind counters do not: each
// row adds to exactly one, and the seven listed kinds add up to 1292.
TEST(OptionTable, CountsOfFlagsBitsAndKinds) {
  std::map<std::string, int> got;
  std::set<std::uint16_t> fields;
  for (std::size_t i = 0; i < opt_count; ++i) {
    const opt_record &r = opt_table[i];
    // The comparison yields 0 or 1, and operator[] starts a missing counter at zero, so no counter
    // needs setting up.
    got["help"] += r.help != nullptr;
    // The null check has to come first, because rows without help text would otherwise be handed
    // to strchr.
    got["help tab"] += r.help && std::strchr(r.help, '\t');
    got["language"] += (r.flags & OPT_LANG_ALL_MASK) != 0;
    got["warning"] += (r.flags & OPT_CLASS_WARNING) != 0;
    got["optimization"] += (r.flags & OPT_CLASS_OPTIMIZATION) != 0;
    got["driver"] += (r.flags & OPT_CLASS_DRIVER) != 0;
    got["target"] += (r.flags & OPT_CLASS_TARGET) != 0;
    got["common"] += (r.flags & OPT_CLASS_COMMON) != 0;
    got["params"] += (r.flags & OPT_CLASS_PARAMS) != 0;
    got["joined"] += (r.flags & OPT_JOINED) != 0;
    got["separate"] += (r.flags & OPT_SEPARATE) != 0;
    got["undocumented"] += (r.flags & OPT_UNDOCUMENTED) != 0;
    // The mask is 1 << 25, written as a literal; exactly one row is expected to carry it.
    got["bit 25"] += (r.flags & 0x2000000) != 0;
    // opt_count is one past the last row and serves as the "no row" index, here for the back chain
    // and in SampleRows for the alias target.
    got["back chain"] += r.back_chain != opt_count;
    got["no variable"] += r.var_offset == OPT_NO_VARIABLE;
    got["reject_negative"] += r.bits.reject_negative;
    got["missing_ok"] += r.bits.missing_ok;
    got["uinteger"] += r.bits.uinteger;
    got["wide_value"] += r.bits.wide_value;
    got["report"] += r.bits.report;
    got["to_lower"] += r.bits.to_lower;
    got["separate_nargs"] += r.bits.separate_nargs;
    // An ignored row holds a special marker in alias_target instead of a row index, so that field
    // must be compared with the marker before it is used as a subscript.
    got["ignored"] += r.alias_target == OPT_SPECIAL_IGNORE;
    got["kind " + std::to_string(r.var_kind)]++;
    // Leaves the no-variable marker out of the set, which would otherwise count it as one more
    // field.
    if (r.var_offset != OPT_NO_VARIABLE)
      fields.insert(r.var_offset);
  }
  const std::map<std::string, int> want = {
      {"help", 964},         {"help tab", 106},
      {"language", 586},     {"warning", 189},
      {"optimization", 195}, {"driver", 159},
      {"target", 147},       {"common", 451},
      {"params", 0},         {"joined", 219},
      {"separate", 93},      {"undocumented", 41},
      {"bit 25", 1},         {"back chain", 62},
      {"no variable", 578},  {"reject_negative", 218},
      {"missing_ok", 38},    {"uinteger", 48},
      {"wide_value", 44},    {"report", 337},
      {"to_lower", 0},       {"separate_nargs", 0},
      {"ignored", 41},       {"kind 0", 952},
      {"kind 1", 55},        {"kind 2", 5},
      {"kind 3", 40},        {"kind 4", 205},
      {"kind 5", 17},        {"kind 6", 18}};
  for (const auto &[name, count] : want)
    EXPECT_EQ(got[name], count) << name;
  // Rows can share a variable, as -fPIC and -fpic do, so there are fewer distinct offsets than
  // rows with a variable: 1292 rows less 578 without one leaves 714 rows on 620 fields.
  EXPECT_EQ(fields.size(), 620u);
}

// Checks the order and the links that finding an option by its text depends on. ASSERT is used
// inside the loop so that the first broken row ends the test instead of flooding the output with
// follow-on failures.
TEST(OptionTable, InvariantsOfTheLookup) {
  // In ASCII '#' sorts below '-' and below letters and digits, which puts "-###" ahead of even the
  // double-dash rows.
  EXPECT_STREQ(opt_table[0].text, "-###");
  EXPECT_STREQ(opt_table[opt_count - 1].text, "-z");
  for (std::size_t i = 0; i < opt_count; ++i) {
    const opt_record &r = opt_table[i];
    // text_len leaves out the leading dash: "-o" has length 1. Code that compares whole texts must
    // therefore add 1, as the prefix check below does.
    ASSERT_EQ(r.text_len, std::strlen(r.text) - 1) << r.text;
    if (i + 1 < opt_count) {
      // Strictly less, so a duplicated text fails as well as a misplaced one.
      ASSERT_LT(std::strcmp(r.text, opt_table[i + 1].text), 0) << r.text;
    }
    // The back chain is the longest joined proper prefix.
    std::size_t want = opt_count;
    // Works out the expected link by trying every row as a prefix, without using the sort order or
    // the stored chains, so an error in either cannot hide itself.
    for (std::size_t j = 0; j < opt_count; ++j) {
      const opt_record &p = opt_table[j];
      // The shorter length makes the prefix a proper one, and the strict comparison keeps the
      // longest found so far. For "-fdump-passes" (length 12) the row "-fdump-" (length 6) is
      // compared over 7 characters, dash included. Testing want against opt_count first keeps
      // opt_table[want] from being read past the end while nothing has matched.
      if ((p.flags & OPT_JOINED) && p.text_len < r.text_len &&
          std::strncmp(p.text, r.text, p.text_len + 1) == 0 &&
          (want == opt_count || p.text_len > opt_table[want].text_len))
        want = j;
    }
    // Where no joined row is a prefix, want is still opt_count, which is also what the row must
    // store.
    ASSERT_EQ(r.back_chain, want) << r.text;
    // -W, -f and -m rows with a negative form have a negation link.
    char c = r.text[1];
    // A link is an index into the table and -1 means none, hence the signed check for zero or
    // more. A row such as -fcompare-debug-second, whose link is -1, passes because it has to
    // reject its negative form.
    if ((c == 'W' || c == 'f' || c == 'm') && !r.bits.reject_negative) {
      ASSERT_GE(r.neg_index, 0) << r.text;
    }
  }
  // A known pair, spelled out in case the loop and the table were wrong in the same way.
  EXPECT_EQ(opt_table[row("-fdump-passes")].back_chain, row("-fdump-"));
}

// Options that cancel one another are linked in a ring through neg_index: -fPIC leads to -fPIE,
// then -fpic, then -fpie and back to -fPIC. The order inside each list is the order of the links,
// so sorting a list or inserting a name in the wrong place breaks the test.
TEST(OptionTable, NegationGroupsAreCycles) {
  const std::vector<std::vector<const char *>> groups = {
      {"-Qn", "-Qy"},
      {"-cpp", "-nocpp"},
      {"-fPIC", "-fPIE", "-fpic", "-fpie"},
      {"-fuse-ld=quv", "-fuse-ld=zilt"},
      {"-gcoff", "-gdwarf-", "-gstabs", "-gstabs+", "-gvms", "-gxcoff",
       "-gxcoff+"},
      {"-m32", "-m64"},
      {"-mbionic", "-mzeblibc", "-muclibc"},
      {"-pie", "-shared"}};
  // The remainder sends the last member back to the first; in a pair such as -m32 and -m64 the two
  // rows point at each other. The cast matches the signed type of neg_index.
  for (const auto &g : groups)
    for (std::size_t i = 0; i < g.size(); ++i)
      EXPECT_EQ(opt_table[row(g[i])].neg_index, (int)row(g[(i + 1) % g.size()]))
          << g[i];
  // A row may also be a ring of one: it points at itself and so cancels just earlier uses of the
  // same option.
  for (const char *t :
       {"-Wl,", "-Wa,", "-Wp,", "-fcompare-debug", "-Wall", "-mvsx"})
    EXPECT_EQ(opt_table[row(t)].neg_index, (int)row(t)) << t;
  // These rows are in no ring at all, which -1 marks. That differs from pointing at oneself.
  for (const char *t : {"-o", "-fcompare-debug-second", "-std=c99", "-static"})
    EXPECT_EQ(opt_table[row(t)].neg_index, -1) << t;
}

// Sample rows of the driver table and of the other lists.
struct row_case {
  // The exact row text, since "--sysroot" and "--sysroot=" are separate rows with different flags.
  const char *text;
  std::uint32_t flags_set;   // must be set
  std::uint32_t flags_clear; // must be clear
  const char *alias;         // alias target text, "" for none, "IGNORE"
  // Arguments handed to the alias target for the positive and the negative form, null where the
  // row has none. -Wformat becomes -Wformat= with "1", and its negative form gives "0".
  const char *alias_arg, *neg_alias_arg;
  // Checked even for rows that set no variable: -### has none and still carries the boolean kind.
  int kind;
  // Message texts as stored, with %qs and %< %> still in them, because formatting happens when
  // they are reported.
  const char *missing, *warn;
};

// Compares chosen rows field by field. The driver rows come first; from -Wformat on, each case
// lists the driver class among the bits that must be clear, so a row slipping into the wrong list
// is noticed.
TEST(OptionTable, SampleRows) {
  constexpr std::uint32_t D = OPT_CLASS_DRIVER, C = OPT_CLASS_COMMON,
                          J = OPT_JOINED, S = OPT_SEPARATE,
                          U = OPT_UNDOCUMENTED;
  // Flag bits named in neither mask are not checked. Joined and separate are often given as one
  // set and one clear, because that pair decides where an argument is looked for: "--sysroot"
  // takes the next word, "--sysroot=" the rest of its own.
  const row_case cases[] = {
      {"-###", D, J | S | C, "", nullptr, nullptr, OPT_VAR_BOOLEAN, nullptr,
       nullptr},
      {"--entry", D | S, J, "-e", nullptr, nullptr, OPT_VAR_STRING, nullptr,
       nullptr},
      {"--for-linker=", D | J, S, "-Xlinker", nullptr, nullptr, OPT_VAR_STRING,
       nullptr, nullptr},
      {"--help", D | C, J, "", nullptr, nullptr, OPT_VAR_BOOLEAN, nullptr,
       nullptr},
      {"--output=", D | C | J | OPT_LANG_C, S, "-o", nullptr, nullptr,
       OPT_VAR_STRING, "missing filename after %qs", nullptr},
      {"--preprocess", D | U, J | S, "-E", nullptr, nullptr, OPT_VAR_BOOLEAN,
       nullptr, nullptr},
      {"--sysroot", D | S, J, "--sysroot=", nullptr, nullptr, OPT_VAR_STRING,
       nullptr, nullptr},
      {"--sysroot=", D | J, S, "", nullptr, nullptr, OPT_VAR_STRING, nullptr,
       nullptr},
      {"-D", D | J | S | OPT_LANG_C, C, "", nullptr, nullptr, OPT_VAR_STRING,
       "macro name missing after %qs", nullptr},
      {"-F", D | J | S, C, "", nullptr, nullptr, OPT_VAR_STRING,
       "missing path after %qs", nullptr},
      {"-L", D | J | S | OPT_LANG_GO, C, "", nullptr, nullptr, OPT_VAR_STRING,
       nullptr, nullptr},
      {"-fhelp", D | C, J, "--help", nullptr, nullptr, OPT_VAR_BOOLEAN, nullptr,
       nullptr},
      {"-fwpa", D | OPT_LANG_LTO, C, "", nullptr, nullptr, OPT_VAR_BOOLEAN,
       nullptr, nullptr},
      {"-o", D | C | J | S | OPT_LANG_GO, 0, "", nullptr, nullptr,
       OPT_VAR_STRING, "missing filename after %qs", nullptr},
      {"-x", D | J | S, C, "", nullptr, nullptr, OPT_VAR_STRING, nullptr,
       nullptr},
      {"-Wformat", 0, D, "-Wformat=", "1", "0", OPT_VAR_BOOLEAN, nullptr,
       nullptr},
      {"-fstack-check", 0, D, "-fstack-check=", "specific", "no",
       OPT_VAR_BOOLEAN, nullptr, nullptr},
      {"-flive-patching", 0, D, "-flive-patching=", "inline-clone", nullptr,
       OPT_VAR_BOOLEAN, nullptr, nullptr},
      {"--include-barrier", 0, D, "-I", "-", nullptr, OPT_VAR_BOOLEAN, nullptr,
       nullptr},
      {"-fhandle-exceptions", 0, D, "-fexceptions", nullptr, nullptr,
       OPT_VAR_BOOLEAN, nullptr,
       "-fhandle-exceptions has been renamed -fexceptions (and is now on by "
       "default)"},
      {"-fxref", 0, D, "IGNORE", nullptr, nullptr, OPT_VAR_BOOLEAN, nullptr,
       "switch %qs is no longer supported"},
      {"-mfused-madd", U | OPT_CLASS_TARGET, D, "-ffp-contract=", "fast", "off",
       OPT_VAR_BOOLEAN, nullptr,
       "%<-mfused-madd%> is deprecated; use %<-ffp-contract=%> instead"},
      {"-mpowerpc", U | OPT_CLASS_TARGET, D, "IGNORE", nullptr, nullptr,
       OPT_VAR_BOOLEAN, nullptr, nullptr},
      {"-mcpu=", J | OPT_CLASS_TARGET, D, "", nullptr, nullptr, OPT_VAR_ENUM,
       nullptr, nullptr},
      {"-misel", OPT_CLASS_TARGET, D, "", nullptr, nullptr, OPT_VAR_BIT_SET,
       nullptr, nullptr},
      {"-mhard-float", OPT_CLASS_TARGET, D, "", nullptr, nullptr,
       OPT_VAR_BIT_CLEAR, nullptr, nullptr},
      {"-fdump-", J, D, "", nullptr, nullptr, OPT_VAR_DEFER, nullptr, nullptr},
      {"-A", J | S, D, "", nullptr, nullptr, OPT_VAR_STRING,
       "assertion missing after %qs", nullptr},
      {"-MT", J | S, D, "", nullptr, nullptr, OPT_VAR_STRING,
       "missing makefile target after %qs", nullptr},
  };
  for (const row_case &c : cases) {
    // Puts the option text into every failure message from this pass, as the expectations below do
    // not print it themselves.
    SCOPED_TRACE(c.text);
    const opt_record &r = opt_table[row(c.text)];
    // Comparing with the whole mask demands all of its bits; a plain non-zero test would be
    // satisfied by one of them.
    EXPECT_EQ(r.flags & c.flags_set, c.flags_set);
    EXPECT_EQ(r.flags & c.flags_clear, 0u);
    // The two special spellings must be sorted out before row() is called, since neither is an
    // option text and row() would report a failure for it.
    if (std::strcmp(c.alias, "") == 0)
      EXPECT_EQ(r.alias_target, opt_count);
    else if (std::strcmp(c.alias, "IGNORE") == 0)
      EXPECT_EQ(r.alias_target, OPT_SPECIAL_IGNORE);
    else
      EXPECT_EQ(r.alias_target, row(c.alias));
    EXPECT_STREQ(text_or_none(r.alias_arg), text_or_none(c.alias_arg));
    EXPECT_STREQ(text_or_none(r.neg_alias_arg), text_or_none(c.neg_alias_arg));
    EXPECT_EQ(r.var_kind, c.kind);
    EXPECT_STREQ(text_or_none(r.missing_arg_msg), text_or_none(c.missing));
    EXPECT_STREQ(text_or_none(r.warn_msg), text_or_none(c.warn));
  }
}

// Works in both directions: a driver row missing from the map must have no variable, and a listed
// one must have a variable of the stated kind. With 24 names in the map, at least 135 of the 159
// driver rows have to be without one.
TEST(OptionTable, DriverRowsAndTheirVariables) {
  // The driver rows that set a field of the option-value record, with
  // their kinds; every other driver row sets none.
  const std::map<std::string, int> with_variable = {
      {"--help", OPT_VAR_BOOLEAN},
      {"--no-sysroot-suffix", OPT_VAR_BOOLEAN},
      {"-E", OPT_VAR_BOOLEAN},
      {"-fcompare-debug-second", OPT_VAR_BOOLEAN},
      {"-fcompare-debug=", OPT_VAR_STRING},
      {"-fwpa", OPT_VAR_BOOLEAN},
      {"-gno-split-dwarf", OPT_VAR_EQUAL},
      {"-gsplit-dwarf", OPT_VAR_EQUAL},
      {"-o", OPT_VAR_STRING},
      {"-pass-exit-codes", OPT_VAR_BOOLEAN},
      {"-pipe", OPT_VAR_BOOLEAN},
      {"-print-file-name=", OPT_VAR_STRING},
      {"-print-multi-directory", OPT_VAR_BOOLEAN},
      {"-print-multi-lib", OPT_VAR_BOOLEAN},
      {"-print-multi-os-directory", OPT_VAR_BOOLEAN},
      {"-print-multiarch", OPT_VAR_BOOLEAN},
      {"-print-prog-name=", OPT_VAR_STRING},
      {"-print-search-dirs", OPT_VAR_BOOLEAN},
      {"-print-sysroot", OPT_VAR_BOOLEAN},
      {"-print-sysroot-headers-suffix", OPT_VAR_BOOLEAN},
      {"-time", OPT_VAR_BOOLEAN},
      {"-undef", OPT_VAR_BOOLEAN},
      {"-v", OPT_VAR_BOOLEAN},
      {"-wrapper", OPT_VAR_STRING}};
  int driver_rows = 0;
  for (std::size_t i = 0; i < opt_count; ++i) {
    const opt_record &r = opt_table[i];
    if (!(r.flags & OPT_CLASS_DRIVER))
      continue;
    ++driver_rows;
    // The key is a std::string, so the search compares the text and not the address of the table's
    // literal.
    auto it = with_variable.find(r.text);
    if (it == with_variable.end()) {
      EXPECT_EQ(r.var_offset, OPT_NO_VARIABLE) << r.text;
    } else {
      EXPECT_NE(r.var_offset, OPT_NO_VARIABLE) << r.text;
      EXPECT_EQ(r.var_kind, it->second) << r.text;
    }
  }
  // The same total as the "driver" tally in CountsOfFlagsBitsAndKinds; a change to the driver list
  // has to update both.
  EXPECT_EQ(driver_rows, 159);
}

// The 44 options that work on the shared isa_flags word. They cover bits 0 to 37 without a gap;
// the six rows beyond those 38 bits are second names or opposites, such as -mlittle-endian, -mbig
// and -mbig-endian, which share 0x4 with -mlittle.
TEST(OptionTable, TargetIsaWordRows) {
  const struct {
    const char *option;
    // 64 bits wide because the masks run past 32 bits: -mvsx-timode is 0x2000000000, bit 37.
    std::int64_t bit;
    // A bit-clear row is the opposite spelling of a bit-set one: -msoft-float sets 0x400 and
    // -mhard-float clears the same bit.
    int kind;
  } cases[] = {
      {"-m64", 0x1, OPT_VAR_BIT_SET},
      {"-m32", 0x1, OPT_VAR_BIT_CLEAR},
      {"-maltivec", 0x2, OPT_VAR_BIT_SET},
      {"-mlittle", 0x4, OPT_VAR_BIT_SET},
      {"-mlittle-endian", 0x4, OPT_VAR_BIT_SET},
      {"-mbig", 0x4, OPT_VAR_BIT_CLEAR},
      {"-mbig-endian", 0x4, OPT_VAR_BIT_CLEAR},
      {"-mcmpb", 0x8, OPT_VAR_BIT_SET},
      {"-mcrypto", 0x10, OPT_VAR_BIT_SET},
      {"-mdirect-move", 0x20, OPT_VAR_BIT_SET},
      {"-mdlmzb", 0x40, OPT_VAR_BIT_SET},
      {"-meabi", 0x80, OPT_VAR_BIT_SET},
      {"-mfprnd", 0x100, OPT_VAR_BIT_SET},
      {"-mhard-dfp", 0x200, OPT_VAR_BIT_SET},
      {"-msoft-float", 0x400, OPT_VAR_BIT_SET},
      {"-mhard-float", 0x400, OPT_VAR_BIT_CLEAR},
      {"-mhtm", 0x800, OPT_VAR_BIT_SET},
      {"-misel", 0x1000, OPT_VAR_BIT_SET},
      {"-mmfcrf", 0x2000, OPT_VAR_BIT_SET},
      {"-mmfpgpr", 0x4000, OPT_VAR_BIT_SET},
      {"-mminimal-toc", 0x8000, OPT_VAR_BIT_SET},
      {"-mmulhw", 0x10000, OPT_VAR_BIT_SET},
      {"-mmultiple", 0x20000, OPT_VAR_BIT_SET},
      {"-mno-update", 0x40000, OPT_VAR_BIT_SET},
      {"-mupdate", 0x40000, OPT_VAR_BIT_CLEAR},
      {"-mpopcntb", 0x80000, OPT_VAR_BIT_SET},
      {"-mpopcntd", 0x100000, OPT_VAR_BIT_SET},
      {"-mpower8-fusion", 0x200000, OPT_VAR_BIT_SET},
      {"-mpower8-fusion-sign", 0x400000, OPT_VAR_BIT_SET},
      {"-mpower8-vector", 0x800000, OPT_VAR_BIT_SET},
      {"-mpowerpc-gfxopt", 0x1000000, OPT_VAR_BIT_SET},
      {"-mpowerpc-gpopt", 0x2000000, OPT_VAR_BIT_SET},
      {"-mpowerpc64", 0x4000000, OPT_VAR_BIT_SET},
      {"-mquad-memory", 0x8000000, OPT_VAR_BIT_SET},
      {"-mquad-memory-atomic", 0x10000000, OPT_VAR_BIT_SET},
      {"-mrecip-precision", 0x20000000, OPT_VAR_BIT_SET},
      {"-mrelocatable", 0x40000000, OPT_VAR_BIT_SET},
      {"-msave-toc-indirect", 0x80000000, OPT_VAR_BIT_SET},
      {"-mstrict-align", 0x100000000, OPT_VAR_BIT_SET},
      {"-mstring", 0x200000000, OPT_VAR_BIT_SET},
      {"-mupper-regs-df", 0x400000000, OPT_VAR_BIT_SET},
      {"-mupper-regs-sf", 0x800000000, OPT_VAR_BIT_SET},
      {"-mvsx", 0x1000000000, OPT_VAR_BIT_SET},
      {"-mvsx-timode", 0x2000000000, OPT_VAR_BIT_SET},
  };
  std::set<std::string> listed;
  for (const auto &c : cases) {
    const opt_record &r = opt_table[row(c.option)];
    EXPECT_EQ(r.var_value, c.bit) << c.option;
    EXPECT_EQ(r.var_kind, c.kind) << c.option;
    // Wide even for small masks such as 0x1, because the bit describes the variable and not the
    // size of the mask. The table tally also finds 44 wide rows, so no row outside this list has
    // it.
    EXPECT_TRUE(r.bits.wide_value) << c.option;
    EXPECT_EQ(r.var_offset, offsetof(opt_values, isa_flags)) << c.option;
    listed.insert(c.option);
  }
  // The set drops repeated names, so a size of 44 shows that no option was listed twice in place
  // of another.
  EXPECT_EQ(listed.size(), 44u);
}

TEST(OptionTable, AttributeBitsOfTheNamedRows) {
  EXPECT_TRUE(opt_table[row("-fkeep-inline-dllexport")].bits.disabled);
  // The mask covers bits 0 to 10 and 16 to 21, and the row may have none of them. The message
  // tests show such an option being reported as not supported by this configuration.
  EXPECT_EQ(opt_table[row("-fkeep-inline-dllexport")].flags & 0x3f07ff, 0u);
  EXPECT_TRUE(opt_table[row("-d")].bits.separate_alias);
  for (const char *t : {"-misel=no", "-mspe=no", "-mvrsave=no"})
    EXPECT_TRUE(opt_table[row(t)].bits.negative_alias) << t;
  for (const char *t :
       {"--write-dependencies", "--write-user-dependencies", "-MD", "-MMD"})
    EXPECT_TRUE(opt_table[row(t)].bits.no_driver_arg) << t;
  // "-MD_" and "-MMD_" are rows of their own beside "-MD" and "-MMD" above; the final underscore
  // is part of the text.
  for (const char *t : {"-MD_", "-MMD_", "-auxbase", "-auxbase-strip",
                        "-imultiarch", "-lang-asm", "-quiet", "-version"})
    EXPECT_TRUE(opt_table[row(t)].bits.reject_driver) << t;
  for (const char *t : {"-gno-pubnames", "-nostdinc", "-pie", "-shared",
                        "-fcompare-debug=", "-mzeblibc", "-W"})
    EXPECT_TRUE(opt_table[row(t)].bits.reject_negative) << t;
  for (const char *t : {"-G", "-gdwarf-", "-fmax-errors=", "-mlong-double-"})
    EXPECT_TRUE(opt_table[row(t)].bits.uinteger) << t;
  // -fcompare-debug= is also in the reject_negative list above, so the two bits can be set on one
  // row.
  for (const char *t : {"-O", "-g", "-time=", "--prefix=", "-fcompare-debug="})
    EXPECT_TRUE(opt_table[row(t)].bits.missing_ok) << t;
}

// Ties option rows to their descriptors and spells out the accepted words with their numbers.
// Stopping on a wrong table size first keeps the fixed subscripts below, which go up to 15, inside
// the table.
TEST(OptionTable, EnumerationDescriptors) {
  ASSERT_EQ(opt_enum_count, 16u);
  const struct {
    const char *option;
    std::size_t desc;
    // Words and numbers in table order, joined by single spaces. Several words may share a number,
    // as "off" and "on" of -ffp-contract= do.
    const char *values;
    std::uint32_t size;
  } cases[] = {
      {"-fdiagnostics-show-location=", 0, "every-line=2 once=0", 4},
      {"-ffp-contract=", 2, "fast=2 off=0 on=0", 4},
      {"-malign-", 7, "natural=1 power=0", 1},
      {"-mfloat-gprs=", 10, "double=2 no=0 single=1 yes=1", 1},
      {"-mtls-size=", 11, "16=16 32=32 64=64", 4},
      {"-fvisibility=", 14, "default=0 hidden=2 internal=3 protected=1", 4},
      {"-ftls-model=", 15,
       "global-dynamic=2 initial-exec=4 local-dynamic=3 local-exec=5", 4},
  };
  for (const auto &c : cases) {
    const opt_record &r = opt_table[row(c.option)];
    EXPECT_EQ(r.enum_index, c.desc) << c.option;
    const opt_enum_desc &e = opt_enum_table[c.desc];
    std::string got;
    // The value list has no stored length and ends at an entry with null text. For -malign- the
    // loop builds "natural=1" and then adds " power=0".
    for (const opt_enum_value *v = e.values; v->text; ++v)
      got += std::string(got.empty() ? "" : " ") + v->text + "=" +
             std::to_string(v->value);
    EXPECT_EQ(got, c.values) << c.option;
    EXPECT_EQ(e.var_size, c.size);
  }
  const opt_enum_desc &cpu = opt_enum_table[9];
  int n = 0, driver_only = 0;
  for (const opt_enum_value *v = cpu.values; v->text; ++v, ++n)
    driver_only += (v->flags & OPT_ENUM_DRIVER_ONLY) != 0;
  // The -mcpu=bad message in the message tests lists 56 words too, so under the driver mask the
  // one driver-only value is offered like the rest.
  EXPECT_EQ(n, 56);
  EXPECT_EQ(driver_only, 1);
  EXPECT_STREQ(cpu.help,
               "Known CPUs (for use with the -mcpu= and -mtune= options):");
  EXPECT_STREQ(opt_enum_table[14].unknown_msg,
               "unrecognized visibility value %qs");
  // Without a message of its own, a bad word gets the general "unrecognized argument in option"
  // text, as the message tests show for -mcpu=, while -fvisibility= uses its own wording.
  EXPECT_EQ(opt_enum_table[9].unknown_msg, nullptr);
}

TEST(OptionTable, EnumerationSetterAndGetterWidths) {
  // A one-byte variable: "double" of -mfloat-gprs= stores 2 and reads back
  // without sign; the byte after it is untouched.
  unsigned char bytes[2] = {0, 0x5a};
  // The accessors take a bare address and use the width built into their descriptor, so the
  // variable passed must be the size that descriptor states.
  opt_enum_table[10].setter(bytes, 2);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(bytes[1], 0x5a);
  EXPECT_EQ(opt_enum_table[10].getter(bytes), 2);
  // 255 has the top bit of the byte set; a signed read would return -1.
  opt_enum_table[7].setter(bytes, 255);
  EXPECT_EQ(opt_enum_table[7].getter(bytes), 255);
  int word = 0;
  // A four-byte variable does keep its sign, which matters because -mcpu= starts out as -1.
  opt_enum_table[9].setter(&word, -1);
  EXPECT_EQ(opt_enum_table[9].getter(&word), -1);
}

// The position of a name is also the number of its language in opt_lang_auto_handlers: 3 is C, 4
// is C++ and 9 is ObjC, as the handler tests use them.
TEST(OptionTable, LanguageNames) {
  const char *want[] = {"Ada", "AdaKROT", "AdaPLIM", "C",    "C++",   "Fortran",
                        "Go",  "Java",    "LTO",     "ObjC", "ObjC++"};
  // Stops here on a wrong count, so the loop cannot read past the names.
  ASSERT_EQ(opt_lang_count, 11u);
  for (std::size_t i = 0; i < 11; ++i)
    EXPECT_STREQ(opt_lang_names[i], want[i]);
}

TEST(OptionTable, TemplateOfInitialValues) {
  const opt_values &t = opt_values_template;
  // 0x7002001 is 0x1, 0x2000, 0x1000000, 0x2000000 and 0x4000000 together: -m64, -mmfcrf,
  // -mpowerpc-gfxopt, -mpowerpc-gpopt and -mpowerpc64 are on from the start.
  EXPECT_EQ(t.isa_flags, 0x7002001);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(t.struct_debug_ordinary[i], 3);
    EXPECT_EQ(t.struct_debug_generic[i], 3);
  }
  EXPECT_EQ(t.reserved_1 + t.reserved_2 + t.reserved_3 + t.reserved_4 +
                t.reserved_5,
            7 + 1001 + 1002 + 1 + 1);
  // Works on a copy because the template is const here and the address is handed out for writing.
  // The value is read before the copy goes away. Use it just for options whose variable is an int;
  // strings and one-byte fields are not read this way.
  auto field = [&](const char *option) {
    opt_values copy = t;
    return *static_cast<int *>(opt_var_address(row(option), &copy));
  };
  // Some fields start at -1 rather than 0, which keeps "not decided yet" apart from "off".
  EXPECT_EQ(field("-Wenum-compare"), -1);
  EXPECT_EQ(field("-fconstexpr-depth="), 512);
  EXPECT_EQ(field("-fmerge-all-constants"), 1);
  EXPECT_EQ(field("-fmerge-constants"), 1);
  EXPECT_EQ(field("-gdwarf-"), 4);
  EXPECT_EQ(field("-mtls-size="), 32);
  EXPECT_EQ(field("-mcpu="), -1);
  EXPECT_EQ(field("-muclibc"), 1);
  EXPECT_EQ(field("-Wall"), 0);
  EXPECT_EQ(t.x_o, nullptr);
  // A null vector in the template lets a record be filled by plain assignment without two records
  // sharing deferred options.
  EXPECT_EQ(t.deferred_options, nullptr);
}

} // namespace

namespace {

// Reads two parallel records under the same option index: values holds the settings, marks tells
// which were given explicitly. An implied option is recognised by a value of 1 with a mark of 0.
class Implied : public OptionsFixture {
protected:
  int on(std::size_t index) { return opt_int(&values, index); }
  int set(std::size_t index) { return opt_int(&marks, index); }
  // Runs one language's implied handler for an option given with `value`.
  void lang(std::uint32_t lang_bit, std::size_t index, int value) {
    // Turns a single language bit into its handler's position, so bit 3 selects handler 3. The
    // argument must not be zero, for which the builtin has no defined result, and with several
    // bits just the lowest counts.
    int bit = __builtin_ctz(lang_bit);
    // The handler is called directly, so the option itself is not applied first; the tests look at
    // what it implies.
    opt_lang_auto_handlers[bit](&values, &marks, index, nullptr, value,
                                ALL_MASK, DIAG_UNSPECIFIED, 0,
                                &front_end_handlers, diag_global);
  }
};

// What -Wextra turns on by itself. The two unused-parameter warnings are left out because they
// also need -Wunused. -Wmaybe-uninitialized gets here by way of -Wuninitialized.
const std::size_t extra_always[] = {OPT_Wclobbered,
                                    OPT_Wempty_body,
                                    OPT_Wignored_qualifiers,
                                    OPT_Wmissing_field_initializers,
                                    OPT_Wmissing_parameter_type,
                                    OPT_Wold_style_declaration,
                                    OPT_Woverride_init,
                                    OPT_Wsign_compare,
                                    OPT_Wtype_limits,
                                    OPT_Wuninitialized,
                                    OPT_Wmaybe_uninitialized};

TEST_F(Implied, ExtraWithoutUnusedLeavesTheUnusedPair) {
  EXPECT_EQ(apply({"-Wextra"}, ALL_MASK), "");
  for (std::size_t i : extra_always) {
    EXPECT_EQ(on(i), 1) << opt_table[i].text;
    // No mark, so a later -Wno-extra is free to turn these off again.
    EXPECT_EQ(set(i), 0) << opt_table[i].text;
  }
  EXPECT_EQ(on(OPT_Wunused_but_set_parameter), 0);
  EXPECT_EQ(on(OPT_Wunused_parameter), 0);
}

// Here -Wunused comes first; the Apply tests give -Wextra first with the same result, so the pair
// depends on both being on and not on their order.
TEST_F(Implied, UnusedAndExtraTogetherImplyTheUnusedPair) {
  apply({"-Wunused", "-Wextra"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wunused_but_set_parameter), 1);
  EXPECT_EQ(on(OPT_Wunused_parameter), 1);
  for (std::size_t i :
       {OPT_Wunused_but_set_variable, OPT_Wunused_function, OPT_Wunused_label,
        OPT_Wunused_local_typedefs, OPT_Wunused_value, OPT_Wunused_variable})
    EXPECT_EQ(on(i), 1) << opt_table[i].text;
}

// Both calls work on the same records, so the mark left by -Wsign-compare is still there when
// -Wno-extra runs and protects that one warning. The others were implied, have no mark and go back
// to 0.
TEST_F(Implied, NegativeExtraUndoesAllButExplicitSettings) {
  apply({"-Wextra", "-Wsign-compare"}, ALL_MASK);
  apply({"-Wno-extra"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wsign_compare), 1);
  EXPECT_EQ(on(OPT_Wclobbered), 0);
  EXPECT_EQ(on(OPT_Wuninitialized), 0);
  EXPECT_EQ(on(OPT_Wmaybe_uninitialized), 0);
}

TEST_F(Implied, MaybeUninitializedFollowsUninitialized) {
  apply({"-Wuninitialized"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wmaybe_uninitialized), 1);
  EXPECT_EQ(set(OPT_Wmaybe_uninitialized), 0);
  // The negative form comes first on purpose: its mark must hold against the -Wuninitialized that
  // follows and would otherwise set the value to 1.
  apply({"-Wno-maybe-uninitialized", "-Wuninitialized"}, ALL_MASK);
  EXPECT_EQ(on(OPT_Wmaybe_uninitialized), 0);
}

// The explicit -Wno-parentheses must be applied before the handler runs, because its mark is what
// keeps -Wall from turning the warning on.
TEST_F(Implied, CAllSetsItsListUnlessExplicit) {
  apply({"-Wno-parentheses"}, ALL_MASK);
  lang(OPT_LANG_C, OPT_Wall, 1);
  EXPECT_EQ(on(OPT_Waddress), 1);
  // Some implied settings are levels rather than switches: -Wmain gets 2 and -Wstrict-aliasing=
  // gets 3.
  EXPECT_EQ(on(OPT_Wmain), 2);
  EXPECT_EQ(on(OPT_Wformat_), 1);
  EXPECT_EQ(on(OPT_Wstrict_aliasing_), 3);
  EXPECT_EQ(on(OPT_Wimplicit), 1);
  EXPECT_EQ(on(OPT_Wparentheses), 0);     // explicitly off
  EXPECT_EQ(on(OPT_Wreorder), 0);         // C++ only
  EXPECT_EQ(on(OPT_Wunused_variable), 1); // through -Wunused
}

TEST_F(Implied, CxxAllDiffersFromC) {
  lang(OPT_LANG_CXX, OPT_Wall, 1);
  EXPECT_EQ(on(OPT_Wreorder), 1);
  EXPECT_EQ(on(OPT_Wnarrowing), 1);
  EXPECT_EQ(on(OPT_Wsign_compare), 1);
  EXPECT_EQ(on(OPT_Wimplicit), 0);
  // Nothing was marked by the first call, so the same handler with value 0 can take its settings
  // back: strict aliasing drops from its level to 0.
  lang(OPT_LANG_CXX, OPT_Wall, 0);
  EXPECT_EQ(on(OPT_Wstrict_aliasing_), 0);
  EXPECT_EQ(on(OPT_Wmain), -1); // C++ -Wall leaves -Wmain alone
}

// The handler takes the format level from opt_global_values and not from the record it is given,
// so the level has to be set there. At level 1 -Wformat-nonliteral stays off; at level 2 it and
// -Wformat-security come on.
TEST_F(Implied, FormatLevelComesFromTheGlobalRecord) {
  int &level = opt_int(&opt_global_values, OPT_Wformat_);
  // The record is shared by the whole process, so the old level is put back at the end. The checks
  // between are non-fatal, so the restoring line is reached even if one fails.
  const int saved = level;
  level = 1;
  lang(OPT_LANG_C, OPT_Wformat_, 1);
  EXPECT_EQ(on(OPT_Wformat_extra_args), 1);
  EXPECT_EQ(on(OPT_Wformat_nonliteral), 0);
  level = 2;
  lang(OPT_LANG_OBJC, OPT_Wformat_, 2);
  EXPECT_EQ(on(OPT_Wformat_nonliteral), 1);
  EXPECT_EQ(on(OPT_Wformat_security), 1);
  level = saved;
}

TEST_F(Implied, ObjCFollowsCAndOtherLanguagesDoNothing) {
  lang(OPT_LANG_OBJC, OPT_Wpedantic, 1);
  EXPECT_EQ(on(OPT_Wpointer_sign), 1);
  EXPECT_EQ(on(OPT_Wmain), 2);
  // Starts afresh, because -Wpointer-sign is still 1 from the ObjC run and would make the ObjC++
  // check below fail.
  options_test_init_records(&values, &marks);
  lang(OPT_LANG_OBJCXX, OPT_Wpedantic, 1);
  EXPECT_EQ(on(OPT_Wpointer_sign), 0);
  EXPECT_EQ(on(OPT_Woverlength_strings), 1);
  options_test_init_records(&values, &marks);
  for (std::uint32_t bit : {OPT_LANG_ADA, OPT_LANG_FORTRAN, OPT_LANG_GO,
                            OPT_LANG_JAVA, OPT_LANG_LTO})
    lang(bit, OPT_Wall, 1);
  // C's -Wall sets -Waddress, so 0 after five calls shows that none of these languages implied it.
  EXPECT_EQ(on(OPT_Waddress), 0);
}

TEST(EnumAccessors, OneByteVariablesKeepTheLowByteAndReadUnsigned) {
  const opt_enum_desc &gprs = opt_enum_table[10];
  EXPECT_EQ(gprs.var_size, 1u);
  unsigned char byte[2] = {0, 0x5a};
  gprs.setter(byte, 2);
  EXPECT_EQ(gprs.getter(byte), 2);
  // 0x1ff does not fit in a byte: the low eight bits, 0xff, are kept and the ninth is dropped
  // without reaching the neighbour.
  gprs.setter(byte, 0x1ff);
  EXPECT_EQ(byte[0], 0xff);
  EXPECT_EQ(gprs.getter(byte), 255);
  EXPECT_EQ(byte[1], 0x5a); // the neighbour is untouched
  const opt_enum_desc &cpu = opt_enum_table[9];
  EXPECT_EQ(cpu.var_size, 4u);
  int word = 0;
  cpu.setter(&word, -1);
  EXPECT_EQ(cpu.getter(&word), -1);
}

// Goes the whole way from the typed word: "double" is looked up in the enumeration, gives 2 and is
// stored by the descriptor's setter.
TEST_F(Implied, FloatGprsDoubleStoresTwoInOneByte) {
  apply({"-mfloat-gprs=double"});
  const opt_enum_desc &gprs =
      opt_enum_table[opt_table[OPT_mfloat_gprs_].enum_index];
  EXPECT_EQ(gprs.getter(opt_field_address(&values, OPT_mfloat_gprs_)), 2);
  // The mark has the same one-byte width as the value. Reading it as an int, as set() does, would
  // take in the fields next to it.
  EXPECT_EQ(*reinterpret_cast<unsigned char *>(
                opt_field_address(&marks, OPT_mfloat_gprs_)),
            1);
}

} // namespace
