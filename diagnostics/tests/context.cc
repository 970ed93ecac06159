// The diagnostic context's settings and helpers, and the location helpers,
// in process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "diagnostics/diagnostic.h"
#include "diagnostics/line-map.h"
#include "diagnostics/location.h"

namespace {

// The cases share one process-wide object, diag_global, so each starts by initialising it again,
// with room for no options. A case that swaps the printer's stream still puts the old one back
// itself before it closes the replacement.
class Context : public testing::Test {
protected:
  void SetUp() override { diag_context_init(diag_global, 0); }
};

TEST_F(Context, InitialState) {
  const diag_context *c = diag_global;
  // A null printer ends the case here, because the checks that follow dereference it.
  ASSERT_NE(c->printer, nullptr);
  EXPECT_EQ(c->printer->prefix, nullptr);
  EXPECT_EQ(c->printer->line_cutoff, 0);
  EXPECT_EQ(c->printer->prefix_rule, PRINTER_PREFIX_ONCE);
  EXPECT_EQ(c->printer->buffer->stream, stderr);
  for (int count : c->counts)
    EXPECT_EQ(count, 0);
  EXPECT_EQ(c->starter, diag_default_starter);
  EXPECT_EQ(c->finalizer, diag_default_finalizer);
  EXPECT_EQ(c->option_enabled, nullptr);
  EXPECT_EQ(c->option_name, nullptr);
  EXPECT_EQ(c->max_errors, 0u);
  EXPECT_EQ(c->reentry_depth, 0);
  EXPECT_FALSE(diag_error_seen());
}

// diag_classify returns the kind the option had before. DIAG_UNSPECIFIED is the answer both to a
// refused call and to a first classification, so the history count and the stored kinds are
// checked as well.
TEST_F(Context, ClassifyOutsideTheOptionsChangesNothing) {
  EXPECT_EQ(diag_classify(diag_global, 5, DIAG_ERROR, 0), DIAG_UNSPECIFIED);
  EXPECT_EQ(diag_classify(diag_global, 5, DIAG_ERROR, 3), DIAG_UNSPECIFIED);
  EXPECT_EQ(diag_global->history_count, 0);

  // With 8 options the indexes 1 to 7 can be classified: 0, -1 and 8 are refused below, and 7 is
  // accepted.
  diag_context_init(diag_global, 8);
  const struct {
    int option;
    int kind;
  } ignored[] = {{0, DIAG_ERROR},
                 {-1, DIAG_ERROR},
                 {8, DIAG_ERROR},
                 {3, DIAG_LAST_KIND},
                 {3, -1}};
  for (const auto &c : ignored)
    EXPECT_EQ(
        diag_classify(diag_global, c.option, static_cast<diag_kind>(c.kind), 0),
        DIAG_UNSPECIFIED);
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(diag_global->option_kinds[i], DIAG_UNSPECIFIED);
  EXPECT_EQ(diag_classify(diag_global, 7, DIAG_ERROR, 0), DIAG_UNSPECIFIED);
  EXPECT_EQ(diag_classify(diag_global, 7, DIAG_WARNING, 0), DIAG_ERROR);
}

// The width is one less than the length, so 80 gives 79. A length of 1 leaves no column and a
// negative one is no length; both mean no limit, INT_MAX. Subtracting 1 from INT_MIN would
// overflow, so the sign has to be looked at first.
TEST_F(Context, CaretWidthFromTheMessageLength) {
  const struct {
    int length;
    int width;
  } cases[] = {
      {1, INT_MAX}, {2, 1}, {80, 79}, {-5, INT_MAX}, {INT_MIN, INT_MAX}};
  for (const auto &c : cases) {
    diag_set_caret_width(diag_global, c.length);
    EXPECT_EQ(diag_global->caret_width, c.width) << c.length;
  }
}

// A length of 0 asks for the width of the terminal. The stream here is a plain temporary file, so
// COLUMNS is ignored; on a terminal the same 80 would give 79.
TEST_F(Context, CaretWidthOffATerminal) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::FILE *kept = diag_global->printer->buffer->stream;
  diag_global->printer->buffer->stream = file;
  setenv("COLUMNS", "80", 1);
  diag_set_caret_width(diag_global, 0);
  EXPECT_EQ(diag_global->caret_width, INT_MAX);
  diag_global->printer->buffer->stream = kept;
  std::fclose(file);
}

