// Macro definitions read from #define lines: parameter lists, body rules,
// redefinitions, and the definition spelled back as text.
#include <gtest/gtest.h>

#include <string>

#include "preprocessor/macro-def.h"
#include "preprocessor/macro.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// Runs SOURCE and answers the definition of MACRO as text ("-" when it is
// not a macro).
std::string definition_of(reader_fixture &f, const std::string &macro) {
  prep_ident *node = prep_intern(f.reader(), macro.data(), macro.size());
  if (prep_node_type(node) != PREP_NODE_MACRO) {
    return "-";
  }
  // A null text becomes "(none)", which keeps a macro that cannot be spelled, such as a builtin,
  // apart from the "-" of a name that is no macro.
  const unsigned char *text = cpp_macro_definition(f.reader(), node);
  return text ? reinterpret_cast<const char *>(text) : "(none)";
}

// One row of the table: the source is lexed to its end, then one macro is spelled back and all
// messages are compared. An empty messages string demands that nothing was reported, so a row also
// fails on an unexpected warning.
struct definition_case {
  const char *name;
  const char *source;
  const char *macro;
  const char *definition; // "-": not a macro
  const char *messages;   // joined by '|'
  unsigned lang = PREP_LANG_GNUC99;
};

class Definitions : public ::testing::TestWithParam<definition_case> {};

TEST_P(Definitions, ReadAndSpelled) {
  const definition_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.source, c.lang), nullptr);
  // Lexing to the end is what carries out the #define and #undef lines, so it has to come before
  // the definition and the messages are read.
  f.lex_all();
  EXPECT_EQ(definition_of(f, c.macro), c.definition);
  EXPECT_EQ(f.messages(), c.messages);
}

// The expected text is the normalised spelling, not the source: parameters are joined by a bare
// comma, a run of white space in the body becomes one space, "# x" is written "#x", and an empty
// body still leaves the space after the name ("E "). A rejected #define leaves "-", or the earlier
// definition if there was one. A redefinition that only draws a warning does take effect, so A
// ends as "A 2". An identical redefinition is silent, except for the __STDC_ name that is not
// exempt.
const definition_case definition_cases[] = {
    {"object_like", "#define A 1\n", "A", "A 1", ""},
    {"empty_body", "#define E\n", "E", "E ", ""},
    {"space_before_paren_is_object_like", "#define f (x)\n", "f", "f (x)", ""},
    {"function_like", "#define f(x) x\n", "f", "f(x) x", ""},
    {"no_parameters", "#define f() body\n", "f", "f() body", ""},
    {"two_parameters", "#define f(a, b) a + b\n", "f", "f(a,b) a + b", ""},
    {"anonymous_variadic", "#define f(...) __VA_ARGS__\n", "f",
     "f(...) __VA_ARGS__", ""},
    {"named_variadic", "#define f(a, args...) a args\n", "f",
     "f(a,args...) a args", ""},
    {"paste_to_va_args", "#define A(a, ...) a ## __VA_ARGS__\n", "A",
     "A(a,...) a ## __VA_ARGS__", ""},
    {"stringify", "#define s(x) # x\n", "s", "s(x) #x", ""},
    {"object_like_hash_is_kept", "#define o #y\n", "o", "o #y", ""},
    {"leading_space_dropped", "#define A    1   +  2\n", "A", "A 1 + 2", ""},
    {"duplicate_parameter", "#define f(x,x) x\n", "f", "-",
     "duplicate macro parameter \"x\""},
    {"missing_comma", "#define f(x y) x\n", "f", "-",
     "macro parameters must be comma-separated"},
    {"comma_only", "#define f(,) x\n", "f", "-", "parameter name missing"},
    {"trailing_comma", "#define f(x,) x\n", "f", "-", "parameter name missing"},
    {"unclosed_list", "#define f(x\n", "f", "-",
     "missing ')' in macro parameter list"},
    {"ellipsis_not_last", "#define f(..., x) x\n", "f", "-",
     "missing ')' in macro parameter list"},
    {"number_in_list", "#define f(1) x\n", "f", "-",
     "\"1\" may not appear in macro parameter list"},
    {"hash_without_parameter", "#define s(x) #y\n", "s", "-",
     "'#' is not followed by a macro parameter"},
    {"hash_at_end", "#define s(x) x #\n", "s", "-",
     "'#' is not followed by a macro parameter"},
    {"hash_without_parameter_in_assembler", "#define s(x) #y\n", "s", "s(x) #y",
     "", PREP_LANG_ASM},
    {"paste_at_start", "#define p(x) ## x\n", "p", "-",
     "'##' cannot appear at either end of a macro expansion"},
    {"paste_at_end", "#define q(x) x ##\n", "q", "-",
     "'##' cannot appear at either end of a macro expansion"},
    {"double_paste_spelled_once", "#define r(x, y) x ## ## y\n", "r",
     "r(x,y) x ## y", ""},
    {"define_defined", "#define defined 1\n", "defined", "-",
     "\"defined\" cannot be used as a macro name"},
    {"no_name", "#define\n", "x", "-",
     "no macro name given in #define directive"},
    {"number_as_name", "#define 3 x\n", "x", "-",
     "macro names must be identifiers"},
    {"no_space_after_name_c99", "#define A+1\n", "A", "A +1",
     "ISO C99 requires whitespace after the macro name"},
    {"no_space_after_name_c89", "#define A+1\n", "A", "A +1",
     "missing whitespace after the macro name", PREP_LANG_GNUC89},
    {"identical_redefinition", "#define A 1 + 2\n#define A 1  +  2\n", "A",
     "A 1 + 2", ""},
    {"redefinition_different_body", "#define A 1\n#define A 2\n", "A", "A 2",
     "\"A\" redefined|this is the location of the previous definition"},
    {"redefinition_white_space_inside", "#define A 1+2\n#define A 1 + 2\n", "A",
     "A 1 + 2",
     "\"A\" redefined|this is the location of the previous definition"},
    {"redefinition_white_space_before_first", "#define A 1\n#define A    1\n",
     "A", "A 1", ""},
    {"redefinition_other_parameters", "#define f(a) a\n#define f(b) b\n", "f",
     "f(b) b",
     "\"f\" redefined|this is the location of the previous definition"},
    {"redefinition_object_to_function", "#define f x\n#define f() x\n", "f",
     "f() x",
     "\"f\" redefined|this is the location of the previous definition"},
    {"stdc_name_always_warns", "#define __STDC_FOO 1\n#define __STDC_FOO 1\n",
     "__STDC_FOO", "__STDC_FOO 1",
     "\"__STDC_FOO\" redefined|this is the location of the previous "
     "definition"},
    {"stdc_limit_macros_exempt",
     "#define __STDC_LIMIT_MACROS 1\n#define __STDC_LIMIT_MACROS 1\n",
     "__STDC_LIMIT_MACROS", "__STDC_LIMIT_MACROS 1", ""},
    {"undef", "#define A 1\n#undef A\n", "A", "-", ""},
    {"undef_extra_tokens", "#define A 1\n#undef A B\n", "A", "-",
     "extra tokens at end of #undef directive"},
    {"undef_stdc_warns", "#define __STDC_FOO 1\n#undef __STDC_FOO\n",
     "__STDC_FOO", "-", "undefining \"__STDC_FOO\""},
    {"failed_redefinition_keeps_old", "#define f(x) x\n#define f(x,x) y\n", "f",
     "f(x) x", "duplicate macro parameter \"x\""},
};

