// Directive lines: the dispatcher, conditional groups, #line and line
// markers, and the diagnostic directives.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "preprocessor/directives.h"
#include "preprocessor/tests/prep-fixture.h"
#include "tests/support/names.h"

namespace {

using prep_test::reader_fixture;

// Bit flags for the options column. They are distinct powers of two, so a row can combine them
// with | and the settings callback can test each one by itself.
enum : unsigned { PEDANTIC = 1, TRADITIONAL_WARNINGS = 2, PREPROCESSED = 4 };

// Rows fill these members by position, and options stands before lang. A row that needs another
// language but no option still has to write the 0 first, as unknown_directive_in_assembler does
// with "0, PREP_LANG_ASM".
struct directive_case {
  const char *name;
  const char *source;
  const char *tokens;   // the summary of what reaches the caller
  const char *messages; // joined by '|'
  unsigned options = 0;
  unsigned lang = PREP_LANG_GNUC99;
};

// The class holds no state: the reader fixture is a local of the test body, so macros,
// conditionals and messages of one row cannot reach the next.
class Directives : public ::testing::TestWithParam<directive_case> {};

// summary() has to come before messages(). Asking for the summary pulls the tokens through the
// reader, which is what makes the directives run and report; before that there would be no
// messages to compare.
TEST_P(Directives, TokensAndMessages) {
  const directive_case &c = GetParam();
  reader_fixture f;
  ASSERT_NE(f.open(c.source, c.lang,
                   [&](prep_settings &s) {
                     // The three settings are assigned whether or not their bit is set, so a row
                     // with options 0 runs with them off, whatever value they held before the
                     // callback.
                     s.pedantic_mode = (c.options & PEDANTIC) != 0;
                     s.warn_trad_differences =
                         (c.options & TRADITIONAL_WARNINGS) != 0;
                     s.input_preprocessed = (c.options & PREPROCESSED) != 0;
                   }),
            nullptr);
  EXPECT_EQ(f.summary(), c.tokens);
  EXPECT_EQ(f.messages(), c.messages);
}

// Some rows pin an edge by its numbers. In 32 bits 4294967296 becomes 0, while 9999999999 goes
// from 999999999 to 1410065407 on its last digit: still larger than before, so a test for "the
// value shrank" would miss it. Marker flags "2 1" fail because flags must increase, and "1 4"
// because 4 needs a 3 before it. After a bad #ifdef the group is skipped, yet its #endif is
// accepted, so the conditional must still be opened. Open conditionals at the end are reported
// innermost first.
const directive_case directive_cases[] = {
    {"null_directive", "#\na\n", "NAME:a", ""},
    {"unknown_directive", "#foo bar\na\n", "NAME:a",
     "invalid preprocessing directive #foo"},
    {"unknown_directive_in_assembler", "#foo bar\n", "#:# NAME:foo NAME:bar",
     "", 0, PREP_LANG_ASM},
    {"line_marker_in_assembler", "# 1 x\n", "#:# NUMBER:1 NAME:x", "", 0,
     PREP_LANG_ASM},
    {"skipped_group",
     "#if 0\n#foo\n#include <nothing.h>\nb\n#else\nc\n#endif\n", "NAME:c", ""},
    {"ifdef_defined_macro", "#define A\n#ifdef A\nyes\n#else\nno\n#endif\n",
     "NAME:yes", ""},
    {"ifdef_undefined", "#ifdef A\nyes\n#else\nno\n#endif\n", "NAME:no", ""},
    {"ifndef", "#ifndef A\nyes\n#endif\n#define A\n#ifndef A\nno\n#endif\n",
     "NAME:yes", ""},
    {"ifdef_of_defined_is_accepted", "#ifdef defined\nx\n#endif\ny\n", "NAME:y",
     ""},
    {"undef_defined", "#undef defined\n", "",
     "\"defined\" cannot be used as a macro name"},
    {"ifdef_without_name", "#ifdef\nx\n#endif\n", "",
     "no macro name given in #ifdef directive"},
    {"ifdef_number", "#ifdef 1\nx\n#endif\n", "",
     "macro names must be identifiers"},
    {"named_operator_as_macro", "#define and 1\n", "",
     "\"and\" cannot be used as a macro name as it is an operator in C++", 0,
     PREP_LANG_GNUCXX},
    {"elif_chain", "#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif\n",
     "NAME:b", ""},
    {"nested_in_skipped", "#if 0\n#if 1\na\n#else\nb\n#endif\n#endif\nc\n",
     "NAME:c", ""},
    {"else_without_if", "#else\n", "", "#else without #if"},
    {"elif_without_if", "#elif 1\n", "", "#elif without #if"},
    {"endif_without_if", "#endif\n", "", "#endif without #if"},
    {"else_after_else", "#if 1\n#else\n#else\n#endif\n", "",
     "#else after #else|the conditional began here"},
    {"elif_after_else", "#if 1\n#else\n#elif 1\n#endif\n", "",
     "#elif after #else|the conditional began here"},
    {"unterminated_if", "#if 1\na\n", "NAME:a", "unterminated #if"},
    {"unterminated_names_last_directive", "#if 0\n#elif 1\na\n", "NAME:a",
     "unterminated #elif"},
    {"unterminated_ifndef_and_else", "#ifndef X\n#if 0\n#else\n", "",
     "unterminated #else|unterminated #ifndef"},
    {"text_after_endif", "#if 1\n#endif X\n", "",
     "extra tokens at end of #endif directive"},
    {"text_after_else", "#if 1\n#else X\n#endif\n", "",
     "extra tokens at end of #else directive"},
    {"line_zero_quiet", "#line 0\n", "", ""},
    {"line_zero_pedantic", "#line 0\n", "", "line number out of range",
     PEDANTIC},
    {"line_above_c90_cap_pedantic", "#line 32768\n", "",
     "line number out of range", PEDANTIC, PREP_LANG_GNUC89},
    {"line_at_c90_cap", "#line 32767\n", "", "", PEDANTIC, PREP_LANG_GNUC89},
    {"line_wraps_to_zero", "#line 4294967296\n", "",
     "line number out of range"},
    {"line_wraps_without_getting_smaller", "#line 9999999999\n", "",
     "line number out of range"},
    {"line_largest", "#line 4294967295\n", "", ""},
    {"line_not_a_number", "#line x\n", "",
     "\"x\" after #line is not a positive integer"},
    {"line_not_digits", "#line 0x10\n", "",
     "\"0x10\" after #line is not a positive integer"},
    {"line_missing", "#line\n", "", "unexpected end of file after #line"},
    {"line_bad_file_name", "#line 5 foo\n", "",
     "\"foo\" is not a valid filename"},
    {"line_extra_tokens", "#line 5 \"f.c\" x\n", "",
     "extra tokens at end of #line directive"},
    {"marker_pedantic", "# 5\n", "",
     "style of line directive is a ZOR extension", PEDANTIC},
    {"marker_flags_must_grow", "# 5 \"f.c\" 2 1\n", "",
     "invalid flag \"1\" in line directive"},
    {"marker_flag_five", "# 5 \"f.c\" 5\n", "",
     "invalid flag \"5\" in line directive"},
    {"marker_flag_four_needs_three", "# 5 \"f.c\" 1 4\n", "",
     "invalid flag \"4\" in line directive"},
    {"marker_bad_number", "# 5x\n", "",
     "\"5x\" after # is not a positive integer"},
    {"marker_bad_file_name", "# 5 foo\n", "",
     "\"foo\" is not a valid filename"},
    {"error_text", "#error bad   thing\n", "", "#error bad thing"},
    {"error_not_expanded", "#define A 1\n#error A\n", "", "#error A"},
    {"warning_text", "#warning careful\n", "", "#warning careful"},
    {"ident_not_a_string", "#ident x\n", "", "invalid #ident directive"},
    {"sccs_not_a_string", "#sccs x\n", "", "invalid #sccs directive"},
    {"extension_pedantic", "#ident \"v\"\n", "", "#ident is a ZOR extension",
     PEDANTIC},
    {"assert_deprecated", "#assert x(y)\n", "",
     "#assert is a deprecated ZOR extension"},
    {"import_deprecated", "#import \"nothing.h\"\n", "",
     "#import is a deprecated ZOR extension|nothing.h: No such file or "
     "directory"},
    {"directive_in_skipped_group_no_origin_warning",
     "#if 0\n#assert x(y)\n#endif\n", "", ""},
    {"traditional_indented", " #define A\n", "",
     "traditional C ignores #define with the # indented", TRADITIONAL_WARNINGS},
    {"traditional_unindented_extension", "#ident \"x\"\n", "",
     "suggest hiding #ident from traditional C with an indented #",
     TRADITIONAL_WARNINGS},
    {"traditional_elif_even_when_skipped",
     "#if 0\n#if 0\n#elif 1\n#endif\n#endif\n", "",
     "suggest not using #elif in traditional C", TRADITIONAL_WARNINGS},
    {"preprocessed_input_keeps_indented", "a\n #define A 1\n",
     "NAME:a #:# NAME:define NAME:A NUMBER:1", "", PREPROCESSED},
    {"preprocessed_input_keeps_error", "a\n#error x\n",
     "NAME:a #:# NAME:error NAME:x", "", PREPROCESSED},
    {"preprocessed_input_runs_define", "a\n#define A 1\nb\n", "NAME:a NAME:b",
     "", PREPROCESSED},
};

// The third argument supplies the suffix of each test's name. googletest wants suffixes that are
// unique and made of letters, digits and underscores, so name new rows in that form.
INSTANTIATE_TEST_SUITE_P(Lines, Directives,
                         ::testing::ValuesIn(directive_cases),
                         zor_test::case_name);

// Where diagnostics and tokens land after #line and line markers.
TEST(LineDirectives, RenameSetsFileAndLine) {
  reader_fixture f;
  ASSERT_NE(f.open("#line 40 \"renamed.c\"\nx\n"), nullptr);
  std::vector<prep_test::token> tokens = f.lex_all();
  // An ASSERT, not an EXPECT, because the next lines index tokens[0], which must not happen on an
  // empty vector.
  ASSERT_GE(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].spelling, "x");
  EXPECT_EQ(tokens[0].line, 40);
  // The map is queried after lexing, since its entry for "renamed.c" comes into being when the
  // directive is run. The name must come from that newest entry.
  const locmap_entry *map = locmap_last_ordinary_entry(f.table());
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(map->ordinary.file, "renamed.c");
}