// COLUMNS counts only when the printer's stream is a terminal, so the case makes a pseudo-terminal
// and is skipped where none can be had.
TEST_F(Context, CaretWidthOnATerminalFromColumns) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0)
    GTEST_SKIP() << "no pseudo-terminal";
  std::FILE *terminal = fdopen(slave, "w");
  std::FILE *kept = diag_global->printer->buffer->stream;
  diag_global->printer->buffer->stream = terminal;

  // A usable number gives itself less one: 80 becomes 79, and 120x is read as 120. Unset, zero,
  // negative, non-numeric and too large values act as INT_MAX, which gives INT_MAX - 1. The value
  // 1 leaves nothing after the subtraction and so means no limit.
  const struct {
    const char *columns; // null: unset
    int width;
  } cases[] = {
      {nullptr, INT_MAX - 1},
      {"80", 79},
      {"1", INT_MAX},
      {"0", INT_MAX - 1},
      {"-5", INT_MAX - 1},
      {"abc", INT_MAX - 1},
      {"2147483647", INT_MAX - 1},
      {"2147483648", INT_MAX - 1},
      {"99999999999999999999999", INT_MAX - 1},
      {"120x", 119},
  };
  for (const auto &c : cases) {
    if (c.columns)
      setenv("COLUMNS", c.columns, 1);
    else
      unsetenv("COLUMNS");
    diag_set_caret_width(diag_global, 0);
    EXPECT_EQ(diag_global->caret_width, c.width)
        << (c.columns ? c.columns : "(unset)");
  }
  diag_global->printer->buffer->stream = kept;
  std::fclose(terminal);
  close(master);
  unsetenv("COLUMNS");
}

// The notice at the end of a run appears only after a warning was reported
// as an error, with the wording of the -Werror setting.
TEST_F(Context, FinishPrintsTheWarningsAsErrorsNotice) {
  // The last two rows set warning_turned_error by hand and report nothing, so the notice stands
  // alone. When both flags are set, the wording with "all" wins over the one with "some".
  const struct {
    const char *name;
    bool werror;
    bool warning_as_error;
    const char *kind; // reported before the finish, or null
    const char *want;
  } cases[] = {
      {"nothing_reported", false, false, nullptr, ""},
      {"werror_without_a_warning", true, false, nullptr, ""},
      {"werror_after_an_error", true, false, "error", "p: error: e\n"},
      {"werror_after_a_warning", true, false, "warning",
       "p: error: w\np: all warnings being treated as errors\n"},
      {"one_warning_turned_error", false, true, nullptr,
       "p: some warnings being treated as errors\n"},
      {"werror_flag_names_all", true, true, nullptr,
       "p: all warnings being treated as errors\n"},
  };
  const char *kept_name = diag_program_name;
  diag_program_name = "p";
  for (const auto &c : cases) {
    diag_context_init(diag_global, 0);
    char *text = nullptr;
    std::size_t size = 0;
    // The stream allocates text itself. Pointer and size are good only after a flush or a close,
    // so the comparison comes after fclose.
    std::FILE *stream = open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    std::FILE *kept = diag_global->printer->buffer->stream;
    diag_global->printer->buffer->stream = stream;
    diag_global->werror = c.werror;
    diag_global->warning_turned_error = c.warning_as_error;
    if (c.kind && std::strcmp(c.kind, "error") == 0)
      diag_error("e");
    if (c.kind && std::strcmp(c.kind, "warning") == 0)
      diag_warning(0, "w");
    diag_context_finish(diag_global);
    diag_global->printer->buffer->stream = kept;
    std::fclose(stream);
    EXPECT_EQ(std::string(text), c.want) << c.name;
    std::free(text);
  }
  diag_program_name = kept_name;
  diag_context_init(diag_global, 0);
}