INSTANTIATE_TEST_SUITE_P(Macros, Definitions,
                         ::testing::ValuesIn(definition_cases),
                         zor_test::case_name);

// A failed definition gives every parameter name back its old meaning: a
// macro named like a parameter still expands as itself afterwards.
TEST(DefinitionParameters, OldMeaningRestoredAfterFailure) {
  reader_fixture f;
  // The list of f fails at the second y, when x and y have already been read as parameters. The
  // macro x must come out of that unchanged, and g must still be able to take x as its own
  // parameter.
  ASSERT_NE(f.open("#define x 7\n#define f(x, y y) x\n#define g(x) x\n"),
            nullptr);
  f.lex_all();
  EXPECT_EQ(definition_of(f, "x"), "x 7");
  EXPECT_EQ(definition_of(f, "f"), "-");
  EXPECT_EQ(definition_of(f, "g"), "g(x) x");
}

// Bodies refer to parameters by number; the spelling gets the names back
// in order even with many parameters.
TEST(DefinitionParameters, ManyParametersKeepTheirNumbers) {
  std::string params;
  std::string body;
  const int count = 70000; // beyond 16 bits
  for (int i = 0; i < count; ++i) {
    // i = 0 gets no comma, which gives "p0,p1,p2" and so on.
    params += (i ? ",p" : "p") + std::to_string(i);
  }
  // The last, the first and the 65537th parameter. An index cut to 16 bits would turn 65537 into 1
  // and spell p65536 as p0.
  body = "p69999 p0 p65536";
  reader_fixture f;
  ASSERT_NE(f.open("#define f(" + params + ") " + body + "\n"), nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(), "");
  std::string text = definition_of(f, "f");
  // The body has no parenthesis, so the last ')' closes the parameter list and only the text after
  // it is compared.
  EXPECT_EQ(text.substr(text.rfind(')') + 1), " p69999 p0 p65536");
  prep_ident *node = prep_intern(f.reader(), "f", 1);
  const auto *def = static_cast<const prep_macro_def *>(node->node_value.macro);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->param_count, static_cast<std::uint32_t>(count));
  EXPECT_EQ(def->body.tokens[0].kind, TK_MACRO_ARG);
  // Argument indexes count from 1: p69999 is the 70000th parameter, and p65536 below has index
  // 65537.
  EXPECT_EQ(def->body.tokens[0].value.arg_index, 70000u);
  EXPECT_EQ(def->body.tokens[2].value.arg_index, 65537u);
}