// A line marker with the flags 3 and 4 together must give a sysp of 2, and the flags pass in
// silence because they are in increasing order. As with #line, the number 7 goes to the line that
// follows the marker.
TEST(LineDirectives, MarkerFlagsSetTheSystemLevel) {
  reader_fixture f;
  ASSERT_NE(f.open("# 7 \"sys.h\" 3 4\ny\n"), nullptr);
  std::vector<prep_test::token> tokens = f.lex_all();
  EXPECT_EQ(f.messages(), "");
  ASSERT_GE(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].line, 7);
  const locmap_entry *map = locmap_last_ordinary_entry(f.table());
  ASSERT_NE(map, nullptr);
  EXPECT_STREQ(map->ordinary.file, "sys.h");
  EXPECT_EQ(map->ordinary.sysp, 2);
}

TEST(LineDirectives, BadLineLeavesTheMapAlone) {
  reader_fixture f;
  ASSERT_NE(f.open("#line 5 foo\nz\n"), nullptr);
  std::vector<prep_test::token> tokens = f.lex_all();
  ASSERT_GE(tokens.size(), 1u);
  EXPECT_EQ(tokens[0].line, 2);
  EXPECT_EQ(std::string(locmap_last_ordinary_entry(f.table())->ordinary.file),
            f.path());
}

