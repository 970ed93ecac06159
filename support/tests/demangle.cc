// Entry points of the demangler: classification, option bits, sinks, heap
// results and their capacity conventions, and the limits on hostile input.
#include "support/demangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/demangle-parse.h"
#include "support/tests/demangle-test-util.h"

namespace {

using entry_case = demangle_case;

// Adds nothing to the shared fixture but a suite name of its own, to which both tables below
// attach, so each of their rows runs through the one Demangles body.
class EntryPoint : public DemangleTable {};

TEST_P(EntryPoint, Demangles) { check(); }

// Rows pair the same text with different options where the option bits decide the outcome: with
// 0x400b the stray X in _Z3foovX makes the call fail, with 0 it is ignored and the parameter list
// is left out. The generated test names come from the mangled text and the options, and gtest
// needs them unique, so a pair must not be repeated within a table.
INSTANTIATE_TEST_SUITE_P(
    Classification, EntryPoint,
    testing::Values(
        entry_case{"_Z3foov", 0x400b, "foo()"}, entry_case{"_Z3foov", 0, "foo"},
        entry_case{"_Z3foovX", 0x400b, "<fail>"},
        entry_case{"_ZN3foo3barEv", 0x400b, "foo::bar()"},
        entry_case{"_ZN3foo3barE", 0x400b, "foo::bar"},
        entry_case{"_Z3foovX", 0, "foo"},
        entry_case{"_Z3foov.Y", 0x400b, "<fail>"},
        entry_case{"_Z3foov.constprop.0.isra.1", 0x400b,
                   "foo() [clone .constprop.0] [clone .isra.1]"},
        entry_case{"_ZL3foo.lto_priv.0", 0x400b, "foo [clone .lto_priv.0]"},
        entry_case{"_ZZ1fvE1x.1", 0x400b, "f()::x [clone .1]"},
        entry_case{"_Z3foov.constprop.3.1", 0x400b,
                   "foo() [clone .constprop.3.1]"},
        entry_case{"_GLOBAL__I__Z3barv", 0x400b,
                   "global constructors keyed to bar()"},
        entry_case{"_GLOBAL__D_main.c", 0x400b,
                   "global destructors keyed to main.c"},
        entry_case{"_GLOBAL_.I_foo", 0, "global constructors keyed to foo"},
        entry_case{"_GLOBAL__I_", 0x400b, "<fail>"},
        entry_case{"_GLOBAL__X_foo", 0x400b, "<fail>"},
        entry_case{"i", DMG_ALLOW_TYPES, "int"},
        entry_case{"i", 0x400b, "<fail>"},
        entry_case{"PKc", DMG_ALLOW_TYPES, "char const*"},
        entry_case{"", 0x400b, "<fail>"}, entry_case{"_Z", 0x400b, "<fail>"},
        entry_case{"foo", 0x400b, "<fail>"}),
    demangle_case_name());

// Input that must fail cleanly rather than crash, wrap or run away.
INSTANTIATE_TEST_SUITE_P(
    Limits, EntryPoint,
    testing::Values(
        entry_case{"_Z5abc", 0x400b, "<fail>"}, // past the end
        entry_case{"_Z99999999999999999999ab", 0x400b, "<fail>"}, // length
        entry_case{"_Z2147483648av", 0x400b, "<fail>"},
        entry_case{"_Z1fIiEvT99999999999999999999_", 0x400b, "<fail>"},
        entry_case{"_Z1fSZZZZZZZZZZZZZZZZZ_", 0x400b, "<fail>"}, // sequence id
        entry_case{"_Z1f1aS9_", 0x400b, "<fail>"},
        entry_case{"_ZZ1fvE1x_99999999999", 0x400b, "<fail>"},
        entry_case{"_ZN1AC4Ev", 0x400b, "<fail>"},
        entry_case{"_ZN1AD4Ev", 0x400b, "<fail>"},
        entry_case{"_Z1fDc", 0x400b, "<fail>"}),
    demangle_case_name());

// The base-36 part of the substitution reference to table entry k (empty
// for the first entry, S_).
std::string sequence_id(int k) {
  // The numbering is shifted by one: k = 0 is S_, k = 1 is S0_, k = 11 is SA_ and k = 37 is S10_.
  if (k == 0)
    return "";
  static const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string id;
  // Digits come out lowest first, so each goes in at the front. The end test follows the
  // insertion, which lets n = 0 still yield its "0". For k = 37, n = 36 gives "0", then n = 1
  // makes it "10".
  for (int n = k - 1;; n /= 36) {
    id.insert(id.begin(), digits[n % 36]);
    if (n < 36)
      break;
  }
  return id;
}

TEST(Limits, DeepNestingFailsInsteadOfOverflowingTheStack) {
  for (const char *head : {"_Z1f", "_Z1fIiEvDT", "_Z1fN"}) {
    std::string deep = head + std::string(200000, 'P') + "i";
    EXPECT_EQ(dmg_demangle(deep.c_str(), 0x400b), nullptr) << head;
  }
  // The argument lists are all closed again by the matching run of E, so the text is balanced and
  // the null result comes from its depth, not from a syntax error.
  std::string nested = "_Z1f";
  for (int i = 0; i < 20000; ++i)
    nested += "1aI";
  nested += "i" + std::string(20000, 'E');
  EXPECT_EQ(dmg_demangle(nested.c_str(), 0x400b), nullptr);
  // Substitutions build trees deeper than the text nests: printing them is
  // bounded as well.
  auto deep_by_substitution = [](int levels) {
    // Each P adds one substitution entry and int adds none, so entry levels - 1 is the whole first
    // parameter. The second parameter stacks as many pointers again on top of it. With 100 levels
    // the reference is S2Q_ and the second type has 200 stars, though neither run of P is longer
    // than 100.
    return "_Z1f" + std::string(levels, 'P') + "i" + std::string(levels, 'P') +
           "S" + sequence_id(levels - 1) + "_";
  };
  EXPECT_EQ(dmg_demangle(deep_by_substitution(400).c_str(), 0x400b), nullptr);
  char *shallow = dmg_demangle(deep_by_substitution(100).c_str(), 0x400b);
  ASSERT_NE(shallow, nullptr);
  EXPECT_EQ(std::string(shallow), "f(int" + std::string(100, '*') + ", int" +
                                      std::string(200, '*') + ")");
  std::free(shallow);
  // Such a tree as a pack expansion's pattern, which is searched for its
  // pack before anything of it prints: here the return type of f<int, ...>.
  std::string chain = "_Z1fIJiE";
  // Holds the index the next pointer type will get. Level 0 fills entries 1 to 400, so level 1
  // starts from entry 400, written SB3_, the outermost pointer so far. After 1000 levels the last
  // entry is 400000 pointers deep, while no argument spells more than 400.
  int next_sub = 1; // S_ is f
  for (int level = 0; level < 1000; ++level) {
    chain += std::string(400, 'P');
    chain += level == 0 ? "i" : "S" + sequence_id(next_sub - 1) + "_";
    next_sub += 400;
  }
  // The E closes the template arguments, Dp with the last entry forms the return type, and v is
  // the empty parameter list.
  chain += "EDpS" + sequence_id(next_sub - 1) + "_v";
  EXPECT_EQ(dmg_demangle(chain.c_str(), 0x400b), nullptr);
  // Reasonable depth still demangles.
  std::string fine = "_Z1f" + std::string(100, 'P') + "i";
  EXPECT_EQ(demangled(fine.c_str(), 0x400b),
            "f(int" + std::string(100, '*') + ")");
}

// x<a, a>, x<x<a, a>, x<a, a> >, ...: each level doubles the text.
std::string doubling_name(int levels) {
  // Entry 0 is a, and each level adds two entries, the name x and then the finished x<...>. Entry
  // 2 * i is therefore the previous level's result: level 1 refers to entry 2, S1_, which is x<a,
  // a>.
  auto sub = [](int k) { return "S" + sequence_id(k) + "_"; };
  std::string s = "_Z1f1a";
  for (int i = 0; i < levels; ++i)
    s += "1xI" + sub(2 * i) + sub(2 * i) + "E";
  return s;
}

// Going over the cap gives a null result, not a shortened text. The levels print as 7, 20, 46
// characters and so on, each twice the last plus 6, and the parameter list shows them all, so 15
// levels come to about 426,000 characters.
TEST(Limits, OutputIsCapped) {
  char *small = dmg_demangle(doubling_name(3).c_str(), 0x400b);
  ASSERT_NE(small, nullptr);
  std::free(small);
  // About 400 KiB of text is allowed; 3 MiB and 2^40 characters are not.
  char *medium = dmg_demangle(doubling_name(15).c_str(), 0x400b);
  ASSERT_NE(medium, nullptr);
  EXPECT_GT(std::strlen(medium), 400000u);
  std::free(medium);
  EXPECT_EQ(dmg_demangle(doubling_name(18).c_str(), 0x400b), nullptr);
  EXPECT_EQ(dmg_demangle(doubling_name(40).c_str(), 0x400b), nullptr);
}

TEST(Limits, OverlongTextIsRefused) {
  // The name really has the stated length, and the one extra a reads as a signed char parameter,
  // so nothing but the size is left to object to.
  std::string huge = "_Z" + std::to_string(DMG_MAX_MANGLED_LENGTH) + "a" +
                     std::string(DMG_MAX_MANGLED_LENGTH, 'a');
  EXPECT_EQ(dmg_demangle(huge.c_str(), 0x400b), nullptr);
}

TEST(Heap, CapacityConventions) {
  // Starts at a value the call would not produce, so a capacity left unwritten shows up, on
  // failure as well.
  std::size_t capacity = 12345;
  char *text = dmg_demangle_to_heap("_Z3foov", 0x400b, &capacity);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "foo()");
  // Powers of two from 2, at least the text and its NUL.
  EXPECT_EQ(capacity, 8u);
  std::free(text);
  capacity = 12345;
  EXPECT_EQ(dmg_demangle_to_heap("_Z3foovX", 0x400b, &capacity), nullptr);
  EXPECT_EQ(capacity, 0u);
}

