// Pragmas: registration and its clash errors, the #pragma directive with
// handlers, namespaces and deferred pragmas, the unknown-pragma put-back,
// the library's own pragmas (once, poison, system_header, dependency,
// warning, error, push_macro and pop_macro), the _Pragma operator and
// deferred pragmas inside macro arguments.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "diagnostics/line-map.h"
#include "diagnostics/location.h"
#include "preprocessor/macro-def.h"
#include "preprocessor/pragmas.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/reader.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// What the handlers and the unknown-pragma hook saw, one entry per call.
std::vector<std::string> &calls() {
  // The handlers are plain functions that get no context beyond the reader, so they share this
  // list. It is built on the first call and lives until the process ends, so entries from one test
  // are still there in the next, and a test that compares the list clears it first.
  static std::vector<std::string> seen;
  return seen;
}

// The rest of the line, read with expansion as the reader has it now.
std::string rest_of_line(prep_instance *reader) {
  std::string text;
  for (;;) {
    const prep_lexeme *t = prep_next_token(reader);
    if (t->kind == TK_EOF) {
      break;
    }
    // Padding has no spelling of its own. Letting it through would add stray spaces to the text.
    if (t->kind == TK_PADDING) {
      continue;
    }
    if (!text.empty()) {
      text += ' ';
    }
    // Tokens are joined by a single space whatever the spacing in the source, so expected strings
    // do not depend on the layout of the line.
    text += reinterpret_cast<const char *>(prep_token_as_string(reader, t));
  }
  return text;
}

// The handler has to read its operands itself through rest_of_line. Whether they come expanded is
// settled by the flag given at registration, not here, which is why this body and that of
// record_minex differ only in their label.
void record_mine(prep_instance *r) {
  calls().push_back("mine:" + rest_of_line(r));
}
void record_minex(prep_instance *r) {
  calls().push_back("minex:" + rest_of_line(r));
}
void record_sub(prep_instance *r) {
  calls().push_back("ns.sub:" + rest_of_line(r));
}
void record_unknown(prep_instance *r, loc_id) {
  calls().push_back("unknown:" + rest_of_line(r));
}

// The host's pragmas of these tests.
void register_host_pragmas(prep_instance *r) {
  // The last argument says whether operands are macro-expanded before the handler reads them. With
  // X defined as 1, "mine X y" records "X y" and "minex X y" records "1 y".
  prep_add_pragma(r, nullptr, "mine", record_mine, false);
  prep_add_pragma(r, nullptr, "minex", record_minex, true);
  prep_add_pragma(r, "ns", "sub", record_sub, false);
  prep_add_deferred_pragma(r, "omp", "parallel", 7, false, true);
  prep_add_deferred_pragma(r, "omp", "for", 8, true, true);
  prep_hooks_of(r)->on_unknown_pragma = record_unknown;
}

// The macro-expanded stream: spellings, "PRAGMA(n)" and "EOL" for the
// tokens of a deferred pragma, joined by spaces.
std::string stream(reader_fixture &f) {
  std::string s;
  // The bound makes a reader that fails to reach TK_EOF end in a failed comparison instead of
  // hanging the test run.
  for (int guard = 0; guard < 100000; ++guard) {
    const prep_lexeme *t = prep_next_token(f.reader());
    if (t->kind == TK_EOF) {
      break;
    }
    if (t->kind == TK_PADDING) {
      continue;
    }
    std::string word;
    if (t->kind == TK_PRAGMA) {
      word = "PRAGMA(" + std::to_string(t->value.pragma) + ")";
    } else if (t->kind == TK_PRAGMA_EOL) {
      word = "EOL";
    } else {
      word = f.describe(t).spelling;
    }
    // The separator goes in front of each word but the first, so a stream without tokens stays ""
    // and can be compared with an empty expectation.
    s += (s.empty() ? "" : " ") + word;
  }
  return s;
}

// Diagnostics as "L:message" (W warning, P pedantic, E error, I internal
// error), joined by '|'.
std::string messages(const reader_fixture &f) {
  // The level is used as an index, so the letters must follow the order of the level values.
  // Levels 0 and 1 both print W and cannot be told apart in an expected string. Level 6 prints F,
  // as for the header that the search cannot find in dependency_missing.
  static const char levels[] = "WWPEINF";
  std::string s;
  for (const prep_test::diagnostic &d : f.diagnostics) {
    if (!s.empty()) {
      s += '|';
    }
    s += levels[d.level];
    s += ':' + d.message;
  }
  return s;
}

// The result keeps the order in which handlers and the hook ran, so a row can check the sequence
// as well as the text.
std::string joined_calls() {
  std::string s;
  for (const std::string &c : calls()) {
    s += (s.empty() ? "" : "|") + c;
  }
  return s;
}

// Each expected string is compared whole. An empty one therefore demands that there were no
// tokens, no calls or no diagnostics, and a new message or a changed order fails the row.
struct pragma_case {
  const char *name;
  const char *source;
  const char *tokens;
  const char *calls;
  const char *messages;
};