// "unterminated #%s" is reported at the line of the group's opening.
TEST(Conditionals, UnterminatedAtTheOpeningLine) {
  reader_fixture f;
  ASSERT_NE(f.open("a\n\n#if 0\n#elif 1\n"), nullptr);
  f.lex_all();
  ASSERT_EQ(f.diagnostics.size(), 1u);
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_ERROR);
  int line = 0;
  int column = 0;
  f.position(f.diagnostics[0].location, &line, &column);
  EXPECT_EQ(line, 3);
}

// The two directives differ in more than their text: #warning has a level and a reason of its own,
// while #error is a plain error. The size is asserted first because both entries are then indexed.
TEST(DiagnosticDirectives, WarningLevelAndReason) {
  reader_fixture f;
  ASSERT_NE(f.open("#warning w\n#error e\n"), nullptr);
  f.lex_all();
  ASSERT_EQ(f.diagnostics.size(), 2u);
  EXPECT_EQ(f.diagnostics[0].level, PREP_DL_WARNING_SYSHDR);
  EXPECT_EQ(f.diagnostics[0].reason, PREP_DR_WARNING_DIRECTIVE);
  EXPECT_EQ(f.diagnostics[1].level, PREP_DL_ERROR);
}

// Collects the hook calls as one string of "event:name " entries, so a single comparison checks
// which hooks ran, with what name and in what order.
struct hook_log {
  std::string text;
};
// The hook signatures have no parameter for user data and the lambdas capture nothing, so they
// find the log through this pointer. It refers to a local of the running test and is reset to null
// at the end.
hook_log *current_log = nullptr;