TEST(DiagnosticHelpers, TrimSourcePath) {
  const struct {
    const char *path;
    const char *trimmed;
  } cases[] = {
      {"support/vec.cc", "support/vec.cc"},
      {"vec.cc", "vec.cc"},
      {"/abs/dir/x.cc", "/abs/dir/x.cc"},
      {"../../support/vec.cc", "support/vec.cc"},
      {"diagnostics/location.cc", "location.cc"},
      {"../diagnostics/pretty-print.cc", "pretty-print.cc"},
      {"diagnostics/diagnostic.cc", "diagnostic.cc"},
      {"diagnostics/diag-probe.cc", "diag-probe.cc"},
      {"", ""},
  };
  for (const auto &c : cases)
    EXPECT_STREQ(diag_trim_source_path(c.path), c.trimmed) << c.path;
}

TEST(DiagnosticHelpers, KindTexts) {
  EXPECT_STREQ(diag_kind_text(DIAG_ERROR), "error: ");
  EXPECT_STREQ(diag_kind_text(DIAG_ICE), "internal compiler error: ");
  EXPECT_STREQ(diag_kind_text(DIAG_LAST_KIND), "must-not-happen");
  EXPECT_STREQ(diag_kind_text(DIAG_POP), "");
  EXPECT_STREQ(diag_kind_text(-1), "");
}

TEST(DiagnosticHelpers, FormatAlloc) {
  char *text = diag_format_alloc("%s-%d", "a", 5);
  EXPECT_STREQ(text, "a-5");
  std::free(text);
  text = diag_file_prefix("file.c");
  EXPECT_STREQ(text, "file.c: ");
  std::free(text);
  std::string big(100000, 'x');
  text = diag_format_alloc("%s", big.c_str());
  EXPECT_EQ(std::strlen(text), big.size());
  std::free(text);
}

TEST(DiagnosticHelpers, BuildPrefix) {
  diag_context_init(diag_global, 0);
  diag_program_name = "prog";
  diag_info info{};
  info.kind = DIAG_WARNING;
  char *prefix = diagnostic_build_prefix(diag_global, &info);
  EXPECT_STREQ(prefix, "prog: warning: ");
  std::free(prefix);
  info.location = LOC_BUILTIN;
  info.kind = DIAG_NOTE;
  prefix = diagnostic_build_prefix(diag_global, &info);
  EXPECT_STREQ(prefix, "<built-in>:0: note: ");
  std::free(prefix);
  diag_global->show_column = true;
  info.column_override = 4;
  prefix = diagnostic_build_prefix(diag_global, &info);
  EXPECT_STREQ(prefix, "<built-in>:0:4: note: ");
  std::free(prefix);
  diag_program_name = "";
}

TEST(DiagnosticHelpersDeath, BuildPrefixOfNoKind) {
  diag_info info{};
  info.kind = DIAG_LAST_KIND;
  EXPECT_EXIT(diagnostic_build_prefix(diag_global, &info),
              testing::ExitedWithCode(4), "in diagnostic_build_prefix, at");
}

// The structure is filled with 0xff first, so a zero in option or column_override proves that
// diag_info_init wrote it. The errno of 7 must be saved in the request, out of reach of later
// library calls.
TEST(DiagnosticHelpers, DiagInfoInit) {
  errno = 7;
  diag_info info;
  std::memset(&info, 0xff, sizeof info);
  diag_info_init(&info, "fmt", nullptr, 1, DIAG_NOTE);
  EXPECT_STREQ(info.request.format, "fmt");
  EXPECT_EQ(info.request.saved_errno, 7);
  EXPECT_EQ(info.location, 1u);
  EXPECT_EQ(info.kind, DIAG_NOTE);
  EXPECT_EQ(info.option, 0);
  EXPECT_EQ(info.column_override, 0u);
}

TEST(Location, PluralChoice) {
  EXPECT_STREQ(text_plural_choice("one", "many", 1), "one");
  EXPECT_STREQ(text_plural_choice("one", "many", 0), "many");
  EXPECT_STREQ(text_plural_choice("one", "many", 2), "many");
}

TEST(Location, SpacesLike) {
  char *spaces = text_spaces_like("abc\t");
  EXPECT_STREQ(spaces, "    ");
  std::free(spaces);
}