// The push_macro rows rely on a separate stack of definitions for each name. In pushes_nest, 1 and
// then 2 are pushed and X becomes 3. The first pop gives 2, the second gives 1, and the third
// finds nothing saved and leaves 1, hence "3 2 1 1". Pushing an undefined name saves that state
// too, so popping it undefines the macro again.
const pragma_case pragma_cases[] = {
    // Handlers, with and without expansion of their operands.
    {"handler_operands_unexpanded", "#define X 1\n#pragma mine X y\nz\n", "z",
     "mine:X y", ""},
    {"handler_operands_expanded", "#define X 1\n#pragma minex X y\n", "",
     "minex:1 y", ""},
    {"handler_in_namespace", "#define X 1\n#pragma ns sub X\n", "", "ns.sub:X",
     ""},
    {"namespace_name_not_expanded", "#define SUB sub\n#pragma ns SUB 1\n", "",
     "unknown:ns SUB 1", ""},
    // Deferred pragmas: PRAGMA, the line's tokens, PRAGMA_EOL.
    {"deferred_operands_unexpanded",
     "#define X 1\n#pragma omp parallel X y\nz\n", "PRAGMA(7) X y EOL z", "",
     ""},
    {"deferred_operands_expanded", "#define X 1\n#pragma omp for X y\nz\n",
     "PRAGMA(8) 1 y EOL z", "", ""},
    {"deferred_name_expanded", "#define PAR parallel\n#pragma omp PAR x\n",
     "PRAGMA(7) x EOL", "", ""},
    {"deferred_twice", "#pragma omp parallel\n#pragma omp for\n",
     "PRAGMA(7) EOL PRAGMA(8) EOL", "", ""},
    // Unknown pragmas are put back for the hook.
    {"unknown_put_back", "#pragma foo bar\nz\n", "z", "unknown:foo bar", ""},
    {"unknown_in_known_namespace", "#pragma ZOR foo 1\n", "",
     "unknown:ZOR foo 1", ""},
    {"unknown_name_from_macro", "#define Q quux\n#pragma omp Q x\n", "",
     "unknown:omp quux x", ""},
    {"empty_pragma", "#pragma\nz\n", "z", "unknown:", ""},
    // ZOR warning and ZOR error.
    {"zor_warning", "#pragma ZOR warning \"careful \\\"now\\\"\"\n", "", "",
     "W:careful \"now\""},
    {"zor_warning_empty", "#pragma ZOR warning \"\"\n", "", "", "W:"},
    {"zor_warning_number", "#pragma ZOR warning 5\n", "", "",
     "E:invalid \"#pragma ZOR warning\" directive"},
    {"zor_warning_wide", "#pragma ZOR warning L\"x\"\n", "", "",
     "E:invalid \"#pragma ZOR warning\" directive"},
    {"zor_error", "#pragma ZOR error \"stop\"\n", "", "", "E:stop"},
    {"zor_error_name", "#pragma ZOR error stop\n", "", "",
     "E:invalid \"#pragma ZOR error\" directive"},
    // once and system_header in the main file.
    {"once_in_main_file", "#pragma once\nz\n", "z", "",
     "W:#pragma once in main file"},
    {"once_extra_tokens", "#pragma once x\n", "", "",
     "W:#pragma once in main file|P:extra tokens at end of #pragma directive"},
    {"system_header_in_main_file", "#pragma ZOR system_header\nz\n", "z", "",
     "W:#pragma system_header ignored outside include file"},
    // poison.
    {"poison_defined_macro",
     "#define X 1\n#pragma ZOR poison X X Y\n#pragma ZOR poison X\nX Y\n",
     "X Y", "",
     "W:poisoning existing macro \"X\"|E:attempt to use poisoned \"X\"|"
     "E:attempt to use poisoned \"Y\""},
    {"poison_stops_at_non_name", "#pragma ZOR poison A 1 B\nA B\n", "A B", "",
     "E:invalid #pragma ZOR poison directive|E:attempt to use poisoned \"A\""},
    {"poisoned_name_cannot_be_defined",
     "#pragma ZOR poison A\n#define A 1\nA\n", "A", "",
     "E:attempt to use poisoned \"A\"|E:attempt to use poisoned \"A\""},
    // dependency without a file to compare.
    // A header that cannot be found is reported by the search as for
    // #include, then by the pragma.
    {"dependency_missing", "#pragma ZOR dependency \"nothere-zor.h\" x\n", "",
     "",
     "F:nothere-zor.h: No such file or directory|"
     "W:cannot find source file nothere-zor.h"},
    {"dependency_without_name", "#pragma ZOR dependency 5\n", "", "",
     "E:#pragma dependency expects \"FILENAME\" or <FILENAME>"},
    // push_macro and pop_macro.
    {"push_pop_restores_body",
     "#define X 1\n#pragma push_macro(\"X\")\n#undef X\n#define X 2\nX\n"
     "#pragma pop_macro(\"X\")\nX\n",
     "2 1", "", ""},
    {"push_undefined_pop_undefines",
     "#pragma push_macro(\"X\")\n#define X 2\nX\n#pragma pop_macro(\"X\")\nX\n",
     "2 X", "", ""},
    {"push_undefined_pop_undefined",
     "#pragma push_macro(\"X\")\n#pragma pop_macro(\"X\")\nX\n", "X", "", ""},
    {"pop_after_undef_restores",
     "#define X 1\n#pragma push_macro(\"X\")\n#undef X\nX\n"
     "#pragma pop_macro(\"X\")\nX\n",
     "X 1", "", ""},
    {"pushes_nest",
     "#define X 1\n#pragma push_macro(\"X\")\n#undef X\n#define X 2\n"
     "#pragma push_macro(\"X\")\n#undef X\n#define X 3\nX\n"
     "#pragma pop_macro(\"X\")\nX\n#pragma pop_macro(\"X\")\nX\n"
     "#pragma pop_macro(\"X\")\nX\n",
     "3 2 1 1", "", ""},
    {"pop_of_other_name",
     "#define X 1\n#pragma push_macro(\"X\")\n#undef X\n#define X 2\n"
     "#pragma pop_macro(\"Y\")\nX\n",
     "2", "", ""},
    {"pop_without_push", "#define X 1\n#pragma pop_macro(\"X\")\nX\n", "1", "",
     ""},
    {"push_pop_function_like",
     "#define F(a, ...) #a a##__VA_ARGS__ [__VA_ARGS__]\n"
     "#pragma push_macro(\"F\")\n#undef F\nF(1)\n#pragma pop_macro(\"F\")\n"
     "F(x,y,z)\n",
     "F ( 1 ) \"x\" xy , z [ y , z ]", "", ""},
    {"push_pop_named_variadic",
     "#define V(args...) <args>\n#pragma push_macro(\"V\")\n#undef V\n"
     "#pragma pop_macro(\"V\")\nV(1,2)\n",
     "< 1 , 2 >", "", ""},
    {"push_pop_empty_body",
     "#define E\n#pragma push_macro(\"E\")\n#undef E\n#define E 1\n"
     "#pragma pop_macro(\"E\")\n[E]\n",
     "[ ]", "", ""},
    {"push_wide_operand",
     "#define X 1\n#pragma push_macro(L\"X\")\n#undef X\n"
     "#pragma pop_macro(\"X\")\nX\n",
     "1", "", ""},
    {"push_builtin",
     "#pragma push_macro(\"__LINE__\")\n#undef __LINE__\n__LINE__\n"
     "#pragma pop_macro(\"__LINE__\")\n__LINE__\n",
     "__LINE__ 5", "", "W:undefining \"__LINE__\""},
    {"push_without_parenthesis", "#pragma push_macro \"X\"\nz\n", "z", "",
     "E:invalid #pragma push_macro directive"},
    {"push_of_name", "#pragma push_macro(X)\n", "", "",
     "E:invalid #pragma push_macro directive|"
     "P:extra tokens at end of #pragma directive"},
    {"push_unclosed", "#pragma push_macro(\"X\"\n", "", "",
     "E:invalid #pragma push_macro directive"},
    {"pop_unclosed", "#pragma pop_macro(\"X\"\n", "", "",
     "E:invalid #pragma pop_macro directive"},
    {"push_extra_tokens", "#pragma push_macro(\"X\") y\n", "", "",
     "P:extra tokens at end of #pragma directive"},
    // _Pragma.
    {"operator_runs_handler", "a _Pragma(\"mine x y\") b\n", "a b", "mine:x y",
     ""},
    {"operator_deferred", "a _Pragma(\"omp parallel x\") b\n",
     "a PRAGMA(7) x EOL b", "", ""},
    {"operator_deferred_expanded", "#define X 1\n_Pragma(\"omp for X\")\n",
     "PRAGMA(8) 1 EOL", "", ""},
    {"operator_escapes", "_Pragma(\"ZOR warning \\\"hi\\\\\\\\\\\"\")\n", "",
     "", "W:hi\\"},
    {"operator_wide_string", "_Pragma(L\"mine w\")\n", "", "mine:w", ""},
    {"operator_unknown", "_Pragma(\"nothing here\") z\n", "z",
     "unknown:nothing here", ""},
    {"operator_in_macro_body", "#define P _Pragma(\"omp parallel\") y\nP\n",
     "PRAGMA(7) EOL y", "", ""},
    {"operator_with_stringified_argument",
     "#define DO(x) _Pragma(#x) after\nDO(omp parallel z)\n",
     "PRAGMA(7) z EOL after", "", ""},
    {"operator_in_deferred_operands",
     "#define Q _Pragma(\"mine 1\") z\n#pragma omp for a Q b\nc\n",
     "PRAGMA(8) a z b EOL c", "mine:1", ""},
    {"deferred_operator_in_deferred_operands",
     "#define Q _Pragma(\"omp parallel 1\") z\n#pragma omp for a Q b\nc\n",
     "PRAGMA(8) a PRAGMA(7) 1 EOL z b EOL c", "", ""},
    {"operator_not_run_in_define", "#define Q _Pragma(\"mine\")\n", "", "", ""},
    {"operator_not_run_in_directive", "#line _Pragma(\"mine\")\n", "", "",
     "E:\"_Pragma\" after #line is not a positive integer"},
    {"operator_without_operand", "_Pragma x\n", "_Pragma", "",
     "E:_Pragma takes a parenthesized string literal"},
    {"operator_number_operand", "_Pragma(1) z\n", "_Pragma ) z", "",
     "E:_Pragma takes a parenthesized string literal"},
    {"operator_at_end_of_file", "_Pragma\n", "_Pragma", "",
     "E:_Pragma takes a parenthesized string literal"},
    {"operator_unclosed_at_end_of_file", "_Pragma(\"mine\"\n", "_Pragma", "",
     "E:_Pragma takes a parenthesized string literal"},
    {"operator_push_pop",
     "#define X 1\n_Pragma(\"push_macro(\\\"X\\\")\")\n#undef X\n#define X 2\n"
     "X\n_Pragma(\"pop_macro(\\\"X\\\")\") X\n",
     "2 1", "", ""},
    {"operator_poison", "#define X 1\n_Pragma(\"ZOR poison X\") X\n", "X", "",
     "W:poisoning existing macro \"X\"|E:attempt to use poisoned \"X\""},
    // Deferred pragmas inside macro arguments.
    {"operator_in_argument",
     "#define f(x) [x]\nf(_Pragma(\"omp parallel\") a)\n",
     "[ PRAGMA(7) EOL a ]", "", ""},
    {"directive_in_arguments",
     "#define f(x) [x]\nf(a\n#pragma omp parallel b\nc)\n",
     "PRAGMA(7) b EOL [ a c ]", "", ""},
    {"directives_in_arguments_keep_order",
     "#define f(x, y) [x|y]\nf(a\n#pragma omp parallel 1\nb,\n"
     "#pragma omp for 2\nc)\n",
     "PRAGMA(7) 1 EOL PRAGMA(8) 2 EOL [ a b | c ]", "", ""},
    {"directive_in_arguments_expanded",
     "#define N 5\n#define f(x) [x]\nf(a\n#pragma omp for N\n#pragma omp "
     "parallel N\nN)\n",
     "PRAGMA(8) 5 EOL PRAGMA(7) N EOL [ a 5 ]", "", ""},
    {"handler_in_arguments_runs_at_once",
     "#define f(x) [x]\nf(a\n#pragma mine 1\nc)\n", "[ a c ]", "mine:1", ""},
    {"directive_in_failed_invocation",
     "#define f(x, y) [x]\nf(a\n#pragma omp parallel b\n) z\n", "f z", "",
     "E:macro \"f\" requires 2 arguments, but only 1 given"},
};

