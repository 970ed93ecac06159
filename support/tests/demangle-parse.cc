// The demangler's parser: trees, substitution candidates and node limits.
#include "support/demangle-parse.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A parse over its own arrays, as the entry points set it up.
struct parse_fixture {
  // Owns the characters that di points into. Don't copy a fixture: the copy's di would still point
  // at the text and arrays of the original.
  std::string text;
  dmg_parse_info di;
  std::vector<dmg_node> nodes;
  std::vector<dmg_node *> subs;
  explicit parse_fixture(const char *mangled, int options = DMG_WITH_PARAMS)
      : text(mangled) {
    dmg_init_parse_info(text.c_str(), options, text.size(), &di);
    // The capacities exist only after dmg_init_parse_info, so the arrays are sized here and
    // attached afterwards, once resize can no longer move them. The extra element keeps data()
    // usable when a capacity is 0.
    nodes.resize(di.node_capacity + 1);
    subs.resize(di.sub_capacity + 1);
    di.nodes = nodes.data();
    di.subs = subs.data();
  }
};

TEST(Parse, TreeOfAMemberFunction) {
  parse_fixture f("_ZNK3foo3barEi");
  dmg_node *root = dmg_parse_mangled_name(&f.di, 1);
  ASSERT_NE(root, nullptr);
  // The parse has to consume the whole name; a tree alone doesn't prove that.
  EXPECT_EQ(*f.di.cursor, '\0');
  ASSERT_EQ(root->kind, DMG_TYPED_NAME);
  dmg_node *name = root->u.pair.left;
  // The K after N qualifies the member function, so it wraps the name on the left side of the
  // typed name and not the function type on the right.
  ASSERT_EQ(name->kind, DMG_CONST_THIS);
  ASSERT_EQ(name->u.pair.left->kind, DMG_QUAL_NAME);
  dmg_node *type = root->u.pair.right;
  ASSERT_EQ(type->kind, DMG_FUNCTION_TYPE);
  EXPECT_EQ(type->u.pair.left, nullptr); // no return type
  ASSERT_EQ(type->u.pair.right->kind, DMG_ARGLIST);
  EXPECT_EQ(type->u.pair.right->u.pair.left->kind, DMG_BUILTIN_TYPE);
}

TEST(Parse, WithoutParamsStopsAfterTheNameAndDropsItsQualifiers) {
  parse_fixture f("_ZNK3foo3barEi", 0);
  dmg_node *root = dmg_parse_mangled_name(&f.di, 1);
  ASSERT_NE(root, nullptr);
  // Compared with the tree above, the typed name and the DMG_CONST_THIS node are both gone. The
  // cursor rests on the parameter "i", so with these options leftover text isn't an error of the
  // parser.
  EXPECT_EQ(root->kind, DMG_QUAL_NAME);
  EXPECT_STREQ(f.di.cursor, "i");
}

TEST(Parse, SubstitutionCandidatesInOrder) {
  // The last component of a nested name is no candidate; the parameter's
  // qualified type is one, and so is the reference to it.
  parse_fixture f("_ZNSt6vectorIiSaIiEE9push_backERKi");
  ASSERT_NE(dmg_parse_mangled_name(&f.di, 1), nullptr);
  // Asserted before the entries are read, since slots past next_sub hold no candidate. The order
  // is the numbering used in mangled names: S_ means subs[0], S0_ means subs[1], and so on.
  ASSERT_EQ(f.di.next_sub, 5);
  EXPECT_EQ(f.di.subs[0]->kind, DMG_QUAL_NAME); // std::vector
  EXPECT_EQ(f.di.subs[1]->kind, DMG_TEMPLATE);  // std::allocator<int>
  EXPECT_EQ(f.di.subs[2]->kind, DMG_TEMPLATE);  // std::vector<...>
  EXPECT_EQ(f.di.subs[3]->kind, DMG_CONST);     // int const
  EXPECT_EQ(f.di.subs[4]->kind, DMG_REFERENCE); // int const&
  // Builtin types and bare standard abbreviations are no candidates.
  for (int i = 0; i < f.di.next_sub; ++i) {
    EXPECT_NE(f.di.subs[i]->kind, DMG_BUILTIN_TYPE);
    EXPECT_NE(f.di.subs[i]->kind, DMG_SUB_STD);
  }
}

