// The diagnostic context's settings and helpers, the text helpers and the
// source-line reader, in process.
//
// The report path as a program meets it: diag-probe reports through the
// real process-wide context, and each case checks its standard error byte
// for byte, its exit status and, where given, the counters it prints.
#include "diagnostics/diagnostic.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/tests/probe-runner.h"
#include "tests/support/names.h"

namespace {

// Initialises the process-wide context before each case, since the cases run in one process and
// would otherwise see each other's counters and settings.
class Context : public testing::Test {
protected:
  void SetUp() override { diag_context_init(diag_global, 0); }
};

TEST_F(Context, InitialState) {
  const diag_context *c = diag_global;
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

// With no options every index is out of range, and the refused calls must not lengthen the history
// either. The second call differs in its location, 3 instead of 0.
TEST_F(Context, ClassifyOutsideTheOptionsChangesNothing) {
  EXPECT_EQ(diag_classify(diag_global, 5, DIAG_ERROR, 0), DIAG_UNSPECIFIED);
  EXPECT_EQ(diag_classify(diag_global, 5, DIAG_ERROR, 3), DIAG_UNSPECIFIED);
  EXPECT_EQ(diag_global->history_count, 0);

  diag_context_init(diag_global, 8);
  const struct {
    int option;
    // Held as int so that the table can carry -1, which names no kind.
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
  // Returns what the call before it stored, which proves that the highest index, 7, was accepted.
  EXPECT_EQ(diag_classify(diag_global, 7, DIAG_WARNING, 0), DIAG_ERROR);
}

// A positive length is reduced by one, and a result of 0 is replaced by INT_MAX, no limit: 2 gives
// 1, but 1 gives INT_MAX. Negative lengths, down to INT_MIN, give INT_MAX as well.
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

TEST_F(Context, CaretWidthOffATerminal) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::FILE *kept = diag_global->printer->buffer->stream;
  diag_global->printer->buffer->stream = file;
  setenv("COLUMNS", "80", 1);
  diag_set_caret_width(diag_global, 0);
  EXPECT_EQ(diag_global->caret_width, INT_MAX);
  // Put back before the file is closed, so that the printer is not left with a closed stream.
  diag_global->printer->buffer->stream = kept;
  std::fclose(file);
}

TEST_F(Context, CaretWidthOnATerminalFromColumns) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  // The other side can be opened only after grantpt and unlockpt have succeeded.
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0)
    GTEST_SKIP() << "no pseudo-terminal";
  std::FILE *terminal = fdopen(slave, "w");
  std::FILE *kept = diag_global->printer->buffer->stream;
  diag_global->printer->buffer->stream = terminal;

  // The rows around 2147483647 mark the edge of int: that value less one is INT_MAX - 1, and the
  // next two no longer fit and give the same width as an unset variable. In 120x the digits before
  // the letter count.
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
  // Closes the descriptor slave too, since fdopen handed it to the stream; only master is left to
  // close.
  std::fclose(terminal);
  close(master);
  unsetenv("COLUMNS");
}

// The notice at the end of a run appears only after a warning was reported
// as an error, with the wording of the -Werror setting.
TEST_F(Context, FinishPrintsTheWarningsAsErrorsNotice) {
  // The first four rows start with warning_as_error false, so the notice in werror_after_a_warning
  // has to come from the report itself. An error alone does not bring it up, even with werror on.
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
    // Clears what the row before reported, which could otherwise bring up the notice in this row.
    // The stream and the flags are set after it.
    diag_context_init(diag_global, 0);
    char *text = nullptr;
    std::size_t size = 0;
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
    // Must run while the printer still writes to the memory stream, as this call prints the
    // notice.
    diag_context_finish(diag_global);
    diag_global->printer->buffer->stream = kept;
    // Brings text up to date and ends it with a null character; the buffer stays allocated and is
    // freed by hand after the check.
    std::fclose(stream);
    EXPECT_EQ(std::string(text), c.want) << c.name;
    std::free(text);
  }
  diag_program_name = kept_name;
  diag_context_init(diag_global, 0);
}

