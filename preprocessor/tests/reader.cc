// Tests of the reader: creation, languages, builtins and the main file.
#include "preprocessor/reader.h"

#include <gtest/gtest.h>

#include "tests/support/names.h"

#include <string>

#include "preprocessor/lex-input.h"
#include "preprocessor/preprocessor.h"
#include "preprocessor/report.h"
#include "preprocessor/tests/prep-fixture.h"

namespace {

using prep_test::reader_fixture;

// Spells ten settings of every language as a string of digits and compares it with the row at that
// language's index. Row 3, "0000100000", has only strict_std set; row 4 adds digraphs.
TEST(PrepReader, LanguageTableRows) {
  // Each row: is_c99 is_cxx ext_numbers ext_idents strict_std slash_comments
  // digraphs u_literals raw_literals ud_literals.
  const char *rows[] = {"0010011000", "1010011100", "1010011100", "0000100000",
                        "0000101000", "1010111000", "1010111100", "0110011000",
                        "0110111000", "1110011111", "1110111111", "0010010000"};
  // rows has twelve entries, so a new language needs a new row here, or the index runs past the
  // array. Each language gets a fresh fixture, so no setting carries over.
  for (unsigned lang = 0; lang < PREP_LANG_COUNT; ++lang) {
    reader_fixture f;
    prep_settings &s = *prep_settings_of(f.create(lang));
    std::string got;
    for (int v : {s.is_c99, s.is_cxx, s.ext_numbers, s.ext_idents, s.strict_std,
                  s.slash_comments, s.digraphs, s.u_literals, s.raw_literals,
                  s.ud_literals})
      got += static_cast<char>('0' + v);
    EXPECT_EQ(got, rows[lang]) << "language " << lang;
    // Trigraph replacement follows strictness by default: it is on for language 3 and off for
    // language 0.
    EXPECT_EQ(s.replace_trigraphs, s.strict_std);
    EXPECT_EQ(s.language, lang);
  }
}

// Pins the state of a reader for language 0 after the settings were applied without any
// adjustment, so a changed default shows up here.
TEST(PrepReader, CreationDefaults) {
  reader_fixture f;
  prep_instance *r = f.create(0);
  const prep_settings &s = *prep_settings_of(r);
  EXPECT_EQ(s.host_width, 8u);
  EXPECT_EQ(s.drop_comments, 1);
  EXPECT_EQ(s.drop_macro_comments, 1);
  EXPECT_EQ(s.warn_deprecated_ext, 1);
  EXPECT_EQ(s.warn_multichar_const, 1);
  EXPECT_EQ(s.warn_text_after_endif, 1);
  EXPECT_EQ(s.warn_variadic, 1);
  EXPECT_EQ(s.warn_builtin_redefined, 1);
  EXPECT_EQ(s.dollar_idents, 1);
  EXPECT_EQ(s.warn_dollar_once, 1);
  EXPECT_EQ(s.virtual_loc_level, 2);
  // This is on for C as well, but does not by itself make operators: NamedOperatorFlags shows that
  // "and" stays an ordinary name in language 0.
  EXPECT_EQ(s.named_operators, 1);
  EXPECT_EQ(s.warn_suffix_spacing, 1);
  EXPECT_EQ(s.numeric_literal_ext, 1);
  EXPECT_STREQ(s.exec_charset, "UTF-8");
  EXPECT_STREQ(s.source_charset, "UTF-8");
  EXPECT_EQ(s.wide_exec_charset, nullptr);
  EXPECT_EQ(s.normalize_warn_level, 1u);
  EXPECT_EQ(s.if_precision, 64u);
  EXPECT_EQ(s.char_bits, 8u);
  EXPECT_EQ(s.int_bits, 32u);
  EXPECT_EQ(s.wchar_bits, 32u);
  EXPECT_EQ(s.wchar_unsigned, 1);
  EXPECT_EQ(s.big_endian, 1);
  EXPECT_EQ(s.shorten_system_headers, 1);
  EXPECT_EQ(s.pedantic_mode, 0);
  EXPECT_EQ(r->expander.padding_token.kind, TK_PADDING);
  EXPECT_EQ(r->expander.eof_token.kind, TK_EOF);
  // With no macro being expanded, the frame stack consists of the bottom frame stored inside the
  // reader itself.
  EXPECT_EQ(r->expander.top_frame, &r->expander.bottom_frame);
  // The first run holds 250 tokens. The report test that crosses into a second run relies on the
  // same number.
  EXPECT_EQ(r->input.first_run.limit - r->input.first_run.base, 250);
  EXPECT_EQ(r->input.next_token_slot, r->input.first_run.base);
  EXPECT_STREQ(r->files.no_dir_record.name, "");
  EXPECT_NE(r->token_chunks, nullptr);
  EXPECT_NE(r->text_chunks, nullptr);
  // The map is indexed by the third character of a trigraph, so "=" gives "#". A 0 means that the
  // character forms none.
  EXPECT_EQ(prep_trigraph_map[static_cast<unsigned char>('=')], '#');
  EXPECT_EQ(prep_trigraph_map[static_cast<unsigned char>('/')], '\\');
  EXPECT_EQ(prep_trigraph_map[static_cast<unsigned char>('a')], 0);
}

// One row of the standard macro test: the language and two settings to create the reader with,
// then the names to look up. Both lists are split at single spaces, and an empty list checks
// nothing.
struct macro_case {
  const char *name;
  unsigned lang;
  bool stdc_zero;
  bool traditional;
  const char *defined; // "NAME=VALUE" pairs, space separated
  const char *absent;  // names that must not be plain macros
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const macro_case &c, std::ostream *os) { *os << c.name; }

class PrepStandardMacros : public testing::TestWithParam<macro_case> {};

// Defines the standard macros under the case's settings, then looks up each listed name. Values
// are compared as text, so "199901L" must match with its suffix.
TEST_P(PrepStandardMacros, Defined) {
  const macro_case &c = GetParam();
  reader_fixture f;
  prep_instance *r = f.create(c.lang, [&](prep_settings &s) {
    s.stdc_zero_in_system_headers = c.stdc_zero;
    s.traditional_mode = c.traditional;
  });
  prep_define_standard_macros(r, true);
  std::string defined = c.defined;
  std::size_t at = 0;
  // Takes one pair per round. In "__STDC__=1 __ASSEMBLER__=1" the first space is at 10, so the
  // pair is characters 0 to 9 and the next round starts at 11. After the last pair, at lies beyond
  // the size and the loop ends.
  while (at < defined.size()) {
    std::size_t end = defined.find(' ', at);
    if (end == std::string::npos)
      end = defined.size();
    std::string pair = defined.substr(at, end - at);
    std::string name = pair.substr(0, pair.find('='));
    std::string value = pair.substr(pair.find('=') + 1);
    prep_ident *node = prep_intern(r, name.data(), name.size());
    // This must be an ASSERT: building a std::string from a null pointer on the next line would be
    // undefined.
    ASSERT_NE(prep_predefined_text(r, node), nullptr) << name;
    EXPECT_EQ(std::string(prep_predefined_text(r, node)), value) << name;
    at = end + 1;
  }
  std::string absent = c.absent;
  at = 0;
  while (at < absent.size()) {
    std::size_t end = absent.find(' ', at);
    if (end == std::string::npos)
      end = absent.size();
    std::string name = absent.substr(at, end - at);
    prep_ident *node = prep_intern(r, name.data(), name.size());
    // Null only says that the name has no predefined text. It may still be a builtin, which
    // BuiltinsEnteredPerMode checks through the node's flags.
    EXPECT_EQ(prep_predefined_text(r, node), nullptr) << name;
    at = end + 1;
  }
}

// The numbers are indices into the rows of LanguageTableRows. The two StdcZero cases differ in
// strictness: language 0 is not strict and gets no plain __STDC__, while language 3 is strict and
// keeps __STDC__=1.
const macro_case macro_cases[] = {
    {"Assembler", 11, false, false,
     "__STDC__=1 __ASSEMBLER__=1 __STDC_HOSTED__=1",
     "__STDC_VERSION__ __cplusplus"},
    {"C94", 4, false, false, "__STDC_VERSION__=199409L", "__STDC_UTF_16__"},
    {"C99", 5, false, false, "__STDC_VERSION__=199901L", "__STDC_UTF_16__"},
    {"GnuC11", 2, false, false,
     "__STDC_VERSION__=201112L __STDC_UTF_16__=1 __STDC_UTF_32__=1", ""},
    {"C90", 3, false, false, "__STDC__=1", "__STDC_VERSION__"},
    {"Cxx98", 7, false, false, "__cplusplus=199711L",
     "__STDC_VERSION__ __STDC_UTF_16__"},
    {"GnuCxx11", 9, false, false, "__cplusplus=201103L", "__STDC_UTF_16__"},
    {"Cxx11", 10, false, false, "__cplusplus=201103L", ""},
    {"StdcZeroIsABuiltin", 0, true, false, "", "__STDC__"},
    {"StdcZeroStrict", 3, true, false, "__STDC__=1", ""},
    {"Traditional", 0, false, true, "__STDC_HOSTED__=1", "__STDC__"},
};

// The last argument supplies the test names, which GoogleTest requires to be unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PrepStandardMacros,
                         testing::ValuesIn(macro_cases), zor_test::case_name);