// The capacity has to cover the NUL too: 3 + 1 fits in 4, then 8 + 1 goes past 8 and takes 16. The
// buffer belongs to the owner of the state, who frees it.
TEST(Heap, SinkGrowsByDoublingAndStopsAfterFailure) {
  dmg_heap_state hs = {nullptr, 0, 0, 0};
  dmg_heap_sink("abc", 3, &hs);
  EXPECT_EQ(hs.capacity, 4u);
  dmg_heap_sink("defgh", 5, &hs);
  EXPECT_EQ(hs.capacity, 16u);
  EXPECT_STREQ(hs.buffer, "abcdefgh");
  EXPECT_EQ(hs.length, 8u);
  dmg_heap_sink("", 0, &hs);
  EXPECT_STREQ(hs.buffer, "abcdefgh");
  std::free(hs.buffer);
  // The last field is the failure mark; once it is set, the sink drops further text and allocates
  // nothing.
  dmg_heap_state failed = {nullptr, 0, 0, 1};
  dmg_heap_sink("abc", 3, &failed);
  EXPECT_EQ(failed.buffer, nullptr);
}

TEST(Heap, JavaStyleEntryPoints) {
  char *text = dmg_demangle_java_style("_ZN4java4lang6Object4waitEx");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "java.lang.Object.wait(long)");
  std::free(text);
  std::string out;
  // Appends by length, since the text may arrive in pieces. For the same reason the string must be
  // cleared between calls.
  auto sink = [](const char *t, std::size_t n, void *o) {
    static_cast<std::string *>(o)->append(t, n);
  };
  EXPECT_EQ(dmg_demangle_java_style_to_sink("_ZN1a1bEv", sink, &out), 1);
  EXPECT_EQ(out, "a.b()");
  out.clear();
  EXPECT_EQ(dmg_demangle_to_sink("_ZN1a1bEv", 0x400b, sink, &out), 1);
  EXPECT_EQ(out, "a::b()");
  EXPECT_EQ(dmg_demangle_to_sink("_ZN1a1bEvX", 0x400b, sink, &out), 0);
}