TEST(Parse, SubstitutionBeyondTheTableFails) {
  // Three candidates: a, b, c; S1_ is the third, S9_ is none.
  parse_fixture ok("_Z1f1a1b1cS1_");
  EXPECT_NE(dmg_parse_mangled_name(&ok.di, 1), nullptr);
  parse_fixture bad("_Z1f1a1b1cS9_");
  EXPECT_EQ(dmg_parse_mangled_name(&bad.di, 1), nullptr);
}

TEST(Parse, LambdaIsACandidateOnlyAsAPrefix) {
  // In N 1A UlvE_ 2cl E the candidates are A and A::{lambda}; the lambda on
  // its own is none, so S0_ names A::{lambda}.
  parse_fixture f("_ZN1AUlvE_clES0_");
  ASSERT_NE(dmg_parse_mangled_name(&f.di, 1), nullptr);
  EXPECT_EQ(f.di.next_sub, 2);
  // A qualified name in the second slot shows that it is A::{lambda}; the bare lambda would have
  // another kind.
  EXPECT_EQ(f.di.subs[1]->kind, DMG_QUAL_NAME);
}

TEST(Parse, NodeArrayExhaustionFails) {
  parse_fixture f("_ZN1a1b1c1d1eEv");
  // Only the limit is lowered; the array behind it keeps its full size. The parser must therefore
  // stop at the count it is given.
  f.di.node_capacity = 4;
  EXPECT_EQ(dmg_parse_mangled_name(&f.di, 1), nullptr);
  parse_fixture g("_ZN1a1b1c1d1eEv");
  // The prefixes a, a::b, a::b::c and a::b::c::d make four candidates, so a limit of 2 fails the
  // parse even though there are nodes enough.
  g.di.sub_capacity = 2;
  EXPECT_EQ(dmg_parse_mangled_name(&g.di, 1), nullptr);
}