// Each mode enters a leading part of the builtin table, so the order of its rows matters.
// Traditional mode enters 8 rows and the default 9; the tenth needs stdc_zero in a language that
// is not strict.
TEST(PrepReader, BuiltinsEnteredPerMode) {
  struct mode {
    bool traditional, stdc_zero, strict;
    int rows;
  };
  for (mode m : {mode{true, false, false, 8}, mode{false, true, false, 10},
                 mode{false, true, true, 9}, mode{false, false, false, 9}}) {
    reader_fixture f;
    // Language 3 stands for the strict case, since strict_std is set in its row and clear in that
    // of language 0.
    prep_instance *r = f.create(m.strict ? 3 : 0, [&](prep_settings &s) {
      s.traditional_mode = m.traditional;
      s.stdc_zero_in_system_headers = m.stdc_zero;
    });
    prep_install_builtins(r);
    for (int i = 0; i < 10; ++i) {
      const prep_builtin_row &row = prep_builtin_table[i];
      prep_ident *node = prep_intern(r, row.name, row.length);
      bool builtin = prep_node_has(node, PREP_NF_BUILTIN);
      // With 8 rows, indices 0 to 7 must be builtins and 8 and 9 must not, so an extra row fails
      // as well as a missing one.
      EXPECT_EQ(builtin, i < m.rows) << row.name << " rows " << m.rows;
      if (builtin) {
        EXPECT_EQ(node->node_value.builtin, row.kind);
        EXPECT_TRUE(prep_node_has(node, PREP_NF_WARN_REDEFINE));
        EXPECT_TRUE(prep_is_defined(r, row.name, row.length));
      }
    }
  }
}

