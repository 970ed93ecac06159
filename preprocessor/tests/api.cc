// The directive API: macros defined and undefined from option text,
// directives run from text, clearing every macro, and the accessors.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "preprocessor/assertions.h"
#include "preprocessor/directives.h"
#include "preprocessor/lex-input.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/reader.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// The definition of NAME spelled back, or "<undefined>".
std::string definition(prep_instance *r, const char *name) {
  // Interning a name enters it in the pool if it is new, so a name that no text defined still
  // yields a node. Its type is then not macro, and it ends in the "<undefined>" branch instead of
  // failing.
  prep_ident *node = prep_intern(r, name, std::strlen(name));
  if (prep_node_type(node) != PREP_NODE_MACRO) {
    return "<undefined>";
  }
  // The spelling is the name with its parameter list, if it has one, then one space and the body.
  // A macro with an empty body therefore comes back with a trailing space, as "FOO ".
  return reinterpret_cast<const char *>(cpp_macro_definition(r, node));
}

// The name to look up is kept apart from the text because a rejected text may have no valid name
// of its own. "1X=2" is followed by a lookup of X, which shows that no part of the text was taken
// as a macro name.
struct define_case {
  const char *name;
  const char *text;
  const char *macro;      // the name to look up
  const char *definition; // spelled back
  const char *messages;
};

void PrintTo(const define_case &c, std::ostream *os) { *os << c.name; }

// Without an '=' the body is 1. With one, the body is what follows the first '=', so "FOO=a=b"
// gives FOO the body a=b. Spaces around the body are dropped and a run inside it shrinks to one,
// which turns "S= a  b " into "S a b". A rejected text leaves the name undefined and gives one
// message.
const define_case define_cases[] = {
    {"name_alone_is_one", "FOO", "FOO", "FOO 1", ""},
    {"empty_value", "FOO=", "FOO", "FOO ", ""},
    {"first_equals_separates", "FOO=a=b", "FOO", "FOO a=b", ""},
    {"function_like", "F(x)=x+1", "F", "F(x) x+1", ""},
    {"function_like_without_value", "F(x, ...)", "F", "F(x,...) 1", ""},
    {"value_with_spaces", "S= a  b ", "S", "S a b", ""},
    {"hash_is_not_a_directive", "#X", "X", "<undefined>",
     "macro names must be identifiers"},
    {"number_is_no_name", "1X=2", "X", "<undefined>",
     "macro names must be identifiers"},
    {"no_name", "=1", "X", "<undefined>", "macro names must be identifiers"},
    {"defined_is_no_name", "defined", "defined", "<undefined>",
     "\"defined\" cannot be used as a macro name"},
    {"bad_parameter_list", "F(x=1", "F", "<undefined>",
     "\"1\" may not appear in macro parameter list"},
};

class DefineMacro : public ::testing::TestWithParam<define_case> {};

TEST_P(DefineMacro, FromOptionText) {
  const define_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_define_macro(r, c.text);
  EXPECT_EQ(definition(r, c.macro), c.definition);
  EXPECT_EQ(f.messages(), c.messages);
  // The buffer stack is as it was.
  EXPECT_EQ(r->input.buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Texts, DefineMacro, ::testing::ValuesIn(define_cases),
                         zor_test::case_name);

TEST(DirectiveApi, PrintfPredefinedAndUndefine) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_define_printf(r, "%s=%d", "N", 42);
  // "LONG=" and 300 letters make 305 characters, so a formatter that cut its output at a small
  // fixed buffer would fail the comparison below.
  prep_define_printf(r, "LONG=%s", std::string(300, 'x').c_str());
  // Here the name and the body are separated by a space, not by '='.
  prep_define_predefined(r, "P (1 + 2)");
  EXPECT_EQ(definition(r, "N"), "N 42");
  EXPECT_EQ(definition(r, "LONG"), "LONG " + std::string(300, 'x'));
  EXPECT_EQ(definition(r, "P"), "P (1 + 2)");
  prep_undefine_macro(r, "N");
  prep_undefine_macro(r, "NEVER");
  EXPECT_EQ(definition(r, "N"), "<undefined>");
  prep_undefine_macro(r, "1");
  prep_undefine_macro(r, "");
  EXPECT_EQ(f.messages(), "macro names must be identifiers|"
                          "no macro name given in #undef directive");
}

// Padding is skipped so that callers can compare real tokens one by one. The end-of-file token is
// not padding, so the loop stops there as well.
const prep_lexeme *next_real(prep_instance *r) {
  const prep_lexeme *t;
  do {
    t = prep_next_token(r);
  } while (t->kind == TK_PADDING);
  return t;
}

