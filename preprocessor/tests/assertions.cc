// #assert, #unassert and the #pred(answer) test of #if.
#include "preprocessor/assertions.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "preprocessor/identifiers.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

struct assertion_case {
  const char *name;
  const char *source;
  const char *tokens;
  const char *messages;
};

void PrintTo(const assertion_case &c, std::ostream *os) { *os << c.name; }

// With the deprecation warnings off, the messages hold just what a row's own directives cause.
// DeprecationWarnings opens its file directly in order to see them.
prep_instance *open_quiet(reader_fixture &f, const std::string &source) {
  return f.open(source, PREP_LANG_GNUC99,
                [](prep_settings &s) { s.warn_deprecated_ext = 0; });
}

class Assertions : public ::testing::TestWithParam<assertion_case> {};

TEST_P(Assertions, TokensAndMessages) {
  const assertion_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(open_quiet(f, c.source), nullptr);
  // Reading the tokens to the end is what runs the directives, so the messages have to be compared
  // after this call. The AssertionStore tests call summary() for that effect and ignore its
  // result.
  EXPECT_EQ(f.summary(), c.tokens);
  EXPECT_EQ(f.messages(), c.messages);
}

// Answers match token by token, so a + b is matched neither by a nor by a+b c. Predicate and
// answer are not macro-expanded. A test is an ordinary operand worth 1 or 0, so "#m + 1 == 2"
// holds once m is asserted. An #if with a malformed test counts as false: its group is skipped and
// the x after it is read. Extra tokens after a complete answer are reported, but the assertion is
// still stored.
const assertion_case assertion_cases[] = {
    {"asserted_answer",
     "#assert machine(powerpc)\n#if #machine(powerpc)\nyes\n#endif\n",
     "NAME:yes", ""},
    {"other_answer",
     "#assert machine(powerpc)\n#if #machine(x86)\nyes\n#endif\n", "", ""},
    {"any_answer", "#assert machine(powerpc)\n#if #machine\nyes\n#endif\n",
     "NAME:yes", ""},
    {"unknown_predicate", "#if #machine || #machine(x)\nyes\n#endif\n", "", ""},
    {"several_answers",
     "#assert cpu(a)\n#assert cpu(b)\n#if #cpu(a) && #cpu(b)\nyes\n#endif\n",
     "NAME:yes", ""},
    {"answer_of_several_tokens",
     "#assert m(a + b)\n#if #m(a + b) && !#m(a) && !#m(a+b c)\nyes\n#endif\n",
     "NAME:yes", ""},
    {"spacing_after_paren_ignored",
     "#assert m(  a)\n#if #m(a)\nyes\n#endif\n#assert m(a)\n", "NAME:yes",
     "\"m\" re-asserted"},
    {"not_expanded",
     "#define m x\n#define a b\n#assert m(a)\n#if #m(a) && "
     "!#x(b)\nyes\n#endif\n",
     "NAME:yes", ""},
    {"no_clash_with_macros",
     "#assert m(a)\n#ifdef m\nno\n#endif\n#define m 0\n#if #m(a) && "
     "!m\nyes\n#endif\n",
     "NAME:yes", ""},
    {"unassert_one_answer",
     "#assert m(a)\n#assert m(b)\n#unassert m(a)\n#if !#m(a) && "
     "#m(b)\nyes\n#endif\n",
     "NAME:yes", ""},
    {"unassert_last_answer",
     "#assert m(a)\n#unassert m(a)\n#if !#m\nyes\n#endif\n", "NAME:yes", ""},
    {"unassert_every_answer",
     "#assert m(a)\n#assert m(b)\n#unassert m\n#if !#m\nyes\n#endif\n",
     "NAME:yes", ""},
    {"unassert_unknown", "#unassert m\n#unassert m(a)\nx\n", "NAME:x", ""},
    {"unassert_other_answer",
     "#assert m(a)\n#unassert m(b)\n#if #m(a)\nyes\n#endif\n", "NAME:yes", ""},
    {"reassert_after_unassert",
     "#assert m(a)\n#unassert m\n#assert m(b)\n#if #m(b) && "
     "!#m(a)\nyes\n#endif\n",
     "NAME:yes", ""},
    // Errors.
    {"without_predicate", "#assert\nx\n", "NAME:x",
     "assertion without predicate"},
    {"predicate_not_a_name", "#assert 1(a)\nx\n", "NAME:x",
     "predicate must be an identifier"},
    {"missing_paren", "#assert m\nx\n", "NAME:x",
     "missing '(' after predicate"},
    {"missing_paren_unassert", "#unassert m a\nx\n", "NAME:x",
     "missing '(' after predicate"},
    {"unterminated_answer", "#assert m(a\nx\n", "NAME:x",
     "missing ')' to complete answer"},
    {"empty_answer", "#assert m()\nx\n", "NAME:x",
     "predicate's answer is empty"},
    {"extra_tokens", "#assert m(a) b\n#if #m(a)\nyes\n#endif\n", "NAME:yes",
     "extra tokens at end of #assert directive"},
    {"test_without_predicate", "#if #\nyes\n#endif\nx\n", "NAME:x",
     "assertion without predicate"},
    {"test_unterminated_answer", "#if #m(a\nyes\n#endif\nx\n", "NAME:x",
     "missing ')' to complete answer"},
    {"test_then_operator", "#assert m(a)\n#if #m + 1 == 2\nyes\n#endif\n",
     "NAME:yes", ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, Assertions,
                         ::testing::ValuesIn(assertion_cases),
                         zor_test::case_name);

// The stored answers of PREDICATE, newest first, joined by '|'.
std::string answers(prep_instance *r, const char *predicate) {
  // A predicate is stored under its name with a '#' in front, so m is looked up as "#m". The bare
  // name would find the node that a macro m uses.
  std::string key = std::string("#") + predicate;
  prep_ident *node = prep_intern(r, key.data(), key.size());
  if (prep_node_type(node) != PREP_NODE_ASSERTION) {
    return "(none)";
  }
  std::string out;
  for (auto *a = static_cast<const prep_answer *>(node->node_value.answers); a;
       a = a->next) {
    if (!out.empty()) {
      out += '|';
    }
    for (std::uint32_t i = 0; i < a->token_count; ++i) {
      if (i) {
        out += ' ';
      }
      out += reinterpret_cast<const char *>(
          prep_token_as_string(r, &a->tokens[i]));
    }
  }
  return out;
}

TEST(AssertionStore, AnswersNewestFirstAndReassertKeepsOne) {
  reader_fixture f;
  prep_instance *r =
      open_quiet(f, "#assert m(a)\n#assert m(b c)\n#assert m( a)\n");
  ASSERT_NE(r, nullptr);
  f.summary();
  // The two-token answer was added second and so stands first. The third directive repeats a,
  // since the space after the parenthesis does not count, and adds nothing.
  EXPECT_EQ(answers(r, "m"), "b c|a");
  EXPECT_EQ(f.messages(), "\"m\" re-asserted");
}

TEST(AssertionStore, UnassertUnlinksTheMatchingAnswer) {
  reader_fixture f;
  prep_instance *r = open_quiet(
      f, "#assert m(a)\n#assert m(b)\n#assert m(c)\n#unassert m(b)\n");
  ASSERT_NE(r, nullptr);
  f.summary();
  // The list was c, b, a, so removing b from the middle has to join c to a and leave both ends
  // alone.
  EXPECT_EQ(answers(r, "m"), "c|a");
}

TEST(AssertionStore, StoredInThePoolsTextStorageWhenItHasOne) {
  // The allocator lambda below captures nothing and can still reach this variable because it is
  // static. A static keeps its value if the test is run again in the same process, hence the reset
  // on the next line.
  static std::size_t largest = 0;
  largest = 0;
  reader_fixture f;
  prep_instance *r = f.create(
      PREP_LANG_GNUC99, [](prep_settings &s) { s.warn_deprecated_ext = 0; });
  // The allocator has to be in place before the file is opened and read, because the answer is
  // stored when its #assert line runs.
  r->pool->alloc_text = [](std::size_t size) -> void * {
    largest = size > largest ? size : largest;
    alignas(16) static unsigned char space[1 << 16];
    static std::size_t used = 0;
    void *p = space + used;
    // Sizes are rounded up to a multiple of 16, so a request for 20 bytes takes 32 and the next
    // block is aligned as well. Once the 64 KiB are used up, the result is null.
    used += (size + 15) & ~std::size_t{15};
    return used <= sizeof space ? p : nullptr;
  };
  std::string path = f.write_file("#assert m(a)\n");
  ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
  f.summary();
  // Names are a few bytes; the answer record is the large request.
  EXPECT_GE(largest, sizeof(prep_answer));
  EXPECT_EQ(answers(r, "m"), "a");
}

TEST(AssertionStore, DeprecationWarnings) {
  reader_fixture f;
  ASSERT_NE(f.open("#assert m(a)\n#if #m(a)\n#endif\n", PREP_LANG_GNUC99),
            nullptr);
  f.summary();
  // The first message comes from the #assert line and the second from the test in #if. The setting
  // that open_quiet turns off silences both.
  EXPECT_EQ(f.messages(),
            "#assert is a deprecated ZOR extension|assertions are a deprecated "
            "extension");
}

} // namespace