// With the setting off, __FILE__ loses its redefinition warning while __LINE__ keeps it, because
// the row of __LINE__ asks for the warning regardless.
TEST(PrepReader, RedefinitionWarningFollowsTheRowOrTheSetting) {
  reader_fixture f;
  prep_instance *r =
      f.create(0, [](prep_settings &s) { s.warn_builtin_redefined = 0; });
  prep_install_builtins(r);
  EXPECT_FALSE(
      prep_node_has(prep_intern(r, "__FILE__", 8), PREP_NF_WARN_REDEFINE));
  EXPECT_TRUE(
      prep_node_has(prep_intern(r, "__LINE__", 8), PREP_NF_WARN_REDEFINE));
}

// Checks how applying the settings overrides combinations of them. Each part needs its own
// fixture, because the adjustment must happen before the settings are applied.
TEST(PrepReader, ApplySettingsInterplay) {
  reader_fixture cxx;
  prep_instance *r =
      cxx.create(7, [](prep_settings &s) { s.warn_trad_differences = 1; });
  // Language 7 is C++, where this warning is switched off even when asked for.
  EXPECT_EQ(prep_settings_of(r)->warn_trad_differences, 0);

  reader_fixture pre;
  r = pre.create(0, [](prep_settings &s) {
    s.input_preprocessed = 1;
    s.traditional_mode = 1;
  });
  // Input that is already preprocessed must not be expanded again, and it also cancels traditional
  // mode.
  EXPECT_EQ(r->expander.expansion_off, 1);
  EXPECT_EQ(prep_settings_of(r)->traditional_mode, 0);

  reader_fixture only;
  r = only.create(0, [](prep_settings &s) {
    s.input_preprocessed = 1;
    s.only_directives = 1;
  });
  // only_directives wins over input_preprocessed here, so expansion stays on.
  EXPECT_EQ(r->expander.expansion_off, 0);

  reader_fixture trad;
  r = trad.create(3, [](prep_settings &s) { s.traditional_mode = 1; });
  EXPECT_EQ(prep_settings_of(r)->slash_comments, 0);
  // Language 3 is strict and would replace trigraphs, so the 0 comes from traditional mode.
  EXPECT_EQ(prep_settings_of(r)->replace_trigraphs, 0);
  EXPECT_EQ(prep_settings_of(r)->warn_trigraph_use, 0);
}