// Only whole directories are cut. The name diag-probe.cc shares its first letters with
// diagnostic.cc, and still comes back complete.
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

// The texts of real kinds end in a colon and a space, so the message can follow directly. DIAG_POP
// and -1 have no text and give an empty string, not null, so a caller can print the result without
// a test.
TEST(DiagnosticHelpers, KindTexts) {
  EXPECT_STREQ(diag_kind_text(DIAG_ERROR), "error: ");
  EXPECT_STREQ(diag_kind_text(DIAG_ICE), "internal compiler error: ");
  EXPECT_STREQ(diag_kind_text(DIAG_LAST_KIND), "must-not-happen");
  EXPECT_STREQ(diag_kind_text(DIAG_POP), "");
  EXPECT_STREQ(diag_kind_text(-1), "");
}

// Both functions return heap memory that the caller releases with free. The text of 100000
// characters shows that long output is not cut to a small fixed buffer.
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

// Stands outside the fixture, so it initialises the context itself. Each prefix is a new
// allocation and is freed before the pointer is used for the next one.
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

// The failed check ends the process with status 4, so the test library runs the call in a child
// process. The pattern stops before the file and line, which leaves the position in the source
// free to move.
TEST(DiagnosticHelpersDeath, BuildPrefixOfNoKind) {
  diag_info info{};
  info.kind = DIAG_LAST_KIND;
  EXPECT_EXIT(diagnostic_build_prefix(diag_global, &info),
              testing::ExitedWithCode(4), "in diagnostic_build_prefix, at");
}

// Filling the structure with 0xff makes a field that diag_info_init leaves alone show up as
// nonzero.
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

// Only 1 takes the singular; 0 takes the plural just as 2 does.
TEST(Location, PluralChoice) {
  EXPECT_STREQ(text_plural_choice("one", "many", 1), "one");
  EXPECT_STREQ(text_plural_choice("one", "many", 0), "many");
  EXPECT_STREQ(text_plural_choice("one", "many", 2), "many");
}

// One space for each character, the tab included: four in, four out. The caller frees the result.
TEST(Location, SpacesLike) {
  char *spaces = text_spaces_like("abc\t");
  EXPECT_STREQ(spaces, "    ");
  std::free(spaces);
}

class SourceLines : public testing::Test {
protected:
  std::string write(const std::string &text) {
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char path[] = "/tmp/diag-lines-XXXXXX";
    int fd = mkstemp(path);
    // The leading :: reaches the system call, which this member of the same name would hide.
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
  // The location borrows the characters of path, so path has to outlive the call. The cases
  // compare the result at once and do not free it.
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
  // With 500 characters the line must come back whole, without its newline, and the line after it
  // must still be found.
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
  // A location without a file has no line to read, and the answer is null, as for a file that
  // cannot be opened.
  locmap_expanded nowhere{};
  EXPECT_EQ(loc_read_source_line(nowhere), nullptr);
}

} // namespace