// The host hears of definitions, removals, tests of names and #ident.
TEST(DirectiveHooks, CalledInOrder) {
  // Create and open are separate steps here, so that the hooks are in place before the main file
  // is opened and no early definition is missed.
  hook_log log;
  current_log = &log;
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_hooks *h = prep_hooks_of(r);
  h->on_define = [](prep_instance *, loc_id, prep_ident *n) {
    current_log->text +=
        "define:" + std::string(reinterpret_cast<const char *>(n->text)) + " ";
  };
  h->on_undef = [](prep_instance *, loc_id, prep_ident *n) {
    current_log->text +=
        "undef:" + std::string(reinterpret_cast<const char *>(n->text)) + " ";
  };
  h->on_used_define = [](prep_instance *, loc_id, prep_ident *n) {
    current_log->text +=
        "used-define:" + std::string(reinterpret_cast<const char *>(n->text)) +
        " ";
  };
  h->on_used_undef = [](prep_instance *, loc_id, prep_ident *n) {
    current_log->text +=
        "used-undef:" + std::string(reinterpret_cast<const char *>(n->text)) +
        " ";
  };
  // The string comes with a length, which is used instead of relying on a terminator as for the
  // names above. The text still has its quotes, hence ident:"v1" with quotes in the expected log.
  h->on_ident = [](prep_instance *, loc_id, const prep_string_value *s) {
    current_log->text +=
        "ident:" +
        std::string(reinterpret_cast<const char *>(s->text), s->length) + " ";
  };
  std::string path = f.write_file(
      "#define A 1\n#ifdef A\n#endif\n#ifdef A\n#endif\n#ifndef B\n#endif\n"
      "#undef A\n#define C(x\n#ident \"v1\"\n");
  ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
  f.lex_all();
  // A is tested twice but logged once as used-define, so only the first use is announced. "#define
  // C(x" lacks its closing parenthesis; it must leave a message and no define entry.
  EXPECT_EQ(log.text,
            "define:A used-define:A used-undef:B undef:A ident:\"v1\" ");
  EXPECT_EQ(f.messages(), "missing ')' in macro parameter list");
  current_log = nullptr;
}

// Creating a reader must already have interned the directive names, as no file is opened here. The
// index stored in a name is twice its row plus one: row 0 gives 1, row 1 gives 3. It is therefore
// odd and non-zero even for row 0.
TEST(DirectiveTable, NamesAreInterned) {
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  for (unsigned i = 0; i < PREP_DIRECTIVE_COUNT; ++i) {
    const prep_directive_row &row = prep_directive_table[i];
    // The length is stored beside the name and passed on to prep_intern, so a wrong one would look
    // up a different name. Check it whenever a row is added or renamed.
    EXPECT_EQ(std::strlen(row.name), row.length);
    prep_ident *node = prep_intern(r, row.name, row.length);
    EXPECT_EQ(node->directive_index, i * 2 + 1) << row.name;
  }
}

} // namespace