TEST(PrepReader, NamedOperatorFlags) {
  reader_fixture cxx;
  prep_instance *r = cxx.create(7);
  prep_ident *node = prep_intern(r, "xor_eq", 6);
  EXPECT_TRUE(prep_node_has(node, PREP_NF_OPERATOR));
  EXPECT_FALSE(prep_node_has(node, PREP_NF_DIAGNOSTIC));
  // The field packs two values: the token kind from bit 1 upwards and a flag in bit 0, which must
  // be clear for a named operator.
  EXPECT_EQ(node->directive_index >> 1, TK_XOR_EQ);
  EXPECT_EQ(node->directive_index & 1, 0);

  reader_fixture off;
  r = off.create(7, [](prep_settings &s) { s.named_operators = 0; });
  // With named operators off, "and" gets no flags and is an ordinary identifier even in C++.
  EXPECT_EQ(prep_intern(r, "and", 3)->kind_flags, 0);

  reader_fixture c;
  r = c.create(0, [](prep_settings &s) { s.warn_operator_names = 1; });
  node = prep_intern(r, "and", 3);
  // In C the warning setting only marks the name: using it can be diagnosed, but it still lexes as
  // an identifier.
  EXPECT_FALSE(prep_node_has(node, PREP_NF_OPERATOR));
  EXPECT_TRUE(prep_node_has(node, PREP_NF_DIAGNOSTIC));
  EXPECT_TRUE(prep_node_has(node, PREP_NF_WARN_OPERATOR));
}

TEST(PrepReader, OperatorNames) {
  EXPECT_STREQ(prep_operator_name(TK_AND_AND), "and");
  EXPECT_STREQ(prep_operator_name(TK_OR_EQ), "or_eq");
  EXPECT_STREQ(prep_operator_name(TK_COMPL), "compl");
  EXPECT_EQ(prep_operator_name(TK_PLUS), nullptr);
}

TEST(PrepReader, MissingMainFileYieldsNone) {
  reader_fixture f;
  prep_instance *r = f.create(0);
  EXPECT_EQ(prep_open_main_file(r, "/nonexistent/dir/file.c"), nullptr);
  EXPECT_EQ(f.messages(), "/nonexistent/dir/file.c: No such file or directory");
  // The file record is set even though opening failed, so a null result does not imply a null
  // primary_file.
  EXPECT_NE(r->files.primary_file, nullptr);
}

TEST(PrepReader, MainFileEntersTheLineTable) {
  reader_fixture f;
  prep_instance *r = f.open("a\n");
  ASSERT_NE(r, nullptr);
  const locmap_entry *map = locmap_last_ordinary_entry(f.table());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(std::string(map->ordinary.file), f.path());
  // -1 marks a map that no other file included, which is the main file.
  EXPECT_EQ(map->ordinary.included_from, -1);
}

TEST(PrepReader, PreprocessedInputWithoutMarkersReturnsItsName) {
  reader_fixture f;
  // Uses create and prep_open_main_file separately, because open would return the reader and not
  // the name under test.
  f.create(0, [](prep_settings &s) { s.input_preprocessed = 1; });
  std::string path = f.write_file("# x\nb\n");
  const char *name = prep_open_main_file(f.reader(), path.c_str());
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), path);
  // "# x" is no marker; as a directive line it names no directive.
  EXPECT_EQ(f.summary(), "NAME:b");
  EXPECT_EQ(f.messages(), "invalid preprocessing directive #x");
}

TEST(PrepReader, LeadingMarkerNamesTheWorkingDirectory) {
  // Static because a lambda converted to a plain function pointer cannot capture. It is cleared
  // first, since it keeps its value when the test is repeated in one process.
  static std::string seen;
  seen.clear();
  reader_fixture f;
  ASSERT_NE(f.open("# 1 \"/work/dir//\"\nnext\n"), nullptr);
  prep_hooks_of(f.reader())->on_dir_change = [](prep_instance *,
                                                const char *d) { seen = d; };
  // Called by hand after the hook is installed, so the directory is reported to it. Both trailing
  // slashes are removed from "/work/dir//".
  prep_scan_leading_line_markers(f.reader());
  EXPECT_EQ(seen, "/work/dir");
  EXPECT_EQ(f.summary(), "NAME:next");
}