TEST(Heap, PrintToHeapStartsAtThePowerOfTwoOfTheEstimate) {
  const char *mangled = "_ZN1A1fEv";
  std::size_t length = std::strlen(mangled);
  dmg_parse_info di;
  dmg_init_parse_info(mangled, DMG_WITH_PARAMS, length, &di);
  // The parser works in arrays supplied by the caller, and these are the sizes it asks for: the 9
  // characters here give 18 nodes and 9 substitutions. Both pointers must be set before parsing,
  // and the node array must outlive the tree.
  EXPECT_EQ(di.node_capacity, int(2 * length));
  EXPECT_EQ(di.sub_capacity, int(length));
  std::vector<dmg_node> nodes(di.node_capacity);
  std::vector<dmg_node *> subs(di.sub_capacity);
  di.nodes = nodes.data();
  di.subs = subs.data();
  dmg_node *tree = dmg_parse_mangled_name(&di, 1);
  ASSERT_NE(tree, nullptr);
  std::size_t capacity = 0;
  // The estimate is a lower bound for the buffer: 20 rounds up to 32 although the text needs 7
  // bytes. With an estimate of 0 the buffer grows to 8.
  char *text = dmg_print_to_heap(DMG_WITH_PARAMS, tree, 20, &capacity);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "A::f()");
  EXPECT_EQ(capacity, 32u);
  std::free(text);
  text = dmg_print_to_heap(DMG_WITH_PARAMS, tree, 0, &capacity);
  EXPECT_STREQ(text, "A::f()");
  EXPECT_EQ(capacity, 8u);
  std::free(text);
  EXPECT_EQ(dmg_print_to_heap(DMG_WITH_PARAMS, nullptr, 4, &capacity), nullptr);
  EXPECT_EQ(capacity, 0u);
}