// Definitions made while the main file is being read take effect at once,
// and the file reads on where it was.
TEST(DirectiveApi, BetweenTokensOfTheMainFile) {
  reader_fixture f;
  prep_instance *r = f.open("A B\nA\n");
  ASSERT_NE(r, nullptr);
  prep_input_buffer *main = r->input.buffer;
  EXPECT_EQ(f.describe(next_real(r)).spelling, "A");
  // The first A has already been handed out and stays a plain name, while the A on the second line
  // is read after this definition and comes out as one.
  prep_define_macro(r, "A=one");
  EXPECT_EQ(r->input.buffer, main);
  EXPECT_EQ(f.describe(next_real(r)).spelling, "B");
  EXPECT_EQ(f.describe(next_real(r)).spelling, "one");
  EXPECT_EQ(next_real(r)->kind, TK_EOF);
  EXPECT_EQ(f.messages(), "");
}

// A directive from text is one line of its own: a conditional it opens is
// reported unterminated when its buffer goes.
TEST(DirectiveApi, RunTextReportsOpenConditionals) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  const char text[] = "X";
  // The length 1 covers the X without its terminating zero. X is undefined, so the conditional
  // starts a skipped group. If that state outlived the directive, text read later would be skipped
  // too.
  prep_run_directive_text(r, PREP_DIRECTIVE_IFDEF, text, 1);
  EXPECT_EQ(f.messages(), "unterminated #ifdef");
  EXPECT_EQ(r->input.buffer, nullptr);
  EXPECT_EQ(r->input.in_skipped_group, 0);
  EXPECT_EQ(r->input.lexing_directive, 0);
}

// A pragma given as directive text runs like a #pragma line.
TEST(DirectiveApi, RunTextPragma) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  const char text[] = "ZOR warning \"from text\"";
  prep_init_charsets(r);
  prep_run_directive_text(r, PREP_DIRECTIVE_PRAGMA, text, sizeof text - 1);
  EXPECT_EQ(f.messages(), "from text");
}

// The answers of predicate NAME, newest first, each as its tokens'
// spellings joined by spaces; "<none>" when NAME is not asserted.
std::string answers(reader_fixture &f, const char *name) {
  // Predicates share the pool with ordinary names and are told apart by a leading '#'. The answers
  // of machine hang on the node "#machine", and a macro called machine would be another node.
  std::string pool_name = std::string("#") + name;
  prep_ident *node =
      prep_intern(f.reader(), pool_name.c_str(), pool_name.size());
  if (prep_node_type(node) != PREP_NODE_ASSERTION) {
    return "<none>";
  }
  std::string s;
  for (auto *a = static_cast<const prep_answer *>(node->node_value.answers); a;
       a = a->next) {
    s += s.empty() ? "(" : " (";
    for (std::uint32_t i = 0; i < a->token_count; ++i) {
      s += (i ? " " : "") + f.describe(&a->tokens[i]).spelling;
    }
    s += ")";
  }
  return s;
}

struct assertion_case {
  const char *name;
  std::vector<std::pair<char, const char *>> steps; // '+' add, '-' remove
  const char *answers;                              // of "machine"
  const char *messages;
};

void PrintTo(const assertion_case &c, std::ostream *os) { *os << c.name; }

// The first '=' stands for the opening parenthesis: "machine=a=b" gives one answer of the three
// tokens a = b, and "machine" alone fails for want of it. Leading space does not count, so
// "machine= x" repeats "machine=x" and leaves one copy. Removal with an answer drops that answer,
// removal by predicate alone drops the whole list, and removing an answer that is not there is
// silent.
const assertion_case assertion_cases[] = {
    {"predicate_and_answer", {{'+', "machine=powerpc"}}, "(powerpc)", ""},
    {"answers_newest_first",
     {{'+', "machine=powerpc"}, {'+', "machine=power pc"}},
     "(power pc) (powerpc)",
     ""},
    {"predicate_alone_needs_an_answer",
     {{'+', "machine"}},
     "<none>",
     "missing '(' after predicate"},
    {"first_equals_opens_the_answer", {{'+', "machine=a=b"}}, "(a = b)", ""},
    {"reasserted_once",
     {{'+', "machine=x"}, {'+', "machine= x"}},
     "(x)",
     "\"machine\" re-asserted"},
    {"remove_one_answer",
     {{'+', "machine=a"}, {'+', "machine=b"}, {'-', "machine=a"}},
     "(b)",
     ""},
    {"remove_last_answer",
     {{'+', "machine=a"}, {'-', "machine=a"}},
     "<none>",
     ""},
    {"remove_every_answer",
     {{'+', "machine=a"}, {'+', "machine=b"}, {'-', "machine"}},
     "<none>",
     ""},
    {"remove_unknown_answer",
     {{'+', "machine=a"}, {'-', "machine=z"}},
     "(a)",
     ""},
    {"empty_answer",
     {{'+', "machine="}},
     "<none>",
     "predicate's answer is empty"},
    {"predicate_must_be_a_name",
     {{'+', "1=a"}},
     "<none>",
     "predicate must be an identifier"},
};