// A string of just "//" leaves no directory in front of the slashes, so the scan must report
// nothing and give back the tokens it took.
TEST(PrepReader, ShortMarkerStringIsBackedUp) {
  reader_fixture f;
  ASSERT_NE(f.open("# 1 \"//\"\n"), nullptr);
  prep_hooks_of(f.reader())->on_dir_change = [](prep_instance *, const char *) {
    ADD_FAILURE() << "no directory expected";
  };
  prep_scan_leading_line_markers(f.reader());
  // The tokens are read again, as a line marker naming the file "//".
  EXPECT_EQ(f.summary(), "");
  const locmap_entry *map = locmap_last_ordinary_entry(f.table());
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(std::string(map->ordinary.file), "//");
}

// The tokens scanned for a leading marker may lie on two or three lines
// (a "#" alone on its line): backing them up must find them where they were
// lexed, not in a run rewound by the new line.
TEST(PrepReader, MarkerTokensOnSeveralLinesAreBackedUp) {
  for (const char *text : {"#1\n#\n#", "#1\n#//\n#\n", "# 1\n# 2\nx\n"}) {
    reader_fixture f;
    f.create(0, [](prep_settings &s) { s.input_preprocessed = 1; });
    std::string path = f.write_file(text);
    ASSERT_NE(prep_open_main_file(f.reader(), path.c_str()), nullptr) << text;
    std::string tokens = f.summary();
    // One check serves all three texts, of which only the last contains a name. Tokens left over
    // from a marker, such as a number, would fail it.
    EXPECT_TRUE(tokens == "" || tokens == "NAME:x") << text << ": " << tokens;
  }
}

TEST(PrepReader, DestroyWithoutWindUpPopsOpenBuffersFirst) {
  // The file-change hook of the leave reports through the reader, which
  // reads the token runs: they must still be there.
  static int leaves = 0;
  leaves = 0;
  // Only supplies the scratch file. The reader and table are made by hand, so the reader can be
  // destroyed inside the test and the table examined afterwards.
  reader_fixture files;
  std::string path = files.write_file("a b c\n");
  locmap_table table;
  locmap_table_init(&table);
  prep_instance *r = prep_instance_create(0, nullptr, &table);
  prep_hooks_of(r)->on_diagnostic = [](prep_instance *, int, int, loc_id,
                                       std::uint32_t, const char *,
                                       va_list *) { return true; };
  ASSERT_NE(prep_open_main_file(r, path.c_str()), nullptr);
  // Installed after the main file was opened, so entering that file is not counted and the
  // expected total is 1.
  prep_hooks_of(r)->on_file_change = [](prep_instance *reader,
                                        const locmap_entry *) {
    ++leaves;
    prep_warn(reader, 0, "leaving");
  };
  // Reads only "a", so the file's buffer is still open when the reader is destroyed.
  prep_fetch_token(r);
  prep_instance_destroy(r);
  EXPECT_EQ(leaves, 1);
  EXPECT_EQ(table.depth, 0u);
  locmap_table_release(&table);
}

TEST(PrepReader, WindUpPopsEveryBuffer) {
  reader_fixture f;
  prep_instance *r = f.open("a\n");
  ASSERT_NE(r, nullptr);
  // Winding up does not free the reader; the fixture destroys it afterwards with no buffer left to
  // pop.
  prep_wind_up(r, nullptr);
  EXPECT_EQ(r->input.buffer, nullptr);
  EXPECT_EQ(f.table()->depth, 0u);
}

} // namespace

namespace {

TEST(PrepReaderMore, BeforeTheMainFileLocationsAreBuiltIn) {
  // Hosts define the standard macros before the main file opens, when the
  // line table has no ordinary map yet.
  reader_fixture f;
  prep_instance *r = f.create(PREP_LANG_GNUC99);
  prep_define_standard_macros(r, true);
  // Location 1 is the built-in one, and it is returned whatever the column while no ordinary map
  // exists.
  EXPECT_EQ(prep_column_location(r, 5), 1u);
  prep_next_physical_line(r, 80);
  EXPECT_EQ(prep_highest_line(r), 1u);
  // Moving to the next line must not create a map either; opening the main file does that.
  EXPECT_EQ(locmap_last_ordinary_entry(f.table()), nullptr);
  EXPECT_TRUE(prep_is_defined(r, "__STDC_VERSION__", 16));
}

// The fixture always passes a table, so this reader is made by hand. It has no diagnostic hook, so
// none of these calls may report anything.
TEST(PrepReaderMore, WithoutALineTableLocationsAreZero) {
  prep_instance *r = prep_instance_create(0, nullptr, nullptr);
  EXPECT_EQ(prep_column_location(r, 3), 0u);
  EXPECT_EQ(prep_highest_line(r), 0u);
  prep_next_physical_line(r, 0);
  prep_instance_destroy(r);
}

} // namespace