namespace {

// The case tables join these strings while the program starts. Definitions in one file are
// initialised in order, so the strings have to stay above the tables.
const std::string P = "diag-probe: ";
const std::string BUG =
    std::string("Please submit a full bug report,\n"
                "with preprocessed source if appropriate.\n") +
    "See " + diag_bug_report_url + " for instructions.\n";
// Expected once the stack walk has delivered a frame. A walk that brings only errors, or nothing,
// ends in BUG.
const std::string BUG_WITH_BACKTRACE =
    std::string(
        "Please submit a full bug report,\n"
        "with preprocessed source if appropriate.\n"
        "Please include the complete backtrace with any bug report.\n") +
    "See " + diag_bug_report_url + " for instructions.\n";
constexpr const char *ANY_OUT = "\x01"; // standard output not checked

// Builds the line expected from the probe after a report. The value printed is the result of that
// one call, 0 when it was suppressed, while the other numbers run on through the whole process.
// The last one follows from errors and sorries: counts(1, 0, 1, 0, 0) ends in seen=1, but warnings
// and notes alone leave it 0.
std::string counts(int printed, int errors, int sorries, int warnings,
                   int notes) {
  return "printed=" + std::to_string(printed) +
         " errors=" + std::to_string(errors) +
         " sorries=" + std::to_string(sorries) +
         " warnings=" + std::to_string(warnings) +
         " notes=" + std::to_string(notes) +
         " seen=" + std::to_string(errors + sorries > 0) + "\n";
}

// One run of the probe: the arguments and environment it is given, and the output and status it
// must leave behind.
struct report_case {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> env;
  std::string err;
  std::string out;
  // The tables expect 0 when the probe runs to its end, 1 after a fatal error or a reached limit,
  // 4 after an internal error, and 128 plus the signal number after an abort.
  int status;
};

// The test library finds this through the type of the argument. Without it a failure would show
// the bytes of the structure instead of the case name.
void PrintTo(const report_case &c, std::ostream *os) { *os << c.name; }

// Holds no state of its own; the tables below all feed the one test body.
class Report : public testing::TestWithParam<report_case> {};

TEST_P(Report, PrintsExactlyAndExits) {
  const report_case &c = GetParam();
  // Runs in a process of its own, because cases end in exit or abort and the process-wide counters
  // have to start from zero.
  zor_test::run_result r = run_probe(c.args, c.env);
  // Positions in .cc files move when the source is edited, so they are reduced to N first:
  // diagnostic.cc:120 would be compared as diagnostic.cc:N.
  EXPECT_EQ(without_line_numbers(r.err), c.err);
  if (c.out != ANY_OUT) {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(r.code(), c.status);
}

// One message of each kind through diag_emit_kind: the prefix, the counter
// it lands in, and for the kinds that are no diagnostics an assertion.
const report_case kind_cases[] = {
    {"fatal",
     {"emit", "2"},
     {},
     P + "fatal error: message of kind 2\ncompilation terminated.\n",
     "",
     1},
    {"internal",
     {"emit", "3"},
     {},
     P + "internal compiler error: message of kind 3\n" + BUG,
     "",
     4},
    {"error",
     {"emit", "4"},
     {},
     P + "error: message of kind 4\n",
     counts(1, 1, 0, 0, 0),
     0},
    {"sorry",
     {"emit", "5"},
     {},
     P + "sorry, unimplemented: message of kind 5\n",
     counts(1, 0, 1, 0, 0),
     0},
    {"warning",
     {"emit", "6"},
     {},
     P + "warning: message of kind 6\n",
     counts(1, 0, 0, 1, 0),
     0},
    {"anachronism",
     {"emit", "7"},
     {},
     P + "anachronism: message of kind 7\n",
     counts(1, 0, 0, 0, 0),
     0},
    {"note",
     {"emit", "8"},
     {},
     P + "note: message of kind 8\n",
     counts(1, 0, 0, 0, 1),
     0},
    {"debug",
     {"emit", "9"},
     {},
     P + "debug: message of kind 9\n",
     counts(1, 0, 0, 0, 0),
     0},
    {"pedwarn_is_a_warning",
     {"emit", "10"},
     {},
     P + "warning: message of kind 10\n",
     counts(1, 0, 0, 1, 0),
     0},
    {"permerror_is_an_error",
     {"emit", "11"},
     {},
     P + "error: message of kind 11\n",
     counts(1, 1, 0, 0, 0),
     0},
    {"unspecified_has_no_action",
     {"emit", "0"},
     {},
     P + "message of kind 0\n\n" + P +
         "internal compiler error: in diagnostic_action_after_output, at "
         "diagnostic.cc:N\n" +
         BUG,
     "",
     4},
    {"count_of_kinds_is_no_kind",
     {"kind-out-of-range", "12"},
     {},
     P + "internal compiler error: in diag_report, at diagnostic.cc:N\n" + BUG,
     "",
     4},
    {"negative_kind",
     {"kind-out-of-range", "-3"},
     {},
     P + "internal compiler error: in diag_report, at diagnostic.cc:N\n" + BUG,
     "",
     4},
};
// Kinds 7 and 9 are printed but move none of the four counters; 10 counts as a warning and 11 as
// an error. With kind 0 the message appears before the internal error, because the check sits in
// the step after the output. The values 12 and -3 are stopped in diag_report before a message is
// printed.
INSTANTIATE_TEST_SUITE_P(Kinds, Report, testing::ValuesIn(kind_cases),
                         zor_test::case_name);

// The counters run on, with one line for each report. In the first row errors reach 2, the three
// warnings include the pedwarn, the permerror is error 3, three notes follow, the message with "0
// errors" is error 4, and the sorry has its own counter. In the directives row 4294967296 is 2 to
// the power 32, one more than 32 bits can hold.
const report_case entry_cases[] = {
    {"counted_entry_points",
     {"entries"},
     {},
     P + "error: no input files\n" + P + "error: at nowhere\n" + P +
         "warning: warning 1\n" + P + "warning: warning at 2\n" + P +
         "warning: pedwarn\n" + P + "error: permerror\n" + P + "note: note\n" +
         P + "note: 1 file\n" + P + "note: 2 files\n" + P +
         "error: 0 errors\n" + P + "sorry, unimplemented: not done: x\n",
     counts(1, 1, 0, 0, 0) + counts(1, 2, 0, 0, 0) + counts(1, 2, 0, 1, 0) +
         counts(1, 2, 0, 2, 0) + counts(1, 2, 0, 3, 0) + counts(1, 3, 0, 3, 0) +
         counts(1, 3, 0, 3, 1) + counts(1, 3, 0, 3, 2) + counts(1, 3, 0, 3, 3) +
         counts(1, 4, 0, 3, 3) + counts(1, 4, 1, 3, 3),
     0},
    {"directives",
     {"directives"},
     {},
     P + "error: second before 'first'\n" + P +
         "warning: '-Wall' Permission denied; 100% ab x 4294967296 0x1f Z\n",
     "",
     0},
    {"notice_is_plain_printf",
     {"notice"},
     {},
     "Reading specs from specs\n",
     "25\n",
     0},
    {"verbatim_has_no_prefix", {"verbatim"}, {}, "plain 'text'\n", "", 0},
    {"plain_note_appended_by_finalizer",
     {"note-plain"},
     {},
     P + "error: main message\n" + P + "note: appended note 7\n" + P +
         "error: no note\n",
     counts(1, 1, 0, 0, 0) + counts(1, 2, 0, 0, 0),
     0},
    {"inhibited_warnings_and_notes_are_not_counted",
     {"inhibit"},
     {},
     P + "error: kept\n",
     counts(0, 0, 0, 0, 0) + counts(0, 0, 0, 0, 0) + counts(0, 0, 0, 0, 0) +
         counts(1, 1, 0, 0, 0),
     0},
    {"pedantic_errors",
     {"pedantic"},
     {},
     P + "error: pedantic\n",
     counts(1, 1, 0, 0, 0),
     0},
    {"permissive_permerrors_warn",
     {"permissive"},
     {},
     P + "warning: permitted\n" + P + "warning: permitted too\n",
     counts(1, 0, 0, 1, 0) + counts(1, 0, 0, 2, 0),
     0},
};
// The 25 of the notice row is the number of characters written, 24 of text and the newline. The
// note appended by the finalizer leaves the notes at 0 and belongs to the first error only.
// Suppressed reports return 0 and leave the counters alone, hence the three equal lines of the
// inhibited row. Permissive permerrors raise the warnings to 2, and seen stays 0.
INSTANTIATE_TEST_SUITE_P(Entries, Report, testing::ValuesIn(entry_cases),
                         zor_test::case_name);

// After an error or a sorry, an internal error is taken as its consequence: only the short
// "confused" line appears, still with status 4. Under dH the real message is printed and the
// process aborts, so the status is 128 + SIGABRT; an ordinary error aborts there too.
const report_case ending_cases[] = {
    {"fatal_error_with_quote_and_errno",
     {"fatal"},
     {},
     P + "fatal error: cannot open 'specs': No such file or directory\n"
         "compilation terminated.\n",
     "",
     1},
    {"internal_error_without_frames",
     {"internal"},
     {},
     P + "internal compiler error: unexpected state\n" + BUG,
     "",
     4},
    {"internal_error_after_an_error",
     {"internal-after-error"},
     {},
     P + "error: first\n" +
         "diag-probe:0: confused by earlier errors, "
         "bailing out\n",
     "",
     4},
    {"internal_error_after_a_sorry",
     {"internal-after-sorry"},
     {},
     P + "sorry, unimplemented: first\n" +
         "diag-probe:0: confused by earlier errors, bailing out\n",
     "",
     4},
    {"internal_error_after_errors_under_dH",
     {"internal-after-error-dH"},
     {},
     P + "internal compiler error: unexpected\n",
     "",
     128 + SIGABRT},
    {"error_under_dH_aborts",
     {"error-dH"},
     {},
     P + "error: first\n",
     "",
     128 + SIGABRT},
    {"internal_error_hook_runs_first",
     {"internal-hook"},
     {},
     "hook sees hooked %d\n" + P + "internal compiler error: hooked 1\n" + BUG,
     "",
     4},
    {"fatal_errors_option",
     {"fatal-errors"},
     {},
     P + "error: first\ncompilation terminated due to -Wfatal-errors.\n",
     "",
     1},
    {"error_limit_counts_sorries",
     {"max-errors"},
     {},
     P + "error: one\n" + P +
         "sorry, unimplemented: two\n"
         "compilation terminated due to -fmax-errors=2.\n",
     "",
     1},
    {"assertion_reporter",
     {"abort-at", "../../zor/vec.cc", "10"},
     {},
     P + "internal compiler error: in calculate_allocation, at zor/vec.cc:N\n" +
         BUG,
     "",
     4},
    {"assertion_in_support_code_uses_the_real_reporter",
     {"vec-assert"},
     {},
     P +
         "internal compiler error: in calculate_allocation, at "
         "support/vec.cc:N\n" +
         BUG,
     "",
     4},
    {"assertion_before_the_context_is_set_up",
     {"uninitialised-assert"},
     {},
     P + "internal compiler error: in main, at tests/probe/diag-probe.cc:N\n" +
         BUG,
     "",
     4},
};
INSTANTIATE_TEST_SUITE_P(Endings, Report, testing::ValuesIn(ending_cases),
                         zor_test::case_name);

// The place of the notice depends on how the run ends: a fatal error prints it between its own
// message and the termination line, a reached limit after that line. In the classified row
// previous=4 is the number of the error kind, returned by a later classification, and the middle
// report is suppressed: printed=0 with errors still at 1.
const report_case werror_cases[] = {
    {"werror_then_fatal",
     {"werror"},
     {},
     P + "error: unused 'x'\n" + P + "fatal error: stop\n" + P +
         "all warnings being treated as errors\ncompilation terminated.\n",
     counts(1, 1, 0, 0, 0),
     1},
    {"werror_reaching_the_limit",
     {"werror-limit"},
     {},
     P +
         "error: first warning\ncompilation terminated due to "
         "-fmax-errors=1.\n" +
         P + "all warnings being treated as errors\n",
     "",
     1},
    {"classified_option",
     {"classified"},
     {},
     P + "error: promoted\n" + P + "warning: unclassified\n" + P +
         "fatal error: stop\n" + P +
         "some warnings being treated as errors\ncompilation terminated.\n",
     "previous=4 out-of-range=0\n" + counts(1, 1, 0, 0, 0) +
         counts(0, 1, 0, 0, 0) + counts(1, 1, 0, 1, 0),
     1},
    {"classification_history",
     {"history"},
     {},
     "<built-in>:0: error: after the pop\n" + P +
         "warning: before every entry\n",
     "previous=0\nprevious=4\n" + counts(0, 0, 0, 0, 0) +
         counts(1, 1, 0, 0, 0) + counts(1, 1, 0, 1, 0),
     0},
    {"option_hooks",
     {"option-hooks"},
     {},
     P + "warning: named [-Wtwo]\n" + P + "warning: unnamed\n",
     counts(1, 0, 0, 1, 0) + counts(1, 0, 0, 2, 0) + counts(0, 0, 0, 2, 0),
     0},
    {"options_without_hooks_are_enabled_and_unnamed",
     {"no-option-hooks"},
     {},
     P + "warning: no hooks\n",
     counts(1, 0, 0, 1, 0),
     0},
};
// In the history row the location decides which classification holds: the first report is
// suppressed, the one after the pop is an error, and the one before every entry stays a warning.
// With option hooks a name is added in brackets after the message, a missing name adds nothing,
// and a suppressed report gives printed=0.
INSTANTIATE_TEST_SUITE_P(WarningsAsErrors, Report,
                         testing::ValuesIn(werror_cases), zor_test::case_name);

// The re-entry text is a fixed line without the program prefix. It ends the run with status 4, so
// a report that triggers another from inside the formatting cannot go round for ever.
const report_case reentry_cases[] = {
    {"report_from_inside_formatting",
     {"reentry"},
     {},
     "Internal compiler error: Error reporting routines re-entered.\n" + BUG,
     "",
     4},
    // An internal error at depth 1 goes on; raised again at depth 2 it is
    // the re-entry.
    {"internal_error_inside_an_internal_error",
     {"reentry-internal"},
     {},
     "Internal compiler error: Error reporting routines re-entered.\n" + BUG,
     "",
     4},
    // Assertions while formatting a warning report at depth 1 with their
    // own prefix; one found while splitting ends the pending line first.
    {"malformed_format_while_splitting",
     {"format-assert", "%1$s %s"},
     {},
     "\n" + P +
         "internal compiler error: in pp_base_format, at "
         "pretty-print.cc:N\n" +
         BUG,
     "",
     4},
    {"malformed_format_while_formatting_arguments",
     {"format-assert", "%qqs"},
     {},
     P + "internal compiler error: in pp_base_format, at pretty-print.cc:N\n" +
         BUG,
     "",
     4},
    {"directive_without_decoder",
     {"format-assert", "%y"},
     {},
     P + "internal compiler error: in pp_base_format, at pretty-print.cc:N\n" +
         BUG,
     "",
     4},
    {"positional_gap",
     {"format-assert", "%2$s"},
     {},
     "\n" + P +
         "internal compiler error: in pp_base_format, at "
         "pretty-print.cc:N\n" +
         BUG,
     "",
     4},
    // Clean-up at exit that reports after the report path chose to exit:
    // printed normally, the exit status stays the first one.
    {"reports_at_exit_after_fatal",
     {"exit-clean-up"},
     {},
     P + "fatal error: first fatal\ncompilation terminated.\n" + P +
         "error: reported by clean-up at exit\n" + P +
         "fatal error: fatal in clean-up at exit\n",
     "",
     1},
    {"reports_at_exit_after_the_error_limit",
     {"exit-clean-up-error"},
     {},
     P +
         "error: limit reached\ncompilation terminated due to "
         "-fmax-errors=1.\n" +
         P + "error: reported by clean-up at exit\n",
     "",
     1},
};
// The format %1$s %s mixes numbered and plain arguments, and %2$s leaves argument 1 without a
// directive; both are found while splitting. %qqs repeats a flag and %y has no decoder; these are
// found later, with no pending line to end. A fatal error raised by clean-up at exit prints no
// second termination line.
INSTANTIATE_TEST_SUITE_P(Reentry, Report, testing::ValuesIn(reentry_cases),
                         zor_test::case_name);

// Backtraces through a scripted stack walk.
const report_case backtrace_cases[] = {
    {"skips_own_frames_and_stops_at_main",
     {"internal"},
     {"PROBE_FRAMES=diag_report@diagnostics/diagnostic.cc:10;-@-:0;"
      "frame_one@support/vec.c:14;_Z3foov@-:0;-@x.c:5;mainloop@m.c:3;"
      "_Z8mainloopv@n.c:4;_Z9unmangledv@u.c:6;"
      "main(int, char**)@zor.c:99;after@a.c:1"},
     P +
         "internal compiler error: unexpected state\n"
         "0x1020 frame_one\n\tsupport/vec.c:14\n"
         "0x1030 foo()\n\t???:0\n"
         "0x1040 ???\n\tx.c:5\n"
         "0x1050 mainloop\n\tm.c:3\n"
         "0x1060 mainloop()\n\tn.c:4\n"
         "0x1070 _Z9unmangledv\n\tu.c:6\n" +
         BUG_WITH_BACKTRACE,
     "",
     4},
    {"four_frames_the_fourth_main",
     {"internal"},
     {"PROBE_FRAMES=a@a.c:1;b@b.c:2;c@c.c:3;main@zor.c:4"},
     P +
         "internal compiler error: unexpected state\n"
         "0x1000 a\n\ta.c:1\n0x1010 b\n\tb.c:2\n0x1020 c\n\tc.c:3\n" +
         BUG_WITH_BACKTRACE,
     "",
     4},
    {"demangled_main_stops",
     {"internal"},
     {"PROBE_FRAMES=a@a.c:1;_Z4mainv@m.c:2;z@z.c:9"},
     P + "internal compiler error: unexpected state\n0x1000 a\n\ta.c:1\n" +
         BUG_WITH_BACKTRACE,
     "",
     4},
    {"outermost_names",
     {"internal"},
     {"PROBE_FRAMES=a@a.c:1;toplev_main@t.c:2;z@z.c:9"},
     P + "internal compiler error: unexpected state\n0x1000 a\n\ta.c:1\n" +
         BUG_WITH_BACKTRACE,
     "",
     4},
    {"own_file_later_is_printed",
     {"internal"},
     {"PROBE_FRAMES=a@a.c:1;d@diagnostics/diagnostic.cc:2;"
      "execute_one_pass(x)@e.c:3"},
     P +
         "internal compiler error: unexpected state\n0x1000 a\n\ta.c:1\n"
         "0x1010 d\n\tdiagnostics/diagnostic.cc:N\n" +
         BUG_WITH_BACKTRACE,
     "",
     4},
    {"only_own_frames_leave_out_the_backtrace_line",
     {"internal"},
     {"PROBE_FRAMES=d@diagnostic.cc:2;compile_file@c.c:1;x@x.c:1"},
     P + "internal compiler error: unexpected state\n" + BUG_WITH_BACKTRACE,
     "",
     4},
    {"walker_errors",
     {"internal"},
     {"PROBE_FRAMES=!cannot open#2;!plain#0;!no debug info#-1"},
     P +
         "internal compiler error: unexpected state\n"
         "cannot open: No such file or directory\nplain\n" +
         BUG,
     "",
     4},
};
// A frame is written function@file:line, with - for a missing part. Addresses start at 0x1000 and
// rise by 0x10 for each frame, skipped ones included, so the third, frame_one, has 0x1020. The
// reporter's own frames are skipped only at the start. An outermost name ends the walk unprinted;
// it is compared whole, after demangling and without parameters, so mainloop goes on. In
// !text#number, 2 adds the system's error text, 0 adds nothing, and -1 drops the error.
INSTANTIATE_TEST_SUITE_P(Backtrace, Report, testing::ValuesIn(backtrace_cases),
                         zor_test::case_name);

// The probe is offered 25 frames and the report must stop after f20, although no outermost name
// ends the walk.
TEST(ReportBacktrace, AtMostTwentyFrames) {
  std::string frames = "PROBE_FRAMES=";
  std::string expected = P + "internal compiler error: unexpected state\n";
  for (int i = 1; i <= 25; i++) {
    frames += "f" + std::to_string(i) + "@a.cc:" + std::to_string(i) + ";";
    if (i <= 20) {
      char pc[32];
      // Follows the probe's numbering: frame 1 has 0x1000 and frame 20 has 0x1000 + 0x10 * 19 =
      // 0x1130.
      std::snprintf(pc, sizeof pc, "0x%x", 0x1000 + 0x10 * (i - 1));
      expected += std::string(pc) + " f" + std::to_string(i) +
                  "\n\ta.cc:" + std::to_string(i) + "\n";
    }
  }
  zor_test::run_result r = run_probe({"internal"}, {frames});
  // Compared as printed, because the frames lie in a.cc and reducing their line numbers to N would
  // hide a wrong one.
  EXPECT_EQ(r.err, expected + BUG_WITH_BACKTRACE);
  EXPECT_EQ(r.code(), 4);
}

// With the linked stack walker, whatever it finds: the message first, the
// bug-report text last, status 4.
TEST(ReportBacktrace, RealWalkerKeepsTheReportShape) {
  zor_test::run_result r = run_probe({"internal"}, {"PROBE_REAL_WALKER=1"});
  std::string head = P + "internal compiler error: unexpected state\n";
  ASSERT_GE(r.err.size(), head.size());
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  std::string tail =
      "See " + std::string(diag_bug_report_url) + " for instructions.\n";
  // Has to come before the subtraction: with an output shorter than tail the unsigned difference
  // would wrap round to a huge value and substr would throw.
  ASSERT_GE(r.err.size(), tail.size());
  EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
  EXPECT_EQ(r.code(), 4);
}

// A program with the diagnostics reports failed checks of support code
// through them, not through the support library's plain reporter.
TEST(ReportLinking, DiagnosticsReporterIsInstalled) {
  zor_test::run_result r =
      zor_test::run_program(probe_program("diag-link-probe"), {});
  // The real walker runs here: frames may stand between the first line and
  // the bug-report text, depending on the build's debug information.
  std::string err = without_line_numbers(r.err);
  // Begins at the colon, with no program name in front, and is compared with the start of err
  // only, so whatever follows the first line does not matter here.
  const std::string first =
      ": internal compiler error: in calculate_allocation, at "
      "support/vec.cc:N\n";
  EXPECT_EQ(err.substr(0, first.size()), first) << err;
  const std::string tail =
      std::string("See ") + diag_bug_report_url + " for instructions.\n";
  EXPECT_NE(err.find("Please submit a full bug report,\n"), std::string::npos)
      << err;
  ASSERT_GE(err.size(), tail.size()) << err;
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
  EXPECT_EQ(r.code(), 4);
}

// Wrapping through the real context: the prefix once, continuation lines
// indented by 3.
TEST(ReportWrapping, WrapsAtTheCutOff) {
  // The first line is full at 30 characters: 12 for the program prefix, 7 for "error: " and 11 for
  // "message of ". The next word would pass the cut-off and moves down, while the space before the
  // break stays on the first line.
  zor_test::run_result r = run_probe({"emit", "4"}, {"PROBE_CUTOFF=30"});
  EXPECT_EQ(r.err, P + "error: message of \n   kind 4\n");
  EXPECT_EQ(r.code(), 0);
}

} // namespace