namespace {

// What the hook was told and what was reported are compared separately, since a name can be
// announced and the include still fail.
struct include_case {
  const char *name;
  const char *source;
  const char *seen; // "directive:name:angled", or "" when not announced
  const char *messages;
};

// Gives the captureless on_include lambda access to the test's local string; it is set before the
// file is read and reset to null afterwards.
std::string *include_seen = nullptr;

class IncludeLines : public ::testing::TestWithParam<include_case> {};

// The header name the host is told of, and the errors of a bad one.
TEST_P(IncludeLines, NameAndMessages) {
  const include_case &c = GetParam();
  std::string seen;
  include_seen = &seen;
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  // The hook appends instead of assigning, so a header announced twice would show up as a longer
  // string and fail the comparison.
  prep_hooks_of(r)->on_include = [](prep_instance *, loc_id,
                                    const unsigned char *directive,
                                    const char *header, int angled,
                                    const prep_lexeme **) {
    *include_seen += std::string(reinterpret_cast<const char *>(directive)) +
                     ":" + header + ":" + (angled ? "1" : "0");
  };
  std::string path = f.write_file(c.source);
  ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
  f.lex_all();
  EXPECT_EQ(seen, c.seen);
  EXPECT_EQ(f.messages(), c.messages);
  include_seen = nullptr;
}

// A well-formed name is announced although the file cannot be found, so the hook does not depend
// on the search succeeding. A missing, empty or raw-string name is not announced. "<a.h" without
// its ">" is reported but still announced as a.h.
const include_case include_cases[] = {
    {"quoted", "#include \"a.h\"\n", "include:a.h:0",
     "a.h: No such file or directory"},
    {"angled", "#include <sys/a.h>\n", "include:sys/a.h:1",
     "no include path in which to search for sys/a.h"},
    {"angled_unterminated", "#include <a.h\n", "include:a.h:1",
     "missing terminating > character|no include path in which to search for "
     "a.h"},
    {"missing_name", "#include\n", "",
     "#include expects \"FILENAME\" or <FILENAME>"},
    {"raw_string_is_no_name", "#include R\"(a)\"\n", "",
     "#include expects \"FILENAME\" or <FILENAME>"},
    {"empty_name", "#include \"\"\n", "", "empty filename in #include"},
    {"extra_tokens", "#include \"a.h\" x\n", "include:a.h:0",
     "extra tokens at end of #include directive|a.h: No such file or "
     "directory"},
    {"include_next_in_main_file", "#include_next <b.h>\n", "include_next:b.h:1",
     "#include_next in primary source file|no include path in which to "
     "search for b.h"},
    {"skipped", "#if 0\n#include \"a.h\"\n#endif\n", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Headers, IncludeLines,
                         ::testing::ValuesIn(include_cases),
                         zor_test::case_name);

} // namespace

namespace {

// Escapes in the file name of #line are undone.
TEST(LineDirectives, FileNameEscapesUndone) {
  // The reader sees "a\\b\".c" between quotes and must store the six characters a, \, b, ", . and
  // c. The escaped quote must not end the name early, and no message may appear.
  reader_fixture f;
  ASSERT_NE(f.open("#line 3 \"a\\\\b\\\".c\"\nx\n"), nullptr);
  f.lex_all();
  EXPECT_EQ(f.messages(), "");
  EXPECT_STREQ(locmap_last_ordinary_entry(f.table())->ordinary.file,
               "a\\b\".c");
}

} // namespace

namespace {

// An empty guard stands for a null guard pointer; the hook below turns null into "" so that one
// string comparison serves both outcomes.
struct guard_case {
  const char *name;
  const char *source;
  const char *guard; // the guard seen when the file is left, "" for none
};

// The path from the captureless on_file_change lambda to the test's local string, as include_seen
// is for headers.
std::string *guard_seen = nullptr;

class IncludeGuards : public ::testing::TestWithParam<guard_case> {};

// A file wholly inside #ifndef NAME ... #endif has NAME as its guard once
// it is left.
TEST_P(IncludeGuards, CandidateWhenLeft) {
  const guard_case &c = GetParam();
  // Starts with a text no row expects. Were the hook not called on leaving the file, rows that
  // expect "" would otherwise pass by accident.
  std::string seen = "(not left)";
  guard_seen = &seen;
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  std::string path = f.write_file(c.source);
  ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
  prep_hooks_of(r)->on_file_change = [](prep_instance *reader,
                                        const locmap_entry *) {
    // The hook also hears of changes while input is still being read. A null buffer means the last
    // file has been left, and the guard is settled only then.
    if (reader->input.buffer) {
      return;
    }
    const prep_ident *guard = reader->files.primary_file->guard;
    *guard_seen = guard ? reinterpret_cast<const char *>(guard->text) : "";
  };
  f.lex_all();
  EXPECT_EQ(seen, c.guard);
  guard_seen = nullptr;
}

// The guard holds only if nothing outside the group could matter: text or a directive before it,
// or text after its #endif, rules it out. An #else does too, because the file then has a part for
// the case where G is defined. Conditionals nested inside the group do no harm.
const guard_case guard_cases[] = {
    {"guarded", "#ifndef G\n#define G\nint x;\n#endif\n", "G"},
    {"nested_groups_inside", "#ifndef G\n#if 1\n#endif\n#endif\n", "G"},
    {"text_before", "x\n#ifndef G\n#endif\n", ""},
    {"text_after", "#ifndef G\n#endif\nx\n", ""},
    {"else_branch", "#ifndef G\n#else\n#endif\n", ""},
    {"ifdef_is_no_guard", "#ifdef G\n#endif\n", ""},
    {"directive_before", "#define A\n#ifndef G\n#endif\n", ""},
};

INSTANTIATE_TEST_SUITE_P(Files, IncludeGuards, ::testing::ValuesIn(guard_cases),
                         zor_test::case_name);

} // namespace