// GoogleTest finds this overload by the argument's type and prints the row's name in failure
// messages instead of the bytes of the struct.
void PrintTo(const pragma_case &c, std::ostream *os) { *os << c.name; }

class Pragmas : public ::testing::TestWithParam<pragma_case> {};

TEST_P(Pragmas, TokensCallsAndMessages) {
  const pragma_case &c = GetParam();
  // Rows run in one process and share the list, so without this a row would also see the calls of
  // the rows before it.
  calls().clear();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_init_charsets(r);
  prep_install_builtins(r);
  // Registration has to come before the source is read, because a directive is looked up when its
  // line is reached.
  register_host_pragmas(r);
  std::string path = f.write_file(c.source);
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  // Reading the stream is what runs the directives, so this comparison must come first. Before it
  // there are no calls and no diagnostics from the source to check.
  EXPECT_EQ(stream(f), c.tokens);
  EXPECT_EQ(joined_calls(), c.calls);
  // Messages are in the order they were raised. In poison_defined_macro the first X of the poison
  // list warns about the existing macro, the repeated X and the second poison line add nothing,
  // and the two uses on the last line give one error each.
  EXPECT_EQ(messages(f), c.messages);
  // Every deferred pragma was closed and expansion is on again.
  EXPECT_EQ(r->pragmas.pragma_tokens_open, 0);
  EXPECT_EQ(r->expander.expansion_off, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, Pragmas, ::testing::ValuesIn(pragma_cases),
                         zor_test::case_name);

// Registration refuses a null handler, so the steps that are meant to pass that check need some
// function. It is not called, because the registration tests open no source.
void no_handler_needed(prep_instance *) {}

// One registration of a sequence; none for a handler means a null handler.
struct registration {
  const char *space;
  const char *name;
  bool deferred;
  // Passed on for deferred steps alone, since prep_add_pragma has no such parameter. In the other
  // steps it has no effect.
  bool expand_name;
  bool null_handler;
};

struct registration_case {
  const char *name;
  std::vector<registration> steps;
  const char *messages;
  // A new namespace counts as an entry of its own. In same_name_in_two_namespaces, n1 with its a
  // and n2 with its a make 4, and the top-level a makes 5.
  std::size_t added; // entries added to the library's own
};

// In each clashing row the last step is the refused one, and added counts what the steps before it
// left. In mismatched_name_expansion the first step adds ns and a, which makes 2, and the second
// adds nothing. The last row has no clash: the same name may stand in different namespaces and at
// the top level.
const registration_case registration_cases[] = {
    {"pragma_twice",
     {{nullptr, "a", false, false, false}, {nullptr, "a", true, false, false}},
     "I:#pragma a is already registered",
     1},
    {"namespaced_twice",
     {{"ns", "a", false, false, false}, {"ns", "a", false, false, false}},
     "I:#pragma ns a is already registered",
     2},
    {"library_pragma_again",
     {{"ZOR", "poison", false, false, false}},
     "I:#pragma ZOR poison is already registered",
     0},
    {"library_top_level_again",
     {{nullptr, "once", true, false, false}},
     "I:#pragma once is already registered",
     0},
    {"pragma_used_as_namespace",
     {{nullptr, "a", false, false, false}, {"a", "b", false, false, false}},
     "I:registering \"a\" as both a pragma and a pragma namespace",
     1},
    {"namespace_used_as_pragma",
     {{"ns", "a", false, false, false}, {nullptr, "ns", false, false, false}},
     "I:registering \"ns\" as both a pragma and a pragma namespace",
     2},
    {"mismatched_name_expansion",
     {{"ns", "a", true, true, false}, {"ns", "b", false, false, false}},
     "I:registering pragmas in namespace \"ns\" with mismatched name expansion",
     2},
    {"mismatched_name_expansion_deferred",
     {{"ZOR", "b", true, true, false}},
     "I:registering pragmas in namespace \"ZOR\" with mismatched name "
     "expansion",
     0},
    {"name_expansion_without_namespace",
     {{nullptr, "a", true, true, false}},
     "I:registering pragma \"a\" with name expansion and no namespace",
     0},
    {"null_handler",
     {{nullptr, "a", false, false, true}},
     "I:registering pragma with NULL handler",
     0},
    {"same_name_in_two_namespaces",
     {{"n1", "a", false, false, false},
      {"n2", "a", true, false, false},
      {nullptr, "a", false, false, false}},
     "",
     5},
};

void PrintTo(const registration_case &c, std::ostream *os) { *os << c.name; }

class Registration : public ::testing::TestWithParam<registration_case> {};

// Each clash is an internal error and leaves the registry unchanged.
TEST_P(Registration, ClashesAreInternalErrors) {
  const registration_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  std::size_t builtin = prep_count_pragmas(r);
  EXPECT_EQ(builtin, 9u); // 3 + the ZOR namespace and its 5
  for (const registration &step : c.steps) {
    if (step.deferred) {
      prep_add_deferred_pragma(r, step.space, step.name, 1, false,
                               step.expand_name);
    } else {
      prep_add_pragma(r, step.space, step.name,
                      step.null_handler ? nullptr : no_handler_needed, false);
    }
  }
  EXPECT_EQ(messages(f), c.messages);
  EXPECT_EQ(prep_count_pragmas(r), builtin + c.added);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Registration,
                         ::testing::ValuesIn(registration_cases),
                         zor_test::case_name);

// A host that replaces the identifier pool snapshots the names and
// reinstates them: every entry gets its name's node back.
TEST(PragmaNames, SnapshotAndReinstate) {
  calls().clear();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  register_host_pragmas(r);
  // The array has one string for each registered entry, namespaces included. Its length is not
  // stored with it, so it has to be paired with prep_count_pragmas while the registry is
  // unchanged.
  char **names = prep_snapshot_pragma_names(r);
  std::size_t count = prep_count_pragmas(r);
  // The strings are copied, so this list stays usable whatever later happens to the array.
  std::vector<std::string> order(names, names + count);
  // Newest first; a namespace's list before its own name.
  const std::vector<std::string> expected = {
      "for",     "parallel",   "omp",           "sub",
      "ns",      "minex",      "mine",          "error",
      "warning", "dependency", "system_header", "poison",
      "ZOR",     "pop_macro",  "push_macro",    "once"};
  // There are 16 names: the library's 9 and the host's 7, namely mine, minex, ns, sub, omp,
  // parallel and for. The order matters beyond this check, because reinstating has nothing but the
  // position in the array to match a name to its entry.
  EXPECT_EQ(order, expected);

  // Every entry loses its node, as when the pool goes away.
  prep_ident *stale = prep_intern(r, "stale", 5);
  // The namespaces form a tree of linked lists, walked here with a stack of lists still to do. The
  // order of the walk is free, since each entry gets the same node.
  std::vector<prep_pragma_entry *> lists = {
      static_cast<prep_pragma_entry *>(r->pragmas.pragma_list)};
  while (!lists.empty()) {
    prep_pragma_entry *list = lists.back();
    lists.pop_back();
    for (; list; list = list->next) {
      list->name = stale;
      // The union holds a list for namespaces alone, so is_group must be tested before u.list is
      // read.
      if (list->is_group) {
        lists.push_back(list->u.list);
      }
    }
  }
  prep_reinstate_pragma_names(r, names);

  std::string path =
      f.write_file("#pragma omp parallel\n#pragma ns sub 1\n#pragma mine 2\n"
                   "#pragma ZOR warning \"w\"\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  EXPECT_EQ(stream(f), "PRAGMA(7) EOL");
  EXPECT_EQ(joined_calls(), "ns.sub:1|mine:2");
  EXPECT_EQ(messages(f), "W:w");
}

// The node and definition of NAME.
const prep_macro_def *definition_of(prep_instance *r, const char *name) {
  // Interning gives the same node for the same spelling, so this is the node the reader uses for
  // the macro. A name not seen before gets a fresh node, which is not a macro, and the result is
  // null.
  prep_ident *node = prep_intern(r, name, std::strlen(name));
  // The kind must be checked before node_value.macro is read, because that member holds a
  // definition just for macros defined in source. Builtins are macros as well but have no such
  // definition, so they also give null.
  if (prep_node_type(node) != PREP_NODE_MACRO ||
      prep_node_has(node, PREP_NF_BUILTIN)) {
    return nullptr;
  }
  return static_cast<const prep_macro_def *>(node->node_value.macro);
}

// pop_macro restores the definition's line and its system-header and used
// flags, and reports the definition it replaces as never used.
TEST(PushMacro, RestoresLineAndFlags) {
  reader_fixture f;
  // The callback changes the settings while the reader is being created, before the source is
  // read, so macros defined in the file are tracked for use from the start.
  prep_instance *r = f.create(
      PREP_LANG_GNUC99, [](prep_settings &s) { s.warn_never_used_macros = 1; });
  std::string path = f.write_file("# 10 \"sys.h\" 3\n"
                                  "#define X 1\n"
                                  "#define U 1\n"
                                  "X\n"
                                  "# 20 \"main.c\"\n"
                                  "#pragma push_macro(\"X\")\n"
                                  "#pragma push_macro(\"U\")\n"
                                  "#undef X\n"
                                  "#define X 2\n"
                                  "#pragma pop_macro(\"X\")\n"
                                  "#pragma pop_macro(\"U\")\n"
                                  "end\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  // Opening the file runs none of its directives, so X is not a macro until stream has read the
  // text.
  const prep_macro_def *before = definition_of(r, "X");
  EXPECT_EQ(before, nullptr);
  EXPECT_EQ(stream(f), "1 end");

  const prep_macro_def *x = definition_of(r, "X");
  ASSERT_NE(x, nullptr);
  // The pop happens in main.c, which is not a system header, so a flag taken from the place of the
  // pop would be 0. The value 1 has to come from the saved definition.
  EXPECT_EQ(x->system_header, 1);
  EXPECT_EQ(x->used, 1);
  EXPECT_STREQ(locmap_source_file(f.table(), x->line), "sys.h");
  EXPECT_EQ(locmap_source_line(f.table(), x->line), 10u);
  const prep_macro_def *u = definition_of(r, "U");
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->system_header, 1);
  EXPECT_EQ(u->used, 0);
  EXPECT_EQ(locmap_source_line(f.table(), u->line), 11u);
  EXPECT_STREQ(reinterpret_cast<const char *>(
                   cpp_macro_definition(r, prep_intern(r, "X", 1))),
               "X 1");
  // The X defined at line 23 and U, both replaced unused by pop_macro.
  ASSERT_EQ(f.diagnostics.size(), 2u);
  EXPECT_EQ(f.diagnostics[0].message, "macro \"X\" is not used");
  // The warning points at the definition that is replaced, not at the pop_macro line that replaces
  // it.
  EXPECT_EQ(locmap_source_line(f.table(), f.diagnostics[0].location), 23u);
  EXPECT_EQ(f.diagnostics[1].message, "macro \"U\" is not used");
  EXPECT_EQ(locmap_source_line(f.table(), f.diagnostics[1].location), 11u);
}

// Definitions pushed and never popped are freed with the reader.
TEST(PushMacro, LeftOnTheStackAtDestruction) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  // The pushes cover a function-like macro, a name that is not defined and a predefined name, so
  // the stack holds entries of different kinds.
  std::string path = f.write_file(
      "#define A(x) x\n#pragma push_macro(\"A\")\n#pragma push_macro(\"B\")\n"
      "#pragma push_macro(\"__FILE__\")\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  EXPECT_EQ(stream(f), "");
  // Confirms that the entries are still on the stack when the test ends, so the destruction of the
  // fixture has something to release.
  EXPECT_NE(r->pragmas.macro_stack, nullptr);
}

// A scratch tree whose directory is both include chains.
struct include_tree {
  zor_test::scratch_dir dir{"zor-pp-pragmas"};
  // A single directory with no successor. Its name and length are filled in by the code that sets
  // up the reader, once the scratch directory exists.
  prep_search_dir chain = {nullptr, nullptr, 0, 0, nullptr, nullptr};
  std::string main_path;

  // Returns null if the main file cannot be opened, so callers check the result before reading.
  // Headers have to be written before the stream is read, because they are looked up when their
  // #include is reached.
  prep_instance *open(reader_fixture &f, const std::string &main) {
    prep_instance *r = f.create(PREP_LANG_GNUC99);
    prep_install_builtins(r);
    register_host_pragmas(r);
    chain.name = dir.dir().c_str();
    chain.length = static_cast<std::uint32_t>(dir.dir().size());
    // The reader gets the address of chain, a member of this tree. The tests declare the tree
    // before the reader fixture, so the tree is destroyed after it.
    prep_set_include_chains(r, &chain, &chain, false);
    main_path = dir.write("main.c", main);
    return prep_open_main_file(r, main_path.c_str()) ? r : nullptr;
  }
  // Sets the modification time of REL to SECONDS.
  void set_time(const std::string &rel, long seconds) {
    struct timeval times[2] = {{seconds, 0}, {seconds, 0}};
    // A failed ASSERT leaves this function and not the calling test, which goes on with the
    // failure recorded.
    ASSERT_EQ(utimes(dir.path(rel).c_str(), times), 0);
  }
};

struct include_case {
  const char *name;
  std::vector<std::pair<const char *, const char *>> files;
  const char *main;
  const char *tokens;
  const char *messages;
};

// In the once rows, a second #include that was not suppressed would show as a second in_o in the
// stream. The row once_inside_arguments has the directive within the arguments of f, where it must
// still mark the header.
const include_case include_cases[] = {
    {"once_in_header",
     {{"o.h", "#pragma once\nin_o\n"}},
     "#include \"o.h\"\n#include \"o.h\"\nend\n",
     "in_o end",
     ""},
    {"once_by_operator",
     {{"o.h", "_Pragma(\"once\") in_o\n"}},
     "#include \"o.h\"\n#include \"o.h\"\nend\n",
     "in_o end",
     ""},
    {"once_inside_arguments",
     {{"o.h", "#define f(x) x\nf(\n#pragma once\nin_o)\n"}},
     "#include \"o.h\"\n#include \"o.h\"\nend\n",
     "in_o end",
     ""},
    {"system_header_extra_tokens",
     {{"s.h", "#pragma ZOR system_header x\n"}},
     "#include \"s.h\"\n",
     "",
     "P:extra tokens at end of #pragma directive"},
};

void PrintTo(const include_case &c, std::ostream *os) { *os << c.name; }

class IncludedPragmas : public ::testing::TestWithParam<include_case> {};

TEST_P(IncludedPragmas, TokensAndMessages) {
  const include_case &c = GetParam();
  calls().clear();
  include_tree t;
  for (const auto &[rel, text] : c.files) {
    // Each header goes next to main.c in the scratch directory, which is the one directory on both
    // chains.
    t.dir.write(rel, text);
  }
  reader_fixture f;
  ASSERT_NE(t.open(f, c.main), nullptr);
  EXPECT_EQ(stream(f), c.tokens);
  EXPECT_EQ(messages(f), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Files, IncludedPragmas,
                         ::testing::ValuesIn(include_cases),
                         zor_test::case_name);

// After system_header the rest of the file is a system header, and its
// lines keep their numbers.
class SystemHeader : public ::testing::TestWithParam<const char *> {};

TEST_P(SystemHeader, LaterLinesAreSystem) {
  include_tree t;
  t.dir.write("s.h", std::string("a\n") + GetParam() + "\nb\n\nc\n");
  reader_fixture f;
  ASSERT_NE(t.open(f, "#include \"s.h\"\nd\n"), nullptr);
  std::vector<std::string> seen;
  for (;;) {
    const prep_lexeme *tok = prep_next_token(f.reader());
    if (tok->kind == TK_EOF) {
      break;
    }
    if (tok->kind == TK_PADDING) {
      continue;
    }
    const locmap_entry *map = locmap_find_entry(f.table(), tok->location);
    ASSERT_NE(map, nullptr);
    seen.push_back(
        f.describe(tok).spelling + ":" +
        std::to_string(locmap_source_line(f.table(), tok->location)) + ":" +
        std::to_string(map->ordinary.sysp));
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"a:1:0", "b:3:1", "c:5:1", "d:2:0"}));
  EXPECT_EQ(messages(f), "");
}

INSTANTIATE_TEST_SUITE_P(Spellings, SystemHeader,
                         ::testing::Values("#pragma ZOR system_header",
                                           "_Pragma(\"ZOR system_header\")"),
                         zor_test::value_name);

struct dependency_case {
  const char *name;
  // A negative value makes the header newer than the main file, which is the case that warns.
  long header_age; // seconds the header is older than the main file
  const char *line;
  const char *messages;
};

// The warning needs the header to be strictly newer, so equal times give nothing. Text after the
// file name becomes a second warning, with its spacing reduced to single spaces, but just when the
// first one is given: older_header has such text and stays silent.
const dependency_case dependency_cases[] = {
    {"newer_header", -100, "#pragma ZOR dependency \"dep.h\"\n",
     "W:current file is older than dep.h"},
    {"newer_header_with_text", -100,
     "#pragma ZOR dependency <dep.h> rebuild  it now\n",
     "W:current file is older than dep.h|W:rebuild it now"},
    {"older_header", 100, "#pragma ZOR dependency \"dep.h\" unused text\n", ""},
    {"same_time", 0, "#pragma ZOR dependency \"dep.h\"\n", ""},
    {"by_operator", -100, "_Pragma(\"ZOR dependency \\\"dep.h\\\" x\")\n",
     "W:current file is older than dep.h|W:x"},
};

void PrintTo(const dependency_case &c, std::ostream *os) { *os << c.name; }

class Dependency : public ::testing::TestWithParam<dependency_case> {};

TEST_P(Dependency, ComparesFileTimes) {
  const dependency_case &c = GetParam();
  include_tree t;
  t.dir.write("dep.h", "");
  // The file is written here and not through include_tree::open, which writes and opens in one go
  // and leaves no moment to set the time in between.
  t.dir.write("main.c", c.line);
  t.set_time("main.c", 1000000000);
  // With an age of -100 the header's time is 1000000000 + 100, so it is 100 seconds newer. Both
  // times are set after the writes, because writing a file would change its time again.
  t.set_time("dep.h", 1000000000 - c.header_age);
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_install_builtins(r);
  t.chain.name = t.dir.dir().c_str();
  t.chain.length = static_cast<std::uint32_t>(t.dir.dir().size());
  prep_set_include_chains(r, &t.chain, &t.chain, false);
  std::string main = t.dir.path("main.c");
  ASSERT_TRUE(prep_open_main_file(r, main.c_str()));
  EXPECT_EQ(stream(f), "");
  EXPECT_EQ(messages(f), c.messages);
}

INSTANTIATE_TEST_SUITE_P(Times, Dependency,
                         ::testing::ValuesIn(dependency_cases),
                         zor_test::case_name);

// _Pragma hands out a padding token in place of a pragma that ran, and the
// tokens around it keep their order when the pragma ends a line or lies
// between a function-like name and its arguments.
TEST(PragmaOperator, BetweenNameAndArguments) {
  calls().clear();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_install_builtins(r);
  register_host_pragmas(r);
  std::string path = f.write_file(
      "#define f(x) <x>\n#define g f _Pragma(\"mine 1\")\ng(2) g\n(3)\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  EXPECT_EQ(stream(f), "f ( 2 ) f ( 3 )");
  // The handler runs once for each expansion of g, not when g is defined.
  EXPECT_EQ(joined_calls(), "mine:1|mine:1");
  EXPECT_EQ(messages(f), "");
}

std::vector<std::string> &line_changes() {
  // Static for the same reason as the list of calls: the hook's lambda captures nothing and
  // reaches the list through this function.
  static std::vector<std::string> seen;
  return seen;
}

// The host learns of a pragma that runs from its first token (flag 0), so
// that it can start an output line; a deferred pragma's PRAGMA token is the
// first token of its line and sits where the pragma's name does.
TEST(PragmaLines, LineChangeAndPragmaLocation) {
  calls().clear();
  line_changes().clear();
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  register_host_pragmas(r);
  prep_hooks_of(r)->on_line_change = [](prep_instance *, const prep_lexeme *t,
                                        int parsing_args) {
    std::string what = prep_test::kind_name(t->kind);
    if (t->kind == TK_NAME) {
      what = reinterpret_cast<const char *>(t->value.node->text);
    }
    line_changes().push_back(what + ":" + std::to_string(parsing_args));
  };
  std::string path =
      f.write_file("a\n#pragma mine 1\n  #pragma omp parallel x\n");
  ASSERT_TRUE(prep_open_main_file(r, path.c_str()));
  const prep_lexeme *t;
  do {
    t = prep_next_token(r);
  } while (t->kind == TK_PADDING || t->kind == TK_NAME);
  ASSERT_EQ(t->kind, TK_PRAGMA);
  int line = 0, column = 0;
  f.position(t->location, &line, &column);
  EXPECT_EQ(line, 3);
  EXPECT_EQ(column, 11);
  EXPECT_EQ(line_changes(),
            (std::vector<std::string>{"a:0", "mine:0", "PRAGMA:0"}));
  EXPECT_EQ(joined_calls(), "mine:1");
}

} // namespace