TEST(Location, ExpandReservedLocations) {
  for (bool expansion_point : {false, true}) {
    locmap_expanded none = loc_expand(LOC_UNKNOWN, expansion_point);
    EXPECT_EQ(none.file, nullptr);
    EXPECT_EQ(none.line, 0);
    EXPECT_EQ(none.column, 0);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_FALSE(none.sysp);
    locmap_expanded builtin = loc_expand(LOC_BUILTIN, expansion_point);
    EXPECT_STREQ(builtin.file, "<built-in>");
    EXPECT_EQ(builtin.line, 0);
  }
  EXPECT_FALSE(loc_in_system_header(LOC_UNKNOWN));
  EXPECT_EQ(loc_expansion_point_if_system_header(LOC_BUILTIN), LOC_BUILTIN);
}

// Writes small files for the line reader and keeps their paths, so that TearDown can remove them
// even after a failed check.
class SourceLines : public testing::Test {
protected:
  std::string write(const std::string &text) {
    char path[] = "/tmp/diag-lines-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(::write(fd, text.data(), text.size()),
              static_cast<ssize_t>(text.size()));
    close(fd);
    paths_.push_back(path);
    return path;
  }
  void TearDown() override {
    for (const auto &p : paths_)
      unlink(p.c_str());
  }
  static const char *line(const std::string &path, int number) {
    locmap_expanded where{};
    where.file = path.c_str();
    where.line = number;
    return loc_read_source_line(where);
  }
  std::vector<std::string> paths_;
};

TEST_F(SourceLines, ReadsTheRequestedLine) {
  std::string two = write("first\nsecond\n");
  std::string unterminated = write("first\nlast");
  std::string empty = write("");
  std::string long_line(500, 'x');
  std::string with_long = write("a\n" + long_line + "\nz\n");
  EXPECT_STREQ(line(two, 1), "first");
  EXPECT_STREQ(line(two, 0), "first");
  EXPECT_STREQ(line(two, -3), "first");
  EXPECT_STREQ(line(two, 2), "second");
  EXPECT_EQ(line(two, 3), nullptr);
  EXPECT_STREQ(line(unterminated, 2), "last");
  EXPECT_EQ(line(empty, 1), nullptr);
  EXPECT_EQ(line(with_long, 2), long_line);
  EXPECT_STREQ(line(with_long, 3), "z");
  EXPECT_EQ(line("/nonexistent/diag-lines", 1), nullptr);
  locmap_expanded nowhere{};
  EXPECT_EQ(loc_read_source_line(nowhere), nullptr);
}

// Values below 10 * 1024 print as they are, larger ones in k, and from 10 * 1024 * 1024 in M,
// rounded down: 10239 stays, 10240 becomes 10k, 10485759 becomes 10239k and 10485760 becomes 10M.
// The average is a whole-number division too: 10 tokens over 4 macros give 2.
TEST(Location, StatisticsScaling) {
  locmap_stats stats{};
  stats.expanded_macros = 4;
  stats.macro_tokens = 10;
  stats.ordinary_maps_used = 10240;
  stats.ordinary_used_size = 10239;
  stats.ordinary_maps_allocated = 10485760;
  stats.ordinary_allocated_size = 10485759;
  testing::internal::CaptureStderr();
  loc_print_statistics(&stats);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Number of expanded macros:                         4\n"
                 "Average number of tokens per macro expansion:      2\n"
                 "\nLine Table allocations during the compilation process\n"
                 "Number of ordinary maps used:           10k\n"
                 "Ordinary map used size:              10239 \n"
                 "Number of ordinary maps allocated:      10M\n"
                 "Ordinary maps allocated size:        10239k\n"
                 "Number of macro maps used:               0 \n"
                 "Macro maps used size:                    0 \n"
                 "Macro maps locations size:               0 \n"
                 "Macro maps size:                         0 \n"
                 "Duplicated maps locations size:          0 \n"
                 "Total allocated maps size:           10239k\n"
                 "Total used maps size:                10239 \n"
                 "\n");
  testing::internal::CaptureStderr();
  loc_dump_statistics();
  out = testing::internal::GetCapturedStderr();
  // With no macro expanded the average line is left out, which avoids a division by zero. The 54
  // characters are the 52 of the first line and two newlines; the table after them is not
  // compared.
  EXPECT_EQ(out.substr(0, 54),
            "Number of expanded macros:                         0\n\n");
}

} // namespace