class Assertions : public ::testing::TestWithParam<assertion_case> {};

TEST_P(Assertions, FromOptionText) {
  const assertion_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  for (const auto &[op, text] : c.steps) {
    if (op == '+') {
      prep_add_assertion(r, text);
    } else {
      prep_remove_assertion(r, text);
    }
  }
  EXPECT_EQ(answers(f, "machine"), c.answers);
  EXPECT_EQ(f.messages(), c.messages);
  EXPECT_EQ(r->input.buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Texts, Assertions,
                         ::testing::ValuesIn(assertion_cases),
                         zor_test::case_name);

// Assertions made through the API answer #if tests of the file.
TEST(DirectiveApi, AssertionsAnswerIfTests) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_add_assertion(r, "cpu=powerpc64");
  prep_add_assertion(r, "system=linux");
  prep_remove_assertion(r, "system");
  std::string path =
      f.write_file("#if #cpu(powerpc64) && #cpu && !#cpu(x86)\nyes\n#endif\n"
                   "#if #system\nno\n#endif\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  std::string seen;
  for (const prep_lexeme *t = next_real(r); t->kind != TK_EOF;
       t = next_real(r)) {
    seen += f.describe(t).spelling + " ";
  }
  EXPECT_EQ(seen, "yes ");
  // One pedantic note per test in the #if lines.
  EXPECT_EQ(f.messages(), "assertions are a deprecated extension|"
                          "assertions are a deprecated extension|"
                          "assertions are a deprecated extension|"
                          "assertions are a deprecated extension");
}

TEST(DirectiveApi, ClearAllMacros) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_install_builtins(r);
  prep_define_macro(r, "M=1");
  prep_define_macro(r, "F(x)=x");
  prep_ident *assertion = prep_intern(r, "#machine", 8);
  // The type is set by hand and no answer is added, so the clearing is also tried on a predicate
  // node that did not come from an assertion text.
  prep_node_set_type(assertion, PREP_NODE_ASSERTION);
  const char poison[] = "ZOR poison P";
  prep_run_directive_text(r, PREP_DIRECTIVE_PRAGMA, poison, sizeof poison - 1);
  prep_ident *p = prep_intern(r, "P", 1);
  ASSERT_TRUE(prep_node_has(p, PREP_NF_POISONED));

  prep_clear_all_macros(r);
  EXPECT_EQ(definition(r, "M"), "<undefined>");
  EXPECT_EQ(definition(r, "F"), "<undefined>");
  EXPECT_EQ(definition(r, "__LINE__"), "<undefined>");
  EXPECT_EQ(prep_node_type(assertion), PREP_NODE_PLAIN);
  EXPECT_FALSE(prep_node_has(p, PREP_NF_POISONED));
  prep_ident *line = prep_intern(r, "__LINE__", 8);
  EXPECT_FALSE(prep_node_has(line, PREP_NF_BUILTIN));

  // Everything reads as plain names now, P without the poisoned error.
  std::string path = f.write_file("M F(1) __LINE__ P\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  std::string seen;
  for (const prep_lexeme *t = prep_next_token(r); t->kind != TK_EOF;
       t = prep_next_token(r)) {
    seen += f.describe(t).spelling + " ";
  }
  EXPECT_EQ(seen, "M F ( 1 ) __LINE__ P ");
  EXPECT_EQ(f.messages(), "");
  // Named operators keep their meaning.
  reader_fixture g;
  // In C++98 "and" is an operator name. Its flag has to survive the clearing that removes the
  // poisoned and built-in flags.
  prep_instance *cxx = g.create(PREP_LANG_CXX98);
  prep_clear_all_macros(cxx);
  prep_ident *and_node = prep_intern(cxx, "and", 3);
  EXPECT_TRUE(prep_node_has(and_node, PREP_NF_OPERATOR));
}

TEST(DirectiveApi, Accessors) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  EXPECT_EQ(prep_settings_of(r), &r->settings);
  EXPECT_EQ(prep_hooks_of(r), &r->host_hooks);
  // The byte pattern written over the hooks does not make callable pointers, so the real ones are
  // saved here and put back before the reader is used further or torn down.
  const prep_hooks saved = *prep_hooks_of(r);
  prep_hooks hooks{};
  std::memset(static_cast<void *>(&hooks), 0x5a, sizeof hooks);
  prep_install_hooks(r, &hooks);
  EXPECT_EQ(std::memcmp(&r->host_hooks, &hooks, sizeof hooks), 0);
  prep_install_hooks(r, &saved);
  EXPECT_NE(prep_dep_lists_of(r), nullptr);
  EXPECT_EQ(prep_dep_lists_of(r), prep_dep_lists_of(r));
}

} // namespace