// The second "##" of a pair is kept after the real tokens, only to tell
// redefinitions apart.
TEST(DefinitionTokens, ExtraPasteTokensFollowTheRealOnes) {
  reader_fixture f;
  ASSERT_NE(f.open("#define r(x, y) x ## ## y z\n"), nullptr);
  f.lex_all();
  prep_ident *node = prep_intern(f.reader(), "r", 1);
  const auto *def = static_cast<const prep_macro_def *>(node->node_value.macro);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(def->extra_paste_tokens);
  // The count includes the extra token: x, y and z take indexes 0 to 2 and the second "##" takes
  // index 3. This is an ASSERT because the lines below read up to index 3.
  ASSERT_EQ(def->token_count, 4u);
  EXPECT_EQ(prep_first_paste_index(def), 3u);
  EXPECT_EQ(def->body.tokens[0].kind, TK_MACRO_ARG);
  // The first "##" is not a token of its own; it survives as a flag on its left operand, x.
  EXPECT_TRUE(def->body.tokens[0].flags & TF_PASTE_LEFT);
  EXPECT_EQ(def->body.tokens[3].kind, TK_PASTE);
}

// The spelling flags keep how "#" and "##" were written, so that a
// redefinition writing them differently is noticed.
TEST(DefinitionTokens, OperatorSpellingCountsForRedefinition) {
  reader_fixture f;
  // Each pair differs only in how an operator is written: a space after "#", a space before "##",
  // and the digraph "%:" for "#". The spelled-back text cannot show the first of these, since "#
  // x" and "#x" both come out as "#x", so the test looks at the messages instead.
  ASSERT_NE(f.open("#define s(x) #x\n#define s(x) # x\n"
                   "#define t(x) x##x\n#define t(x) x ##x\n"
                   "#define u(x) %:x\n#define u(x) #x\n"),
            nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(),
            "\"s\" redefined|this is the location of the previous definition|"
            "\"t\" redefined|this is the location of the previous definition|"
            "\"u\" redefined|this is the location of the previous definition");
}

// Definitions made before the main file was entered are never reported
// as unused; one in the main file is, at its line.
TEST(UnusedMacros, ReportedOnlyForTheMainFile) {
  reader_fixture f;
  prep_instance *r = f.create(
      PREP_LANG_GNUC99, [](prep_settings &s) { s.warn_never_used_macros = 1; });
  // These definitions are made before the main file is opened. Nothing in the file uses them, yet
  // the single message expected below leaves them out.
  prep_define_standard_macros(r, true);
  // Being tested by #ifdef is enough to count as a use, so USED is not reported although it is
  // never expanded.
  std::string path = f.write_file("#define UNUSED 1\n#define USED 2\n"
                                  "#ifdef USED\n#endif\n");
  ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
  f.lex_all();
  // The messages are read only after this call, when the whole file has been lexed and no later
  // line can use a macro any more.
  prep_wind_up(r, nullptr);
  EXPECT_EQ(f.messages(), "macro \"UNUSED\" is not used");
  // Stops the test here if the list is empty, because the next lines index its first element.
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].reason, PREP_DR_UNUSED_MACROS);
  int line = 0;
  int column = 0;
  f.position(f.diagnostics[0].location, &line, &column);
  // UNUSED is defined on the first line of the file; the column is filled in but not compared.
  EXPECT_EQ(line, 1);
}

// Asking for the text of a builtin yields null and one diagnostic at the internal-error level. The
// function is called directly because definition_of would turn the null into "(none)". No main
// file is opened; an instance with the standard macros defined is enough.
TEST(MacroDefinitionText, BuiltinIsAnInternalError) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_define_standard_macros(r, true);
  prep_ident *node = prep_intern(r, "__LINE__", 8);
  EXPECT_EQ(cpp_macro_definition(r, node), nullptr);
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ICE);
  EXPECT_EQ(f.messages(), "invalid hash type 1 in cpp_macro_definition");
}

} // namespace