TEST(Parse, NumbersAreCheckedForOverflow) {
  // A leading 'n' is the minus sign, reading stops at the first character that isn't a digit, and
  // no digits at all give 0 with success. The limit is that of a 32-bit int although the result is
  // a long: 2147483647 passes and 2147483648 is refused.
  struct number_case {
    const char *text;
    bool ok;
    long value;
  } cases[] = {
      {"0", true, 0},
      {"123x", true, 123},
      {"n45", true, -45},
      {"", true, 0},
      {"2147483647", true, 2147483647L},
      {"2147483648", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const number_case &c : cases) {
    parse_fixture f(c.text);
    // Starts at -1 so that a call which left the result unset would fail the rows that expect 0.
    // After a refusal the value isn't looked at.
    long value = -1;
    EXPECT_EQ(dmg_parse_number(&f.di, &value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(Parse, MakeNodeRefusals) {
  parse_fixture f("_Z1fv");
  dmg_node *a = dmg_make_name(&f.di, "a", 1);
  ASSERT_NE(a, nullptr);
  // A name needs both text and a length above zero.
  EXPECT_EQ(dmg_make_name(&f.di, "a", 0), nullptr);
  EXPECT_EQ(dmg_make_name(&f.di, nullptr, 1), nullptr);
  EXPECT_EQ(dmg_make_node(&f.di, 76, a, a), nullptr);
  EXPECT_EQ(dmg_make_node(&f.di, -1, a, a), nullptr);
  // Names and builtin types are leaves with their own contents, so they can't be built from a pair
  // of children.
  EXPECT_EQ(dmg_make_node(&f.di, DMG_NAME, a, a), nullptr);
  EXPECT_EQ(dmg_make_node(&f.di, DMG_BUILTIN_TYPE, a, a), nullptr);
  // Which child may be absent depends on the kind. A qualified name needs both; an array needs its
  // element type on the right, while the bound on the left may be missing, as in "int []"; a
  // pointer needs its target on the left.
  EXPECT_EQ(dmg_make_node(&f.di, DMG_QUAL_NAME, a, nullptr), nullptr);
  EXPECT_EQ(dmg_make_node(&f.di, DMG_ARRAY_TYPE, a, nullptr), nullptr);
  EXPECT_EQ(dmg_make_node(&f.di, DMG_POINTER, nullptr, nullptr), nullptr);
  EXPECT_NE(dmg_make_node(&f.di, DMG_ARRAY_TYPE, nullptr, a), nullptr);
  EXPECT_NE(dmg_make_node(&f.di, DMG_CONST, nullptr, nullptr), nullptr);
  EXPECT_NE(dmg_make_node(&f.di, DMG_FUNCTION_TYPE, nullptr, nullptr), nullptr);
  // The array holds 2 x 5 nodes.
  while (dmg_make_name(&f.di, "a", 1)) {
  }
  // The loop above ends only because a full array makes dmg_make_name return null; the refused
  // request must not push the count past the capacity.
  EXPECT_EQ(f.di.next_node, f.di.node_capacity);
}

TEST(Parse, CapacitiesOfAHugeLengthDoNotWrap) {
  dmg_parse_info di;
  // The length is only claimed: the text has five characters and no arrays are attached, so
  // nothing but the two computed capacities is tested.
  dmg_init_parse_info("_Z1fv", 0, std::size_t(1) << 40, &di);
  EXPECT_EQ(di.node_capacity, 0);
  EXPECT_EQ(di.sub_capacity, 0);
}

TEST(Parse, SourceNamePastTheEndFails) {
  // The length prefix says 10 but only three characters follow.
  parse_fixture f("_Z10abc");
  EXPECT_EQ(dmg_parse_mangled_name(&f.di, 1), nullptr);
}

TEST(Parse, StandardSubstitutionSpelling) {
  struct std_case {
    const char *text;
    // Nonzero when the abbreviation is read as the prefix of a longer name. The full template is
    // then spelled out if a constructor or destructor follows, as in "SsC1"; the same text with
    // prefix 0 stays "std::string". DMG_FULL_STD_NAMES asks for the long spelling in either case.
    int prefix;
    int options;
    const char *spelling;
  } cases[] = {
      {"Ss", 0, 0, "std::string"},
      {"SsC1", 1, 0,
       "std::basic_string<char, std::char_traits<char>, "
       "std::allocator<char> >"},
      {"SoD1", 1, 0, "std::basic_ostream<char, std::char_traits<char> >"},
      {"SsC1", 0, 0, "std::string"},
      {"Sd", 0, DMG_FULL_STD_NAMES,
       "std::basic_iostream<char, std::char_traits<char> >"},
      {"Sa", 0, DMG_FULL_STD_NAMES, "std::allocator"},
  };
  for (const std_case &c : cases) {
    parse_fixture f(c.text, c.options);
    dmg_node *n = dmg_parse_substitution(&f.di, c.prefix);
    ASSERT_NE(n, nullptr) << c.text;
    // The string is built from the stored length, so a wrong length in the table fails as well as
    // wrong text.
    EXPECT_EQ(std::string(n->u.name.text, n->u.name.length), c.spelling);
  }
  parse_fixture bad("Sx");
  EXPECT_EQ(dmg_parse_substitution(&bad.di, 0), nullptr);
}

TEST(Parse, TablesAreOrderedForTheirLookups) {
  int rows = 0;
  // The table ends at the row with a null code. Codes must rise strictly by strcmp, which also
  // rules out duplicates, so a new operator has to go in at its sorted place.
  for (const dmg_operator *op = dmg_operators; op->code; ++op, ++rows) {
    if (op != dmg_operators) {
      EXPECT_LT(std::strcmp(op[-1].code, op->code), 0);
    }
    EXPECT_EQ(int(std::strlen(op->name)), op->length);
  }
  // Adding or removing an operator means changing this count too.
  EXPECT_EQ(rows, 61);
  // Builtin types are found by letter, 'a' at index 0 and 'k' at index 10, so letters without a
  // type need an empty slot to keep the later ones in place.
  for (char c : std::string("kpqru"))
    EXPECT_EQ(dmg_builtin_types[c - 'a'].name, nullptr) << c;
}

} // namespace