// Expected kinds, with 0 meaning not of that sort; no row has both set.
struct structor_case {
  const char *mangled;
  int ctor;
  int dtor;
};

TEST(Structors, ClassifiesConstructorsAndDestructors) {
  // Kinds are not the digits of the mangled name: C5 is constructor kind 4, and D0, D1, D2 and D5
  // are destructor kinds 1 to 4.
  const structor_case cases[] = {
      {"_ZN1AC1Ev", 1, 0},     {"_ZN1AC2Ev", 2, 0}, {"_ZN1AC3Ev", 3, 0},
      {"_ZN1AC5Ev", 4, 0},     {"_ZN1AD0Ev", 0, 1}, {"_ZN1AD1Ev", 0, 2},
      {"_ZN1AD2Ev", 0, 3},     {"_ZN1AD5Ev", 0, 4}, {"_ZNK1AD2Ev", 0, 3},
      {"_ZN1AC2IiEET_", 2, 0}, {"_ZN1A1fEv", 0, 0}, {"_Z1fv", 0, 0},
      {"_ZTV1A", 0, 0},        {"nonsense", 0, 0},
  };
  for (const structor_case &c : cases) {
    // Preset to -1 so that both results must be written, even for names that are neither.
    int ctor = -1, dtor = -1;
    EXPECT_EQ(dmg_classify_structor(c.mangled, &ctor, &dtor),
              c.ctor || c.dtor ? 1 : 0)
        << c.mangled;
    EXPECT_EQ(ctor, c.ctor) << c.mangled;
    EXPECT_EQ(dtor, c.dtor) << c.mangled;
    EXPECT_EQ(dmg_constructor_kind(c.mangled), c.ctor) << c.mangled;
    EXPECT_EQ(dmg_destructor_kind(c.mangled), c.dtor) << c.mangled;
  }
}

TEST(Fill, NodesFilledByCallersPrint) {
  // The nodes live on the stack and the other three refer to name, so it has to stay alive and
  // unchanged while they print.
  dmg_node name, ctor, dtor, op, bad;
  EXPECT_EQ(dmg_fill_name(&name, "Widget", 6), 1);
  EXPECT_EQ(dmg_fill_constructor(&ctor, 2, &name), 1);
  EXPECT_EQ(dmg_fill_destructor(&dtor, 1, &name), 1);
  EXPECT_EQ(dmg_fill_extended_operator(&op, 1, &name), 1);
  std::size_t capacity;
  // The first element spells out std::pair because the list's type is deduced from it; the bare
  // braces then convert to that type.
  for (auto [node, text] : {std::pair{&ctor, "Widget"},
                            {&dtor, "~Widget"},
                            {&op, "operator Widget"}}) {
    char *out = dmg_print_to_heap(0, node, 0, &capacity);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(out, text);
    std::free(out);
  }
  // Refused fills return 0: an empty name, a null node, text or operand, a kind outside the range
  // (0 and 5), and a negative count.
  EXPECT_EQ(dmg_fill_name(&bad, "x", 0), 0);
  EXPECT_EQ(dmg_fill_name(nullptr, "x", 1), 0);
  EXPECT_EQ(dmg_fill_name(&bad, nullptr, 1), 0);
  EXPECT_EQ(dmg_fill_constructor(&bad, 0, &name), 0);
  EXPECT_EQ(dmg_fill_constructor(&bad, 5, &name), 0);
  EXPECT_EQ(dmg_fill_destructor(&bad, 1, nullptr), 0);
  EXPECT_EQ(dmg_fill_extended_operator(&bad, -1, &name), 0);
  EXPECT_EQ(dmg_fill_extended_operator(&bad, 1, nullptr), 0);
}

} // namespace
